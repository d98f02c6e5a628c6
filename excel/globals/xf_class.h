// What a cell's XF makes of its value (xf_class.cpp): the classification the
// record loop reads per cell, an XF already seen costing next to nothing,
// and the one lookup of a FORMAT by its index.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "excel/filter_core.h"
#include "tarquell/TQ_ExcelFilter.h"
#include "tarquell/XLFormat.h"

namespace tq {

inline const XFClass& FilterCore::CachedXF(TQ_ExcelFilter& f, unsigned short xf) {
    const FilterState& s = State(f);
    if (xf < s.m_vXFClasses.size() && s.m_lClassDateMode == f.m_lDateMode) {
        const XFClass& entry = s.m_vXFClasses[xf];
        if (entry.known) return entry;
    }
    return ClassifyXFSlow(f, xf);
}

// (format index, position in the table) of each FORMAT, sorted by index.
using FormatIndex = std::vector<std::pair<int32_t, int32_t>>;

// The FORMAT that format index `formatIndex` names: the first in the stream
// with that index, null when there is none. `index` serves the lookups of one
// table; it is made again whenever the table's size is no longer
// `indexedCount`.
const CXLFormat* FindFormat(CXLFormatArray& table, int32_t formatIndex, FormatIndex& index,
                            int32_t& indexedCount);

}  // namespace tq
