// A process-wide pool of worker threads that help the calling thread through
// a set of numbered tasks. The calling thread takes tasks itself, so a job
// ends when its tasks do, whether or not a pool thread got a processor: on a
// busy machine a new thread may wait many milliseconds for one.
#pragma once

#include <cstddef>
#include <functional>

namespace tq {

// Runs task(0) ... task(count - 1), each exactly once, on the calling thread
// and on up to `helpers` pool threads, in no particular order; returns when
// every task has returned. A task must not throw.
void RunTasks(size_t count, int helpers, const std::function<void(size_t)>& task);

}  // namespace tq
