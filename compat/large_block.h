// A large block of memory that is filled once and read many times (the
// deciphered image of a workbook stream). Asked for in huge pages where the
// system grants them on request: a fresh page costs a fault, and 2 MiB pages
// take some 500 faults fewer for every megabyte of small ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tq {

class LargeBlock {
public:
    LargeBlock() = default;
    LargeBlock(const LargeBlock&) = delete;
    LargeBlock& operator=(const LargeBlock&) = delete;
    ~LargeBlock() { Release(); }

    // `bytes` (at least 1) of uninitialised memory, any block held before
    // released; false when it cannot be had.
    bool Allocate(size_t bytes);
    uint8_t* Data() const { return m_data; }
    void Release();

private:
    uint8_t* m_data = nullptr;
};

}  // namespace tq
