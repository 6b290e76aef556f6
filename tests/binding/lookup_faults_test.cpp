// Host entry points the host answers null for a while: the call is skipped,
// the entry point is looked up again on the next use and works once the host
// answers; an answered lookup is remembered.
#include <gtest/gtest.h>

#include <string>

#include "binding_host.h"

namespace binding_testing {
namespace {

class LookupFaults : public ::testing::Test {
protected:
    std::unique_ptr<Host> Load(const std::map<std::string, int>& nullLookups = {}) {
        Options options;
        options.nullLookups = nullLookups;
        return LoadPlugin(options);
    }
};

TEST_F(LookupFaults, ResultStringEntryPointsAreRetriedUntilTheHostAnswers) {
    for (const char* name : {"REALBuildString", "REALSetStringEncoding"}) {
        SCOPED_TRACE(name);
        auto host = Load();
        ASSERT_NE(host, nullptr);
        host->FailLookups(name, 2);
        HostString s = host->MakeString("foo");
        const bool buildMissing = std::string(name) == "REALBuildString";
        for (int call = 1; call <= 4; ++call) {
            HostString result = host->CallGlobalEncode(s, 0, nullptr);
            const bool answered = call > 2;
            if (buildMissing && !answered) {
                EXPECT_EQ(result, nullptr) << "call " << call;
            } else {
                EXPECT_EQ(host->ReadString(result), "Zm9v") << "call " << call;
                // A skipped REALSetStringEncoding leaves the string untagged.
                EXPECT_EQ(host->StringEncoding(result), answered ? std::optional<uint32_t>(0) : std::nullopt)
                    << "call " << call;
            }
            host->ReleaseString(result);
            EXPECT_EQ(host->LookupCount(name), call < 3 ? call : 3) << "call " << call;
        }
        host->ReleaseString(s);
        EXPECT_EQ(host->LiveStrings(), 0u);
        EXPECT_TRUE(host->Problems().empty()) << host->Problems().front();
    }
}

TEST_F(LookupFaults, AMissingYieldSkipsTheTurnButNotTheRun) {
    auto host = Load();
    ASSERT_NE(host, nullptr);
    host->FailLookups("REALYieldToRB", 2);
    HostObject object = host->NewObject();
    ASSERT_TRUE(host->SetProperty(object, "Yield", 1));
    const std::string bytes = TestBytes(4 * 3 * 4096);
    HostString s = host->MakeString(bytes);
    for (int run = 1; run <= 2; ++run) {
        HostString text = host->CallClassEncode(object, s, 0, nullptr);
        EXPECT_EQ(host->ReadString(text), ReferenceEncode(bytes, 0, ""));
        host->ReleaseString(text);
    }
    EXPECT_EQ(host->YieldTurns(), 2 + 4) << "two checkpoints of the first run found no entry point";
    EXPECT_EQ(host->LookupCount("REALYieldToRB"), 3);
    host->ReleaseString(s);
}

TEST_F(LookupFaults, AMissingGetEventInstanceLeavesThatHandlerUnbound) {
    auto host = Load();
    ASSERT_NE(host, nullptr);
    host->FailLookups("GetEventInstance", 1);
    const auto handlers = standin::ProgressHandlers(&LogStart, &LogWorking, &LogFinished);
    HostObject first = host->NewObject(handlers);
    const auto* data = reinterpret_cast<const Base64ClassData*>(host->DataBlock(first));
    EXPECT_EQ(data->startEvent, nullptr) << "Start was asked for while the host answered null";
    EXPECT_EQ(data->workingEvent, reinterpret_cast<void*>(&LogWorking));
    EXPECT_EQ(data->finishedEvent, reinterpret_cast<void*>(&LogFinished));
    EXPECT_EQ(host->LookupCount("GetEventInstance"), 2);

    EventLog log;
    host->SetUserData(first, &log);
    HostString s = host->MakeString("foobar");
    HostString text = host->CallClassEncode(first, s, 0, nullptr);
    EXPECT_EQ(host->ReadString(text), "Zm9vYmFy");
    EXPECT_EQ(log.entries, (std::vector<EventLog::Entry>{Working(0.0), Finished(0)}));

    HostObject second = host->NewObject(handlers);
    data = reinterpret_cast<const Base64ClassData*>(host->DataBlock(second));
    EXPECT_EQ(data->startEvent, reinterpret_cast<void*>(&LogStart));
    EXPECT_EQ(host->LookupCount("GetEventInstance"), 2) << "an answered lookup is remembered";
    host->ReleaseStrings({s, text});
}

TEST_F(LookupFaults, NoGetEventInstanceAtAllGivesAnObjectWithoutHandlers) {
    auto host = Load();
    ASSERT_NE(host, nullptr);
    host->FailLookups("GetEventInstance", 3);
    EventLog log;
    HostObject object = host->NewObject(standin::ProgressHandlers(&LogStart, &LogWorking, &LogFinished));
    host->SetUserData(object, &log);
    HostString s = host->MakeString(TestBytes(100));
    const auto global = host->ReadString(host->CallGlobalEncode(s, 76, nullptr));
    HostString viaClass = host->CallClassEncode(object, s, 76, nullptr);
    EXPECT_EQ(host->ReadString(viaClass), global);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(host->LookupCount("GetEventInstance"), 3);
}

TEST_F(LookupFaults, RegistrationGoesOnWithoutRegisterPluginVersion) {
    auto host = Load({{"RegisterPluginVersion", 1}});
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->Registered().pluginVersions.empty());
    ASSERT_EQ(host->Registered().classes.size(), 1u);
    EXPECT_EQ(host->Registered().globalMethods.size(), 2u);
    HostString s = host->MakeString("foo");
    HostString text = host->CallGlobalEncode(s, 0, nullptr);
    EXPECT_EQ(host->ReadString(text), "Zm9v");
    host->ReleaseStrings({s, text});
}

TEST_F(LookupFaults, EachRegistrationCallIsAUseOfItsEntryPoint) {
    {
        auto host = Load({{"PluginRegisterClass", 1}});
        ASSERT_NE(host, nullptr);
        EXPECT_TRUE(host->Registered().classes.empty());
        EXPECT_EQ(host->Registered().globalMethods.size(), 2u);
    }
    {
        auto host = Load({{"PluginRegisterMethod", 1}});
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->Registered().classes.size(), 1u);
        ASSERT_EQ(host->Registered().globalMethods.size(), 1u);
        EXPECT_EQ(host->Registered().globalMethods[0].name, "DecodeBase64KVZ");
        EXPECT_EQ(host->LookupCount("PluginRegisterMethod"), 2);
    }
}

}  // namespace
}  // namespace binding_testing
