// What the format, shared-string and cell tests share: a filter whose
// protected members they reach, and an end-to-end import of a workbook made
// by the test writer into a recording junction.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/filter_probe.h"
#include "support/biff_writer.h"
#include "support/paths.h"
#include "support/recording_junction.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace tqtest {

class CellProbe : public Probe {
public:
    using TQ_ExcelFilter::ConvertStringToMultibyte;
    using TQ_ExcelFilter::DecimalPlaces;
    using TQ_ExcelFilter::ImportXLCells;
    using TQ_ExcelFilter::IncrementSSPosition;
    using TQ_ExcelFilter::IsNextCell;
    using TQ_ExcelFilter::ProcessFormatRecord;
    using TQ_ExcelFilter::ProcessXLArray;
    using TQ_ExcelFilter::ProcessXLCell;
    using TQ_ExcelFilter::SetCellTypeFromFormat;
    using TQ_ExcelFilter::m_aXFFormats;
    using TQ_ExcelFilter::m_aXLFormats;
    using TQ_ExcelFilter::m_lDateMode;
    using TQ_ExcelFilter::m_lSSCol;
    using TQ_ExcelFilter::m_saSharedStrings;
    using TQ_ExcelFilter::xlsrk;
    using TQ_BaseFilter::m_pJunction;

    // The one-pass cell import of sheet-directory index `sheet` over a
    // stream image, into `junction`, with the rectangle given; no sheet
    // directory is read, so worksheet BOFs are counted.
    int ImportCells(const std::string& stream, bool biff8, TQ_Junction& junction, int32_t sheet,
                    const RECT& rect) {
        MemoryStream memory(stream);
        m_bBiff8Stream = biff8 ? 1 : 0;
        m_bBiff5Stream = biff8 ? 0 : 1;
        m_pJunction = &junction;
        m_lCurSheet = sheet;
        m_rcSelection = rect;
        m_bFirstRowNames = 0;
        return ImportXLCells(&memory);
    }

    // The globals pass over a stream image.
    int ReadGlobals(const std::string& stream, bool biff8) {
        MemoryStream memory(stream);
        m_bBiff8Stream = biff8 ? 1 : 0;
        m_bBiff5Stream = biff8 ? 0 : 1;
        return ReadXLGlobalData(&memory);
    }
    std::vector<std::string> Strings() const {
        std::vector<std::string> out;
        for (int i = 0; i < m_saSharedStrings.GetSize(); ++i) {
            int n = 0;
            const char* s = m_saSharedStrings.GetText(i, &n);
            out.emplace_back(s, static_cast<size_t>(n));
        }
        return out;
    }
};

// Writes the workbook to a fresh scratch file; returns its path.
inline std::string WriteScratch(WorkbookBuilder& workbook, bool bothStreams = false) {
    static int serial = 0;
    const std::string path = ScratchDir() + "/cells-" + std::to_string(++serial) + ".xls";
    workbook.WriteTo(path, bothStreams);
    return path;
}

// A shared string as the writer takes it.
inline SstString SstStr(const std::string& text, bool wide = false,
                        std::vector<std::pair<uint16_t, uint16_t>> runs = {}, const std::string& phonetic = "",
                        int continueWidth = -1) {
    SstString s;
    s.text = text;
    s.wide = wide;
    s.runs = std::move(runs);
    s.phonetic = phonetic;
    s.continueWidth = continueWidth;
    return s;
}

// DoImport of the workbook (file type 9) into the junction at (startRow, startCol).
inline int32_t Import(TQ_ExcelFilter& filter, RecordingJunction& junction, WorkbookBuilder& workbook,
                      int32_t startRow = 0, int32_t startCol = 0) {
    const std::string path = WriteScratch(workbook);
    return filter.DoImport(9, &junction, path.c_str(), startRow, startCol);
}

// The Put and Label events in order, in their compact text form.
inline std::vector<std::string> Delivered(const RecordingJunction& junction) {
    std::vector<std::string> out;
    for (const JunctionEvent& e : junction.Events()) {
        if (e.kind == JunctionEvent::kPut || e.kind == JunctionEvent::kLabel) out.push_back(e.Text());
    }
    return out;
}

}  // namespace tqtest
