// The import driver and the pass mechanism: DoImport checks its arguments,
// TQ_Excel_Import runs the directory and size passes, negotiates the block
// with the host and runs the cell pass; AccessExcelFile opens (or reuses) the
// compound file and hands a fresh workbook stream to one pass.
#include <algorithm>
#include <cstring>
#include <new>

#include "biff/biff_ids.h"
#include "excel/caught_exception.h"
#include "excel/detection.h"
#include "biff/le_reader.h"
#include "biff/record_reader.h"
#include "excel/encryption/workbook_encryption.h"
#include "excel/filter_core.h"
#include "compat/file_identity.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace {

using tq::ComStarted;
using tq::kWorkbookStreamMode;

// A path that does not fit a 260-byte buffer is refused rather than cut:
// a cut path would make later passes open another file.
bool PathFits(const char* path) { return path != nullptr && std::strlen(path) < TQ_MAX_PATH; }

// Copies a path that fits into a 260-byte buffer; the source may be the
// buffer itself.
void CopyPath(char (&target)[TQ_MAX_PATH], const char* path) {
    if (path == target) return;
    const size_t length = std::min(std::strlen(path), static_cast<size_t>(TQ_MAX_PATH - 1));
    std::memmove(target, path, length);
    target[length] = '\0';
}

// The BIFF generation the stream's first BOF names: 8 for version 0x0600,
// 5 for 0x0500, 0 when it names neither. The stream is put back at its start.
// Some writers store BIFF8 records in a stream named "Book" (spelt "BOOK").
int GenerationFromBOF(IStream* stream) {
    tq::RecordReader walk(stream, tq::RecordReader::kReadExact);
    if (!walk.Ready()) return 0;
    unsigned short id = 0, length = 0;
    char* body = nullptr;
    uint16_t version = 0;
    const bool named = walk.Header(id, length) == 0 && id == tq::kRecBOF && walk.Body(length, body) == tqBodyRead &&
                       tq::LEReader(body, length).U16(version);
    walk.Seek(0);
    if (!named) return 0;
    if (version == 0x0600) return 8;
    if (version == 0x0500) return 5;
    return 0;
}

// The name a workbook in memory goes by: the host's path when it fits, else
// none. Nothing opens it.
void CopyName(char (&target)[TQ_MAX_PATH], const char* name) {
    if (PathFits(name))
        CopyPath(target, name);
    else
        target[0] = '\0';
}

// Sizes are added in 64 bits and handed on as the host's 32-bit numbers.
int32_t Narrow(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

}  // namespace

int32_t TQ_ExcelFilter::DoImport(int32_t fileType, TQ_Junction* junction, const char* path, int32_t startRow,
                                 int32_t startCol) {
    if (m_pState->m_pMemoryData == nullptr) {
        if (!PathFits(path)) return -11;
        if (!VerifyFile(path)) return -11;
    }
    if (!FileTypeSupported(fileType, otImport)) return -12;
    CopyName(m_szFileName, path);
    m_pJunction = junction;
    m_lFileType = fileType;
    m_lStartRow = m_lCurRow = startRow;
    m_lStartCol = m_lCurCol = startCol;
    return TQ_Excel_Import();
}

int32_t TQ_ExcelFilter::TQ_Excel_Import() {
    int32_t result = -19;
    // A host call that throws ends the import as a failed one; nothing
    // crosses back into the host.
    try {
        result = tq::FilterCore::RunImport(*this);
    } catch (...) {
        tq::NoteCaughtException();
        result = -19;
    }
    tq::FilterCore::ReleaseStorage(*this);
    return result;
}

