// Record ids of the workbook globals and the cell table, as the format,
// shared-string, cell and import-loop code name them. BOF and EOF are
// matched by whole id (biff_ids.h).
#pragma once

#include "excel/biff_ids.h"

namespace tq {
namespace rid {
constexpr unsigned short kEof = kRecEOF;
constexpr unsigned short kContinue = 0x003C;
constexpr unsigned short kDateMode = 0x0022;
constexpr unsigned short kFormat = 0x041E;
constexpr unsigned short kXf = 0x00E0;
constexpr unsigned short kSst = kRecSST;
constexpr unsigned short kExtSst = kRecExtSST;
constexpr unsigned short kFormula = kRecFormula;
constexpr unsigned short kFormula3 = kRecFormula3;
constexpr unsigned short kFormula4 = kRecFormula4;
constexpr unsigned short kRkOld = kRecRKAlt;
constexpr unsigned short kRk = kRecRK;
constexpr unsigned short kShrFmla = kRecShrFmla;
constexpr unsigned short kMulRk = kRecMulRK;
constexpr unsigned short kRString = kRecRString;
constexpr unsigned short kLabelSst = kRecLabelSST;
constexpr unsigned short kNumber = kRecNumber;
constexpr unsigned short kLabel = kRecLabel;
constexpr unsigned short kBoolErr = kRecBoolErr;
constexpr unsigned short kString = kRecString;
}  // namespace rid

inline bool IsBofId(unsigned short id) { return IsBOFRecord(id); }

// The records the cell decoder takes (IsDataCellType): cells, the shared
// formula and string tables, and the STRING after a text FORMULA.
inline bool IsCellRecordId(unsigned short id) {
    switch (id) {
        case 0x0006: case 0x007E: case 0x00BC: case 0x00BD: case 0x00D6:
        case 0x00FC: case 0x00FD: case 0x00FF: case 0x0203: case 0x0204:
        case 0x0205: case 0x0206: case 0x0207: case 0x027E: case 0x0406:
            return true;
        default:
            return false;
    }
}

constexpr unsigned short kGlobalsSubstream = kSubstreamGlobals;
constexpr unsigned short kWorksheetSubstream = kSubstreamWorksheet;

}  // namespace tq
