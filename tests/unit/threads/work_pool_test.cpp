// The worker pool: every task runs exactly once, whatever the number of
// helpers asked for, also when several threads hand it jobs at once and when
// the helpers are all busy (the calling thread then does the work itself).
#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
