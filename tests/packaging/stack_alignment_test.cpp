// A 32-bit Windows host may call the plug-in with the stack aligned to 4
// bytes only, which is all the Win32 calling convention promises; GCC code
// that keeps vector values on a 16- or 32-byte aligned stack slot must align
// the stack itself, or the host crashes inside the plug-in. Every entry point
// that does real work is called here at each of the four offsets a 4-byte
// aligned stack can have from a 16-byte boundary, over inputs long enough for
// the vector kernels, and must give what an ordinary call gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "abi/host_abi.h"
#include "standin/standin.h"

// Calls fn(a0, a1, a2, a3) (cdecl; surplus arguments are ignored by a callee
// that takes fewer) with the stack pointer `offset` bytes below a 16-byte
// boundary where the callee expects that boundary. Returns what fn returns.
extern "C" void* CallAtStackOffset(void* fn, uint32_t offset, void* a0, void* a1, void* a2, void* a3) asm(
    "kvz_call_at_stack_offset");

asm(R"(
    .text
    .globl kvz_call_at_stack_offset
kvz_call_at_stack_offset:
    pushl %ebp
    movl  %esp, %ebp
    andl  $-16, %esp
    subl  12(%ebp), %esp        # offset; the arguments start at 16(%ebp)
    pushl 28(%ebp)
    pushl 24(%ebp)
    pushl 20(%ebp)
    pushl 16(%ebp)
    call  *8(%ebp)
    movl  %ebp, %esp
    popl  %ebp
    ret

    .globl kvz_stack_pointer_at_entry
kvz_stack_pointer_at_entry:
    movl  %esp, %eax
    ret
)");

// Returns the stack pointer as the callee found it (pointing at the return
// address): shows what CallAtStackOffset hands a callee.
extern "C" void* StackPointerAtEntry() asm("kvz_stack_pointer_at_entry");

namespace {

std::string TestBytes(std::size_t count) {
    std::string bytes(count, '\0');
    uint32_t state = 7;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

int workingCalls = 0;
extern "C" int32_t CountWorking(HostObject, double) {
    ++workingCalls;
    return 0;
}

void* AsArgument(int32_t value) { return reinterpret_cast<void*>(static_cast<intptr_t>(value)); }

class StackAlignment : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        std::string error;
        host = standin::Host::Load(KVZ_PLUGIN_PATH, &error);
        ASSERT_NE(host, nullptr) << error;
    }
    void TearDown() override {
        if (host) {
            EXPECT_TRUE(host->Problems().empty()) << host->Problems().front();
        }
    }
    void* Global(const char* name) {
        const standin::MethodRecord* method = host->FindGlobalMethod(name);
        return method != nullptr ? method->function : nullptr;
    }
    void* ClassMethod(const char* name) {
        const standin::MethodRecord* method = host->FindClassMethod("Base64KVZ", name);
        return method != nullptr ? method->function : nullptr;
    }
    // A result's bytes, then released.
    std::optional<std::string> Take(void* result) {
        auto string = static_cast<HostString>(result);
        std::optional<std::string> bytes = host->ReadString(string);
        host->ReleaseString(string);
        return bytes;
    }

    std::unique_ptr<standin::Host> host;
    const std::string bytes = TestBytes(200 * 1024 + 1);
};

TEST_P(StackAlignment, TheCalleeSeesTheOffset) {
    const auto entry = reinterpret_cast<uintptr_t>(
        CallAtStackOffset(reinterpret_cast<void*>(&StackPointerAtEntry), GetParam(), nullptr, nullptr, nullptr, nullptr));
    // Just past the return address is where a 16-byte aligned caller puts the boundary.
    EXPECT_EQ((entry + 4 + GetParam()) % 16, 0u);
}

TEST_P(StackAlignment, GlobalMethodsGiveTheOrdinaryResults) {
    void* encode = Global("EncodeBase64KVZ");
    void* decode = Global("DecodeBase64KVZ");
    ASSERT_NE(encode, nullptr);
    ASSERT_NE(decode, nullptr);
    HostString s = host->MakeString(bytes);
    HostString crlf = host->MakeString("\r\n");
    const auto expected = Take(host->CallGlobalEncode(s, 76, crlf));
    ASSERT_TRUE(expected);

    const auto text = Take(CallAtStackOffset(encode, GetParam(), s, AsArgument(76), crlf, nullptr));
    EXPECT_EQ(text, expected);

    HostString encoded = host->MakeString(*expected);
    EXPECT_EQ(Take(CallAtStackOffset(decode, GetParam(), encoded, nullptr, nullptr, nullptr)), bytes);
    host->ReleaseStrings({s, crlf, encoded});
}

TEST_P(StackAlignment, ObservedClassMethodsGiveTheOrdinaryResults) {
    void* encode = ClassMethod("EncodeBase64");
    void* decode = ClassMethod("DecodeBase64");
    ASSERT_NE(encode, nullptr);
    ASSERT_NE(decode, nullptr);
    HostObject object = host->NewObject(standin::ProgressHandlers(nullptr, &CountWorking, nullptr));
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(host->SetProperty(object, "Yield", 1));
    HostString s = host->MakeString(bytes);
    const auto expected = Take(host->CallGlobalEncode(s, 0, nullptr));
    ASSERT_TRUE(expected);

    workingCalls = 0;
    const auto text = Take(CallAtStackOffset(encode, GetParam(), object, s, AsArgument(0), nullptr));
    EXPECT_EQ(text, expected);
    EXPECT_GT(workingCalls, 1) << "the run was observed";

    HostString encoded = host->MakeString(*expected);
    workingCalls = 0;
    EXPECT_EQ(Take(CallAtStackOffset(decode, GetParam(), object, encoded, nullptr, nullptr)), bytes);
    EXPECT_GT(workingCalls, 1);
    host->ReleaseStrings({s, encoded});
}

INSTANTIATE_TEST_SUITE_P(Offsets, StackAlignment, ::testing::Values(0u, 4u, 8u, 12u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "BelowBoundaryBy" + std::to_string(info.param);
                         });

}  // namespace
