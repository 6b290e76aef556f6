// The types a stream's stages are built of (channel.h, stage.h): an abort
// wakes every stage that waits on a channel or pool, a buffer comes back
// whatever its holder does, a stage blocked in a read or write is broken
// off, and one stage's failure ends the others. A failure here would hang a
// run or lose a buffer: each wait is bounded, and undone when it fails.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <optional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "channel.h"
#include "outcome.h"
#include "platform.h"
#include "stage.h"

namespace kvzhost {
namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 5s;  // far more than any of these takes

template <typename T>
bool ReadyInTime(std::future<T>& done) {
    return done.wait_for(kBound) == std::future_status::ready;
}

// A pipe that the test holds both ends of; `Unblock` ends a read or write
// that waits on it, so that a test that fails does not hang.
class Pipe {
public:
    Pipe() {
#if defined(_WIN32)
        ok_ = _pipe(ends_, 65536, _O_BINARY) == 0;
#else
        ok_ = pipe(ends_) == 0;
#endif
    }
    ~Pipe() {
        Unblock();
        platform::Close(ends_[0]);
    }
    bool Ok() const { return ok_; }
    int Reader() const { return ends_[0]; }
    int Writer() const { return ends_[1]; }
    // The writer closed (a read ends), and the pipe emptied (a write goes
    // on): the bytes it held.
    std::size_t Unblock() {
        platform::Close(ends_[1]);
        ends_[1] = -1;
        char drain[65536];
        std::size_t held = 0;
        std::size_t got = 0;
        while (ends_[0] >= 0 && platform::ReadSome(ends_[0], drain, sizeof drain, &got).Ok() && got > 0) held += got;
        return held;
    }

private:
    int ends_[2] = {-1, -1};
    bool ok_ = false;
};

TEST(RunAbortTest, WakesEveryStageThatWaits) {
    // Takers on an empty channel, putters on a full one, takers of a pool
    // whose one buffer is out.
    Channel<int> empty(1);
    Channel<int> full(1);
    ASSERT_TRUE(full.Put(1));
    Pool<int> pool(1, [] { return 0; });
    RunAbort abort;
    abort.Watch(empty);
    abort.Watch(full);
    abort.Watch(pool);
    auto held = pool.Take();
    ASSERT_TRUE(held);
    std::vector<std::future<bool>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(std::async(std::launch::async, [&] { return !empty.Take().has_value(); }));
        waiters.push_back(std::async(std::launch::async, [&] { return !full.Put(2); }));
        waiters.push_back(std::async(std::launch::async, [&] { return !pool.Take().has_value(); }));
    }
    std::this_thread::sleep_for(100ms);
    for (auto& waiter : waiters) EXPECT_EQ(waiter.wait_for(0s), std::future_status::timeout) << "did not wait";
    abort.Abort(Outcome::Failed("the disk is full"));
    for (auto& waiter : waiters) {
        ASSERT_TRUE(ReadyInTime(waiter)) << "a waiter slept through the abort";
        EXPECT_TRUE(waiter.get()) << "a waiter got an item after the abort";
    }
    EXPECT_EQ(abort.Reason().message, "the disk is full");
    // One watched after the abort is closed at once.
    Channel<int> late(1);
    abort.Watch(late);
    EXPECT_FALSE(late.Take().has_value());
    abort.Unwatch(late);
}

// The pool's buffer, taken within the bound; none (the pool closed, so
// that nothing waits on it) when it was not given back.
std::optional<Pool<std::string>::Lease> TakeInTime(Pool<std::string>& pool) {
    auto taken = std::async(std::launch::async, [&] { return pool.Take(); });
    if (!ReadyInTime(taken)) pool.Close();
    return taken.get();
}

// A buffer is never lost: a holder that throws gives its lease back, on a
// stage's thread too, whose Outcome then says what went wrong.
TEST(PoolTest, ALeaseComesBackWhenItsHolderThrows) {
    Pool<std::string> pool(1, [] { return std::string("buffer"); });
    EXPECT_THROW(
        [&] {
            auto lease = pool.Take();
            **lease += "!";
            throw std::runtime_error("the holder fails");
        }(),
        std::runtime_error);
    {
        auto lease = TakeInTime(pool);
        ASSERT_TRUE(lease) << "the buffer was not given back";
        EXPECT_EQ(**lease, "buffer!");
    }
    RunAbort abort;
    Stage stage(abort);
    ASSERT_TRUE(stage
                    .Start([&]() -> Outcome {
                        auto lease = pool.Take();
                        **lease += "?";
                        throw std::bad_alloc();
                    })
                    .IsDone());
    const Outcome ended = stage.Join();
    EXPECT_EQ(ended.kind, Outcome::Kind::Failed);
    EXPECT_EQ(ended.message, "out of memory");
    auto lease = TakeInTime(pool);
    ASSERT_TRUE(lease) << "the stage did not give the buffer back";
    EXPECT_EQ(**lease, "buffer!?");
}

