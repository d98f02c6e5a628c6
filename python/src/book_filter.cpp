/*
 * Lets Book set the filter's file name and translate between visible sheet numbers and directory
 * indexes.
 */
#include "book_filter.h"

#include <cstring>

namespace tqpy {

bool BookFilter::SetPath(const std::string& path) {
    // The >= leaves room for the terminator; an embedded NUL would silently shorten the path.
    if (path.size() >= sizeof m_szFileName || path.find('\0') != std::string::npos) return false;
    std::memcpy(m_szFileName, path.c_str(), path.size() + 1);
    return true;
}

std::string BookFilter::RawSheetName(int32_t visible) const {
    int length = 0;
    const char* text = m_saSheetNames.GetText(visible, &length);
    // A length of zero or less gives an empty name.
    return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

int32_t BookFilter::VisibleNumberOf(int32_t directoryIndex) const {
    for (int32_t v = 0; v < m_waSheetIndex.GetSize(); ++v) {
        if (m_waSheetIndex.GetAt(v) == directoryIndex) return v;
    }
    return -1;
}

}  // namespace tqpy
