// The 32-bit limits, end to end through the stand-in host on real inputs.
//
// Every count the host passes is a signed 32-bit integer. Three sizes can
// outgrow it: the traditional scratch size of the encoders, the exact length
// of the encoded text, and the decoder's scratch of n + 20 bytes. At the
// first input length where one of them no longer fits, every method returns
// nil, raises no event and leaves nothing behind; one byte shorter, the
// result is right (checked in full against the reference codec, piece by
// piece, plus its length).
//
// These tests take gigabytes and 5 to 30 seconds each; CTest runs them one
// at a time (RUN_SERIAL) under the label `limits`, so that `ctest -LE limits`
// skips them. The memory each needs at its peak is noted at the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "codec/sizes.h"
#include "standin/standin.h"
#include "tests/reference/reference_codec.h"

namespace {

using kvz::EncodedLength;
using kvz::kMaxCount;
constexpr int64_t ScratchSize(int64_t n, int64_t b) { return kvz::EncodeScratchSize(n, b); }

// The smallest n in [0, 2^31 - 1] for which size(n) exceeds 2^31 - 1 (size
// grows with n).
template <typename Size>
int64_t FirstTooLarge(Size size) {
    int64_t low = 0, high = kMaxCount;
    EXPECT_GT(size(high), kMaxCount);
    while (low < high) {
        const int64_t mid = low + (high - low) / 2;
        if (size(mid) > kMaxCount) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return low;
}

// Bytes 0, 1, ... 255, 0, 1, ...: a period of 768 bytes is a whole number of
// groups, so the text of every 768-byte block is the same.
std::string CountingBytes(size_t n) {
    std::string bytes(n, '\0');
    for (size_t k = 0; k < std::min<size_t>(n, 256); ++k) bytes[k] = static_cast<char>(k);
    // Doubling copies: fast even for gigabytes.
    for (size_t done = std::min<size_t>(n, 256); done < n;) {
        const size_t chunk = std::min(done, n - done);
        std::memcpy(bytes.data() + done, bytes.data(), chunk);
        done += chunk;
    }
    return bytes;
}

// `period` repeated to n bytes.
std::string Repeat(std::string_view period, size_t n) {
    std::string out(n, '\0');
    const size_t first = std::min(n, period.size());
    std::memcpy(out.data(), period.data(), first);
    for (size_t done = first; done < n;) {
        const size_t chunk = std::min(done - done % period.size(), n - done);
        std::memcpy(out.data() + done, out.data(), chunk);
        done += chunk;
    }
    return out;
}

// The text of a host string, without copying gigabytes.
std::string_view View(HostString s) {
    return {reinterpret_cast<const char*>(s->data + 1), static_cast<size_t>(s->length)};
}

// `text` is `period` repeated, then `tail`.
void ExpectPeriodicThenTail(std::string_view text, std::string_view period, std::string_view tail) {
    ASSERT_GE(text.size(), tail.size());
    const size_t body = text.size() - tail.size();
    ASSERT_EQ(body % period.size(), 0u) << "length " << text.size();
    for (size_t at = 0; at < body; at += period.size()) {
        if (text.compare(at, period.size(), period) != 0) {
            ADD_FAILURE() << "wrong text in the period at " << at;
            return;
        }
    }
    EXPECT_EQ(text.substr(body), tail);
}

// The process's virtual size in bytes (0 where /proc is not there). Large
// scratch buffers are mapped directly, out of sight of leak checkers; one
// left mapped shows here as gigabytes.
int64_t VirtualSize() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0;
    statm >> pages;
    return pages * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
}

int gEvents = 0;
void CountStart(HostObject) { ++gEvents; }
int32_t CountWorking(HostObject, double) { return ++gEvents, 0; }
void CountFinished(HostObject, int32_t) { ++gEvents; }

class Limits : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        host_ = standin::Host::Load(KVZ_PLUGIN_PATH, &error);
        ASSERT_NE(host_, nullptr) << error;
        // A read one byte past any input's text crashes.
        host_->SetGuardedStrings(true);
        object_ = host_->NewObject(standin::ProgressHandlers(CountStart, CountWorking, CountFinished));
        ASSERT_NE(object_, nullptr);
        gEvents = 0;
        virtualSizeBefore_ = VirtualSize();
    }
    void TearDown() override {
        if (!host_) return;
        EXPECT_EQ(host_->LiveStrings(), 0u);
        EXPECT_EQ(host_->Problems(), std::vector<std::string>{});
        EXPECT_LT(VirtualSize() - virtualSizeBefore_, int64_t{256} << 20) << "memory left mapped";
    }

    // Nil from both methods of a kind, with no event and no string left.
    void ExpectNilEncode(std::string_view bytes, int32_t p, HostString breakString) {
        HostString s = host_->MakeString(bytes);
        ASSERT_NE(s, nullptr);
        const size_t live = host_->LiveStrings();
        EXPECT_EQ(host_->CallGlobalEncode(s, p, breakString), nullptr);
        EXPECT_EQ(host_->CallClassEncode(object_, s, p, breakString), nullptr);
        EXPECT_EQ(gEvents, 0);
        EXPECT_EQ(host_->LiveStrings(), live);
        EXPECT_EQ(View(s).substr(0, 768), CountingBytes(768)) << "input changed";
        host_->ReleaseString(s);
    }
    void ExpectNilDecode(std::string_view text) {
        HostString s = host_->MakeString(text);
        ASSERT_NE(s, nullptr);
        const size_t live = host_->LiveStrings();
        EXPECT_EQ(host_->CallGlobalDecode(s), nullptr);
        EXPECT_EQ(host_->CallClassDecode(object_, s), nullptr);
        EXPECT_EQ(gEvents, 0);
        EXPECT_EQ(host_->LiveStrings(), live);
        host_->ReleaseString(s);
    }

    std::unique_ptr<standin::Host> host_;
    HostObject object_ = nullptr;
    int64_t virtualSizeBefore_ = 0;
};

