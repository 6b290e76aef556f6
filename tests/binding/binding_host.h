// The plug-in under test, loaded into the stand-in host, and what the
// binding tests share: the per-object data block as the ABI lays it out, an
// event log reached through each object's user data, a small reference
// encoder and deterministic test bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "standin/standin.h"

namespace binding_testing {

using standin::Host;
using standin::Options;

// The data block of Base64KVZ, as the ABI gives it.
struct Base64ClassData {
    void* startEvent;
    void* finishedEvent;
    void* workingEvent;
    unsigned char yieldFlag;
};

// Loads a fresh image of the plug-in (a private copy, so that the plug-in's
// cache of entry points starts empty in every test).
inline std::unique_ptr<Host> LoadPlugin(Options options = {}) {
    options.privateCopy = true;
    std::string error;
    auto host = Host::Load(KVZ_PLUGIN_PATH, options, &error);
    EXPECT_NE(host, nullptr) << error;
    return host;
}

// A fixture run twice: with strings on the heap and with every string's text
// ending at an inaccessible page, where an over-read crashes the test.
class PluginTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        Options options;
        options.guardedStrings = GetParam();
        host = LoadPlugin(options);
        ASSERT_NE(host, nullptr);
    }
    void TearDown() override {
        if (host) {
            EXPECT_TRUE(host->Problems().empty()) << host->Problems().front();
        }
    }
    // A result's bytes, then released; std::nullopt for nil.
    std::optional<std::string> Take(HostString result) {
        std::optional<std::string> bytes = host->ReadString(result);
        host->ReleaseString(result);
        return bytes;
    }
    std::unique_ptr<Host> host;
};

inline std::string PlacementName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "GuardedStrings" : "HeapStrings";
}

// Deterministic bytes covering every value.
inline std::string TestBytes(std::size_t count, uint32_t seed = 1) {
    std::string bytes(count, '\0');
    uint32_t state = seed;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A plain encoder written from the rules, to check results against.
inline std::string ReferenceEncode(const std::string& bytes, int32_t breakposition, const std::string& breakstring) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const bool breaking = breakposition > 0 && !breakstring.empty();
    std::string text;
    int32_t line = 0;
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n; i += 3) {
        const unsigned x0 = static_cast<unsigned char>(bytes[i]);
        const unsigned x1 = i + 1 < n ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        const unsigned x2 = i + 2 < n ? static_cast<unsigned char>(bytes[i + 2]) : 0;
        text += alphabet[x0 >> 2];
        text += alphabet[((x0 & 3) << 4) | (x1 >> 4)];
        text += i + 1 < n ? alphabet[((x1 & 15) << 2) | (x2 >> 6)] : '=';
        text += i + 2 < n ? alphabet[x2 & 63] : '=';
        if (breaking && (line += 4) >= breakposition) {
            text += breakstring;
            line = 0;
        }
    }
    return text;
}

// What the event handlers saw, kept per object (the object's user data).
struct EventLog {
    enum Kind { kStart, kWorking, kFinished, kYield };
    struct Entry {
        Kind kind;
        double fraction = 0;   // Working
        int32_t canceled = 0;  // Finished
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries;
    // The Working handler's answer for its n-th call (from 0); 0 when unset.
    std::function<int32_t(int)> answer;
    int workingCalls = 0;
};

inline EventLog* LogOf(HostObject object) {
    Host* host = Host::Current();
    return host != nullptr ? static_cast<EventLog*>(host->UserData(object)) : nullptr;
}

extern "C" inline void LogStart(HostObject object) {
    if (EventLog* log = LogOf(object)) log->entries.push_back({EventLog::kStart});
}

extern "C" inline int32_t LogWorking(HostObject object, double fraction) {
    EventLog* log = LogOf(object);
    if (log == nullptr) return 0;
    log->entries.push_back({EventLog::kWorking, fraction});
    const int call = log->workingCalls++;
    return log->answer ? log->answer(call) : 0;
}

extern "C" inline void LogFinished(HostObject object, int32_t wascanceled) {
    if (EventLog* log = LogOf(object)) log->entries.push_back({EventLog::kFinished, 0, wascanceled});
}

inline EventLog::Entry Start() { return {EventLog::kStart}; }
inline EventLog::Entry Working(double fraction) { return {EventLog::kWorking, fraction}; }
inline EventLog::Entry Finished(int32_t canceled) { return {EventLog::kFinished, 0, canceled}; }
inline EventLog::Entry Yielded() { return {EventLog::kYield}; }

inline void PrintTo(const EventLog::Entry& entry, std::ostream* out) {
    static const char* const names[] = {"Start", "Working", "Finished", "Yield"};
    *out << names[entry.kind];
    if (entry.kind == EventLog::kWorking) *out << "(" << entry.fraction << ")";
    if (entry.kind == EventLog::kFinished) *out << "(" << entry.canceled << ")";
}

}  // namespace binding_testing
