/*
 * Runs one worksheet import and tallies what arrives. CountImport takes a filter through its
 * steps, stopping with a message at the first that fails, then hands DoImport a junction. The
 * import calls back into that junction, which adds each cell and label to its totals and stores no
 * values. The totals reach the caller only after a successful import.
 */
#include "counting_host.h"

#include <cstdio>
#include <cstring>

namespace tqbench {
namespace {

// The registry's workbook file type.
constexpr int32_t kWorkbookFileType = 8;

// Reaches the sheet directory the library keeps for derived hosts.
class BenchFilter : public TQ_ExcelFilter {
public:
    int32_t VisibleSheets() const { return m_saSheetNames.GetSize(); }
    int32_t DirectoryIndex(int32_t visible) const { return m_waSheetIndex.GetAt(visible); }
};

// The HRESULT comes from a static member of the filter class, so call this right after the failing
// step, before another library call can replace it.
std::string Failed(const char* step, int32_t result) {
    char hr[16];
    std::snprintf(hr, sizeof hr, "0x%08X", static_cast<unsigned>(static_cast<HRESULT>(TQ_ExcelFilter::s_hrLastErrorState)));
    return std::string(step) + " failed (result " + std::to_string(result) + ", HRESULT " + hr + ")";
}

}  // namespace

CountingJunction::CountingJunction(int32_t directoryIndex, bool header)
    : TQ_Junction(1), m_directoryIndex(directoryIndex), m_header(header) {}

int CountingJunction::PutCellValue(int32_t, int32_t, void* value, CellDataType type, CellFormatInfo* format) {
    ++m_totals.cells;
    // An empty cell still counts as a cell but adds no text bytes and no number.
    if (value == nullptr) return 1;
    if (type == cdtText) {
        // A text's width is its byte length, up to the most a width holds.
        const bool widthHolds = format != nullptr && format->m_nWidth < 0xFFFF;
        // A width of 0xFFFF may stand for a longer text, so from there on, or without a format,
        // the bytes are counted up to the NUL, bounded by the transfer buffer's size.
        m_totals.textBytes += widthHolds ? format->m_nWidth
                                         : strnlen(static_cast<const char*>(value),
                                                   static_cast<size_t>(TransferBufferSize()));
    } else {
        double number;
        // Copied bytewise because a void pointer promises no alignment for a double.
        std::memcpy(&number, value, sizeof number);
        m_totals.numberSum += number;
    }
    return 1;
}

int32_t CountingJunction::PutLabel(int32_t, const char* label, int) {
    ++m_totals.labels;
    if (label != nullptr) m_totals.textBytes += std::strlen(label);
    return 1;
}

int CountingJunction::GetCellValue(int32_t, int32_t, void**, CellDataType*, CellFormatInfo*) { return 0; }

int CountingJunction::MaxWorkSheetExtents(uint32_t& rows, uint32_t& cols) const {
    rows = cols = INT32_MAX;  // no limit of the host's own
    return 1;
}

// Answers with the sheet's directory index, not its position among the visible sheets; the
// selection rectangle is left as it came.
void CountingJunction::ChooseSelection(RECT*, int32_t* sheet, int* firstRowNames) {
    *sheet = m_directoryIndex;
    *firstRowNames = m_header ? 1 : 0;
}

bool CountImport(const std::string& path, int32_t sheet, bool header, ImportTotals* totals, std::string* error) {
    BenchFilter filter;
    // Comes first: the directory and size calls below take no path and rely on the filter already
    // knowing the file.
    if (filter.IsFilePswdProtected(path.c_str())) {
        *error = "encrypted workbook";
        return false;
    }
    if (!filter.ReadSheetNames()) {
        *error = Failed("sheet directory", 0);
        return false;
    }
    if (sheet < 0 || sheet >= filter.VisibleSheets()) {
        *error = "no visible worksheet " + std::to_string(sheet) + " (the workbook has " +
                 std::to_string(filter.VisibleSheets()) + ")";
        return false;
    }
    RECT extent;
    if (!filter.SetFileStats(sheet, extent)) {
        *error = Failed("sheet size", 0);
        return false;
    }
    CountingJunction junction(filter.DirectoryIndex(sheet), header);
    const int32_t result = filter.DoImport(kWorkbookFileType, &junction, path.c_str(), 0, 0);
    if (result != 0) {
        *error = Failed("import", result);
        return false;
    }
    *totals = junction.Totals();
    return true;
}

}  // namespace tqbench
