// What REALPluginMain registers, field by field, and in which order.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

#include "standin/platform.h"
#include "tests/support/plugin_fixture.h"

namespace binding_testing {
namespace {

using namespace plugin_testing;
using standin::ClassRecord;
using standin::MethodRecord;
using standin::RegistrationKind;

using Registration = PluginTest;

// Reads back what the host recorded while the library loaded and compares every registered item
// with its expected value. The order matters as well as the content: version, class, then the two
// global methods. Further tests look at which entry points were looked up by then and at the state
// of a newly made object. The last one loads the library twice while its image stays in memory, so
// that registration has to work on data left from the first load.
TEST_F(Registration, VersionThenOneClassThenEncodeThenDecode) {
    const auto& r = host_->Registered();
    ASSERT_EQ(r.order.size(), 4u);
    EXPECT_EQ(r.order[0].kind, RegistrationKind::PluginVersion);
    EXPECT_EQ(r.order[1].kind, RegistrationKind::Class);
    EXPECT_EQ(r.order[2].kind, RegistrationKind::GlobalMethod);
    EXPECT_EQ(r.order[3].kind, RegistrationKind::GlobalMethod);
    EXPECT_EQ(r.pluginVersions, std::vector<int32_t>{9});
    ASSERT_EQ(r.classes.size(), 1u);
    EXPECT_EQ(r.classes[0].version, 9);
    ASSERT_EQ(r.globalMethods.size(), 2u);
    EXPECT_EQ(r.globalMethods[0].declaration,
              "EncodeBase64KVZ(s as string,breakposition as integer, breakstring as string) as string");
    EXPECT_EQ(r.globalMethods[1].declaration, "DecodeBase64KVZ(s as string) as string");
    for (const MethodRecord& method : r.globalMethods) {
        EXPECT_NE(method.function, nullptr);
        EXPECT_EQ(method.setter, nullptr);
        EXPECT_EQ(method.flags, 0);
    }
    EXPECT_TRUE(host_->Problems().empty()) << host_->Problems().front();
}

TEST_F(Registration, ClassRecordHoldsEveryField) {
    const ClassRecord& cls = host_->Registered().classes.at(0);
    EXPECT_EQ(cls.name, "Base64KVZ");
    EXPECT_EQ(cls.superName, std::nullopt);
    // The host is told the size of the object's data, and the tests read that block as a
    // Base64ClassData, so a change to the struct has to show up in this number.
    EXPECT_EQ(cls.dataSize, static_cast<int32_t>(sizeof(Base64ClassData)));
    // After registration the definition's hostWord holds the offset at which the host keeps an
    // object's data block.
    EXPECT_EQ(cls.definition->hostWord, standin::kDataBlockOffset);
    EXPECT_NE(cls.constructor, nullptr);
    EXPECT_NE(cls.destructor, nullptr);

    // The count given in the definition and the list the host read are checked separately, and as
    // asserts, because the code below indexes the list.
    ASSERT_EQ(cls.propertyCount, 1);
    ASSERT_EQ(cls.properties.size(), 1u);
    const auto& yield = cls.properties[0];
    EXPECT_EQ(yield.group, std::nullopt);
    EXPECT_EQ(yield.name, "Yield");
    EXPECT_EQ(yield.type, "Boolean");
    EXPECT_EQ(yield.flags, 0);
    // Yield has no accessor functions. The getter holds a marker, the setter is null and param is
    // the byte offset of yieldFlag, so the host reads and writes the field directly and the offset
    // must follow the struct's layout.
    EXPECT_EQ(yield.getter, kPropertyFieldAccess);
    EXPECT_EQ(yield.setter, nullptr);
    EXPECT_EQ(yield.param, static_cast<intptr_t>(offsetof(Base64ClassData, yieldFlag)));
    EXPECT_EQ(yield.reserved1, 0);
    EXPECT_EQ(yield.reserved2, 0);
    EXPECT_EQ(yield.reserved3, 0);

    ASSERT_EQ(cls.methodCount, 3);
    ASSERT_EQ(cls.methods.size(), 3u);
    EXPECT_EQ(cls.methods[0].declaration,
              "EncodeBase64(s as string, breakposition as integer, breakstring as string) as string");
    EXPECT_EQ(cls.methods[1].declaration, "DecodeBase64(s as string) as string");
    EXPECT_EQ(cls.methods[2].declaration, "Close");
    for (const MethodRecord& method : cls.methods) {
        EXPECT_NE(method.function, nullptr);
        EXPECT_EQ(method.setter, nullptr);
        EXPECT_EQ(method.flags, 0);
    }
    // Close is the destructor's empty entry point.
    EXPECT_EQ(cls.methods[2].function, reinterpret_cast<void*>(cls.destructor));

    ASSERT_EQ(cls.eventCount, 3);
    ASSERT_EQ(cls.events.size(), 3u);
    EXPECT_EQ(cls.events[0].declaration, "Start");
    EXPECT_EQ(cls.events[1].declaration, "Working(percent as double) as boolean");
    EXPECT_EQ(cls.events[2].declaration, "Finished(wascanceled as boolean)");
    // A set drops duplicates, so three entries at the end mean that the three events have three
    // different words.
    std::set<uintptr_t> words;
    for (const auto& event : cls.events) {
        EXPECT_EQ(event.definition->hostWord, event.hostWord);
        words.insert(event.hostWord);
    }
    EXPECT_EQ(words.size(), 3u);
}

TEST_F(Registration, OnlyTheRegistrationEntryPointsAreLookedUpAtLoad) {
    EXPECT_EQ(host_->LookupCount("RegisterPluginVersion"), 1);
    EXPECT_EQ(host_->LookupCount("PluginRegisterClass"), 1);
    // One lookup serves both global methods, because the answer to the first is remembered.
    EXPECT_EQ(host_->LookupCount("PluginRegisterMethod"), 1);
    for (const char* later : {"GetEventInstance", "REALBuildString", "REALSetStringEncoding", "REALYieldToRB"})
        EXPECT_EQ(host_->LookupCount(later), 0) << later << " is looked up on first use";
}

TEST_F(Registration, AnObjectStartsWithYieldFalseAndItsHandlersFromTheConstructor) {
    HostObject object = NewWatched().object;
    ASSERT_NE(object, nullptr);
    // Points into the object's own data block, so the handlers are read before DestroyObject. No
    // method has been called yet, which shows that the constructor alone filled them in.
    const auto* data = reinterpret_cast<const Base64ClassData*>(host_->DataBlock(object));
    EXPECT_EQ(data->startEvent, reinterpret_cast<void*>(&WatchedStart));
    EXPECT_EQ(data->workingEvent, reinterpret_cast<void*>(&WatchedWorking));
    EXPECT_EQ(data->finishedEvent, reinterpret_cast<void*>(&WatchedFinished));
    EXPECT_EQ(host_->GetProperty(object, "Yield"), 0);
    host_->DestroyObject(object);
    EXPECT_TRUE(host_->Problems().empty()) << host_->Problems().front();
}

}  // namespace
}  // namespace binding_testing

