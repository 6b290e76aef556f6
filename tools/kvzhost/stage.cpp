#include "stage.h"

#include <chrono>
#include <new>
#include <system_error>

#include "fault_points.h"
#include "platform.h"

namespace kvzhost {

void Halt::Watch(Closable& closable) {
    std::lock_guard lock(mutex_);
    closables_.push_back(&closable);
    if (Stopped()) closable.Close();
}

void Halt::Watch(std::thread::native_handle_type thread) {
    std::lock_guard lock(mutex_);
    threads_.push_back(thread);
}

void Halt::Stop(const Outcome& why) noexcept {
    std::lock_guard lock(mutex_);
    // The first reason counts; one that only follows from another gives way.
    if (!Stopped() || (reason_.kind == Outcome::Kind::Halted && why.kind != Outcome::Kind::Halted)) {
        try {
            reason_ = why;
        } catch (...) {
            reason_ = Outcome::Fail("out of memory");
        }
    }
    stopped_.store(true, std::memory_order_release);
    for (Closable* closable : closables_) closable->Close();
    for (const auto thread : threads_) platform::BreakOff(thread);
}

Outcome Halt::Reason() {
    std::lock_guard lock(mutex_);
    return reason_;
}

Outcome Guarded(const std::function<Outcome()>& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return Outcome::Fail("out of memory");
    } catch (const std::exception& failure) {
        try {
            return Outcome::Fail(failure.what());
        } catch (...) {
            return Outcome::Fail("out of memory");
        }
    }
}

Stage::~Stage() {
    if (!thread_.joinable()) return;
    halt_.Stop(Outcome::Halted());
    Join();
}

Outcome Stage::Start(std::function<Outcome()> body) {
    try {
        FaultPoint("start");
        const platform::NoInterruptsForNewThreads interruptsElsewhere;
        thread_ = std::thread([this, body = std::move(body)] {
            Outcome outcome = Guarded(body);
            std::lock_guard lock(mutex_);
            if (!outcome.Done()) halt_.Stop(outcome);
            outcome_ = std::move(outcome);
            ended_ = true;
            endedSignal_.notify_all();
        });
    } catch (const std::system_error& failure) {
        return Outcome::Fail(std::string("cannot start a thread: ") + failure.code().message());
    }
    halt_.Watch(thread_.native_handle());
    return Outcome::Ok();
}

Outcome Stage::Join() {
    if (!thread_.joinable()) return outcome_;
    {
        // A stopped run breaks off a read or write the thread is blocked in,
        // again until it ends: a thread that was about to begin one when the
        // first break-off came gets the next.
        std::unique_lock lock(mutex_);
        while (!endedSignal_.wait_for(lock, std::chrono::milliseconds(10), [&] { return ended_; })) {
            if (halt_.Stopped()) platform::BreakOff(thread_.native_handle());
        }
    }
    thread_.join();
    return outcome_;
}

}  // namespace kvzhost
