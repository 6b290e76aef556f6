// A run that fails part way, as a user sees it: memory running out in any
// stage is one line and status 1, with nothing left behind, and a stage
// blocked in a read is broken off at once when another one fails. Where a
// thread cannot start, or memory is short, the run goes on with fewer
// threads, down to one.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "kvzhost_fixture.h"

namespace kvzhost_test {
namespace {

// Larger than one piece: the steps run in lanes on threads of their own.
constexpr std::size_t kLarge = 3 << 20;
// Within one piece: the steps run one after another on one thread.
constexpr std::size_t kSmall = 1000;

struct FaultCase {
    const char* name;
    const char* at;  // the fault point (fault_points.h)
    bool decode;
    std::size_t size;
    const char* message;
};

constexpr const char* kOutOfMemory = "kvzhost: out of memory\n";

const FaultCase kFaultCases[] = {
    {"EncodeRead", "read", false, kLarge, kOutOfMemory},
    {"EncodeCode", "code", false, kLarge, kOutOfMemory},
    {"EncodeWrite", "write", false, kLarge, kOutOfMemory},
    {"DecodeRead", "read", true, kLarge, kOutOfMemory},
    {"DecodeCut", "cut", true, kLarge, kOutOfMemory},
    {"DecodeCode", "code", true, kLarge, kOutOfMemory},
    {"DecodeWrite", "write", true, kLarge, kOutOfMemory},
    {"SmallEncodeRead", "read", false, kSmall, kOutOfMemory},
    {"SmallEncodeWrite", "write", false, kSmall, kOutOfMemory},
    {"SmallDecodeCut", "cut", true, kSmall, kOutOfMemory},
    {"SmallDecodeCode", "code", true, kSmall, kOutOfMemory},
};

class AllocationFailure : public KvzhostTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(AllocationFailure, IsOneLineAndLeavesNothingBehind) {
    const FaultCase& c = GetParam();
    const std::string bytes = RandomBytes(c.size, 21);
    std::string input = bytes;
    if (c.decode) {
        WriteFile(Work("raw.bin"), bytes);
        const ProgramResult encoded = Kvzhost({"raw.bin", "-o", "in.txt"});
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        std::filesystem::remove(Work("raw.bin"));
    } else {
        WriteFile(Work("in.txt"), input);
    }
    WriteFile(Work("out.txt"), "kept");
    const ProgramResult result = RunProgram({"/usr/bin/env", std::string("KVZHOST_FAIL_AT=") + c.at, KVZHOST_FAULTS_PATH,
                                             c.decode ? "decode" : "encode", "in.txt", "-o", "out.txt"},
                                            Work(""), Work("../capture"));
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(ReadFile(Work("out.txt")), "kept");
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"in.txt", "out.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Kvzhost, AllocationFailure, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// No stage thread starts: the run goes on on this one, with the same bytes,
// from a file and from a pipe.
TEST_F(KvzhostTest, AThreadThatCannotStartLeavesTheRunToFewer) {
    const std::string bytes = RandomBytes(kLarge, 22);
    WriteFile(Work("in.bin"), bytes);
    ASSERT_EQ(Kvzhost({"in.bin", "-o", "expected.b64"}).status, 0);
    const std::string text = ReadFile(Work("expected.b64"));
    for (const bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "from a pipe" : "from a file");
        const auto run = [&](std::vector<std::string> arguments, const char* input) {
            arguments.insert(arguments.begin(), {"/usr/bin/env", "KVZHOST_FAIL_AT=start", KVZHOST_FAULTS_PATH});
            if (piped) return RunProgram(arguments, Work(""), Work("../capture"), Work(input));
            arguments.push_back(input);
            return RunProgram(arguments, Work(""), Work("../capture"));
        };
        const ProgramResult encoded = run({"encode"}, "in.bin");
        EXPECT_EQ(encoded.status, 0) << encoded.err;
        EXPECT_EQ(encoded.err, "");
        EXPECT_TRUE(encoded.out == text) << "the encoded text differs";
        const ProgramResult decoded = run({"decode"}, "expected.b64");
        EXPECT_EQ(decoded.status, 0) << decoded.err;
        EXPECT_EQ(decoded.err, "");
        EXPECT_TRUE(decoded.out == bytes) << "the decoded bytes differ";
    }
}

// In the address space base64 works in (10 MB), kvzhost works too, with
// fewer threads: encoding and decoding several pieces, from a file and from
// a pipe, give base64's bytes.
TEST_F(KvzhostTest, WorksInTheAddressSpaceBase64WorksIn) {
#if KVZHOST_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit here";
#endif
#if KVZHOST_EMULATED
    GTEST_SKIP() << "under an emulator the limit holds the emulator, which needs more than the limit here";
#endif
    constexpr const char* kLimit = "ulimit -v 10240 && ";
    const std::string base64 = FindProgram("base64");
    if (base64.empty()) GTEST_SKIP() << "no base64 to compare with";
    WriteFile(Work("in.bin"), RandomBytes(kLarge, 24));
    const ProgramResult text = RunProgram({"/bin/sh", "-c", std::string(kLimit) + "exec \"$0\" in.bin", base64},
                                          Work(""), Work("../capture"));
    ASSERT_EQ(text.status, 0) << "base64 itself does not work in 10 MB: " << text.err;
    WriteFile(Work("in.b64"), text.out);
    const ProgramResult bytes = RunProgram({"/bin/sh", "-c", std::string(kLimit) + "exec \"$0\" -d in.b64", base64},
                                           Work(""), Work("../capture"));
    ASSERT_EQ(bytes.status, 0) << bytes.err;
    for (const char* input : {"FILE", "< FILE"}) {
        for (const bool decode : {false, true}) {
            std::string line = std::string(kLimit) + "exec \"$0\"" + (decode ? " -d " : " ") + input;
            line.replace(line.find("FILE"), 4, decode ? "in.b64" : "in.bin");
            SCOPED_TRACE(line);
            const ProgramResult result = RunProgram({"/bin/sh", "-c", line, KVZHOST_PATH}, Work(""), Work("../capture"));
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.err, "");
            EXPECT_TRUE(result.out == (decode ? bytes.out : text.out)) << "the output differs from base64's";
        }
    }
}

// The address space limited at every step from too little to load the
// plug-in to enough for the run: each run either succeeds or says so in one
// line of its own, status 1, and leaves no hidden file beside the target.
TEST_F(KvzhostTest, ALimitedAddressSpaceEndsInOneLineOrSucceeds) {
#if KVZHOST_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than any limit here";
#endif
#if KVZHOST_EMULATED
    GTEST_SKIP() << "under an emulator the limit holds the emulator, which needs more than any limit here";
#endif
    const std::string bytes = RandomBytes(15 << 20, 23);
    WriteFile(Work("raw.bin"), bytes);
    ASSERT_EQ(Kvzhost({"raw.bin", "-o", "in.b64"}).status, 0);
    std::filesystem::remove(Work("raw.bin"));
    int succeeded = 0;
    for (int kib = 8000; kib <= 80000; kib += 2000) {
        std::filesystem::remove(Work("out.bin"));
        const ProgramResult result = RunProgram(
            {"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" -d in.b64 -o out.bin", KVZHOST_PATH},
            Work(""), Work("../capture"));
        const std::string at = "at " + std::to_string(kib) + " KiB: ";
        if (result.status == 0) {
            ++succeeded;
            EXPECT_EQ(result.err, "") << at;
            EXPECT_TRUE(ReadFile(Work("out.bin")) == bytes) << at << "the decoded bytes differ";
        } else {
            EXPECT_EQ(result.status, 1) << at << result.err;
            EXPECT_EQ(result.err.rfind("kvzhost: ", 0), 0u) << at << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << at << result.err;
            EXPECT_FALSE(std::filesystem::exists(Work("out.bin"))) << at;
        }
        for (const auto& name : WorkFiles()) EXPECT_EQ(name.find(".kvzhost-"), std::string::npos) << at << name;
    }
    EXPECT_GT(succeeded, 0) << "no limit up to 80000 KiB was enough";
}

// --strict finds a byte outside the alphabet in the first piece while the
// reader waits for more input on a FIFO that the test keeps open: the run
// ends at once, not when the input would have ended.
TEST_F(KvzhostTest, AFailureBreaksOffAReaderBlockedOnAFifo) {
    const auto fifo = Work("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int feed = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const auto program =
        StartWatched({KVZHOST_PATH, "-d", "--strict", "in.fifo", "-o", "out.bin"}, Work(""), Work("../capture/stdout"),
                     65536, std::nullopt);
    ASSERT_TRUE(program.has_value());
    // More than one piece of text, the first with a byte outside the alphabet.
    std::string text(600 << 10, 'Q');
    text[1000] = '*';
    std::string why;
    const bool fed = Feed(feed, text, program->pid, 10.0, &why);
    const auto fedAt = std::chrono::steady_clock::now();
    const int status = WaitFor(program->pid, 10.0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fedAt).count();
    close(feed);
    std::string err;
    char buffer[4096];
    for (ssize_t got; (got = read(program->stderrPipe, buffer, sizeof buffer)) > 0;) {
        err.append(buffer, static_cast<std::size_t>(got));
    }
    close(program->stderrPipe);
    ASSERT_TRUE(fed || why.find("ended") != std::string::npos) << why;
    EXPECT_EQ(status, 1) << err;
    EXPECT_LT(seconds, 1.0) << err;
    EXPECT_NE(err.find("byte 1000 is not Base64 (--strict)"), std::string::npos) << err;
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"in.fifo"}));
}

}  // namespace
}  // namespace kvzhost_test
