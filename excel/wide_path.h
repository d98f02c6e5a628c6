// A UTF-16 copy of an 8-bit path or stream name for the compound-file calls.
// The 8-bit text is taken as UTF-8; text that does not convert leaves an
// empty name, so the open that follows fails instead of naming another file.
#pragma once

#include <cstring>
#include <vector>

#include "compat/win_services.h"

namespace tq {

class WidePath {
public:
    explicit WidePath(const char* path) : m_null(path == nullptr) {
        if (m_null) return;
        const size_t bytes = std::strlen(path);
        // No file system takes a path this long; it would not fit an int either.
        if (bytes == 0 || bytes > kMaxBytes) return;
        try {
            m_units.assign(bytes + 1, u'\0');
        } catch (...) {
            m_units.clear();  // no memory: an empty name, which no open accepts
            return;
        }
        const int units = MultiByteToWideChar(CP_UTF8, 0, path, static_cast<int>(bytes), m_units.data(),
                                              static_cast<int>(bytes));
        if (units <= 0 || static_cast<size_t>(units) > bytes)
            m_units[0] = u'\0';
        else
            m_units[static_cast<size_t>(units)] = u'\0';
    }

    // Null for a null path; an empty name when the text did not convert.
    const char16_t* get() const { return m_null ? nullptr : m_units.empty() ? u"" : m_units.data(); }

private:
    static constexpr size_t kMaxBytes = 32767;

    bool m_null;
    std::vector<char16_t> m_units;
};

}  // namespace tq
