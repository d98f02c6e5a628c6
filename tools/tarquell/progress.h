// "--progress": rows done and the share of the import on stderr, redrawn in
// place, and only when stderr is a terminal (a log file gets nothing).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tqcli {

class ProgressMeter {
public:
    // enabled: the user asked for it; it shows only when stderr is a terminal.
    ProgressMeter(bool enabled, std::string label);
    ~ProgressMeter();
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    bool Active() const { return m_active; }
    void SetTotalRows(int64_t rows) { m_totalRows = rows; }
    // Cheap to call for every cell: it redraws every 4096 calls, at most ten
    // times a second after the first drawing.
    void Update(int64_t rowsDone) {
        if (m_active && ++m_calls % 4096 == 0) Redraw(rowsDone, false);
    }
    // Clears the line.
    void Finish();

private:
    // Out of line: Update is inlined into the per-cell path.
    [[gnu::noinline]] void Redraw(int64_t rowsDone, bool force);

    bool m_active;
    bool m_drawn = false;
    std::string m_label;
    int64_t m_totalRows = 0;
    uint64_t m_calls = 0;
    std::chrono::steady_clock::time_point m_last;
};

}  // namespace tqcli
