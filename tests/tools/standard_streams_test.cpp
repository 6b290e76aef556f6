// A standard stream closed when kvzhost starts (`>&-`, `<&-`, `2>&-`) is
// the error base64 gives there: no file kvzhost opens takes its place, so
// a closed standard output never names the input (which -o /dev/stdout
// would then empty), and a closed standard input never reads the hidden
// file of -o as the input (an empty "successful" result).

#include "kvzhost_fixture.h"

namespace kvzhost_test {
namespace {

constexpr const char* kBase64 = "/usr/bin/base64";

ProgramResult Shell(const std::string& script, const std::filesystem::path& work, const std::filesystem::path& capture,
                    const std::string& program = KVZHOST_PATH) {
    // $0 in the script is the program.
    return RunProgram({"/bin/sh", "-c", script, program}, work, capture);
}

struct ClosedCase {
    const char* name;
    const char* script;    // in.txt holds "data"; err.txt gets stderr
    const char* said;    // err.txt, after "kvzhost: "
    const char* base64;  // the same for base64, whose exit status must be kvzhost's; null: none
};

const ClosedCase kClosedCases[] = {
    {"StandardOutputNamedAsOutput", "\"$0\" in.txt -o /dev/stdout 2> err.txt >&-",
     "cannot open '/dev/stdout': Bad file descriptor", nullptr},
    {"StandardOutputNamedAsFd", "\"$0\" in.txt -o /dev/fd/1 2> err.txt >&-",
     "cannot open '/dev/fd/1': Bad file descriptor", nullptr},
    {"StandardOutputNamedInProc", "\"$0\" -d in.txt -o /proc/self/fd/1 2> err.txt >&-",
     "cannot open '/proc/self/fd/1': Bad file descriptor", nullptr},
    {"StandardOutput", "\"$0\" in.txt 2> err.txt >&-", "cannot write standard output: Bad file descriptor",
     "\"$0\" in.txt 2> err.txt >&-"},
    {"StandardOutputOfHelp", "\"$0\" --help 2> err.txt >&-", "cannot write standard output: Bad file descriptor",
     "\"$0\" --help 2> err.txt >&-"},
    {"StandardInputWithOutputFile", "\"$0\" -o out.b64 2> err.txt <&-",
     "cannot read standard input: Bad file descriptor", "\"$0\" > out.b64 2> err.txt <&-"},
    {"StandardInputDecoding", "\"$0\" -d -o out.b64 2> err.txt <&-",
     "cannot read standard input: Bad file descriptor", "\"$0\" -d > out.b64 2> err.txt <&-"},
    {"StandardInputNamed", "\"$0\" /dev/stdin -o out.b64 2> err.txt <&-",
     "cannot read '/dev/stdin': Bad file descriptor", "\"$0\" /dev/stdin > out.b64 2> err.txt <&-"},
};

void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

class ClosedAtStart : public KvzhostTest, public ::testing::WithParamInterface<ClosedCase> {};

TEST_P(ClosedAtStart, IsTheErrorBase64Gives) {
    const ClosedCase& c = GetParam();
    WriteFile(Work("in.txt"), "data");
    const ProgramResult result = Shell(c.script, Work(""), Work("../capture"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(ReadFile(Work("err.txt")), std::string("kvzhost: ") + c.said + "\n");
    EXPECT_EQ(ReadFile(Work("in.txt")), "data");
    // No -o file made, and no hidden one left.
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"err.txt", "in.txt"}));
    if (c.base64 != nullptr && std::filesystem::exists(kBase64)) {
        std::filesystem::remove(Work("out.b64"));
        const ProgramResult base64 = Shell(c.base64, Work(""), Work("../capture"), kBase64);
        EXPECT_EQ(result.status, base64.status) << ReadFile(Work("err.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(Kvzhost, ClosedAtStart, ::testing::ValuesIn(kClosedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A closed standard error takes nothing from the run: the output is whole.
TEST_F(KvzhostTest, AClosedStandardErrorLeavesTheRunAlone) {
    WriteFile(Work("in.txt"), "hello world\n");
    const ProgramResult result = Shell("\"$0\" in.txt -o out.b64 2>&- && \"$0\" -d out.b64 2>&- > back.txt",
                                       Work(""), Work("../capture"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(Work("out.b64")), "aGVsbG8gd29ybGQK\n");
    EXPECT_EQ(ReadFile(Work("back.txt")), "hello world\n");
}

}  // namespace
}  // namespace kvzhost_test
