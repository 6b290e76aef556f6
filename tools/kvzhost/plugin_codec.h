// The codec that runs the pieces of a stream through the loaded plug-in: its
// global methods, or one object of its class whose events report progress
// and can stop the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "outcome.h"
#include "standin/standin.h"

namespace kvzhost {

enum class Direction { Encode, Decode };

// Receives the events of an observed piece.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // The fraction of the current piece done; true asks the run to stop.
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

// A string the plug-in returned, owned: released when the object goes
// away or takes another. The host's strings are made and released on one
// thread, the coding one: a stage that is done with a result gives it back
// (through its pool) for that thread to release or replace.
class HostText {
public:
    HostText() = default;
    HostText(standin::Host& host, HostString string) noexcept : host_(&host), string_(string) {}
    HostText(HostText&& other) noexcept
        : host_(std::exchange(other.host_, nullptr)), string_(std::exchange(other.string_, nullptr)) {}
    HostText& operator=(HostText&& other) noexcept {
        if (this != &other) {
            Release();
            host_ = std::exchange(other.host_, nullptr);
            string_ = std::exchange(other.string_, nullptr);
        }
        return *this;
    }
    ~HostText() { Release(); }

    std::string_view Bytes() const noexcept;
    void Release() noexcept;

private:
    standin::Host* host_ = nullptr;
    HostString string_ = nullptr;
};

// A host string of a fixed size whose text the input is read straight into
// (on any thread; the string is made and released on the coding one).
struct InputArea {
    HostString string = nullptr;
    char* text = nullptr;
    std::size_t size = 0;
};

// The pieces of one encode or decode, each through the loaded plug-in: a
// piece becomes a host string, goes through the global method (plain) or
// through one object of Base64KVZ kept for the whole stream (observed: its
// events report progress and can stop the run), and the result comes back as
// a host string, the caller's to keep as long as it needs it.
class PluginCodec {
public:
    PluginCodec(standin::Host& host, CodecJob job);
    ~PluginCodec();
    PluginCodec(const PluginCodec&) = delete;
    PluginCodec& operator=(const PluginCodec&) = delete;

    // Makes the object and the break string.
    Outcome Prepare();
    // Runs one piece, the bytes of `lead` then those of `body` (one host
    // string, written in place); on success `result` holds its bytes. A
    // decode's piece holds a byte's worth of alphabet characters at least
    // (DecodeCutter::Source::DecodesToNothing says which do not): a run
    // that returns nothing is a failure.
    Outcome Run(std::string_view lead, std::string_view body, HostText& result);
    // `count` input areas of `size` bytes each, owned by the codec.
    Outcome MakeInputAreas(std::size_t count, std::size_t size);
    std::vector<InputArea>& InputAreas() noexcept { return areas_; }
    // Runs a whole input area as one piece; the area stays for the next.
    Outcome RunArea(const InputArea& area, HostText& result);

    struct Observed {
        RunObserver* observer = nullptr;
        bool finished = false;
        bool canceled = false;
    };

private:
    HostString Call(HostString source);
    Outcome RunSource(HostString source, HostText& result);

    standin::Host& host_;
    CodecJob job_;
    HostObject object_ = nullptr;
    HostString breakString_ = nullptr;
    std::vector<InputArea> areas_;
    Observed observed_;
};

}  // namespace kvzhost
