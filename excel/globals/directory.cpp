// The workbook directory: one walk over the workbook globals gives every
// sheet's BOF position, the names of the visible worksheets, the code page,
// the globals' own position and the defined names that cover an area of a
// sheet. A second walk tells whether the workbook carries a file password.
#include <cstring>
#include <string>

#include "biff/biff_ids.h"
#include "biff/le_reader.h"
#include "biff/record_reader.h"
#include "biff/utf8_text.h"
#include "excel/encryption/workbook_encryption.h"
#include "excel/filter_core.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace {

// The library's placeholder for text that cannot be shown.
constexpr const char* kPlaceholder = "!!!";
constexpr uint8_t kPtgArea3d = 0x3B;

// BIFF8 characters: 16-bit units, or 8-bit ones that are the low bytes of
// UTF-16 units (Latin-1); both are handed on as UTF-8.
std::string Biff8Chars(const char* chars, size_t count, bool wide) {
    std::string text;
    tq::AppendBiff8Chars(text, chars, count, wide);
    return text;
}

std::string UpToNul(const std::string& text) { return text.substr(0, std::strlen(text.c_str())); }

// The substream type of the BOF at `position`; the walk is put back where it
// stood. 0 when no BOF can be read there.
uint16_t SubstreamAt(tq::RecordReader& walk, uint32_t position) {
    uint64_t back = 0;
    if (!walk.Position(back)) return 0;
    uint16_t type = 0;
    unsigned short id = 0, length = 0;
    char* body = nullptr;
    if (walk.Seek(position) == S_OK && walk.Header(id, length) == 0 && tq::IsBOFRecord(id) &&
        walk.Body(length, body) == tqBodyRead) {
        tq::LEReader reader(body, length);
        if (!reader.Skip(2) || !reader.U16(type)) type = 0;
    }
    walk.Seek(back);
    return type;
}

// The records whose bodies the directory walk looks into; BOF and FILEPASS
// count by their place alone. EOF ends the walk, and its body is read so that
// one cut short fails it.
bool DirectoryReadsBody(uint16_t id) {
    switch (id) {
        case tq::kRecCodePage:
        case tq::kRecInterfaceHdr:
        case tq::kRecBoundSheet:
        case tq::kRecExternSheet:
        case tq::kRecName:
        case tq::kRecEOF:
            return true;
        default:
            return false;
    }
}

}  // namespace

struct tq::FilterCore::DirectoryCounts {
    int32_t visible = 0;  // visible worksheets so far
    int32_t sheets = 0;   // BOUNDSHEET records so far
    // The array family grows by a fixed step, so filling a table record
    // by record costs time in the square of the sheet count; the walk
    // collects here and fills each table once, at its end.
    std::vector<uint32_t> offsets;
    std::vector<uint16_t> index;
    std::vector<std::string> names;
};

namespace {

void AddVisibleSheet(const std::string& name, int32_t index, tq::FilterCore::DirectoryCounts& counts) {
    counts.names.push_back(name);
    counts.index.push_back(static_cast<unsigned short>(index));
    ++counts.visible;
}

}  // namespace

const TQ_ExcelFilter::NamedRange* TQ_ExcelFilter::findNamedRange(const char* name) {
    if (name == nullptr) return nullptr;
    for (const NamedRange& range : m_vNamedRanges)
        if (range.m_sName == name) return &range;
    return nullptr;
}

int TQ_ExcelFilter::ReadXLSheetNames(IStream* stream) {
    m_saSheetNames.RemoveAll();
    m_waSheetIndex.RemoveAll();
    m_dwaSheetOffsets.RemoveAll();
    m_vNamedRanges.clear();
    m_vExternSheets.clear();
    m_pState->m_bFilePassword = 0;

    tq::RecordReader walk(stream, tq::RecordReader::kReadExact);
    if (!walk.Ready()) return 0;

    tq::FilterCore::DirectoryCounts counts;
    int result = 1;
    unsigned short length = 0, id = 0;
    char* body = nullptr;
    for (;;) {
        const int header = walk.Header(id, length);
        if (header != 0) {
            result = header == 1 ? 1 : 0;
            break;
        }
        const bool wanted = DirectoryReadsBody(id);
        const int read = wanted ? walk.Body(length, body) : walk.Skip(length);
        if (read == tqBodyShort) {
            result = 0;
            break;
        }
        if (tq::IsEOFRecord(id)) break;
        if (read == tqBodyRead)
            tq::FilterCore::ReadDirectoryRecord(*this, walk, id, wanted ? body : nullptr, length, counts);
    }

    tq::FilterCore::PublishDirectory(*this, counts);
    if (m_bBiff8Stream) {
        const int32_t entries = static_cast<int32_t>(m_vExternSheets.size());
        for (NamedRange& range : m_vNamedRanges)
            if (range.m_lSheet >= 0 && range.m_lSheet < entries) range.m_lSheet = m_vExternSheets[range.m_lSheet];
    }
    if (result == 1) m_lSheetCount = counts.visible;
    walk.Seek(0);
    return result;
}

