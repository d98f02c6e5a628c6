// A bounded little-endian cursor over one record body. Every field read
// either lies wholly inside the body and succeeds, or fails and leaves the
// cursor where it was: a record parser never touches a byte past the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tq {

class LEReader {
public:
    LEReader(const char* data, size_t size) : m_data(data), m_size(data ? size : 0), m_pos(0) {}

    size_t Position() const { return m_pos; }
    size_t Size() const { return m_size; }
    size_t Remaining() const { return m_size - m_pos; }
    bool AtEnd() const { return m_pos == m_size; }
    // Start of the unread bytes (valid for Remaining() bytes).
    const char* Current() const { return m_data + m_pos; }

    bool Has(size_t bytes) const { return bytes <= m_size - m_pos; }

    bool Skip(size_t bytes) {
        if (!Has(bytes)) return false;
        m_pos += bytes;
        return true;
    }

    // Moves to an absolute offset inside the body (the end included).
    bool SeekTo(size_t offset) {
        if (offset > m_size) return false;
        m_pos = offset;
        return true;
    }

    bool U8(uint8_t& value) {
        if (!Has(1)) return false;
        value = static_cast<uint8_t>(m_data[m_pos]);
        m_pos += 1;
        return true;
    }

    bool U16(uint16_t& value) {
        if (!Has(2)) return false;
        value = static_cast<uint16_t>(Byte(0) | (Byte(1) << 8));
        m_pos += 2;
        return true;
    }

    bool U32(uint32_t& value) {
        if (!Has(4)) return false;
        value = Byte(0) | (Byte(1) << 8) | (Byte(2) << 16) | (Byte(3) << 24);
        m_pos += 4;
        return true;
    }

    bool I16(int16_t& value) {
        uint16_t raw;
        if (!U16(raw)) return false;
        value = static_cast<int16_t>(raw);
        return true;
    }

    bool I32(int32_t& value) {
        uint32_t raw;
        if (!U32(raw)) return false;
        value = static_cast<int32_t>(raw);
        return true;
    }

    bool F64(double& value) {
        if (!Has(8)) return false;
        uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | Byte(static_cast<size_t>(i));
        std::memcpy(&value, &bits, sizeof value);
        m_pos += 8;
        return true;
    }

    // Hands out `bytes` bytes in place (no copy); fails when fewer remain.
    bool Bytes(size_t bytes, const char*& out) {
        if (!Has(bytes)) return false;
        out = m_data + m_pos;
        m_pos += bytes;
        return true;
    }

    // Copies `bytes` bytes out; fails when fewer remain.
    bool Bytes(void* out, size_t bytes) {
        if (!Has(bytes)) return false;
        if (bytes) std::memcpy(out, m_data + m_pos, bytes);
        m_pos += bytes;
        return true;
    }

private:
    uint32_t Byte(size_t at) const { return static_cast<uint8_t>(m_data[m_pos + at]); }

    const char* m_data;
    size_t m_size;
    size_t m_pos;
};

// Fixed-offset fields of a body whose length has been checked once for all
// of them: no per-field test.
inline uint16_t LoadU16(const char* at) {
    const auto* b = reinterpret_cast<const uint8_t*>(at);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t LoadU32(const char* at) {
    const auto* b = reinterpret_cast<const uint8_t*>(at);
    return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

inline double LoadF64(const char* at) {
    const uint64_t bits = uint64_t{LoadU32(at)} | (uint64_t{LoadU32(at + 4)} << 32);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace tq
