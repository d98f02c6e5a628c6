// The process-wide choice of how many threads decode a large sheet and load
// a large shared-string table.
#include "excel/threads/import_threads.h"

#include <algorithm>
#include <atomic>

#include "compat/processors.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace {
std::atomic<int32_t> g_importThreads{0};
constexpr int32_t kMaxThreadSetting = 64;
}  // namespace

void TQ_ExcelFilter::SetImportThreads(int32_t threads) {
    g_importThreads.store(std::max<int32_t>(threads, 0), std::memory_order_relaxed);
}

int32_t TQ_ExcelFilter::ImportThreads() { return g_importThreads.load(std::memory_order_relaxed); }

int tq::ImportWorkers(int most) {
    const int32_t setting = std::min(TQ_ExcelFilter::ImportThreads(), kMaxThreadSetting);
    if (setting == 1) return 0;
    if (setting > 1) return setting - 1;
    return std::min(UsableProcessors() - 1, most);
}
