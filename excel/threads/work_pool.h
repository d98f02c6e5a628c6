// A process-wide pool of worker threads that help a calling thread through
// its tasks. The calling thread runs tasks itself whenever it would wait, so
// a job ends when its tasks do, whether or not a pool thread got a processor:
// on a busy machine a new thread may wait many milliseconds for one.
//
// Two forms:
//
// RunTasks: numbered tasks known up front, run in no particular order.
//
// WorkStream: tasks posted one by one while the calling thread makes them
// (reads the next stretch, cuts the next batch), each numbered in posting
// order. Pool threads take them first come first served; the calling thread
// helps whenever it waits. Results are taken in order in one of two ways:
//   - the calling thread waits for task n (WaitFor) and then uses what it
//     made, then task n + 1, and so on;
//   - a task is posted with a second step, `then`, which runs after the
//     task and after the `then` of every earlier task, one `then` at a time,
//     on whichever thread gets there first (writing results out in order
//     without the calling thread).
// A fixed set of slots is reused by giving task n slot n % slots and
// waiting for task n - slots before posting task n:
//
//     WorkStream stream(helpers);      // after everything the tasks use
//     for (uint64_t n = 0; more; ++n) {
//         if (n >= slots) stream.WaitFor(n - slots, WorkStream::kAny);
//         Slot& s = slot[n % slots];
//         ... fill s ...
//         stream.Post([&s] { Work(s); }, [&s] { Write(s); });
//     }
//     stream.WaitAll();                // or leave it to the destructor
//
// A task and its `then` must not throw (catch inside and keep a flag); a
// task may post to another stream and wait for it (the nesting finishes,
// the waiting thread running the inner tasks if no pool thread is free).
// Only the thread that made a stream posts to it and waits for it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace tq {

// Runs task(0) ... task(count - 1), each exactly once, on the calling thread
// and on up to `helpers` pool threads, in no particular order; returns when
// every task has returned. A task must not throw.
void RunTasks(size_t count, int helpers, const std::function<void(size_t)>& task);

// Starts the pool threads a stream of `helpers` would start on its first
// task; returns how many of them there are (0 when none could be started:
// every task then runs on the calling thread), at most `helpers`.
int PoolThreads(int helpers);

class WorkStream {
public:
    using Task = std::function<void()>;

    // What a waiting calling thread runs meanwhile: only queued tasks posted
    // no later than the one waited for (those an in-order consumer needs
    // first, so that it is never kept from the result by a later task), or
    // any queued task (a producer waiting for a free slot).
    enum Help { kEarlier, kAny };

    // Up to `helpers` pool threads work on the stream at once (0: the
    // calling thread runs every task, when it waits).
    explicit WorkStream(int helpers);
    // Runs and waits for what is still posted.
    ~WorkStream();
    WorkStream(const WorkStream&) = delete;
    WorkStream& operator=(const WorkStream&) = delete;

    // Queues `task` (and its `then`, when not empty); returns its number: 0
    // for the first posted, then 1, 2, ... Throws std::bad_alloc (nothing is
    // queued then).
    uint64_t Post(Task task, Task then = Task());

    // Whether task `n`, its `then` and every task before it have returned.
    bool Done(uint64_t n) const;
    // Returns once Done(n) holds, running queued tasks meanwhile as `help` says.
    void WaitFor(uint64_t n, Help help = kEarlier);
    // Returns once every task posted has returned, running queued ones meanwhile.
    void WaitAll();

private:
    friend class WorkPool;
    using Hold = std::unique_lock<std::mutex>;
    struct Entry {
        Task task;
        Task then;
        bool worked = false;
    };

    // Each called with `hold`, the pool's lock, locked; it guards everything below.
    // Takes up the first queued task and runs it.
    void RunNext(Hold& hold);
    // Runs the `then`s due, unless another thread is at it.
    void ThenDue(Hold& hold);
    // A pool thread's visit: runs tasks while some are queued.
    void Serve(Hold& hold);

    const int m_helpers;
    std::deque<Entry> m_entries;  // tasks m_done ... m_posted - 1
    uint64_t m_done = 0;          // the tasks before this one are done
    uint64_t m_claimed = 0;       // the tasks before this one have been taken up
    uint64_t m_posted = 0;
    bool m_ordering = false;      // a thread runs `then`s
    int m_invited = 0;            // pool threads asked to come
    int m_inside = 0;             // pool threads in Serve
    std::condition_variable m_progress;  // a task is done, or a pool thread left
};

}  // namespace tq
