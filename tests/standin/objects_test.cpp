// Objects: the data block and its guards, handlers bound before the
// constructor, GetEventInstance, properties through their param, user data
// and the destructor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_host.h"

namespace standin::testing {
namespace {

// Creates objects of the fake plug-in's class and checks what its constructor, methods and
// destructor do to them. The empty handlers matter by their addresses: the constructor asks
// GetEventInstance for the handler of each event and stores the answer in the object's data block,
// where the tests compare it. The Objects fixture loads a Host for each test and copies the block
// out as a FakeData. Several kinds of wrong call are gathered in Problems() while the test goes
// on, so the tests count its entries.
extern "C" void OnStart(HostObject) {}
extern "C" int32_t OnWorking(HostObject, double) { return 0; }
extern "C" void OnFinished(HostObject, int32_t) {}

class Objects : public ::testing::Test {
protected:
    void SetUp() override {
        host = LoadFake();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use host
        // without checking it again.
        ASSERT_NE(host, nullptr);
    }
    // Returns a snapshot of the block, so a later change to the object needs a new call.
    FakeData Data(HostObject object) {
        FakeData data;
        std::memcpy(&data, host->DataBlock(object), sizeof data);
        return data;
    }
    std::unique_ptr<Host> host;
};

TEST_F(Objects, HandlersAreBoundBeforeTheConstructorRuns) {
    // The constructor fetches the handlers once and stores them, so handlers bound after it ran
    // would leave these fields null.
    HostObject bound = host->NewObject(ProgressHandlers(&OnStart, &OnWorking, &OnFinished));
    ASSERT_NE(bound, nullptr);
    // The plug-in finds the same place by adding the class's host word, which it copied after
    // registration, to the object pointer.
    EXPECT_EQ(host->DataBlock(bound), static_cast<unsigned char*>(bound) + kDataBlockOffset);
    const FakeData data = Data(bound);
    EXPECT_EQ(data.startEvent, reinterpret_cast<void*>(&OnStart));
    EXPECT_EQ(data.workingEvent, reinterpret_cast<void*>(&OnWorking));
    EXPECT_EQ(data.finishedEvent, reinterpret_cast<void*>(&OnFinished));
    // The constructor writes just the three event pointers, so these zeros show that the block was
    // cleared beforehand.
    EXPECT_EQ(data.flag, 0);
    EXPECT_EQ(data.count, 0);

    HostObject partly = host->NewObject(ProgressHandlers(nullptr, &OnWorking, nullptr), "FakeKVZ");
    const FakeData some = Data(partly);
    EXPECT_EQ(some.startEvent, nullptr);
    EXPECT_EQ(some.workingEvent, reinterpret_cast<void*>(&OnWorking));
    EXPECT_EQ(some.finishedEvent, nullptr);
    EXPECT_TRUE(host->Problems().empty()) << host->Problems().front();
}

TEST_F(Objects, GetEventInstanceAnswersPerObjectAndEventWord) {
    HostObject object = host->NewObject();
    auto getEvent = reinterpret_cast<GetEventInstanceFunction>(Host::Resolver()("GetEventInstance"));
    const ClassRecord& cls = host->Registered().classes.at(0);
    // An event without a handler gives null and is not a problem, as the empty list below
    // confirms.
    EXPECT_EQ(getEvent(object, cls.events[0].hostWord), nullptr);
    host->SetHandlers(object, ProgressHandlers(&OnStart, nullptr, nullptr));
    EXPECT_EQ(getEvent(object, cls.events[0].hostWord), reinterpret_cast<void*>(&OnStart));
    EXPECT_TRUE(host->Problems().empty());

    EXPECT_EQ(getEvent(object, 0), nullptr);  // an index, not a word
    // The address of a local stands in for a pointer the Host never handed out. This call and the
    // one with word 0 add one problem each, hence 2.
    int notAnObject = 0;
    EXPECT_EQ(getEvent(&notAnObject, cls.events[0].hostWord), nullptr);
    EXPECT_EQ(host->Problems().size(), 2u);
}

TEST_F(Objects, PropertiesAreReachedThroughTheirParam) {
    HostObject object = host->NewObject();
    ASSERT_TRUE(host->SetProperty(object, "Flag", 2));  // a raw byte; any non-zero is true
    // The four bytes of this value all differ, so a write of the wrong width or byte order would
    // show up in count.
    ASSERT_TRUE(host->SetProperty(object, "Count", 0x12345678));
    const FakeData data = Data(object);
    EXPECT_EQ(data.flag, 2);
    EXPECT_EQ(data.count, 0x12345678);
    EXPECT_EQ(host->GetProperty(object, "Flag"), 2);
    EXPECT_EQ(host->GetProperty(object, "Count"), 0x12345678);
    EXPECT_EQ(host->DataBlock(object)[offsetof(FakeData, flag) + 1], 0) << "a Boolean is one byte";

    std::string error;
    EXPECT_EQ(host->GetProperty(object, "Missing", &error), std::nullopt);
    EXPECT_NE(error.find("no property"), std::string::npos);
    EXPECT_FALSE(host->SetProperty(nullptr, "Flag", 1, &error));
}

// In the broken build the offset of Flag is sizeof(FakeData) + 8, beyond the block. The plug-in
// still loads, but setting and getting the property are both refused.
TEST(BrokenObjects, APropertyOutsideTheDataBlockIsNotTouched) {
    std::string error;
    auto host = Host::Load(BROKEN_PLUGIN_PATH, &error);
    ASSERT_NE(host, nullptr) << error;
    HostObject object = host->NewObject();
    EXPECT_FALSE(host->SetProperty(object, "Flag", 1, &error));
    EXPECT_NE(error.find("outside the data block"), std::string::npos) << error;
    EXPECT_EQ(host->GetProperty(object, "Flag"), std::nullopt);
}

TEST_F(Objects, DestroyRunsTheDestructorAndChecksTheGuards) {
    HostObject object = host->NewObject();
    HostObject scribbled = host->NewObject();
    EXPECT_EQ(host->LiveObjects(), 2u);
    host->DestroyObject(object);
    EXPECT_EQ(host->YieldTurns(), 1) << "the fake destructor gives a yield turn";
    EXPECT_TRUE(host->Problems().empty());

    // Scribble writes at offset sizeof(FakeData), the first byte after the block, and the damage
    // must be reported once the object has been destroyed.
    EXPECT_TRUE(host->CallClassClose(scribbled, "Scribble"));
    host->DestroyObject(scribbled);
    EXPECT_EQ(host->LiveObjects(), 0u);
    ASSERT_EQ(host->Problems().size(), 1u);
    EXPECT_NE(host->Problems()[0].find("guard bytes"), std::string::npos);

    // The handle is only looked up here, and a second destroy adds a problem to the one about the
    // guard bytes, making 2.
    host->DestroyObject(scribbled);  // already gone
    EXPECT_EQ(host->Problems().size(), 2u);
}

TEST_F(Objects, ClassMethodsAndUserDataWorkPerObject) {
    HostObject a = host->NewObject();
    HostObject b = host->NewObject();
    int tagA = 0, tagB = 0;
    host->SetUserData(a, &tagA);
    host->SetUserData(b, &tagB);
    EXPECT_EQ(host->UserData(a), &tagA);
    EXPECT_EQ(host->UserData(b), &tagB);

    HostString s = host->MakeString("hello");
    HostString copy = host->CallClassDecode(a, s, "Echo");
    EXPECT_EQ(host->ReadString(copy), "hello");
    // Encoding 7 is the tag of the class method; the global EchoFake uses another, so this also
    // tells which of the two ran.
    EXPECT_EQ(host->StringEncoding(copy), 7u);
    EXPECT_TRUE(host->CallClassClose(b));
    EXPECT_FALSE(host->CallClassClose(b, "NoSuchMethod"));
    EXPECT_EQ(host->CallClassDecode(a, s, "NoSuchMethod"), nullptr);
    // Each call with an unknown method name adds one problem.
    EXPECT_EQ(host->Problems().size(), 2u);
    host->ReleaseStrings({s, copy});
}

TEST(ObjectLifetime, DestroyingTheHostDestroysItsObjects) {
    // Declared outside the block because the callback still runs while the Host is being destroyed
    // and must find the counter alive.
    int turns = 0;
    {
        auto host = LoadFake();
        ASSERT_NE(host, nullptr);
        host->SetYieldCallback([&] { ++turns; });
        // The returned handles can be dropped: the Host keeps track of its objects and destroys
        // both, each giving one yield turn from the fake destructor.
        host->NewObject();
        host->NewObject();
    }
    EXPECT_EQ(turns, 2);
}

}  // namespace
}  // namespace standin::testing