// Lines of 76 characters ended by CR LF: the scratch size (1.54 n + 200)
// outgrows 32 bits at n = 1 394 469 772, while the text (about 1.37 n)
// would still fit. Peak memory about 9.5 GiB: the 1.3 GiB source, the
// host's string and the copy it keeps for checking, the 2 GiB scratch, and
// the 1.8 GiB result and its copy.
TEST_F(Limits, ScratchSizeOfCrLfLines) {
    const int64_t n = FirstTooLarge([](int64_t m) { return ScratchSize(m, 2); });
    ASSERT_LE(EncodedLength(n, 76, 2), kMaxCount) << "here the scratch size is the limit, not the text";
    HostString crlf = host_->MakeString("\r\n");
    const std::string source = CountingBytes(static_cast<size_t>(n));

    ExpectNilEncode(source, 76, crlf);

    HostString s = host_->MakeString(std::string_view(source).substr(0, static_cast<size_t>(n - 1)));
    HostString result = host_->CallGlobalEncode(s, 76, crlf);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->length, EncodedLength(n - 1, 76, 2));
    // 256 lines of 19 groups take 14 592 bytes, a whole number of 768-byte
    // periods: the text repeats every 256 lines.
    const size_t block = 256 * 57;
    const size_t tailBytes = static_cast<size_t>(n - 1) % block;
    ExpectPeriodicThenTail(View(result), reference::Encode(CountingBytes(block), 76, "\r\n"),
                           reference::Encode(CountingBytes(tailBytes), 76, "\r\n"));
    host_->ReleaseStrings({result, s, crlf});
}

// A 64-byte break after every group (break position 1): the text (68
// characters per 3 bytes) outgrows 32 bits at n = 94 741 924, while the
// scratch size (about 2.8 n) still fits. Peak memory about 6.5 GiB: the
// 2 GiB scratch, and the 2 GiB result and the copy the host keeps for
// checking.
TEST_F(Limits, ExactLengthOfShortLines) {
    const std::string lineBreak = std::string(62, '.') + "\r\n";
    const int64_t b = static_cast<int64_t>(lineBreak.size());
    const int64_t n = FirstTooLarge([b](int64_t m) { return EncodedLength(m, 1, b); });
    ASSERT_LE(ScratchSize(n, b), kMaxCount) << "here the text is the limit, not the scratch size";
    HostString breakString = host_->MakeString(lineBreak);
    const std::string source = CountingBytes(static_cast<size_t>(n));

    ExpectNilEncode(source, 1, breakString);

    HostString s = host_->MakeString(std::string_view(source).substr(0, static_cast<size_t>(n - 1)));
    HostString result = host_->CallGlobalEncode(s, 1, breakString);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->length, EncodedLength(n - 1, 1, b));
    EXPECT_GT(EncodedLength(n - 1, 1, b), kMaxCount - 68) << "the result is as long as a count allows";
    const size_t tailBytes = static_cast<size_t>(n - 1) % 768;
    ExpectPeriodicThenTail(View(result), reference::Encode(CountingBytes(768), 1, lineBreak),
                           reference::Encode(CountingBytes(tailBytes), 1, lineBreak));
    host_->ReleaseStrings({result, s, breakString});
}

// Text of 2^31 - 20 characters and more: the decoder's scratch of n + 20
// bytes does not fit, up to the longest string there is (2^31 - 1). At
// 2^31 - 21 it decodes in full. The stand-in host makes strings of up to
// 2^31 - 3 bytes, so the two longest records are made here, over the text
// itself. Peak memory about 9 GiB: the host's string and the copy it keeps
// for checking, the 2 GiB scratch, and the 1.5 GiB result and its copy
// (the 2 GiB text is let go first).
TEST_F(Limits, DecoderScratchOfLongestText) {
    constexpr size_t kLongest = static_cast<size_t>(kMaxCount);
    // The prefix byte, then the text.
    std::unique_ptr<char[]> data(new char[kLongest + 1]);
    data[0] = static_cast<char>(standin::kStringPrefixByte);
    const std::string period = reference::Encode(CountingBytes(768), 0, {});
    std::memcpy(data.get() + 1, Repeat(period, kLongest).data(), kLongest);
    const std::string_view text(data.get() + 1, kLongest);

    for (int32_t length : {kMaxCount, kMaxCount - 1}) {
        HostStringRecord record{1, length, reinterpret_cast<unsigned char*>(data.get())};
        EXPECT_EQ(host_->CallGlobalDecode(&record), nullptr) << length;
        EXPECT_EQ(host_->CallClassDecode(object_, &record), nullptr) << length;
        EXPECT_EQ(gEvents, 0);
        EXPECT_EQ(host_->LiveStrings(), 0u);
        EXPECT_EQ(record.length, length);
    }
    ExpectNilDecode(text.substr(0, kLongest - 2));
    ExpectNilDecode(text.substr(0, kLongest - 19));

    const int64_t n = kMaxCount - 20;
    HostString s = host_->MakeString(text.substr(0, static_cast<size_t>(n)));
    ASSERT_NE(s, nullptr);
    data.reset();
    HostString result = host_->CallGlobalDecode(s);
    ASSERT_NE(result, nullptr);
    // Three bytes for every four characters, two for the three left over.
    EXPECT_EQ(result->length, n / 4 * 3 + 2);
    ExpectPeriodicThenTail(View(result), CountingBytes(768), CountingBytes(static_cast<size_t>(result->length) % 768));
    host_->ReleaseStrings({result, s});
}

}  // namespace
