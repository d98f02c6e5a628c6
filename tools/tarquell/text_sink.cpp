#include "text_sink.h"

#include <algorithm>

namespace tqcli {

// By default a chunk and some: a row rarely crosses the chunk by more than a long text.
void TextSink::Grow(size_t bytes) {
    size_t used = static_cast<size_t>(m_pos - m_begin);
    size_t capacity = static_cast<size_t>(m_end - m_begin);
    size_t wanted = std::max({used + bytes, capacity * 2, m_leastRoom});
    std::unique_ptr<char[]> storage(new char[wanted]);
    if (used) std::memcpy(storage.get(), m_begin, used);
    m_storage = std::move(storage);
    m_begin = m_storage.get();
    m_pos = m_begin + used;
    m_end = m_begin + wanted;
}

}  // namespace tqcli
