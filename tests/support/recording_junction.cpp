/*
 * Plays the host in tests: each interface call becomes a JunctionEvent in events_, is answered
 * from values the setters stored, and has malformed arguments noted in violations_. Tests
 * configure the answers first, run the library, then read the record through Texts, CallOrder,
 * Puts and Count. Accepted puts and the Store methods both fill cells_, which GetCellValue reads,
 * so written values can be read back. Clear empties the record and the cells but leaves the
 * configured answers in force.
 */
#include "support/recording_junction.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tqtest {

namespace {

// Shortest decimal form that reads back to the same double.
std::string Num(double v) {
    // The longest finite output, 17 digits with sign, point and a three-digit exponent, takes 24
    // characters plus the NUL.
    char buf[40];
    // Seventeen significant digits identify any finite double, so the loop ends on an exact form:
    // 3.5 stops at precision 6, while 1.0/3 needs 16. NaN never equals itself and runs through to
    // 17.
    for (int precision = 6; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

std::string RectText(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

const char* KindName(JunctionEvent::Kind kind) {
    switch (kind) {
        case JunctionEvent::kMaxExtents: return "MaxExtents";
        case JunctionEvent::kChoose: return "Choose";
        case JunctionEvent::kUsedExtents: return "UsedExtents";
        case JunctionEvent::kSetSize: return "Size";
        case JunctionEvent::kInsert: return "Insert";
        case JunctionEvent::kPut: return "Put";
        case JunctionEvent::kLabel: return "Label";
        case JunctionEvent::kGet: return "Get";
    }
    return "?";
}

// The span from cdtBoolean to cdtPercent relies on the numeric order of the enumerators, so a type
// inserted between them would be accepted here too.
bool IsProducedType(CellDataType type) {
    return type == cdtNone || type == cdtNumber || type == cdtText || (type >= cdtBoolean && type <= cdtPercent);
}

}  // namespace

// The result is left out of the text, so two calls that were answered differently can read the
// same; a test of answers has to look at result itself.
std::string JunctionEvent::Text() const {
    std::string s = KindName(kind);
    switch (kind) {
        case kChoose:
            return s + " " + RectText(rect) + " s=" + std::to_string(sheet) + " f=" + std::to_string(flag);
        case kSetSize:
            return s + " " + std::to_string(row) + "," + std::to_string(col);
        case kInsert:
            return s + " " + RectText(rect);
        case kPut:
            s += " " + std::to_string(row) + "," + std::to_string(col) + " t=" + std::to_string(type);
            // For a non-text put the number stays 0 when the value pointer was null.
            s += type == cdtText ? " s=" + text : " v=" + Num(number);
            return s + " w=" + std::to_string(width) + " d=" + std::to_string(decimals) +
                   " l=" + std::to_string(locale);
        case kLabel:
            return s + " " + std::to_string(col) + " s=" + text + " f=" + std::to_string(flag);
        case kGet:
            return s + " " + std::to_string(row) + "," + std::to_string(col);
        default:
            return s;
    }
}

RecordingJunction::RecordingJunction() : TQ_Junction(1) {}

// ---- answers

void RecordingJunction::SetMaxExtents(uint32_t rows, uint32_t cols, int result) {
    maxRows_ = rows;
    maxCols_ = cols;
    maxResult_ = result;
}
void RecordingJunction::SetSelection(const RECT& rect) {
    // The flag tells a configured answer from an untouched one, so even an all-zero rectangle can
    // be imposed.
    haveSelection_ = true;
    selection_ = rect;
}
void RecordingJunction::SetSheet(int32_t sheet) {
    haveSheet_ = true;
    sheet_ = sheet;
}
void RecordingJunction::SetFirstRowNames(int flag) {
    haveFlag_ = true;
    flag_ = flag;
}
void RecordingJunction::SetChooser(std::function<void(RECT*, int32_t*, int*)> chooser) {
    chooser_ = std::move(chooser);
}
void RecordingJunction::SetUsedExtents(int32_t rows, int32_t cols, int result) {
    usedRows_ = rows;
    usedCols_ = cols;
    usedResult_ = result;
}
void RecordingJunction::SetSizeResult(int result) { sizeResult_ = result; }
void RecordingJunction::SetInsertResult(int result) { insertResult_ = result; }
void RecordingJunction::SetPutPolicy(std::function<int(size_t)> policy) { putPolicy_ = std::move(policy); }
// StopAt, RefuseAt, ThrowAt and SetPutPolicy share putPolicy_, so the last one called wins. The
// index is zero-based: StopAt(2) answers 1, 1, 2 and then 1 again.
void RecordingJunction::StopAt(size_t call) {
    putPolicy_ = [call](size_t i) { return i == call ? 2 : 1; };
}
void RecordingJunction::RefuseAt(size_t call) {
    putPolicy_ = [call](size_t i) { return i == call ? 0 : 1; };
}
void RecordingJunction::ThrowAt(size_t call) {
    putPolicy_ = [call](size_t i) {
        if (i == call) throw std::runtime_error("host failure in PutCellValue");
        return 1;
    };
}
void RecordingJunction::SetLabelResult(int32_t result) { labelResult_ = result; }

// ---- the record

std::vector<std::string> RecordingJunction::Texts() const {
    std::vector<std::string> out;
    for (const JunctionEvent& e : events_) out.push_back(e.Text());
    return out;
}

std::vector<std::string> RecordingJunction::Texts(JunctionEvent::Kind kind) const {
    std::vector<std::string> out;
    for (const JunctionEvent& e : events_)
        if (e.kind == kind) out.push_back(e.Text());
    return out;
}

std::vector<std::string> RecordingJunction::CallOrder() const {
    std::vector<std::string> out;
    for (const JunctionEvent& e : events_) {
        // Only neighbours fold: Put, Put, Get, Put becomes Put, Get, Put, so an interleaved call
        // stays visible. Other kinds are kept one by one, even when repeated.
        bool repeat = e.kind == JunctionEvent::kPut || e.kind == JunctionEvent::kLabel ||
                      e.kind == JunctionEvent::kGet;
        if (repeat && !out.empty() && out.back() == KindName(e.kind)) continue;
        out.push_back(KindName(e.kind));
    }
    return out;
}

std::vector<JunctionEvent> RecordingJunction::Puts() const {
    std::vector<JunctionEvent> out;
    for (const JunctionEvent& e : events_)
        if (e.kind == JunctionEvent::kPut) out.push_back(e);
    return out;
}

size_t RecordingJunction::Count(JunctionEvent::Kind kind) const {
    size_t n = 0;
    for (const JunctionEvent& e : events_) n += e.kind == kind;
    return n;
}

void RecordingJunction::Clear() {
    events_.clear();
    violations_.clear();
    // A policy counts from 0 again after this, so an earlier StopAt(2) fires once more on the
    // third put.
    putCalls_ = 0;
    cells_.clear();
}

// Replaces whatever the cell held and logs no event. The byte count goes into the format, so "abc"
// is stored with 3.
void RecordingJunction::StoreText(int32_t row, int32_t col, const std::string& text) {
    cells_[{row, col}] = {cdtText, 0, text, {static_cast<uint16_t>(text.size()), 0, 0}};
}

void RecordingJunction::StoreNumber(int32_t row, int32_t col, double value, CellDataType type) {
    cells_[{row, col}] = {type, value, "", {8, 0, 0}};
}

// The prefix is the position of the newest event: with three events logged, the message starts
// with "2: ".
void RecordingJunction::Violation(const std::string& what) const {
    violations_.push_back(std::to_string(events_.size() - 1) + ": " + what);
}

// Text must end in a NUL inside the transfer buffer when it lies in it.
bool RecordingJunction::ReadText(const void* value, std::string* text, const char* call) const {
    if (value == nullptr) {
        Violation(std::string(call) + ": null text");
        return false;
    }
    const char* p = static_cast<const char*>(value);
    const char* buf = static_cast<const char*>(TransferBuffer());
    int32_t size = TransferBufferSize();
    // Only a pointer into the transfer buffer has a known bound, so the NUL search covers just the
    // bytes left from p: 40 of them for offset 60 in a 100-byte buffer. Any other pointer is read
    // as a C string, whose NUL the caller must guarantee.
    if (buf != nullptr && p >= buf && p < buf + size) {
        const void* nul = std::memchr(p, 0, static_cast<size_t>(buf + size - p));
        if (nul == nullptr) {
            Violation(std::string(call) + ": text not NUL-terminated within the transfer buffer");
            *text = std::string(p, static_cast<size_t>(buf + size - p));
            return false;
        }
    }
    *text = p;
    return true;
}

// ---- TQ_Junction

int RecordingJunction::MaxWorkSheetExtents(uint32_t& rows, uint32_t& cols) const {
    JunctionEvent e(JunctionEvent::kMaxExtents);
    e.result = maxResult_;
    events_.push_back(e);
    // The extents are filled in whatever the configured result is, so a caller that ignores a 0
    // still receives numbers.
    rows = maxRows_;
    cols = maxCols_;
    return maxResult_;
}

void RecordingJunction::ChooseSelection(RECT* selection, int32_t* sheet, int* firstRowNames) {
    JunctionEvent e(JunctionEvent::kChoose);
    // Copied before an answer overwrites them, so the event shows what the library proposed and
    // not what the host chose.
    if (selection) e.rect = *selection;
    if (sheet) e.sheet = *sheet;
    if (firstRowNames) e.flag = *firstRowNames;
    events_.push_back(e);
    if (!selection || !sheet || !firstRowNames) {
        Violation("ChooseSelection: null argument");
        return;
    }
    if (haveSelection_) *selection = selection_;
    if (haveSheet_) *sheet = sheet_;
    if (haveFlag_) *firstRowNames = flag_;
    // Runs last, so the chooser sees the fixed answers already applied and can override them.
    if (chooser_) chooser_(selection, sheet, firstRowNames);
}

int RecordingJunction::WorkSheetExtents(int32_t& rows, int32_t& cols) const {
    JunctionEvent e(JunctionEvent::kUsedExtents);
    e.result = usedResult_;
    events_.push_back(e);
    rows = usedRows_;
    cols = usedCols_;
    return usedResult_;
}

int RecordingJunction::SetWorksheetSize(int32_t rows, int32_t cols) {
    JunctionEvent e(JunctionEvent::kSetSize);
    e.row = rows;
    e.col = cols;
    e.result = sizeResult_;
    events_.push_back(e);
    // A refused size leaves the inherited limits as they were.
    if (sizeResult_ != 0) {
        m_lMaxRows = rows;
        m_lMaxCols = cols;
    }
    return sizeResult_;
}

int RecordingJunction::InsertCellRect(const RECT* rect) {
    JunctionEvent e(JunctionEvent::kInsert);
    if (rect) e.rect = *rect;
    e.result = insertResult_;
    events_.push_back(e);
    // Checked after the push, so that the violation carries this call's index.
    if (!rect) Violation("InsertCellRect: null rectangle");
    return insertResult_;
}

int RecordingJunction::PutCellValue(int32_t row, int32_t col, void* value, CellDataType type,
                                    CellFormatInfo* format) {
    JunctionEvent e(JunctionEvent::kPut);
    e.row = row;
    e.col = col;
    e.type = type;
    if (format) {
        e.width = format->m_nWidth;
        e.decimals = format->m_nDecimals;
        e.locale = format->m_lLocaleId;
    }
    bool textOk = false;
    if (type == cdtText) {
        textOk = ReadText(value, &e.text, "PutCellValue");
    } else if (value != nullptr) {
        // memcpy puts no alignment demand on value. It reads sizeof(double) bytes whatever the
        // type, so every non-text value must arrive as a double.
        std::memcpy(&e.number, value, sizeof(double));
    }
    // The index is taken and the event pushed before the policy runs. A call that throws therefore
    // still counts and stays in the log, with result 0 and no stored cell.
    size_t call = putCalls_++;
    events_.push_back(e);
    // The reference holds only while events_ does not grow, so a policy must not call back into
    // this junction.
    JunctionEvent& logged = events_.back();

    if (!IsProducedType(type)) Violation("PutCellValue: type " + std::to_string(type));
    if (value != TransferBuffer()) Violation("PutCellValue: value is not the transfer buffer");
    if (format == nullptr) {
        Violation("PutCellValue: null format");
    } else if (type == cdtText) {
        // The length is compared only if the text could be read; "abc" needs width 3, without the
        // NUL.
        if (textOk && format->m_nWidth != logged.text.size())
            Violation("PutCellValue: width " + std::to_string(format->m_nWidth) + " for text of " +
                      std::to_string(logged.text.size()) + " bytes");
        if (format->m_nDecimals != 0) Violation("PutCellValue: decimals for text");
    } else if (format->m_nWidth != 8) {
        Violation("PutCellValue: width " + std::to_string(format->m_nWidth) + " for a number");
    }
    if (row < 0 || col < 0) Violation("PutCellValue: negative position");

    int result = putPolicy_ ? putPolicy_(call) : 1;
    logged.result = result;
    // The low bit decides whether the cell is kept: answer 1 stores it, 0 and 2 do not.
    if (result & 1) {
        cells_[{row, col}] = {type, logged.number, logged.text, format ? *format : CellFormatInfo{}};
    }
    return result;
}

int32_t RecordingJunction::PutLabel(int32_t col, const char* label, int flag) {
    JunctionEvent e(JunctionEvent::kLabel);
    e.col = col;
    e.flag = flag;
    events_.push_back(e);
    ReadText(label, &events_.back().text, "PutLabel");
    if (flag != 1) Violation("PutLabel: flag " + std::to_string(flag));
    events_.back().result = labelResult_;
    return labelResult_;
}

int RecordingJunction::GetCellValue(int32_t row, int32_t col, void** value, CellDataType* type,
                                    CellFormatInfo* format) {
    JunctionEvent e(JunctionEvent::kGet);
    e.row = row;
    e.col = col;
    auto found = cells_.find({row, col});
    e.result = found != cells_.end();
    events_.push_back(e);
    if (found == cells_.end()) return 0;
    if (!value || !type || !format) {
        Violation("GetCellValue: null out argument");
        return 0;
    }
    // The caller receives a pointer into the stored cell, not a copy. It lasts until that cell is
    // overwritten or Clear runs; adding other cells does not move it, since std::map nodes stay in
    // place.
    Stored& s = found->second;
    *type = s.type;
    *format = s.format;
    *value = s.type == cdtText ? static_cast<void*>(&s.text[0]) : static_cast<void*>(&s.number);
    return 1;
}

}  // namespace tqtest
