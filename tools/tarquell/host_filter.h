// The program's own filter class: the library's Excel filter with read access
// to what the directory and globals passes leave in it (code page, date
// system, stream generation, sheet directory, named ranges), which the
// library keeps in protected members for derived hosts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tarquell/tarquell.h>

namespace tqcli {

class HostFilter : public TQ_ExcelFilter {
public:
    // The file the pass wrappers (ReadSheetNames, ReadGlobalData, ...) read,
    // which otherwise only DoImport and IsFilePswdProtected set. False when the
    // path does not fit.
    bool SetPath(const std::string& path);

    // The CODEPAGE value of the last directory pass, 0 when there was none.
    int32_t CodePage() const { return m_lCodePage; }
    // 1 for the 1904 date system (after ReadGlobalData or an import).
    int32_t DateMode() const { return m_lDateMode; }
    // Which stream the last pass read.
    bool ReadBiff5() const { return m_bBiff5Stream != 0 && m_bBiff8Stream == 0; }
    bool ReadBiff8() const { return m_bBiff8Stream != 0; }

    int32_t VisibleSheetCount() const { return m_saSheetNames.GetSize(); }
    // Makes a visible worksheet the one the next import measures and offers,
    // as SetFileStats does, without measuring it first: the import does that.
    void SelectSheet(int32_t visible) { m_lCurSheet = m_waSheetIndex.GetAt(visible); }
    // The name as stored (8-bit code-page text in BIFF5).
    std::string RawSheetName(int32_t visible) const;
    int32_t DirectoryIndex(int32_t visible) const { return m_waSheetIndex.GetAt(visible); }
    // The visible-worksheet number of a directory index, -1 when that sheet
    // is hidden or not a worksheet.
    int32_t VisibleNumberOf(int32_t directoryIndex) const;

    const std::vector<NamedRange>& NamedRanges() const { return m_vNamedRanges; }

    // The detection tests of one stream (0 when it opens; -13 when the
    // compound file cannot be opened; -12 when the stream is absent) and of a
    // raw BIFF2-BIFF4 file (0 when the file is one).
    static short StreamTest(const char* path, XLFileStreamTypes type) { return IsExcelFileEx(path, type); }
    static short RawFileTest(const char* path) { return IsLTExcel5FileEx(path); }
};

}  // namespace tqcli