int32_t tq::FilterCore::RunImport(TQ_ExcelFilter& f) {
    int32_t result = 0;
    if (f.m_pJunction == nullptr) {
        TQ_ExcelFilter::s_hrLastErrorState = E_POINTER;
        result = -19;
    } else if (!ComStarted(f.m_hrCoInit) || !f.IsExcelFile()) {
        f.m_bBiff5Stream = 0;
        result = -16;
    } else if (!f.AccessExcelFile(f.m_szFileName, &TQ_ExcelFilter::ReadXLSheetNames)) {
        result = -19;
    } else if (State(f).m_bFilePassword) {
        // The record bodies are ciphertext; nothing of the sheet can be read.
        TQ_ExcelFilter::s_hrLastErrorState = STG_E_ACCESSDENIED;
        result = -19;
    } else if (!f.AccessExcelFile(f.m_szFileName, &TQ_ExcelFilter::GetXLSize)) {
        result = -19;
    }

    if (f.m_pJunction != nullptr) {
        uint32_t maxRows = 0, maxCols = 0;
        if (f.m_pJunction->MaxWorkSheetExtents(maxRows, maxCols)) {
            f.m_lSheetCols = std::min(f.m_lSheetCols, static_cast<int32_t>(maxCols));
            f.m_lSheetRows = std::min(f.m_lSheetRows, static_cast<int32_t>(maxRows));
        }
        f.m_rcSelection.left = 0;
        f.m_rcSelection.top = 0;
        f.m_rcSelection.right = Narrow(int64_t{f.m_lSheetCols} - 1);
        f.m_rcSelection.bottom = Narrow(int64_t{f.m_lSheetRows} - 1);
        f.m_pJunction->ChooseSelection(&f.m_rcSelection, &f.m_lCurSheet, &f.m_bFirstRowNames);
    }

    if (result == 0) {
        const RECT& sel = f.m_rcSelection;
        int32_t rowsNeeded = Narrow(int64_t{f.m_lCurRow} - sel.top + sel.bottom + 1);
        int32_t colsNeeded = Narrow(int64_t{f.m_lCurCol} - sel.left + sel.right + 1);
        int32_t usedRows = 0, usedCols = 0;
        if (f.m_pJunction->WorkSheetExtents(usedRows, usedCols)) {
            if (f.m_bInsertCells)
                rowsNeeded = Narrow(int64_t{rowsNeeded} + usedRows);
            else
                rowsNeeded = std::max(rowsNeeded, usedRows);
            colsNeeded = std::max(colsNeeded, usedCols);
        }
        if (!f.m_pJunction->SetWorksheetSize(rowsNeeded, colsNeeded)) {
            result = -17;
        } else {
            if (f.m_bInsertCells) {
                RECT block;
                block.left = f.m_lStartCol;
                block.top = f.m_lStartRow;
                block.right = Narrow(int64_t{f.m_lStartCol} + (int64_t{sel.right} - sel.left));
                block.bottom = Narrow(int64_t{f.m_lStartRow} + (int64_t{sel.bottom} - sel.top) -
                                      (f.m_bFirstRowNames ? 1 : 0));
                f.m_pJunction->InsertCellRect(&block);
            }
            if (!f.ImportExcel()) result = -19;
        }
    }
    return result;
}

