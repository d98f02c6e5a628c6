// The record ids the library knows, each named once here, with the substream
// types of BOF and the set the cell decoder takes. BOF and EOF are matched
// by their whole id: chart substreams hold records whose low byte is also
// 0x09 or 0x0A (MarkerFormat 0x1009, AreaFormat 0x100A), which must not open
// or close a substream.
#pragma once

#include <cstdint>

namespace tq {

constexpr uint16_t kRecEOF = 0x000A;
constexpr uint16_t kRecBOF2 = 0x0009;
constexpr uint16_t kRecBOF3 = 0x0209;
constexpr uint16_t kRecBOF4 = 0x0409;
constexpr uint16_t kRecBOF = 0x0809;  // BIFF5 and BIFF8

constexpr uint16_t kRecFormula = 0x0006;
constexpr uint16_t kRecExternSheet = 0x0017;
constexpr uint16_t kRecName = 0x0018;
constexpr uint16_t kRecDateMode = 0x0022;
constexpr uint16_t kRecFilePass = 0x002F;
constexpr uint16_t kRecContinue = 0x003C;
constexpr uint16_t kRecCodePage = 0x0042;
constexpr uint16_t kRecRKAlt = 0x007E;
constexpr uint16_t kRecBoundSheet = 0x0085;
constexpr uint16_t kRecShrFmla = 0x00BC;
constexpr uint16_t kRecMulRK = 0x00BD;
constexpr uint16_t kRecMulBlank = 0x00BE;
constexpr uint16_t kRecRString = 0x00D6;
constexpr uint16_t kRecDBCell = 0x00D7;
constexpr uint16_t kRecXF = 0x00E0;
constexpr uint16_t kRecInterfaceHdr = 0x00E1;
constexpr uint16_t kRecSST = 0x00FC;
constexpr uint16_t kRecLabelSST = 0x00FD;
constexpr uint16_t kRecExtSST = 0x00FF;
constexpr uint16_t kRecRRDHead = 0x0138;
constexpr uint16_t kRecUsrExcl = 0x0194;
constexpr uint16_t kRecFileLock = 0x0195;
constexpr uint16_t kRecRRDInfo = 0x0196;
constexpr uint16_t kRecDimensions = 0x0200;
constexpr uint16_t kRecBlank = 0x0201;
constexpr uint16_t kRecNumber = 0x0203;
constexpr uint16_t kRecLabel = 0x0204;
constexpr uint16_t kRecBoolErr = 0x0205;
constexpr uint16_t kRecFormula3 = 0x0206;
constexpr uint16_t kRecString = 0x0207;
constexpr uint16_t kRecRow = 0x0208;
constexpr uint16_t kRecIndex = 0x020B;
constexpr uint16_t kRecRK = 0x027E;
constexpr uint16_t kRecFormula4 = 0x0406;
constexpr uint16_t kRecFormat = 0x041E;

constexpr uint16_t kSubstreamGlobals = 0x0005;
constexpr uint16_t kSubstreamWorksheet = 0x0010;
constexpr uint16_t kSubstreamChart = 0x0020;

inline bool IsBOFRecord(uint16_t id) {
    return id == kRecBOF || id == kRecBOF2 || id == kRecBOF3 || id == kRecBOF4;
}
inline bool IsEOFRecord(uint16_t id) { return id == kRecEOF; }

// The records the cell decoder takes (IsDataCellType): cells, the shared
// formula and string tables, and the STRING after a text FORMULA.
inline bool IsCellRecordId(uint16_t id) {
    switch (id) {
        case kRecFormula: case kRecRKAlt: case kRecShrFmla: case kRecMulRK: case kRecRString:
        case kRecSST: case kRecLabelSST: case kRecExtSST: case kRecNumber: case kRecLabel:
        case kRecBoolErr: case kRecFormula3: case kRecString: case kRecRK: case kRecFormula4:
            return true;
        default:
            return false;
    }
}

}  // namespace tq