// A stage blocked in a read of a pipe nobody fills, or in a write to one
// nobody empties: once the run is aborted, Join breaks the call off and
// returns. The write counts what the pipe took before (POSIX: what fitted;
// Windows: nothing, a cancelled write leaves nothing in the pipe).
class BlockedStage : public ::testing::TestWithParam<bool> {};

TEST_P(BlockedStage, IsBrokenOffWhenTheRunIsAborted) {
    const bool writing = GetParam();
#if !defined(_WIN32)
    std::signal(SIGPIPE, SIG_IGN);  // an unblocked write must not end the test
#endif
    Pipe pipe;
    ASSERT_TRUE(pipe.Ok());
    RunAbort abort;
    Stage stage(abort);
    std::atomic<bool> entered{false};
    std::size_t taken = 0;
    const std::string bytes(4 << 20, 'x');
    ASSERT_TRUE(stage
                    .Start([&]() -> Outcome {
                        entered = true;
                        char buffer[16];
                        std::size_t got = 0;
                        const platform::Status status =
                            writing ? platform::WriteAll(pipe.Writer(), bytes.data(), bytes.size(), &taken)
                                    : platform::ReadSome(pipe.Reader(), buffer, sizeof buffer, &got);
                        return status.status == platform::IoStatus::BrokenOff ? Outcome::Cancelled()
                                                                               : Outcome::Failed("not broken off");
                    })
                    .IsDone());
    while (!entered) std::this_thread::yield();
    std::this_thread::sleep_for(100ms);  // into the call, and blocked there
    abort.Abort(Outcome::Failed("another stage failed"));
    auto joined = std::async(std::launch::async, [&] { return stage.Join(); });
    if (!ReadyInTime(joined)) {
        pipe.Unblock();
        joined.wait();
        FAIL() << "the " << (writing ? "write" : "read") << " was not broken off";
    }
    EXPECT_EQ(joined.get().kind, Outcome::Kind::Cancelled);
    EXPECT_EQ(abort.Reason().message, "another stage failed");
    if (writing) {
        EXPECT_EQ(taken, pipe.Unblock());
#if !defined(_WIN32)
        EXPECT_GT(taken, 0u);
#endif
    }
}

INSTANTIATE_TEST_SUITE_P(Stage, BlockedStage, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "InAWrite" : "InARead"); });

// One stage fails, by its Outcome or by what it throws: the others, one
// waiting on a channel and one blocked in a read, end at once, and the
// run's reason is the failure's, not theirs.
class FailingStage : public ::testing::TestWithParam<bool> {};

TEST_P(FailingStage, EndsTheOthers) {
    const bool throws = GetParam();
    Pipe pipe;
    ASSERT_TRUE(pipe.Ok());
    Channel<int> channel(1);
    RunAbort abort;
    abort.Watch(channel);
    Stage waiting(abort);
    Stage reading(abort);
    Stage failing(abort);
    ASSERT_TRUE(waiting.Start([&] { return channel.Take() ? Outcome::Done() : Outcome::Cancelled(); }).IsDone());
    ASSERT_TRUE(reading
                    .Start([&] {
                        char buffer[16];
                        std::size_t got = 0;
                        const platform::Status status = platform::ReadSome(pipe.Reader(), buffer, sizeof buffer, &got);
                        return status.status == platform::IoStatus::BrokenOff ? Outcome::Cancelled() : Outcome::Done();
                    })
                    .IsDone());
    ASSERT_TRUE(failing
                    .Start([&]() -> Outcome {
                        std::this_thread::sleep_for(100ms);
                        if (throws) throw std::bad_alloc();
                        return Outcome::Failed("cannot write the output");
                    })
                    .IsDone());
    auto ended = std::async(std::launch::async, [&] {
        return std::vector<Outcome>{failing.Join(), waiting.Join(), reading.Join()};
    });
    if (!ReadyInTime(ended)) {
        channel.Close();
        pipe.Unblock();
        ended.wait();
        FAIL() << "the other stages went on";
    }
    const std::vector<Outcome> outcomes = ended.get();
    const std::string why = throws ? "out of memory" : "cannot write the output";
    EXPECT_EQ(outcomes[0].kind, Outcome::Kind::Failed);
    EXPECT_EQ(outcomes[0].message, why);
    EXPECT_EQ(outcomes[1].kind, Outcome::Kind::Cancelled);
    EXPECT_EQ(outcomes[2].kind, Outcome::Kind::Cancelled);
    EXPECT_EQ(abort.Reason().message, why);
    abort.Unwatch(channel);
}

INSTANTIATE_TEST_SUITE_P(Stage, FailingStage, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "ByThrowing" : "ByItsOutcome"); });

}  // namespace
}  // namespace kvzhost