void tq::FilterCore::ReadDirectoryRecord(TQ_ExcelFilter& f, RecordReader& walk, unsigned short id,
                                         const char* body, unsigned short length, DirectoryCounts& counts) {
    FilterState& s = State(f);
    tq::LEReader reader(body, length);
    if (tq::IsBOFRecord(id)) {
        uint64_t end = 0;
        if (walk.Position(end) && end >= uint64_t{length} + tq::kRecordHeaderBytes)
            f.m_lGlobalsPos = end - length - tq::kRecordHeaderBytes;
        return;
    }
    // Behind FILEPASS only a few records are left in clear: INTERFACEHDR and
    // the BOF position at the start of each BOUNDSHEET.
    switch (id) {
        case tq::kRecFilePass:
            // A deciphered stream reads on as an unencrypted one.
            if (!s.m_bDecryptedStream) s.m_bFilePassword = 1;
            return;
        case tq::kRecCodePage:
            if (s.m_bFilePassword) return;
            [[fallthrough]];
        case tq::kRecInterfaceHdr: {
            uint16_t codePage = 0;
            if (reader.U16(codePage)) f.m_lCodePage = codePage;
            return;
        }
        case tq::kRecBoundSheet:
            ReadBoundSheet(f, walk, body, length, counts);
            return;
        case tq::kRecExternSheet:
            if (f.m_bBiff8Stream && !s.m_bFilePassword) ReadExternSheet(f, body, length);
            return;
        case tq::kRecName:
            if (!s.m_bFilePassword) ReadName(f, body, length);
            return;
        default:
            return;
    }
}

void tq::FilterCore::ReadBoundSheet(TQ_ExcelFilter& f, RecordReader& walk, const char* body,
                                    unsigned short length, DirectoryCounts& counts) {
    tq::LEReader reader(body, length);
    uint32_t bofPos = 0;
    if (!reader.U32(bofPos)) return;
    const int32_t index = counts.sheets++;
    counts.offsets.push_back(bofPos);

    if (State(f).m_bFilePassword) {
        // Kind and visibility are ciphertext; the sheet's own BOF tells its kind.
        if (SubstreamAt(walk, bofPos) != tq::kSubstreamWorksheet) return;
        AddVisibleSheet(kPlaceholder, index, counts);
        return;
    }
    uint8_t visibility = 0, kind = 0, chars = 0;
    if (!reader.U8(visibility) || !reader.U8(kind) || !reader.U8(chars)) return;
    if (visibility != 0 || kind != 0) return;

    std::string name = kPlaceholder;
    if (!f.m_bBiff8Stream) {
        const char* text = nullptr;
        if (reader.Bytes(chars, text)) name.assign(text, chars);
    } else {
        uint8_t flags = 0;
        const char* text = nullptr;
        const bool wide = reader.U8(flags) && flags != 0;
        const size_t bytes = wide ? 2u * chars : chars;
        // A 16-bit name of no characters converts to nothing: the placeholder.
        if (reader.Bytes(bytes, text) && !(wide && chars == 0)) name = Biff8Chars(text, chars, wide);
    }
    AddVisibleSheet(name, index, counts);
}

