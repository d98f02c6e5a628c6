// How many processors this process may run on: those of its affinity mask
// (a container or `taskset` narrows it), not all the machine has.
#pragma once

namespace tq {

// At least 1.
int UsableProcessors();

}  // namespace tq
