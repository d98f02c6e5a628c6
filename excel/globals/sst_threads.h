// A large shared-string table loaded on several threads. The calling
// thread reads the SST and its CONTINUE records once, stepping over every
// string as the one-thread loader does, and cuts the records into batches
// at string starts; the work pool's threads (and the calling thread, when
// it would wait for a free batch) convert the batches into strings of their
// own and store them into the table's slots; the table then adopts what
// they made. The table and
// the records read end up exactly as the one-thread loader leaves them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "tarquell/TQ_CArray.h"

namespace tq::sst {

enum class ThreadedLoad {
    kNotTried,  // not worth it or not possible: nothing read, nothing changed
    kLoaded,    // every string stored; the records read are those the one-thread loader takes
    kFailed,    // the table is as before; the records read must be read again
};

// Moves to the next CONTINUE record's body: false when the next record is
// something else (left for the caller's loop) or cannot be read.
using NextRecord = std::function<bool(const char*& body, size_t& length)>;

// Whether a table of `count` strings is worth the threads (and threads are
// wanted at all).
bool ThreadsWanted(int32_t count);

// The `count` strings of the SST record `body` (`length` bytes) and the
// CONTINUE records that `next` gives. `plausible` is the most strings the
// rest of the stream could hold; a table claiming more is left to the one-
// thread loader, which fails on it as it always has.
ThreadedLoad LoadThreaded(TQ_CStringArray& table, int32_t count, int64_t plausible, const char* body,
                          size_t length, const NextRecord& next);

// For tests: the least count that is loaded on threads and the bytes of
// records a batch gathers (0 restores a default), and how many tables were
// loaded on threads, process-wide.
void SetThreadedTuning(int32_t least, size_t batchBytes);
uint64_t ThreadedLoadsSoFar();

}  // namespace tq::sst
