// The pieces of one encode or decode, each through the loaded plug-in: a
// piece becomes a host string, goes through the global method (plain) or
// through one object of Base64KVZ kept for the whole stream (observed: its
// events report progress and can stop the run), and the result comes back as
// a host string that this file releases.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "standin/standin.h"

namespace kvzhost {

enum class Direction { Encode, Decode };

// Receives the events of an observed piece.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // True asks the run to stop.
    virtual bool Working(double fraction) = 0;
    // A turn of the host's event loop (Yield on).
    virtual void Yielded() = 0;
};

struct CodecJob {
    Direction direction = Direction::Encode;
    int32_t breakPosition = 0;
    std::string breakBytes;  // empty: no breaks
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

// The result of a piece; owns the result string until it goes away.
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

class PluginCodec {
public:
    PluginCodec(standin::Host& host, CodecJob job);
    ~PluginCodec();
    PluginCodec(const PluginCodec&) = delete;
    PluginCodec& operator=(const PluginCodec&) = delete;

    // Makes the object and the break string; false and a reason on failure.
    bool Prepare(std::string* error);
    // Runs one piece.
    CodecResult Run(std::string_view piece);

    struct Observed {
        RunObserver* observer = nullptr;
        bool finished = false;
        bool canceled = false;
    };

private:
    HostString Call(HostString source);

    standin::Host& host_;
    CodecJob job_;
    HostObject object_ = nullptr;
    HostString breakString_ = nullptr;
    Observed observed_;
};

}  // namespace kvzhost
