// Where -o writes, as a shell redirect would: a regular file is replaced in
// one step where its folder lets that be done and written in place where it
// does not, anything else (the file behind standard output, /dev/stdout, a
// descriptor by name, a FIFO) is written in place, a dangling link gets its
// target made, and a directory is refused before any input is read.

#include <fcntl.h>
#include <sys/stat.h>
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
        Shell("mkfifo out.fifo && { timeout 10 cat out.fifo > got.txt & timeout 10 \"$0\" h.txt -o out.fifo; status=$?; "
              "wait; exit $status; }",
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

// A standard stream or descriptor that the shell opened for reading only is
// opened for writing by its name, as a redirect opens it: the file behind it
// gets the text.
struct ReadOnlyDescriptorCase {
    const char* name;
    const char* script;  // writes through to cap.txt
    const char* needs;
};

const ReadOnlyDescriptorCase kReadOnlyDescriptorCases[] = {
    {"DevStdin", "\"$0\" h.txt -o /dev/stdin < cap.txt", "/dev/stdin"},
    {"DevFd", "\"$0\" h.txt -o /dev/fd/3 3< cap.txt", "/dev/fd"},
    {"ProcSelfFd", "\"$0\" h.txt -o /proc/self/fd/0 < cap.txt", "/proc/self/fd"},
};

class ReadOnlyDescriptor : public KvzhostTest, public ::testing::WithParamInterface<ReadOnlyDescriptorCase> {};

TEST_P(ReadOnlyDescriptor, IsOpenedForWritingByItsName) {
    const ReadOnlyDescriptorCase& c = GetParam();
    if (!std::filesystem::exists(c.needs)) GTEST_SKIP() << c.needs << " is not there";
    WriteFile(Work("h.txt"), kText);
    WriteFile(Work("cap.txt"), "an older and longer text than the result\n");
    const ProgramResult result = Shell(c.script, Work(""), Work("../capture"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(Work("cap.txt")), kEncoded);
}

INSTANTIATE_TEST_SUITE_P(Kvzhost, ReadOnlyDescriptor, ::testing::ValuesIn(kReadOnlyDescriptorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A directory is refused before anything is read: piped input stays for
// whoever reads it next, and nothing is made in or beside the directory.
class DirectoryTarget : public KvzhostTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DirectoryTarget, IsRefusedBeforeTheInputIsRead) {
    const std::string target = GetParam();
    WriteFile(Work("in.txt"), kText);
    std::filesystem::create_directory(Work("outdir"));
    const ProgramResult result = Shell("cat in.txt | { \"$0\" -o " + target +
                                           "; echo $? > status.txt; cat > rest.txt; }",
                                       Work(""), Work("../capture"));
    EXPECT_EQ(result.err, "kvzhost: cannot open '" + target + "': Is a directory\n");
    EXPECT_EQ(ReadFile(Work("status.txt")), "1\n");
    EXPECT_EQ(ReadFile(Work("rest.txt")), kText);
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"in.txt", "outdir", "status.txt", "rest.txt"}));
    EXPECT_TRUE(std::filesystem::is_empty(Work("outdir")));
}

INSTANTIATE_TEST_SUITE_P(Kvzhost, DirectoryTarget, ::testing::Values("outdir", ".", "outdir/", "outdir/."),
                         [](const auto& info) { return std::to_string(info.index); });

// A file the user may write in a folder where the user may not replace it
// (a folder the user may not write; a sticky folder where neither the file
// nor the folder is the user's) is written in place: the same file, with
// the new text, and nothing else made beside it.
struct LockedFolderCase {
    const char* name;
    std::filesystem::perms mode;
    bool needsAnotherOwner;  // the file must not be the user's
};

const LockedFolderCase kLockedFolderCases[] = {
    {"NotWritable", std::filesystem::perms(0555), false},
    {"Sticky", std::filesystem::perms(01777), true},
};

class LockedFolder : public KvzhostTest, public ::testing::WithParamInterface<LockedFolderCase> {};

TEST_P(LockedFolder, AWritableFileInItIsWrittenInPlace) {
    const LockedFolderCase& c = GetParam();
    const bool root = geteuid() == 0;
    if (c.needsAnotherOwner && !root) GTEST_SKIP() << "needs root to make a file of another user";
    std::string why;
    if (!RunAsUnprivilegedUser(&why)) GTEST_SKIP() << why;
    WriteFile(Work("h.txt"), kText);
    std::filesystem::create_directory(Work("locked"));
    WriteFile(Work("locked/t.b64"), "an older and longer text than the result\n");
    std::filesystem::permissions(Work("locked/t.b64"), std::filesystem::perms(0666));
    std::filesystem::permissions(Work("locked"), c.mode);
    struct stat before {};
    ASSERT_EQ(stat(Work("locked/t.b64").c_str(), &before), 0);

    const ProgramResult result = Kvzhost({"h.txt", "-o", "locked/t.b64"});
    std::filesystem::permissions(Work("locked"), std::filesystem::perms(0755));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(Work("locked/t.b64")), kEncoded);
    struct stat after {};
    ASSERT_EQ(stat(Work("locked/t.b64").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced, not written in place";
    EXPECT_EQ(after.st_uid, before.st_uid);
    std::set<std::string> inFolder;
    for (const auto& entry : std::filesystem::directory_iterator(Work("locked"))) {
        inFolder.insert(entry.path().filename().string());
    }
    EXPECT_EQ(inFolder, (std::set<std::string>{"t.b64"}));
}

// Written in place, a run that fails leaves what a redirect leaves: the
// file emptied, then holding what was written up to the failure (here,
// nothing: --strict refuses the text before any of it is decoded).
TEST_F(KvzhostTest, AFailedRunInAFolderThatTakesNoFileBesideLeavesTheFileEmptied) {
    std::string why;
    if (!RunAsUnprivilegedUser(&why)) GTEST_SKIP() << why;
    WriteFile(Work("bad.b64"), "QU*JD");
    std::filesystem::create_directory(Work("locked"));
    WriteFile(Work("locked/t.bin"), "old text\n");
    std::filesystem::permissions(Work("locked/t.bin"), std::filesystem::perms(0666));
    std::filesystem::permissions(Work("locked"), std::filesystem::perms(0555));
    const ProgramResult result = Kvzhost({"-d", "--strict", "bad.b64", "-o", "locked/t.bin"});
    std::filesystem::permissions(Work("locked"), std::filesystem::perms(0755));
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("--strict"), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile(Work("locked/t.bin")), "");
}

