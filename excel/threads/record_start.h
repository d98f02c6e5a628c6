// Where records start in bytes taken from the middle of a worksheet's cell
// table, where no header says so: what the decoding threads guess before
// they decode a stretch.
#pragma once

#include <cstddef>

namespace tq {

// Where a record probably starts in [0, limit) of the `size` bytes at
// `data`: the first offset from which a run of records of the kinds and
// sizes a cell table holds follows. A guess, checked by the caller against
// where the stretch before ends. `size` when none is found.
size_t FindRecordStart(const char* data, size_t size, size_t limit);

}  // namespace tq
