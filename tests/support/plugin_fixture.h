// The fixture of the plug-in tests: the plug-in loaded into a fresh stand-in
// host (a private copy of the image, so that its cache of entry points starts
// empty and every lookup shows), by default with page-guarded strings, so
// that a read one byte past any string's text crashes.
//
// Every input string a test makes through Input() is checked when the test
// ends: it must still hold exactly its bytes. Results are read and released
// through Take(), which also checks that they are tagged with encoding 0. At
// the end no string may be alive and the host must have seen no problem.
//
// Watched objects bind all three events (or a chosen few) to handlers that
// record into a reference::Observer, so that the record can be compared with
// the reference codec's observed run under the same settings, or with a
// record written out in the test. Turns of the host's loop are recorded in
// the last watched object made.
//
// The test target defines KVZ_PLUGIN_PATH, the plug-in that SetUp loads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "standin/standin.h"
#include "tests/reference/reference_codec.h"
#include "tests/support/test_data.h"

namespace plugin_testing {

// An object of Base64KVZ and the record of its events.
struct Watched {
    HostObject object = nullptr;
    reference::Observer observer;
    // What Working returns for "stop" and for "go on": only the low byte
    // counts.
    int32_t stopAnswer = 1;
    int32_t goOnAnswer = 0;
};

// The handlers of watched objects: each records into the Watched that is the
// object's user data.
inline Watched& WatchedOf(HostObject object) {
    return *static_cast<Watched*>(standin::Host::Current()->UserData(object));
}
inline void WatchedStart(HostObject object) { WatchedOf(object).observer.OnStart(); }
inline int32_t WatchedWorking(HostObject object, double fraction) {
    Watched& w = WatchedOf(object);
    return w.observer.OnWorking(fraction) ? w.stopAnswer : w.goOnAnswer;
}
inline void WatchedFinished(HostObject object, int32_t canceled) {
    EXPECT_TRUE(canceled == 0 || canceled == 1) << canceled;
    WatchedOf(object).observer.OnFinished(canceled != 0);
}

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override { Load(KVZ_PLUGIN_PATH); }

    void TearDown() override { Finish(); }

    // Loads the plug-in at `path` into a new host, after finishing with the
    // current one (if any) as at the end of a test. Strings are guarded
    // unless guardedStrings_ is false.
    void Load(const char* path, standin::Options options = {}) {
        Finish();
        options.privateCopy = true;
        options.guardedStrings = guardedStrings_;
        std::string error;
        host_ = standin::Host::Load(path, options, &error);
        ASSERT_NE(host_, nullptr) << error;
        Loaded(*host_);
        host_->SetYieldCallback([this] {
            if (yielding_ != nullptr) yielding_->observer.OnYield();
        });
    }

    // Runs after every Load, for what a suite adds to its hosts.
    virtual void Loaded(standin::Host&) {}

    // The checks at the end of a test: inputs unchanged, no string left
    // alive, no problem seen. Then the host goes, with its objects.
    void Finish() {
        if (!host_) return;
        for (const auto& [handle, bytes] : inputs_) {
            EXPECT_EQ(host_->ReadString(handle), std::optional<std::string>(bytes)) << "an input string was changed";
            host_->ReleaseString(handle);
        }
        inputs_.clear();
        EXPECT_EQ(host_->LiveStrings(), 0u) << "strings left alive";
        EXPECT_EQ(host_->Problems(), std::vector<std::string>{}) << "the host saw problems";
        host_.reset();
        watched_.clear();
        yielding_ = nullptr;
    }

    // An input string, checked at the end of the test.
    HostString Input(std::string_view bytes) {
        HostString s = host_->MakeString(bytes);
        EXPECT_NE(s, nullptr);
        inputs_.emplace_back(s, std::string(bytes));
        return s;
    }

    // The bytes of a result (std::nullopt for nil), which is released.
    std::optional<std::string> Take(HostString result) {
        if (result == nullptr) return std::nullopt;
        EXPECT_EQ(host_->StringEncoding(result), std::optional<uint32_t>(0));
        std::optional<std::string> bytes = host_->ReadString(result);
        host_->ReleaseString(result);
        return bytes;
    }

    // A new object with the chosen handlers bound; turns of the host's loop
    // are recorded in the last object made (see YieldInto).
    Watched& NewWatched(bool start = true, bool working = true, bool finished = true) {
        Watched& w = watched_.emplace_back();
        w.observer.hasStart = start;
        w.observer.hasWorking = working;
        w.observer.hasFinished = finished;
        w.object = host_->NewObject(standin::ProgressHandlers(start ? WatchedStart : nullptr,
                                                              working ? WatchedWorking : nullptr,
                                                              finished ? WatchedFinished : nullptr));
        EXPECT_NE(w.object, nullptr);
        host_->SetUserData(w.object, &w);
        yielding_ = &w;
        return w;
    }
    void YieldInto(Watched* w) { yielding_ = w; }

    // Sets the object's Yield to the observer's flag (any non-zero byte is
    // true; `trueByte` picks which).
    void SyncYield(Watched& w, intptr_t trueByte = 1) {
        std::string error;
        ASSERT_TRUE(host_->SetProperty(w.object, "Yield", w.observer.yieldFlag ? trueByte : 0, &error)) << error;
    }

    // A reference observer with the same handlers as `w`, for the expected
    // record.
    static reference::Observer SameHandlers(const Watched& w) {
        reference::Observer o;
        o.hasStart = w.observer.hasStart;
        o.hasWorking = w.observer.hasWorking;
        o.hasFinished = w.observer.hasFinished;
        return o;
    }

    std::unique_ptr<standin::Host> host_;
    bool guardedStrings_ = true;

private:
    std::vector<std::pair<HostString, std::string>> inputs_;
    std::deque<Watched> watched_;
    Watched* yielding_ = nullptr;
};

// The same tests twice: with strings on the heap and with every string's
// text ending at an inaccessible page.
class PlacedPluginTest : public PluginTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        guardedStrings_ = GetParam();
        PluginTest::SetUp();
    }
};

inline std::string PlacementName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "GuardedStrings" : "HeapStrings";
}

}  // namespace plugin_testing
