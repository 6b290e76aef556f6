// The reference Base64 codec: the oracle that the real codec (codec/) and
// every one of its kernel sets is checked against, in tests and fuzzers.
//
// It is written for obviousness, not speed: one character at a time, the
// alphabet searched character by character, no tables, and nothing shared
// with codec/. Each function follows the codec's rules step by step:
//
// Encoding. Groups of three bytes (missing bytes count as 0) become four
// alphabet characters, the third and fourth replaced by "=" when the group
// has only one or two bytes. When the break string is not empty and p > 0,
// a line counter grows by 4 per group; once it reaches p or more, the break
// string is written and the counter starts again from 0. So lines hold
// 4 * ceil(p/4) characters and a break follows the last group only when that
// group completes a line.
//
// Decoding (lenient). Characters outside the alphabet ("=" included) are
// passed over before the first and second characters of a group. Before the
// third and fourth, a "=" met at the current place or while passing over
// other characters ends decoding; so does running out of input. A lone first
// character yields nothing; the low bits of a final second or third character
// are dropped.
//
// Observed runs. At the top of every group, where the group begins at input
// index i with (i & 4095) == 0, the run first gives the host's loop a turn
// when the yield flag is set, then calls working(i / n); a true answer calls
// finished(true) and ends the run with the result 0. Every other end calls
// finished(false). start is called once before the first group. An empty
// input therefore gives start, finished(false) and nothing else.
//
// Inputs are taken as raw bytes in std::string_view (char values are read as
// unsigned char) and outputs returned as std::string. Sizes must stay below
// 2^31, as the codec's counts are signed 32-bit.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

// The Base64 text of `bytes`, with `breakString` after every full line of
// 4 * ceil(p/4) characters when p > 0 and breakString is not empty.
std::string Encode(std::string_view bytes, int32_t p, std::string_view breakString);

// The bytes of Base64 `text`, decoded leniently.
std::string Decode(std::string_view text);

// One call an observed run made, in order.
struct Event {
    enum class Kind { kStart, kYield, kWorking, kFinished };
    Kind kind = Kind::kStart;
    double fraction = 0.0;  // kWorking only: the input index divided by the input length
    bool canceled = false;  // kFinished only

    static Event Start() { return {Kind::kStart, 0.0, false}; }
    static Event Yield() { return {Kind::kYield, 0.0, false}; }
    static Event Working(double fraction) { return {Kind::kWorking, fraction, false}; }
    static Event Finished(bool canceled) { return {Kind::kFinished, 0.0, canceled}; }

    bool operator==(const Event&) const = default;
};

// "start", "yield", "working(0.5)", "finished(true)"; fractions printed with
// enough digits to tell any two doubles apart.
std::string ToString(const Event& event);
std::string ToString(const std::vector<Event>& events);
// Lets GoogleTest print events in failure messages.
void PrintTo(const Event& event, std::ostream* os);

// The caller's side of an observed run: which handlers exist, how they
// answer, and the record of every call. The same Observer description can
// drive the reference run and, through an adapter, the real codec's
// ProgressSink, so that the two event records can be compared.
class Observer {
public:
    // Handlers that are absent are not called (and so leave no event).
    bool hasStart = true;
    bool hasWorking = true;
    bool hasFinished = true;

    // Read afresh at every checkpoint; handlers may change it.
    bool yieldFlag = false;

    // The working call (counting from 0) that answers true and so stops the
    // run; -1 never stops it.
    int cancelAtWorkingCall = -1;

    // Optional hooks run inside the handlers, after the event is recorded:
    // during the working call with the given index, and during a turn of the
    // host's loop. They may change yieldFlag (or anything else here).
    std::function<void(Observer&, int workingCallIndex)> duringWorking;
    std::function<void(Observer&)> duringYield;

    // The handlers. A run calls them only when present (Yield: when
    // yieldFlag is set); each records its event.
    void OnStart();
    void OnYield();
    bool OnWorking(double fraction);  // true stops the run
    void OnFinished(bool canceled);

    const std::vector<Event>& events() const { return events_; }
    int workingCalls() const { return workingCalls_; }
    // Forgets the record, keeping the handler settings.
    void ClearRecord();

private:
    std::vector<Event> events_;
    int workingCalls_ = 0;
};

struct ObservedResult {
    std::string output;     // empty when the run was stopped
    int32_t count = 0;      // output.size(), or 0 when stopped
    bool canceled = false;  // the run was stopped by working
};

// Encode and Decode, observed: the output is theirs unless the run is stopped.
ObservedResult EncodeObserved(std::string_view bytes, int32_t p, std::string_view breakString, Observer& observer);
ObservedResult DecodeObserved(std::string_view text, Observer& observer);

// The 64 characters of the alphabet, in the order of their values.
inline constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The checkpoint spacing: a checkpoint falls where a group begins at an input
// index i with (i & kProgressMask) == 0.
inline constexpr int32_t kProgressMask = 4095;

}  // namespace reference
