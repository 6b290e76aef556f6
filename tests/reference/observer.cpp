// The recording handlers of the reference Observer and the event printer.
#include <cstdio>
#include <ostream>

#include "reference_codec.h"

namespace reference {

void Observer::OnStart() { events_.push_back(Event::Start()); }

// The event is recorded before the callback runs, so the callback finds it in the record.
void Observer::OnYield() {
    events_.push_back(Event::Yield());
    if (duringYield) duringYield(*this);
}

bool Observer::OnWorking(double fraction) {
    events_.push_back(Event::Working(fraction));
    // The zero-based index is taken before the callback, so clearing the record there does not
    // alter which call this one is.
    const int index = workingCalls_++;
    if (duringWorking) duringWorking(*this, index);
    return index == cancelAtWorkingCall;
}

void Observer::OnFinished(bool canceled) { events_.push_back(Event::Finished(canceled)); }

// Also restarts the numbering of working calls, so cancelAtWorkingCall counts from zero again.
void Observer::ClearRecord() {
    events_.clear();
    workingCalls_ = 0;
}

std::string ToString(const Event& event) {
    switch (event.kind) {
        case Event::Kind::kStart:
            return "start";
        case Event::Kind::kYield:
            return "yield";
        case Event::Kind::kWorking: {
            char text[40];
            // Seventeen significant digits tell any two different doubles apart: 0.1 prints as
            // working(0.10000000000000001). The longest result still fits in 40 characters.
            std::snprintf(text, sizeof text, "working(%.17g)", event.fraction);
            return text;
        }
        case Event::Kind::kFinished:
            return event.canceled ? "finished(true)" : "finished(false)";
    }
    return "?";
}

std::string ToString(const std::vector<Event>& events) {
    std::string text;
    for (const Event& event : events) {
        if (!text.empty()) text += ", ";
        text += ToString(event);
    }
    return text;
}

// GoogleTest finds this overload by argument type and uses it in failure messages.
void PrintTo(const Event& event, std::ostream* os) { *os << ToString(event); }

}  // namespace reference
