// Where a command's text goes while it is made. The writers append through
// a pointer (Room, then Advance) or with Put, and mark the end of every row or
// record with Boundary; a sink that writes as it goes (the output file) takes
// the text there once enough has gathered, so a large table never sits in
// memory whole. The base class keeps everything (what the tests read back).
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace tqcli {

class TextSink {
public:
    TextSink() = default;
    // leastRoom: what the first growth allocates at least (a chunk and some
    // by default); a sink that holds little says so.
    explicit TextSink(size_t leastRoom) : m_leastRoom(leastRoom) {}
    virtual ~TextSink() = default;
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;

    // At least `bytes` writable bytes at the result; Advance says how many were used.
    char* Room(size_t bytes) {
        if (static_cast<size_t>(m_end - m_pos) < bytes) Grow(bytes);
        return m_pos;
    }
    void Advance(char* end) { m_pos = end; }

    void Put(char c) {
        *Room(1) = c;
        ++m_pos;
    }
    void Put(std::string_view text) {
        char* p = Room(text.size());
        if (!text.empty()) std::memcpy(p, text.data(), text.size());
        m_pos = p + text.size();
    }

    void Boundary() {
        if (static_cast<size_t>(m_pos - m_begin) >= kChunk) Drain();
    }

    // What is held and not yet written.
    std::string_view Pending() const { return std::string_view(m_begin, static_cast<size_t>(m_pos - m_begin)); }
    size_t Size() const { return static_cast<size_t>(m_pos - m_begin); }
    // Drops what was appended after the first `size` bytes held (since the
    // last Boundary that wrote them out, nothing has left).
    void Truncate(size_t size) { m_pos = m_begin + size; }

    // Throws away everything written so far, in memory and wherever it went,
    // so that the command can make its output again; false when that failed.
    virtual bool Rewind() {
        m_pos = m_begin;
        return true;
    }

protected:
    static constexpr size_t kChunk = 1 << 20;
    // Writes out what is held (nothing in the base class) and empties it.
    virtual void Drain() {}
    void Clear() { m_pos = m_begin; }

private:
    void Grow(size_t bytes);

    size_t m_leastRoom = kChunk + kChunk / 4;
    std::unique_ptr<char[]> m_storage;
    char* m_begin = nullptr;
    char* m_pos = nullptr;
    char* m_end = nullptr;
};

}  // namespace tqcli
