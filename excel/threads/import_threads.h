// How many worker threads an import may start beside the calling thread,
// from the process-wide setting (TQ_ExcelFilter::SetImportThreads).
#pragma once

namespace tq {

// 0 when one thread is asked for; the setting less one when it names a
// count (at most 63); otherwise one fewer than the processors this process
// may run on, at most `most`.
int ImportWorkers(int most);

}  // namespace tq
