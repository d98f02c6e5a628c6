/*
 * Maps whole pages, closes the last to access and places the bytes right against it.
 */
#include "support/guarded_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace tqtest {

GuardedBytes::GuardedBytes(size_t size) : m_size(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounded up, plus the guard: with 4096-byte pages, 5000 bytes take three pages.
    const size_t pages = (size + page - 1) / page + 1;
    m_mapBytes = pages * page;
    m_map = mmap(nullptr, m_mapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m_map == MAP_FAILED) throw std::bad_alloc();
    char* guard = static_cast<char*>(m_map) + m_mapBytes - page;
    if (mprotect(guard, page, PROT_NONE) != 0) {
        // A constructor that throws gets no destructor call, so the mapping is released here.
        munmap(m_map, m_mapBytes);
        throw std::bad_alloc();
    }
    m_data = guard - size;
}

GuardedBytes::GuardedBytes(const std::string& bytes) : GuardedBytes(bytes.size()) {
    if (!bytes.empty()) std::memcpy(m_data, bytes.data(), bytes.size());
}

GuardedBytes::~GuardedBytes() { munmap(m_map, m_mapBytes); }

}  // namespace tqtest
