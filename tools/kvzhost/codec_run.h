// One encode or decode through the loaded plug-in: the input becomes a host
// string, goes through the global method (plain) or through an object of
// Base64KVZ (observed: its events report progress and can stop the run), and
// the result comes back as a host string that this file releases.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "standin/standin.h"

namespace kvzhost {

enum class Direction { Encode, Decode };

// Receives the events of an observed run.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void Started() = 0;
    // True asks the run to stop.
    virtual bool Working(double fraction) = 0;
    virtual void Finished(bool canceled) = 0;
    // A turn of the host's event loop (Yield on).
    virtual void Yielded() = 0;
};

struct CodecJob {
    Direction direction = Direction::Encode;
    int32_t breakPosition = 0;
    std::string breakBytes;
    // Through an object of the class, reporting to this observer; null: the
    // global method.
    RunObserver* observer = nullptr;
    bool yield = false;  // set the object's Yield property
};

enum class RunOutcome {
    Done,      // `Bytes()` is the result (possibly empty)
    Canceled,  // the observer stopped the run
    Failed,    // `Error()` says why
};

// The result of a run; owns the result string until it goes away.
class CodecResult {
public:
    CodecResult(standin::Host& host, RunOutcome outcome, HostString result, std::string error);
    ~CodecResult();
    CodecResult(CodecResult&& other) noexcept;
    CodecResult(const CodecResult&) = delete;
    CodecResult& operator=(const CodecResult&) = delete;
    CodecResult& operator=(CodecResult&&) = delete;

    RunOutcome Outcome() const noexcept { return outcome_; }
    const std::string& Error() const noexcept { return error_; }
    // The result's bytes, read in place from the host string record.
    std::string_view Bytes() const noexcept;

private:
    standin::Host* host_;
    RunOutcome outcome_;
    HostString result_;
    std::string error_;
};

// Runs `job` over `input`, which is released as soon as the plug-in has its
// own copy, so that a large input is not held twice longer than needed.
CodecResult RunCodec(standin::Host& host, const CodecJob& job, std::string&& input);

}  // namespace kvzhost
