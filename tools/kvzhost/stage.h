// The stages of a stream on threads of their own, and the end of the run for
// all of them at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "channel.h"
#include "outcome.h"

namespace kvzhost {

// Abort closes every channel and pool of the run, waking the stages that wait
// on one, and breaks off the stage threads blocked in a read or write. Any
// thread may call it, and more than once: the failing stage, the watch of
// the signals that stop a run. The first call's Outcome is the run's: the
// stages that end because of it (Outcome::Cancelled) have nothing to add.
class RunAbort {
public:
    // What an abort closes and breaks off, from Watch until Unwatch.
    void Watch(Closable& closable);
    void Watch(std::thread::native_handle_type thread);
    void Unwatch(Closable& closable) noexcept;
    void Unwatch(std::thread::native_handle_type thread) noexcept;
    void Abort(const Outcome& why) noexcept;
    bool Aborted() const noexcept { return aborted_.load(std::memory_order_acquire); }
    // Why the run was aborted; Done while it was not.
    Outcome Reason();

private:
    std::mutex mutex_;
    Outcome reason_;
    std::vector<Closable*> closables_;
    std::vector<std::thread::native_handle_type> threads_;
    std::atomic<bool> aborted_{false};
};

// While it lives, `abort` breaks off the calling thread (the one that wires
// a stream and runs steps itself) and closes what is added: the channels and
// pools of one stream, which outlive it.
class Watching {
public:
    explicit Watching(RunAbort& abort);
    ~Watching();
    void Add(Closable& closable);
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;

private:
    RunAbort& abort_;
    std::vector<Closable*> closables_;
    std::thread::native_handle_type thread_;
};

// One stage on its own thread. Whatever ends it, its Outcome or a failure
// that escaped it (out of memory), is what Join returns; a stage that does
// not end as done aborts the run with it. Going away, it aborts the run and waits for
// the thread, so that no thread outlives the stream.
class Stage {
public:
    explicit Stage(RunAbort& abort) : abort_(abort) {}
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // A thread that cannot be started is a failure that says why.
    Outcome Start(std::function<Outcome()> body);
    Outcome Join();

private:
    RunAbort& abort_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable endedSignal_;
    bool ended_ = false;
    Outcome outcome_;
};

// Runs a stage's body, turning what escapes it into its Outcome.
Outcome Guarded(const std::function<Outcome()>& body) noexcept;

}  // namespace kvzhost