int TQ_ExcelFilter::AccessExcelFile(const char* path, Pass pass) {
    s_hrLastErrorState = 0;
    m_bBiff8Stream = 0;
    m_bBiff5Stream = 0;
    if (!ComStarted(m_hrCoInit)) return 0;
    tq::FilterState& state = *m_pState;
    const bool inMemory = state.m_pMemoryData != nullptr;
    if (!inMemory && !PathFits(path)) return 0;

    // A storage open while the filter reads memory was opened on that memory
    // (SetWorkbookInMemory releases any other).
    const bool reuse = m_pStorage != nullptr && (inMemory || std::strcmp(state.m_szStoragePath, path) == 0);
    if (reuse) {
        CopyName(m_szFileName, path);
    } else {
        tq::FilterCore::ReleaseStorage(*this);
        IStorage* storage = nullptr;
        HRESULT hr = tq::OpenWorkbookStorage({path, state.m_pMemoryData, state.m_nMemorySize}, &storage);
        if (SUCCEEDED(hr) && storage == nullptr) hr = E_UNEXPECTED;
        CopyName(m_szFileName, path);
        if (FAILED(hr)) {
            if (storage != nullptr) storage->Release();
            s_hrLastErrorState = hr;
            return 0;
        }
        m_pStorage = storage;
        if (!inMemory) CopyPath(state.m_szStoragePath, m_szFileName);
    }

    IStream* stream = nullptr;
    if (SUCCEEDED(OpenExcelStream(kWorkbookStreamMode, xlWorkbook, m_pStorage, &stream)) && stream != nullptr) {
        m_bBiff8Stream = 1;
    } else if (SUCCEEDED(OpenExcelStream(kWorkbookStreamMode, xlBook, m_pStorage, &stream)) && stream != nullptr) {
        m_bBiff5Stream = 1;
    } else {
        return 0;
    }
    // The records' layout follows what the stream holds, not its name.
    const int generation = GenerationFromBOF(stream);
    if (generation != 0) {
        m_bBiff8Stream = generation == 8 ? 1 : 0;
        m_bBiff5Stream = generation == 5 ? 1 : 0;
    }

    int result = 0;
    IStream* passStream = stream;
    state.m_bDecryptedStream = 0;
    try {
        // Behind a FILEPASS record that a password opens, every pass reads
        // the deciphered image instead of the stream; the check for a file
        // password looks at record ids alone, which are in clear.
        tq::WorkbookEncryption* encryption = tq::FilterCore::EncryptionOf(*this, stream);
        const bool readsBodies = pass != nullptr && pass != &TQ_ExcelFilter::CheckXLFilePswdProtection;
        if (encryption != nullptr && encryption->Opened() && readsBodies) {
            HRESULT hr = S_OK;
            passStream = encryption->OpenImage(stream, hr);
            if (passStream == nullptr) {
                s_hrLastErrorState = hr;
                stream->Release();
                return 0;
            }
            state.m_bDecryptedStream = 1;
        }
        result = pass == nullptr ? 1 : (this->*pass)(passStream);
    } catch (const std::bad_alloc&) {
        s_hrLastErrorState = E_OUTOFMEMORY;
    } catch (...) {
        // A host call that threw inside the pass.
        s_hrLastErrorState = E_UNEXPECTED;
    }
    if (passStream != stream) passStream->Release();
    state.m_bDecryptedStream = 0;
    stream->Release();
    return result;
}

tq::WorkbookEncryption* tq::FilterCore::EncryptionOf(TQ_ExcelFilter& f, IStream* stream) {
    FilterState& s = State(f);
    if (s.m_bEncryptionProbed) return s.m_pEncryption.get();
    s.m_bEncryptionProbed = 1;
    // A storage opened anew on the file an image was made of, unchanged
    // since, reads that image again. A file changed just before its image
    // was made could change again without its times showing it: its image
    // serves only the storage it was made for.
    tq::FileIdentity identity;
    bool settled = false;
    const bool file = s.m_pMemoryData == nullptr && tq::IdentityOf(s.m_szStoragePath, identity, &settled);
    if (file && s.m_pEncryption != nullptr && std::strcmp(s.m_szEncryptionPath, s.m_szStoragePath) == 0 &&
        std::memcmp(s.m_aEncryptionFile, identity.words, sizeof s.m_aEncryptionFile) == 0)
        return s.m_pEncryption.get();
    DropEncryption(f);
    s.m_pEncryption = tq::WorkbookEncryption::Probe(stream, f.m_bBiff8Stream != 0, s.m_pszFilePassword,
                                                    s.m_nFilePasswordBytes);
    s.m_bEncryptionProbed = 1;
    if (file && settled && s.m_pEncryption != nullptr) {
        CopyPath(s.m_szEncryptionPath, s.m_szStoragePath);
        std::memcpy(s.m_aEncryptionFile, identity.words, sizeof s.m_aEncryptionFile);
    }
    return s.m_pEncryption.get();
}

void tq::FilterCore::DropEncryption(TQ_ExcelFilter& f) {
    FilterState& s = State(f);
    s.m_pEncryption.reset();
    s.m_bEncryptionProbed = 0;
    s.m_szEncryptionPath[0] = '\0';
    std::memset(s.m_aEncryptionFile, 0, sizeof s.m_aEncryptionFile);
}

void tq::FilterCore::ReleaseStorage(TQ_ExcelFilter& f) {
    FilterState& s = State(f);
    if (f.m_pStorage != nullptr) f.m_pStorage->Release();
    f.m_pStorage = nullptr;
    s.m_szStoragePath[0] = '\0';
    // What was found in a file may serve the next storage opened on it; what
    // was found in memory belongs to that memory.
    s.m_bEncryptionProbed = 0;
    if (s.m_pMemoryData != nullptr) DropEncryption(f);
}
