// Where -o writes, as a shell redirect would: a regular file is replaced in
// one step, anything else (the file behind standard output, /dev/stdout, a
// descriptor by name, a FIFO) is written in place, and a dangling link gets
// its target made.

#include <unistd.h>

#include "kvzhost_fixture.h"

namespace kvzhost_test {
namespace {

ProgramResult Shell(const std::string& script, const std::filesystem::path& work, const std::filesystem::path& capture) {
    // $0 in the script is kvzhost.
    return RunProgram({"/bin/sh", "-c", script, KVZHOST_PATH}, work, capture);
}

constexpr const char* kText = "hello world\n";
constexpr const char* kEncoded = "aGVsbG8gd29ybGQK\n";

struct InPlaceCase {
    const char* name;
    const char* script;  // leaves the result in cap.txt
    const char* needs;   // a path that must exist for the case to mean anything
};

const InPlaceCase kInPlaceCases[] = {
    {"DevStdout", "( echo before; \"$0\" h.txt -o /dev/stdout; echo after ) > cap.txt", "/dev/stdout"},
    {"ProcSelfFd", "( echo before; \"$0\" h.txt -o /proc/self/fd/1; echo after ) > cap.txt", "/proc/self/fd"},
    {"DevFdOfAnotherDescriptor", "( echo before; \"$0\" h.txt -o /dev/fd/3; echo after ) > cap.txt 3>&1", "/dev/fd"},
    {"TheFileBehindStandardOutput", "( echo before; \"$0\" h.txt -o cap.txt; echo after ) > cap.txt", "/"},
    {"ALinkToTheFileBehindStandardOutput",
     "ln -s cap.txt link.txt; ( echo before; \"$0\" h.txt -o link.txt; echo after ) > cap.txt", "/"},
};

class InPlace : public KvzhostTest, public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(InPlace, KeepsWhatCameBeforeAndAfter) {
    const InPlaceCase& c = GetParam();
    if (!std::filesystem::exists(c.needs)) GTEST_SKIP() << c.needs << " is not there";
    WriteFile(Work("h.txt"), kText);
    const ProgramResult result = Shell(c.script, Work(""), Work("../capture"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(Work("cap.txt")), std::string("before\n") + kEncoded + "after\n");
    for (const auto& name : WorkFiles()) EXPECT_EQ(name.find(".kvzhost-"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Kvzhost, InPlace, ::testing::ValuesIn(kInPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KvzhostTest, AFifoIsWrittenInPlace) {
    WriteFile(Work("h.txt"), kText);
    const ProgramResult result =
        Shell("mkfifo out.fifo && { cat out.fifo > got.txt & \"$0\" h.txt -o out.fifo; status=$?; wait; exit $status; }",
              Work(""), Work("../capture"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(Work("got.txt")), kEncoded);
}

TEST_F(KvzhostTest, ADanglingLinkGetsItsTargetAndStaysALink) {
    WriteFile(Work("h.txt"), kText);
    std::filesystem::create_directory(Work("sub"));
    std::filesystem::create_symlink("sub/target.b64", Work("link.b64"));
    const ProgramResult result = Kvzhost({"h.txt", "-o", "link.b64"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(std::filesystem::is_symlink(Work("link.b64")));
    EXPECT_EQ(std::filesystem::read_symlink(Work("link.b64")), "sub/target.b64");
    EXPECT_EQ(ReadFile(Work("sub/target.b64")), kEncoded);
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"h.txt", "link.b64", "sub"}));
}

TEST_F(KvzhostTest, AFailedRunLeavesTheFileBehindStandardOutputAsItWasWritten) {
    // In place there is no temporary file to throw away: what was written stays, as with a redirect.
    WriteFile(Work("bad.b64"), "QU*JD");
    const ProgramResult result =
        Shell("( echo before; \"$0\" -d --strict bad.b64 -o /dev/stdout; echo after ) > cap.txt", Work(""),
              Work("../capture"));
    EXPECT_NE(result.err.find("--strict"), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile(Work("cap.txt")), "before\nafter\n");
}

}  // namespace
}  // namespace kvzhost_test
