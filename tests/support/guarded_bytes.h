// Bytes that end right where memory does: the page after them cannot be read
// or written, so a reader or writer that touches a byte past its bounds
// faults, in every build, instead of reading what happens to lie there.
#pragma once

#include <cstddef>
#include <string>

namespace tqtest {

class GuardedBytes {
public:
    // `size` bytes, the last of them just before the guard page; zeroed.
    explicit GuardedBytes(size_t size);
    // A copy of `bytes`, ending just before the guard page.
    explicit GuardedBytes(const std::string& bytes);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    char* data() { return m_data; }
    const char* data() const { return m_data; }
    size_t size() const { return m_size; }
    // One past the last byte: the first byte of the guard page.
    char* end() { return m_data + m_size; }

private:
    void* m_map = nullptr;
    size_t m_mapBytes = 0;
    char* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace tqtest
