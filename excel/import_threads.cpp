// The process-wide choice of how many threads decode a large sheet.
#include <algorithm>
#include <atomic>

#include "tarquell/TQ_ExcelFilter.h"

namespace {
std::atomic<int32_t> g_importThreads{0};
}  // namespace

void TQ_ExcelFilter::SetImportThreads(int32_t threads) {
    g_importThreads.store(std::max<int32_t>(threads, 0), std::memory_order_relaxed);
}

int32_t TQ_ExcelFilter::ImportThreads() { return g_importThreads.load(std::memory_order_relaxed); }
