// The class Base64KVZ: its constructor binds the object's event handlers, and
// its methods run the global methods' frames observed, with the object's data
// block as the progress sink.
#include "host/base64_class.h"

#include "codec/progress.h"
#include "host/entry_points.h"
#include "host/global_methods.h"
#include "host/host_interface.h"
#include "host/plugin_entry.h"

namespace kvz::host {
namespace {

// The sink's context: the object, passed first to every handler, and its data.
struct ObjectRun {
    HostObject object;
    const Base64ClassData* data;
};

void RaiseStart(void* context) noexcept {
    const auto* run = static_cast<const ObjectRun*>(context);
    reinterpret_cast<StartEventHandler>(run->data->startEvent)(run->object);
}

bool RaiseWorking(void* context, double fraction) noexcept {
    const auto* run = static_cast<const ObjectRun*>(context);
    const int32_t answer = reinterpret_cast<WorkingEventHandler>(run->data->workingEvent)(run->object, fraction);
    // A host boolean: only its low byte is set reliably.
    return (static_cast<uint32_t>(answer) & 0xFFu) != 0;
}

void RaiseFinished(void* context, bool canceled) noexcept {
    const auto* run = static_cast<const ObjectRun*>(context);
    reinterpret_cast<FinishedEventHandler>(run->data->finishedEvent)(run->object, canceled ? 1 : 0);
}

void TurnHostLoop(void*) noexcept { YieldToHost(); }

// Handlers the program did not bind are left out of the sink.
ProgressSink SinkFor(ObjectRun& run) noexcept {
    ProgressSink sink;
    sink.context = &run;
    sink.start = run.data->startEvent != nullptr ? RaiseStart : nullptr;
    sink.working = run.data->workingEvent != nullptr ? RaiseWorking : nullptr;
    sink.finished = run.data->finishedEvent != nullptr ? RaiseFinished : nullptr;
    sink.yieldFlag = &run.data->yieldFlag;
    sink.yieldToHost = TurnHostLoop;
    return sink;
}

}  // namespace

Base64ClassData& DataOf(HostObject object) noexcept {
    return *reinterpret_cast<Base64ClassData*>(static_cast<char*>(object) + ClassDataOffset());
}

HostString ObservedEncode(HostObject object, HostString s, int32_t breakposition, HostString breakstring) noexcept {
    ObjectRun run{object, &DataOf(object)};
    const ProgressSink sink = SinkFor(run);
    return EncodeString(s, breakposition, breakstring, &sink);
}

HostString ObservedDecode(HostObject object, HostString s) noexcept {
    ObjectRun run{object, &DataOf(object)};
    const ProgressSink sink = SinkFor(run);
    return DecodeString(s, &sink);
}

}  // namespace kvz::host

extern "C" void Base64KVZConstructor(HostObject object) noexcept {
    using namespace kvz::host;
    Base64ClassData& data = DataOf(object);
    data.startEvent = GetEventInstance(object, EventHostWord(kBase64KVZEventStart));
    data.workingEvent = GetEventInstance(object, EventHostWord(kBase64KVZEventWorking));
    data.finishedEvent = GetEventInstance(object, EventHostWord(kBase64KVZEventFinished));
}

extern "C" void Base64KVZNothing(HostObject) noexcept {}

extern "C" HostString Base64KVZEncodeBase64(HostObject object, HostString s, int32_t breakposition,
                                            HostString breakstring) noexcept {
    return kvz::host::ObservedEncode(object, s, breakposition, breakstring);
}

extern "C" HostString Base64KVZDecodeBase64(HostObject object, HostString s) noexcept {
    return kvz::host::ObservedDecode(object, s);
}
