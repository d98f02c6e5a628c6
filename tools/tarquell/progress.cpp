/*
 * Keeps one status line on stderr, rewritten from the left edge by a carriage return and erased by
 * Finish. m_drawn links the two: it lets the first drawing skip the time check and tells Finish
 * whether there is a line to erase.
 */
#include "progress.h"

#include <cstdio>
#include <unistd.h>

namespace tqcli {

ProgressMeter::ProgressMeter(bool enabled, std::string label)
    : m_active(enabled && ::isatty(STDERR_FILENO) == 1), m_label(std::move(label)),
      m_last(std::chrono::steady_clock::now()) {}

ProgressMeter::~ProgressMeter() { Finish(); }

void ProgressMeter::Redraw(int64_t rowsDone, bool force) {
    auto now = std::chrono::steady_clock::now();
    if (!force && m_drawn && now - m_last < std::chrono::milliseconds(100)) return;
    m_last = now;
    if (m_totalRows > 0) {
        // Keeps the share at 100% or below: 1050 rows of 1000 show as 1000.
        if (rowsDone > m_totalRows) rowsDone = m_totalRows;
        int percent = static_cast<int>(rowsDone * 100 / m_totalRows);
        std::fprintf(stderr, "\r%s: %lld of %lld rows (%d%%)", m_label.c_str(),
                     static_cast<long long>(rowsDone), static_cast<long long>(m_totalRows), percent);
    } else {
        std::fprintf(stderr, "\r%s: %lld rows", m_label.c_str(), static_cast<long long>(rowsDone));
    }
    std::fflush(stderr);
    m_drawn = true;
}

void ProgressMeter::Finish() {
    // Clearing m_drawn makes a second call, such as the destructor's, do nothing.
    if (m_drawn) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        m_drawn = false;
    }
}

}  // namespace tqcli