// Each table is sized once: the last entry first (which grows the word
// arrays to their final size), the string table by reserving.
void tq::FilterCore::PublishDirectory(TQ_ExcelFilter& f, const DirectoryCounts& counts) {
    const int32_t sheets = static_cast<int32_t>(counts.offsets.size());
    if (sheets > 0) f.m_dwaSheetOffsets.SetAtGrow(sheets - 1, counts.offsets.back());
    for (int32_t i = 0; i + 1 < sheets; ++i) f.m_dwaSheetOffsets.SetAtGrow(i, counts.offsets[i]);
    const int32_t visible = static_cast<int32_t>(counts.index.size());
    if (visible > 0) f.m_waSheetIndex.SetAtGrow(visible - 1, counts.index.back());
    for (int32_t i = 0; i + 1 < visible; ++i) f.m_waSheetIndex.SetAtGrow(i, counts.index[i]);
    if (visible > 0) f.m_saSheetNames.SetSize(visible, 0);
    for (int32_t i = 0; i < visible; ++i) {
        const std::string& name = counts.names[i];
        f.m_saSheetNames.SetAtGrow(i, TQ_CString(name.data(), static_cast<int>(name.size())));
    }
}

void tq::FilterCore::ReadExternSheet(TQ_ExcelFilter& f, const char* body, unsigned short length) {
    tq::LEReader reader(body, length);
    uint16_t entries = 0;
    if (!reader.U16(entries)) return;
    for (uint16_t i = 0; i < entries; ++i) {
        uint16_t book = 0, first = 0, last = 0;
        if (!reader.U16(book) || !reader.U16(first) || !reader.U16(last)) return;
        f.m_vExternSheets.push_back(first);
    }
}

void tq::FilterCore::ReadName(TQ_ExcelFilter& f, const char* body, unsigned short length) {
    tq::LEReader reader(body, length);
    uint16_t options = 0;
    uint8_t shortcut = 0, chars = 0;
    if (!reader.U16(options) || !reader.U8(shortcut) || !reader.U8(chars) || !reader.SeekTo(14)) return;
    // Hidden, function, built-in and other special names are no named ranges.
    if (options != 0) return;

    std::string name;
    const char* text = nullptr;
    if (f.m_bBiff8Stream) {
        uint8_t flags = 0;
        if (!reader.U8(flags)) return;
        const bool wide = (flags & 0x01) != 0;
        if (!reader.Bytes(wide ? 2u * chars : chars, text)) return;
        name = UpToNul(Biff8Chars(text, chars, wide));
    } else {
        if (!reader.Bytes(chars, text)) return;
        name = UpToNul(std::string(text, chars));
    }
    uint8_t token = 0;
    if (!reader.U8(token) || token != kPtgArea3d || name.empty()) return;

    if (f.m_bBiff8Stream) {
        uint16_t ref = 0, firstRow = 0, lastRow = 0, firstCol = 0, lastCol = 0;
        if (!reader.U16(ref) || !reader.U16(firstRow) || !reader.U16(lastRow) || !reader.U16(firstCol) ||
            !reader.U16(lastCol))
            return;
        f.m_vNamedRanges.emplace_back(name, ref, firstRow, firstCol, lastRow, lastCol);
    } else {
        int16_t ref = 0;
        uint16_t firstRow = 0, lastRow = 0;
        uint8_t firstCol = 0, lastCol = 0;
        if (!reader.I16(ref) || !reader.Skip(12) || !reader.U16(firstRow) || !reader.U16(lastRow) ||
            !reader.U8(firstCol) || !reader.U8(lastCol))
            return;
        // Negative indexes name this workbook's own sheets.
        const uint16_t sheet = static_cast<uint16_t>(ref < 0 ? -ref - 1 : ref - 1);
        f.m_vNamedRanges.emplace_back(name, sheet, firstRow & 0x3FFF, firstCol, lastRow & 0x3FFF, lastCol);
    }
}

int TQ_ExcelFilter::CheckXLFilePswdProtection(IStream* stream) {
    tq::RecordReader walk(stream, tq::RecordReader::kReadExact);
    if (!walk.Ready()) return 0;
    // FILEPASS can only stand in the workbook globals: the walk ends at their
    // EOF. No body is looked at; the two the walk may end on are read, so
    // that a body cut short there still fails the walk.
    unsigned short length = 0, id = 0;
    char* body = nullptr;
    while (walk.Header(id, length) == 0) {
        const bool last = id == tq::kRecFilePass || tq::IsEOFRecord(id);
        if ((last ? walk.Body(length, body) : walk.Skip(length)) == tqBodyShort) break;
        // Protected, for the host, means that no password it gave nor the
        // default one opens the workbook.
        if (id == tq::kRecFilePass) {
            const tq::WorkbookEncryption* encryption = m_pState->m_pEncryption.get();
            return encryption != nullptr && encryption->Opened() ? 0 : 1;
        }
        if (tq::IsEOFRecord(id)) break;
    }
    return 0;
}
