#include "compat/large_block.h"

#include <sys/mman.h>

#include <cstdlib>

namespace tq {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Below this a huge page would mostly hold nothing.
constexpr size_t kLeastHugeBlock = 4 * kHugePage;

}  // namespace

bool LargeBlock::Allocate(size_t bytes) {
    Release();
    if (bytes == 0) bytes = 1;
    if (bytes >= kLeastHugeBlock && bytes <= SIZE_MAX - kHugePage) {
        const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        m_data = static_cast<uint8_t*>(std::aligned_alloc(kHugePage, rounded));
        // Only a hint: without it the block is served in small pages.
        if (m_data != nullptr) madvise(m_data, rounded, MADV_HUGEPAGE);
    }
    if (m_data == nullptr) m_data = static_cast<uint8_t*>(std::malloc(bytes));
    return m_data != nullptr;
}

void LargeBlock::Release() {
    std::free(m_data);
    m_data = nullptr;
}

}  // namespace tq