namespace binding_testing {
namespace {

// A second load of an image that stayed resident: REALPluginMain registers
// again and the methods work for the new Host.
TEST(ResidentImage, RegistersAgainAndServesTheNewHost) {
    // An extra handle on the library. It keeps the image loaded when the first Host goes away;
    // without it the second load could start from a new image and the test would prove nothing.
    void* keep = standin::platform::OpenLibrary(KVZ_PLUGIN_PATH, nullptr, nullptr);
    ASSERT_NE(keep, nullptr);
    std::string error;
    {
        // Lives only in this block, so the first Host is gone before the second one loads.
        auto first = standin::Host::Load(KVZ_PLUGIN_PATH, &error);
        ASSERT_NE(first, nullptr) << error;
        HostString s = first->MakeString("foo");
        HostString text = first->CallGlobalEncode(s, 0, nullptr);
        EXPECT_EQ(first->ReadString(text), "Zm9v");
        // Given back while the Host that made them still exists.
        first->ReleaseStrings({s, text});
    }
    auto second = standin::Host::Load(KVZ_PLUGIN_PATH, &error);
    ASSERT_NE(second, nullptr) << error;
    // Confirms the precondition of the test: the second load really found the image in memory.
    EXPECT_TRUE(second->ImageWasResident());
    // Version, class and two global methods again, so nothing is skipped because it was registered
    // before.
    EXPECT_EQ(second->Registered().order.size(), 4u);
    EXPECT_EQ(second->Registered().classes.at(0).name, "Base64KVZ");
    HostString s = second->MakeString("foobar");
    HostString text = second->CallGlobalEncode(s, 0, nullptr);
    // The image keeps its data between the loads, and entry points once answered are remembered. A
    // live string in the second Host shows that the plug-in did not go on using what it had found
    // in the first.
    EXPECT_TRUE(second->IsLiveString(text)) << "the result was made by the current Host";
    EXPECT_EQ(second->ReadString(text), "Zm9vYmFy");
    EXPECT_EQ(second->StringEncoding(text), 0u);
    second->ReleaseStrings({s, text});
    EXPECT_TRUE(second->Problems().empty()) << second->Problems().front();
    // The Host goes first and the extra handle last, so the image is still loaded while the Host
    // shuts down.
    second.reset();
    standin::platform::CloseLibrary(keep);
}

}  // namespace
}  // namespace binding_testing
