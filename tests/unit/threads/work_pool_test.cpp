// The worker pool: every task runs exactly once, whatever the number of
// helpers asked for, also when several threads hand it jobs at once and when
// the helpers are all busy (the calling thread then does the work itself).
// A stream's results are there when it says so, in order: a slot is not
// reused before its task is done, and the `then` steps run one at a time in
// posting order. The pool threads a stream would have are started and
// counted up front.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "excel/threads/work_pool.h"

namespace {

std::vector<int> RunCounted(size_t count, int helpers) {
    std::vector<std::atomic<int>> runs(count);
    tq::RunTasks(count, helpers, [&](size_t i) { runs[i].fetch_add(1, std::memory_order_relaxed); });
    std::vector<int> out;
    for (auto& r : runs) out.push_back(r.load());
    return out;
}

TEST(WorkPoolThreads, EveryTaskRunsOnce) {
    for (const size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, size_t{1000}}) {
        for (const int helpers : {-1, 0, 1, 3, 64}) {
            SCOPED_TRACE(std::to_string(count) + " tasks, " + std::to_string(helpers) + " helpers");
            EXPECT_EQ(RunCounted(count, helpers), std::vector<int>(count, 1));
        }
    }
}

TEST(WorkPoolThreads, JobsFromSeveralThreadsAtOnce) {
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t) {
        callers.emplace_back([&] {
            for (int round = 0; round < 50; ++round)
                if (RunCounted(37, 4) != std::vector<int>(37, 1)) wrong.fetch_add(1);
        });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(WorkPoolThreads, AJobInsideATaskFinishes) {
    // Every helper may be inside the outer job: the inner ones still end.
    std::atomic<int> inner{0};
    tq::RunTasks(8, 8, [&](size_t) { tq::RunTasks(5, 8, [&](size_t) { inner.fetch_add(1); }); });
    EXPECT_EQ(inner.load(), 40);
}

// Tasks of uneven length, so that they finish out of order.
void Busy(uint64_t n) {
    if (n % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50 * (n % 7)));
}

TEST(WorkPoolThreads, StreamSlotsAreReusedOnlyWhenTheirTaskIsDone) {
    for (const int helpers : {0, 1, 3, 8}) {
        for (const auto help : {tq::WorkStream::kEarlier, tq::WorkStream::kAny}) {
            SCOPED_TRACE(std::to_string(helpers) + " helpers, help " + std::to_string(help));
            constexpr size_t kSlots = 4;
            constexpr uint64_t kTasks = 200;
            uint64_t slots[kSlots] = {};
            std::vector<uint64_t> taken;
            tq::WorkStream stream(helpers);
            for (uint64_t n = 0; n < kTasks; ++n) {
                if (n >= kSlots) {
                    // The consumer takes task n - kSlots's result and reuses its slot.
                    stream.WaitFor(n - kSlots, help);
                    EXPECT_TRUE(stream.Done(n - kSlots));
                    taken.push_back(slots[n % kSlots]);
                }
                uint64_t* slot = &slots[n % kSlots];
                EXPECT_EQ(stream.Post([slot, n] {
                    Busy(n);
                    *slot = n * n;
                }),
                          n);
            }
            stream.WaitAll();
            for (uint64_t n = kTasks - kSlots; n < kTasks; ++n) taken.push_back(slots[n % kSlots]);
            ASSERT_EQ(taken.size(), kTasks);
            for (uint64_t n = 0; n < kTasks; ++n) EXPECT_EQ(taken[n], n * n) << "task " << n;
        }
    }
}

TEST(WorkPoolThreads, StreamThensRunInOrderOneAtATime) {
    for (const int helpers : {0, 1, 3, 8}) {
        SCOPED_TRACE(std::to_string(helpers) + " helpers");
        constexpr uint64_t kTasks = 300;
        std::vector<std::atomic<int>> worked(kTasks);
        std::vector<uint64_t> order;  // written by the `then`s alone
        std::atomic<int> inside{0};
        std::atomic<int> overlapped{0};
        {
            tq::WorkStream stream(helpers);
            for (uint64_t n = 0; n < kTasks; ++n) {
                stream.Post(
                    [&, n] {
                        Busy(n);
                        worked[n].fetch_add(1);
                    },
                    [&, n] {
                        if (inside.fetch_add(1) != 0) overlapped.fetch_add(1);
                        if (worked[n].load() != 1) overlapped.fetch_add(1);
                        order.push_back(n);
                        Busy(n + 1);
                        inside.fetch_sub(1);
                    });
                // Now and then the producer waits for a result behind the newest.
                if (n % 50 == 49) stream.WaitFor(n - 10);
            }
            // The destructor runs and waits for what is still posted.
        }
        EXPECT_EQ(overlapped.load(), 0);
        ASSERT_EQ(order.size(), kTasks);
        for (uint64_t n = 0; n < kTasks; ++n) ASSERT_EQ(order[n], n);
    }
}

TEST(WorkPoolThreads, StreamWithoutHelpersRunsOnTheCallingThread) {
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::thread::id> ran;
    tq::WorkStream stream(0);
    for (int n = 0; n < 5; ++n) stream.Post([&] { ran.push_back(std::this_thread::get_id()); });
    EXPECT_FALSE(stream.Done(0));  // nothing runs before a wait
    stream.WaitFor(1);
    EXPECT_EQ(ran.size(), 2u);  // only what that wait needed
    stream.WaitAll();
    EXPECT_EQ(ran, std::vector<std::thread::id>(5, caller));
    stream.WaitFor(99);  // past the last posted: returns
}

TEST(WorkPoolThreads, PoolThreadsAreStartedAsAskedAndHelpAStream) {
    EXPECT_EQ(tq::PoolThreads(-2), 0);
    EXPECT_EQ(tq::PoolThreads(0), 0);
    ASSERT_EQ(tq::PoolThreads(3), 3);
    EXPECT_EQ(tq::PoolThreads(2), 2);  // of the three there now
    // A task the calling thread never waits for is run by one of them.
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> ran{false};
    std::thread::id runner;
    tq::WorkStream stream(1);
    stream.Post([&] {
        runner = std::this_thread::get_id();
        ran.store(true);
    });
    while (!ran.load()) std::this_thread::yield();
    stream.WaitAll();
    EXPECT_NE(runner, caller);
}

}  // namespace
