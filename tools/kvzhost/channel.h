// How the stages of a stream hand work on and share their buffers, and how a
// run ends for all of them at once.
//
// A Pool owns a few buffers; a stage takes one as a Lease, which gives it
// back when it goes away, wherever the run stands: a buffer lives as long as
// the item that holds it and is never lost. A Channel carries items from one
// stage to the next. Both block, and both are closed by RunAbort::Abort, which
// wakes at once every stage that waits on one. A stage that shows progress
// while it waits passes a Tick, called every so often until the wait ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kvzhost {

// Called while a wait goes on (a display keeps its clock fresh): every
// `every`, outside the lock.
struct Tick {
    std::function<void()> call;
    std::chrono::milliseconds every{100};
};

// Waits on `changed` until `ready()`; with a tick, calls it between waits.
inline void WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, const auto& ready,
                    const Tick* tick) {
    if (tick == nullptr) {
        changed.wait(lock, ready);
        return;
    }
    while (!changed.wait_for(lock, tick->every, ready)) {
        lock.unlock();
        tick->call();
        lock.lock();
    }
}

class Closable {
public:
    virtual void Close() noexcept = 0;

protected:
    ~Closable() = default;
};

template <typename T>
class Pool final : public Closable {
public:
    // One buffer, held by one stage at a time.
    class Lease {
    public:
        Lease(Lease&& other) noexcept : pool_(std::exchange(other.pool_, nullptr)), item_(std::move(other.item_)) {}
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        ~Lease() {
            if (pool_ != nullptr) pool_->GiveBack(std::move(item_));
        }
        T& operator*() noexcept { return item_; }
        T* operator->() noexcept { return &item_; }

    private:
        friend class Pool;
        Lease(Pool* pool, T item) : pool_(pool), item_(std::move(item)) {}
        Pool* pool_;
        T item_;
    };

    // `count` buffers, each made by `make()`.
    template <typename Make>
    Pool(std::size_t count, Make make) {
        free_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) free_.push_back(make());
    }

    // Waits for a free buffer; none once the run was aborted.
    std::optional<Lease> Take(const Tick* tick = nullptr) {
        std::unique_lock lock(mutex_);
        WaitFor(lock, changed_, [&] { return closed_ || !free_.empty(); }, tick);
        if (closed_) return std::nullopt;
        T item = std::move(free_.back());
        free_.pop_back();
        return Lease(this, std::move(item));
    }

    void Close() noexcept override {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    // Within the room reserved at the start: no allocation, nothing thrown.
    void GiveBack(T item) noexcept {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(item));
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> free_;
    bool closed_ = false;
};

template <typename T>
class Channel final : public Closable {
public:
    explicit Channel(std::size_t capacity) : capacity_(capacity) {}

    // Waits for room; false (the item dropped) once the run was aborted.
    bool Put(T item, const Tick* tick = nullptr) {
        std::unique_lock lock(mutex_);
        WaitFor(lock, changed_, [&] { return closed_ || items_.size() < capacity_; }, tick);
        if (closed_) return false;
        items_.push_back(std::move(item));
        changed_.notify_all();
        return true;
    }
    // Waits for an item; none once the run was aborted.
    std::optional<T> Take(const Tick* tick = nullptr) {
        std::unique_lock lock(mutex_);
        WaitFor(lock, changed_, [&] { return closed_ || !items_.empty(); }, tick);
        if (closed_) return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        changed_.notify_all();
        return item;
    }

    // Items still in the channel stay until it goes away.
    void Close() noexcept override {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
    std::size_t capacity_;
    bool closed_ = false;
};

}  // namespace kvzhost
