// Loading the fake plug-in for the stand-in's own tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "standin/standin.h"
#include "tests/standin/fake_data.h"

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

}  // namespace standin::testing