INSTANTIATE_TEST_SUITE_P(Kvzhost, LockedFolder, ::testing::ValuesIn(kLockedFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Names at the file system's limit: the hidden file beside them is named
// within the limit too, and the target is still replaced in one step (a
// hard link to the old file keeps the old text).
class LongName : public KvzhostTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(LongName, IsWrittenAndReplacedInOneStep) {
    const std::string name(GetParam(), 'n');
    WriteFile(Work("h.txt"), kText);
    WriteFile(Work(name), "old\n");
    std::filesystem::create_hard_link(Work(name), Work("old.txt"));
    const ProgramResult result = Kvzhost({"h.txt", "-o", name});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(Work(name)), kEncoded);
    EXPECT_EQ(ReadFile(Work("old.txt")), "old\n");
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"h.txt", "old.txt", name}));
}

INSTANTIATE_TEST_SUITE_P(Kvzhost, LongName, ::testing::Values(240, 250, 255),
                         [](const auto& info) { return std::to_string(info.param); });

TEST_F(KvzhostTest, ADanglingLinkInAnotherFolderGetsItsTargetThere) {
    WriteFile(Work("h.txt"), kText);
    std::filesystem::create_directory(Work("sub"));
    std::filesystem::create_symlink("target.b64", Work("sub/link"));
    const ProgramResult result = Kvzhost({"h.txt", "-o", "sub/link"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(std::filesystem::is_symlink(Work("sub/link")));
    EXPECT_EQ(ReadFile(Work("sub/target.b64")), kEncoded);
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"h.txt", "sub"}));
    std::set<std::string> inSub;
    for (const auto& entry : std::filesystem::directory_iterator(Work("sub"))) {
        inSub.insert(entry.path().filename().string());
    }
    EXPECT_EQ(inSub, (std::set<std::string>{"link", "target.b64"}));
}

// A chain of links that ends nowhere: -o link1, link1 -> sub/link2 ->
// target.b64 (relative to sub/), which is not there. As a redirect does,
// kvzhost follows every link: both stay links, and the file is made where
// the last one points.
TEST_F(KvzhostTest, AChainOfDanglingLinksIsFollowedToItsEnd) {
    WriteFile(Work("h.txt"), kText);
    std::filesystem::create_directory(Work("sub"));
    std::filesystem::create_symlink("sub/link2", Work("link1"));
    std::filesystem::create_symlink("target.b64", Work("sub/link2"));
    const ProgramResult result = Kvzhost({"h.txt", "-o", "link1"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    ASSERT_TRUE(std::filesystem::is_symlink(Work("link1")));
    ASSERT_TRUE(std::filesystem::is_symlink(Work("sub/link2")));
    EXPECT_EQ(std::filesystem::read_symlink(Work("link1")), "sub/link2");
    EXPECT_EQ(std::filesystem::read_symlink(Work("sub/link2")), "target.b64");
    EXPECT_EQ(ReadFile(Work("sub/target.b64")), kEncoded);
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"h.txt", "link1", "sub"}));
    std::set<std::string> inSub;
    for (const auto& entry : std::filesystem::directory_iterator(Work("sub"))) {
        inSub.insert(entry.path().filename().string());
    }
    EXPECT_EQ(inSub, (std::set<std::string>{"link2", "target.b64"}));
    // What a shell's redirect makes of the same chain, as the reference.
    std::filesystem::remove(Work("sub/target.b64"));
    ASSERT_EQ(RunProgram({"/bin/sh", "-c", "cat h.txt > link1"}, Work(""), Work("../capture")).status, 0);
    EXPECT_EQ(ReadFile(Work("sub/target.b64")), kText);
    EXPECT_TRUE(std::filesystem::is_symlink(Work("sub/link2")));
}

// A reader that opened the FIFO before kvzhost started gets the text, and
// the FIFO stays one.
TEST_F(KvzhostTest, AFifoReaderThatCameFirstGetsTheText) {
    WriteFile(Work("h.txt"), kText);
    ASSERT_EQ(mkfifo(Work("out.fifo").c_str(), 0600), 0);
    const int reader = open(Work("out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const auto program = StartWatched(Command({"h.txt", "-o", "out.fifo"}), Work(""), Work("../capture/stdout"), 65536);
    ASSERT_TRUE(program);
    close(program->stderrPipe);
    const int status = WaitFor(program->pid, 15.0);
    std::string got(256, '\0');
    const ssize_t count = read(reader, got.data(), got.size());
    close(reader);
    EXPECT_EQ(status, 0);
    got.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    EXPECT_EQ(got, kEncoded);
    EXPECT_TRUE(std::filesystem::is_fifo(Work("out.fifo")));
}

}  // namespace
}  // namespace kvzhost_test
