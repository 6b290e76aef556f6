// The registration record, the host-owned words and the checks of broken
// tables.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fake_host.h"

namespace standin::testing {
namespace {

// Reads back what a Host recorded while a plug-in registered itself, first with the well-formed
// fake and then with its broken build. Registration happens inside the load, so the tests just
// inspect Registered(), Problems() and the searches by name afterwards. Records hold the texts as
// well as a pointer to the plug-in's own definition, which lets a test see the words the Host
// wrote into the plug-in's tables.
TEST(Registration, RecordsEveryCallInOrderWithItsFields) {
    auto host = LoadFake();
    ASSERT_NE(host, nullptr);
    const Registration& r = host->Registered();
    ASSERT_EQ(r.order.size(), 5u);
    EXPECT_EQ(r.order[0].kind, RegistrationKind::PluginVersion);
    EXPECT_EQ(r.order[1].kind, RegistrationKind::Class);
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(r.order[i].kind, RegistrationKind::GlobalMethod);
        EXPECT_EQ(r.order[i].index, i - 2);
    }
    EXPECT_EQ(r.pluginVersions, std::vector<int32_t>{9});

    ASSERT_EQ(r.classes.size(), 1u);
    const ClassRecord& cls = r.classes[0];
    EXPECT_EQ(cls.name, "FakeKVZ");
    EXPECT_EQ(cls.superName, std::nullopt);
    EXPECT_EQ(cls.dataSize, static_cast<int32_t>(sizeof(FakeData)));
    EXPECT_EQ(cls.propertyCount, 2);
    ASSERT_EQ(cls.properties.size(), 2u);
    EXPECT_EQ(cls.properties[0].type, "Boolean");
    EXPECT_EQ(cls.properties[0].param, static_cast<intptr_t>(offsetof(FakeData, flag)));
    EXPECT_EQ(cls.properties[0].getter, kPropertyFieldAccess);
    ASSERT_EQ(cls.methods.size(), 3u);
    EXPECT_EQ(cls.methods[1].name, "Scribble");
    EXPECT_EQ(cls.methods[0].declaration, "Echo(s as string) as string");
    // The name is the declaration up to "(", blanks trimmed.
    EXPECT_EQ(r.globalMethods[0].name, "EchoFake");
    EXPECT_NE(host->FindGlobalMethod("PeekPastEnd"), nullptr);
    EXPECT_NE(host->FindClassMethod("FakeKVZ", "Close"), nullptr);
    EXPECT_EQ(host->FindClassMethod("FakeKVZ", "Echo(s"), nullptr);
    EXPECT_TRUE(host->Problems().empty()) << host->Problems().front();
}

TEST(Registration, WritesTheHostOwnedWordsIntoThePluginsTables) {
    auto host = LoadFake();
    ASSERT_NE(host, nullptr);
    const ClassRecord& cls = host->Registered().classes.at(0);
    // The word of a class is the distance from an object pointer to its data block. The plug-in
    // adds it to find its fields, so a wrong value would send its writes elsewhere.
    EXPECT_EQ(cls.hostWord, kDataBlockOffset);
    EXPECT_EQ(cls.definition->hostWord, kDataBlockOffset);
    std::set<uintptr_t> words;
    ASSERT_EQ(cls.events.size(), 3u);
    for (const EventRecord& event : cls.events) {
        EXPECT_NE(event.hostWord, 0u);
        // The constructor passes the word from its own table to GetEventInstance, so table and
        // record have to agree.
        EXPECT_EQ(event.definition->hostWord, event.hostWord);
        words.insert(event.hostWord);
    }
    EXPECT_EQ(words.size(), 3u) << "event words must be distinct";
    EXPECT_EQ(cls.events[1].name, "Working");
}

TEST(Registration, BrokenTablesAreReportedNotTrusted) {
    std::string error;
    auto host = Host::Load(BROKEN_PLUGIN_PATH, &error);
    // Faulty tables do not make the load fail; they are listed as problems and the rest is still
    // recorded.
    ASSERT_NE(host, nullptr) << error;
    const auto& problems = host->Problems();
    auto reported = [&](const std::string& part) {
        for (const std::string& message : problems)
            if (message.find(part) != std::string::npos) return true;
        return false;
    };
    // Each text matches something the FAKE_BROKEN build changes. The last one depends on trimming:
    // " EchoFake (s as string)" and "EchoFake(t as string)" both give the name EchoFake.
    for (const char* expected : {"RegisterPluginVersion: version 8", "version 7", "null or empty class name",
                                 "methods: count 3 but no table", "null declaration", "outside the data block",
                                 "superName is not null", "EchoFake: registered twice"}) {
        EXPECT_TRUE(reported(expected)) << "no problem mentions \"" << expected << "\"";
    }
    const ClassRecord& cls = host->Registered().classes.at(0);
    // The record keeps the count the plug-in claimed, 3, even though the null table leaves no
    // methods to list.
    EXPECT_EQ(cls.methodCount, 3);
    EXPECT_TRUE(cls.methods.empty());
    // An entry with a null declaration keeps its place in the list, so later indexes still match
    // the plug-in's table.
    EXPECT_EQ(cls.events.at(2).declaration, std::nullopt);
    EXPECT_EQ(host->Registered().globalMethods.at(1).declaration, std::nullopt);
}

}  // namespace
}  // namespace standin::testing
