// Opening a workbook for a command: what kind of file the path names, the
// directory pass, the file-password check, and the choice of sheet and area.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <tarquell/tarquell.h>

#include "failure.h"
#include "host_filter.h"
#include "options.h"
#include "text_decode.h"

namespace tqcli {

enum class FileKind {
    kMissing,
    kDirectory,
    kUnreadable,
    kEmpty,
    kNotWorkbook,       // neither a compound file nor a raw BIFF file
    kNoWorkbookStream,  // a compound file without "Book" or "Workbook"
    kOldGeneration,     // a raw BIFF2-BIFF4 worksheet file
    kDamagedContainer,  // starts like a compound file but cannot be opened as one
    kWorkbook,
};

struct FileProbe {
    FileKind kind = FileKind::kMissing;
    bool hasBook = false;      // BIFF5 stream
    bool hasWorkbook = false;  // BIFF8 stream
    int rawGeneration = 0;     // 2, 3 or 4 for kOldGeneration
    HRESULT hr = 0;            // the container's open result for kDamagedContainer
    std::string systemError;   // for kUnreadable
};

FileProbe ProbeFile(const std::string& path);

// The failure a probe means for a command that reads cells (kOk for kWorkbook).
Failure ProbeFailure(const std::string& path, const FileProbe& probe);

// A workbook whose directory has been read.
class Workbook {
public:
    // Probes the path and reads the directory. checkPassword refuses an
    // encrypted workbook at once; that check reads the whole stream, so the
    // commands that import cells leave it to ImportFailure instead (the
    // import of an encrypted workbook fails with STG_E_ACCESSDENIED).
    // `password` (may be null) is tried before the default one.
    static std::unique_ptr<Workbook> Open(const std::string& path, bool checkPassword, const char* password,
                                          Failure* failure);

    const std::string& Path() const { return m_path; }
    HostFilter& Filter() { return m_filter; }
    const FileProbe& Probe() const { return m_probe; }
    bool Biff5() const { return m_biff5; }
    const TextDecoder& Text() const { return m_text; }

    std::string SheetName(int32_t visible) const;  // UTF-8

    // The visible worksheet that --sheet names (a name, else a number), or the first.
    bool ResolveSheet(const Options& options, int32_t* visible, Failure* failure) const;
    // The named range that --name names, as a visible worksheet and a rectangle.
    bool ResolveName(const std::string& name, int32_t* visible, RECT* area, Failure* failure);

    // The failure for a non-zero result of DoImport.
    Failure ImportFailure(int32_t result);

private:
    Workbook(const std::string& path, const FileProbe& probe);

    std::string m_path;
    FileProbe m_probe;
    HostFilter m_filter;
    bool m_biff5 = false;
    bool m_passwordGiven = false;
    TextDecoder m_text;
};

// Why an encrypted workbook cannot be read: no password given, the given
// one does not open it, or its FILEPASS record cannot be read.
Failure EncryptedFailure(HostFilter& filter, const std::string& path, bool passwordGiven);

// The line of `tarquell info` about the workbook's file password.
std::string EncryptionText(const TQ_FileEncryption& state);

// The rectangle of a named range as the directory holds it (BIFF8 column
// words carry reference flags in their top bits).
RECT NamedRangeArea(const TQ_ExcelFilter::NamedRange& range);

}  // namespace tqcli
