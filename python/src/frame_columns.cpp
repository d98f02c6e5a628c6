#include "frame_columns.h"

#include <pybind11/numpy.h>

#include <cmath>
#include <limits>

#include "cell_values.h"

namespace py = pybind11;

namespace tqpy {
namespace {

// What datetime64[ns] holds: about the years 1678 to 2261.
constexpr int64_t kLeastNsSeconds = -9223372036LL;
constexpr int64_t kMostNsSeconds = 9223372035LL;

struct Tally {
    int64_t missing = 0, numbers = 0, whole = 0, texts = 0, bools = 0, datetimes = 0, others = 0;
};

// A date or date-time that datetime64[ns] holds (times and durations are objects).
bool NsDate(double value, uint8_t type, int64_t* seconds) {
    const DateKind kind = DateKindOf(type);
    if (kind != DateKind::kDate && kind != DateKind::kDateTime) return false;
    return UnixSeconds(value, type, seconds) && *seconds >= kLeastNsSeconds && *seconds <= kMostNsSeconds;
}

Tally Count(const SheetTable& table, int32_t col, int32_t first, int32_t last) {
    Tally t;
    for (int32_t r = first; r < last; ++r) {
        const uint8_t type = table.TypeAt(r, col);
        if (type == kNoCell || type == cdtNone) {
            ++t.missing;
        } else if (type == cdtText) {
            ++t.texts;
        } else if (type == cdtBoolean) {
            ++t.bools;
        } else if (DateKindOf(type) != DateKind::kNone) {
            int64_t seconds;
            if (NsDate(table.NumberAt(r, col), type, &seconds))
                ++t.datetimes;
            else
                ++t.others;
        } else {
            const double v = table.NumberAt(r, col);
            ++t.numbers;
            if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.2e18) ++t.whole;
        }
    }
    return t;
}

py::object Kind(const char* name, py::object values) { return py::make_tuple(py::str(name), values); }

}  // namespace

py::list FrameColumns(SheetTable& table, int32_t first, int32_t last, const std::vector<int32_t>& cols) {
    py::list out;
    const py::ssize_t n = std::max<int32_t>(0, last - first);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const int32_t col : cols) {
        const Tally t = Count(table, col, first, last);
        const int64_t present = n - t.missing;
        if (n == 0) {
            out.append(Kind("object", py::list()));
        } else if (present == t.numbers && t.whole == t.numbers && t.missing == 0) {
            py::array_t<int64_t> values(n);
            int64_t* p = values.mutable_data();
            for (int32_t r = first; r < last; ++r) *p++ = static_cast<int64_t>(table.NumberAt(r, col));
            out.append(Kind("int64", values));
        } else if (present == t.numbers) {
            py::array_t<double> values(n);
            double* p = values.mutable_data();
            for (int32_t r = first; r < last; ++r) {
                const uint8_t type = table.TypeAt(r, col);
                *p++ = type == kNoCell || type == cdtNone ? nan : table.NumberAt(r, col);
            }
            out.append(Kind("float64", values));
        } else if (present == t.bools && t.missing == 0) {
            py::array_t<bool> values(n);
            bool* p = values.mutable_data();
            for (int32_t r = first; r < last; ++r) *p++ = table.NumberAt(r, col) != 0;
            out.append(Kind("bool", values));
        } else if (present == t.datetimes) {
            py::array_t<int64_t> values(n);
            int64_t* p = values.mutable_data();
            for (int32_t r = first; r < last; ++r) {
                int64_t seconds = 0;
                const uint8_t type = table.TypeAt(r, col);
                const bool have = type != kNoCell && type != cdtNone && NsDate(table.NumberAt(r, col), type, &seconds);
                *p++ = have ? seconds * 1000000000LL : std::numeric_limits<int64_t>::min();  // NaT
            }
            out.append(Kind("datetime64[ns]", values));
        } else {
            py::list values(n);
            py::float_ gap(nan);
            for (int32_t r = first; r < last; ++r) {
                const uint8_t type = table.TypeAt(r, col);
                if (type == kNoCell || type == cdtNone) {
                    PyList_SET_ITEM(values.ptr(), r - first, gap.inc_ref().ptr());
                    continue;
                }
                PyObject* item = CellObject(table, r, col, Style::kPandas);
                if (!item) throw py::error_already_set();
                PyList_SET_ITEM(values.ptr(), r - first, item);
            }
            out.append(Kind("object", values));
        }
        table.ReleaseColumn(col);
    }
    return out;
}

}  // namespace tqpy
