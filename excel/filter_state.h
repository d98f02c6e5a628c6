// The Excel filter's own state beyond its documented members: the storage
// held and the path it was opened for, the host's password and the
// encryption found, the workbook in memory, and the format lookups. The
// filter holds it behind one pointer (TQ_ExcelFilter::m_pState); the
// library's sources reach it through tq::FilterCore.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "tarquell/TQ_BaseFilter.h"

namespace tq {

class WorkbookEncryption;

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
};

}  // namespace tq
