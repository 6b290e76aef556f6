// Loading the fake plug-in for the stand-in's own tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "standin/standin.h"

namespace standin::testing {

inline std::unique_ptr<Host> LoadFake(const Options& options = {}, const char* path = FAKE_PLUGIN_PATH) {
    std::string error;
    auto host = Host::Load(path, options, &error);
    EXPECT_NE(host, nullptr) << error;
    return host;
}

inline Options FreshImage() {
    Options options;
    options.privateCopy = true;
    return options;
}

// The fake plug-in's data block, as it lays it out.
struct FakeData {
    void* startEvent;
    void* workingEvent;
    void* finishedEvent;
    unsigned char flag;
    int32_t count;
};

}  // namespace standin::testing
