// A host that answers no name at all: REALPluginMain registers nothing and
// returns; the plug-in asks for each registration entry point on each use
// and never calls through a null. (Each entry point missing on its own, and
// found again later, is covered by the binding tests.)
#include <gtest/gtest.h>

#include "tests/support/plugin_fixture.h"

namespace faults {
using namespace plugin_testing;
namespace {

class HostWithoutEntryPoints : public PluginTest {
protected:
    void SetUp() override {
        standin::Options options;
        for (const char* name : {"RegisterPluginVersion", "PluginRegisterClass", "PluginRegisterMethod",
                                 "GetEventInstance", "REALBuildString", "REALSetStringEncoding", "REALYieldToRB"})
            options.nullLookups[name] = 1000;
        Load(KVZ_PLUGIN_PATH, options);
    }
};

TEST_F(HostWithoutEntryPoints, RegistersNothingAndAsksAgainAtEachUse) {
    const standin::Registration& r = host_->Registered();
    EXPECT_TRUE(r.pluginVersions.empty());
    EXPECT_TRUE(r.classes.empty());
    EXPECT_TRUE(r.globalMethods.empty());
    EXPECT_EQ(host_->LookupCount("RegisterPluginVersion"), 1);
    EXPECT_EQ(host_->LookupCount("PluginRegisterClass"), 1);
    EXPECT_EQ(host_->LookupCount("PluginRegisterMethod"), 2) << "once for each global method";
    EXPECT_EQ(host_->LookupCount("REALBuildString"), 0) << "nothing else runs at load";
}

}  // namespace
}  // namespace faults
