// The package's filter: the library's Excel filter with read access to what
// its passes leave in protected members (code page, date system, stream
// generation, sheet directory, named ranges), as the library offers them to
// hosts that derive from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tarquell/tarquell.h>

namespace tqpy {

class BookFilter : public TQ_ExcelFilter {
public:
    // The name the pass wrappers read (a workbook in memory is only named by it).
    bool SetPath(const std::string& path);

    int32_t CodePage() const { return m_lCodePage; }
    int32_t DateMode() const { return m_lDateMode; }
    bool ReadBiff5() const { return m_bBiff5Stream != 0 && m_bBiff8Stream == 0; }

    int32_t VisibleSheetCount() const { return m_saSheetNames.GetSize(); }
    std::string RawSheetName(int32_t visible) const;
    int32_t DirectoryIndex(int32_t visible) const { return m_waSheetIndex.GetAt(visible); }
    // Makes a visible worksheet the one the next import measures and offers,
    // as SetFileStats does, without measuring it first: the import does that.
    void SelectSheet(int32_t visible) { m_lCurSheet = m_waSheetIndex.GetAt(visible); }
    // The visible-worksheet number of a sheet-directory index, -1 for none.
    int32_t VisibleNumberOf(int32_t directoryIndex) const;
    const std::vector<NamedRange>& NamedRanges() const { return m_vNamedRanges; }

    // The shared-string table stays in the filter after an import until the
    // next one; a host that has taken its cells frees it at once.
    void DropSharedStrings() { m_saSharedStrings.RemoveAll(); }

    static short StreamTest(const char* path, XLFileStreamTypes type) { return IsExcelFileEx(path, type); }
    static short RawFileTest(const char* path) { return IsLTExcel5FileEx(path); }
};

}  // namespace tqpy
