#include "stage.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

#include "fault_points.h"
#include "platform.h"

namespace kvzhost {

void RunAbort::Watch(Closable& closable) {
    std::lock_guard lock(mutex_);
    closables_.push_back(&closable);
    if (Aborted()) closable.Close();
}

void RunAbort::Watch(std::thread::native_handle_type thread) {
    std::lock_guard lock(mutex_);
    threads_.push_back(thread);
    if (Aborted()) platform::BreakOff(thread);
}

// Once each: a thread watched twice over (a stream's, and its steps') stays
// watched until both let go.
void RunAbort::Unwatch(Closable& closable) noexcept {
    std::lock_guard lock(mutex_);
    if (const auto at = std::find(closables_.begin(), closables_.end(), &closable); at != closables_.end()) {
        closables_.erase(at);
    }
}

void RunAbort::Unwatch(std::thread::native_handle_type thread) noexcept {
    std::lock_guard lock(mutex_);
    if (const auto at = std::find(threads_.begin(), threads_.end(), thread); at != threads_.end()) threads_.erase(at);
}

Watching::Watching(RunAbort& abort) : abort_(abort), thread_(platform::ThisThread()) { abort_.Watch(thread_); }

void Watching::Add(Closable& closable) {
    closables_.push_back(&closable);
    abort_.Watch(closable);
}

Watching::~Watching() {
    abort_.Unwatch(thread_);
    for (Closable* closable : closables_) abort_.Unwatch(*closable);
}

void RunAbort::Abort(const Outcome& why) noexcept {
    std::lock_guard lock(mutex_);
    // The first reason counts; one that only follows from another gives way.
    if (!Aborted() || (reason_.kind == Outcome::Kind::Cancelled && why.kind != Outcome::Kind::Cancelled)) {
        try {
            reason_ = why;
        } catch (...) {
            reason_ = Outcome::Failed("out of memory");
        }
    }
    aborted_.store(true, std::memory_order_release);
    for (Closable* closable : closables_) closable->Close();
    for (const auto thread : threads_) platform::BreakOff(thread);
}

Outcome RunAbort::Reason() {
    std::lock_guard lock(mutex_);
    return reason_;
}

Outcome Guarded(const std::function<Outcome()>& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return Outcome::Failed("out of memory");
    } catch (const std::exception& failure) {
        try {
            return Outcome::Failed(failure.what());
        } catch (...) {
            return Outcome::Failed("out of memory");
        }
    }
}

Stage::~Stage() {
    if (!thread_.joinable()) return;
    abort_.Abort(Outcome::Cancelled());
    Join();
}

Outcome Stage::Start(std::function<Outcome()> body) {
    try {
        FaultPoint("start");
        thread_ = std::thread([this, body = std::move(body)] {
            Outcome outcome = Guarded(body);
            std::lock_guard lock(mutex_);
            if (!outcome.IsDone()) abort_.Abort(outcome);
            outcome_ = std::move(outcome);
            ended_ = true;
            endedSignal_.notify_all();
        });
    } catch (const std::system_error& failure) {
        return Outcome::Failed(std::string("cannot start a thread: ") + failure.code().message());
    }
    abort_.Watch(thread_.native_handle());
    return Outcome::Done();
}

Outcome Stage::Join() {
    if (!thread_.joinable()) return outcome_;
    {
        // An aborted run breaks off a read or write the thread is blocked in,
        // again until it ends: a thread that was about to begin one when the
        // first break-off came gets the next.
        std::unique_lock lock(mutex_);
        while (!endedSignal_.wait_for(lock, std::chrono::milliseconds(10), [&] { return ended_; })) {
            if (abort_.Aborted()) platform::BreakOff(thread_.native_handle());
        }
    }
    // No break-off reaches a thread that has gone.
    abort_.Unwatch(thread_.native_handle());
    thread_.join();
    return outcome_;
}

}  // namespace kvzhost
