// The stand-in's registration calls when memory runs out as they record: the
// call's problem is logged where its message still fits, and nothing escapes
// the host's entry points, which are noexcept (an escape ends the program).
// A program of its own: it replaces the global allocator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "standin/registry.h"

namespace {

// How many of the coming allocations fail: 0 none, -1 every one.
int g_failing = 0;

void* Allocate(std::size_t size) {
    if (g_failing != 0) {
        if (g_failing > 0) --g_failing;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace standin::testing {
namespace {

struct Call {
    const char* name;  // the host entry point, as the problem names it
    std::function<void(Registry&)> run;
};

const Call kCalls[] = {
    {"RegisterPluginVersion", [](Registry& r) { r.OnPluginVersion(kPluginInterfaceVersion); }},
    {"PluginRegisterMethod", [](Registry& r) {
         static MethodDefinition method{};
         r.OnGlobalMethod(&method);
     }},
    {"PluginRegisterClass", [](Registry& r) {
         static ClassDefinition cls{};
         r.OnClass(&cls);
     }},
};

TEST(RegistryWithoutMemory, TheFirstAllocationFailingIsTheCallsProblem) {
    for (const Call& call : kCalls) {
        ProblemLog problems;
        Registry registry(problems);
        g_failing = 1;
        call.run(registry);
        g_failing = 0;
        ASSERT_FALSE(problems.Messages().empty()) << call.name;
        EXPECT_EQ(problems.Messages().back(), std::string(call.name) + ": out of memory");
        EXPECT_TRUE(registry.Record().order.empty()) << call.name;
    }
}

TEST(RegistryWithoutMemory, NoMemoryEvenForTheMessageReturnsQuietly) {
    for (const Call& call : kCalls) {
        ProblemLog problems;
        Registry registry(problems);
        g_failing = -1;
        call.run(registry);
        g_failing = 0;
        EXPECT_TRUE(problems.Messages().empty()) << call.name;
        EXPECT_TRUE(registry.Record().order.empty()) << call.name;
    }
}

}  // namespace
}  // namespace standin::testing
