// The Excel filter's own state beyond its documented members: the storage
// held and the path it was opened for, the host's password and the
// encryption found, the workbook in memory, the format lookups and XF
// classes, and what the cell path carries from record to record. The
// filter holds it behind one pointer (TQ_ExcelFilter::m_pState); the
// library's sources reach it through tq::FilterCore.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarquell/TQ_BaseFilter.h"

namespace tq {

class CellDecoder;
class WorkbookEncryption;

// What a cell's XF makes of its value, worked out once per XF and workbook.
struct XFClass {
    CellDataType type;  // from SetCellTypeFromFormat
    uint32_t localeId;  // the locale of a "[$...-lcid]" currency format
    int16_t decimals;   // from the FORMAT text; -1: computed from the value
    uint8_t hasLocale;  // localeId replaces the user's default locale
    uint8_t known;      // the entry has been computed
};

struct FilterState {
    FilterState() = default;
    FilterState(const FilterState&) = delete;
    FilterState& operator=(const FilterState&) = delete;

    // The path m_pStorage was opened for (storage reuse is for the same path only).
    char m_szStoragePath[TQ_MAX_PATH] = {};
    // A FILEPASS record was met by the last directory walk over a stream
    // that no password deciphered.
    int m_bFilePassword = 0;
    // The host's password (UTF-8, NUL-terminated), or null.
    char* m_pszFilePassword = nullptr;
    size_t m_nFilePasswordBytes = 0;
    // The encryption of the workbook stream of the storage held, with its
    // deciphered image once a pass has needed it. It outlives the storage
    // for the file it was found in while that file is unchanged
    // (m_szEncryptionPath, m_aEncryptionFile), so that later imports of it
    // need no new image; a workbook in memory drops it with its storage.
    std::shared_ptr<WorkbookEncryption> m_pEncryption;
    int m_bEncryptionProbed = 0;
    char m_szEncryptionPath[TQ_MAX_PATH] = {};
    uint64_t m_aEncryptionFile[6] = {};
    // The stream the running pass reads is the deciphered image.
    int m_bDecryptedStream = 0;
    // The workbook SetWorkbookInMemory gave, read instead of a file when not null.
    const void* m_pMemoryData = nullptr;
    size_t m_nMemorySize = 0;

    // The table sizes the XF classes were computed for (a change drops them).
    int32_t m_nClassXFCount = -1;
    int32_t m_nClassFormatCount = -1;
    // (format index, position in m_aXLFormats) of each index's first FORMAT,
    // sorted by index; built for m_nFormatLookupCount formats.
    std::vector<std::pair<int32_t, int32_t>> m_vFormatLookup;
    int32_t m_nFormatLookupCount = -1;

    // The class of each XF index, valid for the date mode m_lClassDateMode.
    std::vector<XFClass> m_vXFClasses;
    int32_t m_lClassDateMode = 0;
    // GetUserDefaultLCID(), taken once per pass.
    uint32_t m_lUserLocale = 0x0409;

    // A FORMULA whose cached result is text waits for the STRING record that
    // holds that text (CellPath::DeliverPendingFormula when none comes): its
    // host row and column, and how its cell lands there.
    int32_t m_lPendingRow = -1;
    int32_t m_lPendingCol = -1;
    int16_t m_nPendingDecimals = 0;
    uint8_t m_nPendingKind = 0;
    int m_bPendingString = 0;

    // The working text of a formula's string result continued in CONTINUE
    // records, reused from cell to cell.
    std::string m_sStringScratch;
    // The decoder of the one-record cell calls (ProcessXLCell,
    // ProcessXLArray), kept while what it was made from stands
    // (m_aRecordDecoderMadeFrom, CellPath::RecordDecoder).
    std::shared_ptr<const CellDecoder> m_pRecordDecoder;
    int64_t m_aRecordDecoderMadeFrom[12] = {};
};

}  // namespace tq
