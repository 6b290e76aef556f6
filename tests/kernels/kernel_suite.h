// The kernel suite's fixture: a test run once for every set of the codec's
// list for this build (codec/sets.def) and every emulated set
// (tests/emulated), that set made the one in use while it runs. A set this
// CPU lacks is skipped, saying so. Each test file of the suite derives its
// own test suite from it and instantiates that with EVERY_SET_OF_THE_SUITE.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "codec/kernel_set.h"
#include "tests/emulated/emulated_sets.h"

// The kernel suite's parameters print as the set's name.
namespace kvz::kernels {
inline void PrintTo(const KernelSet* set, std::ostream* os) { *os << set->name; }
}  // namespace kvz::kernels

namespace harness {

// Every set of this build and every emulated one.
inline std::vector<const kvz::kernels::KernelSet*> SuiteSets() {
    std::vector<const kvz::kernels::KernelSet*> sets(kvz::kernels::AllKernelSets().begin(),
                                                     kvz::kernels::AllKernelSets().end());
    sets.insert(sets.end(), EmulatedKernelSets().begin(), EmulatedKernelSets().end());
    return sets;
}

// The set as this CPU runs it, or null where it cannot.
inline const kvz::kernels::KernelSet* FindTested(const std::string& name) {
    for (const kvz::kernels::KernelSet* set : TestedKernelSets()) {
        if (name == set->name) return set;
    }
    return nullptr;
}

class KernelSuite : public ::testing::TestWithParam<const kvz::kernels::KernelSet*> {
protected:
    void SetUp() override {
        set_ = FindTested(GetParam()->name);
        if (set_ == nullptr) GTEST_SKIP() << "this CPU lacks what the " << GetParam()->name << " set needs";
        saved_ = &kvz::kernels::ActiveKernels();
        kvz::kernels::UseKernelsForTesting(*set_);
    }
    void TearDown() override {
        if (saved_ != nullptr) kvz::kernels::UseKernelsForTesting(*saved_);
    }

    // The set under test, the one in use.
    const kvz::kernels::KernelSet& set() const { return *set_; }

private:
    const kvz::kernels::KernelSet* set_ = nullptr;
    const kvz::kernels::KernelSet* saved_ = nullptr;
};

inline std::string SetName(const ::testing::TestParamInfo<const kvz::kernels::KernelSet*>& info) {
    return info.param->name;
}

}  // namespace harness

// Instantiates `suite`, a test suite derived from harness::KernelSuite, over
// every set, each test named after its set.
#define EVERY_SET_OF_THE_SUITE(suite) \
    INSTANTIATE_TEST_SUITE_P(EverySet, suite, ::testing::ValuesIn(::harness::SuiteSets()), ::harness::SetName)
