/*
 * Finds out what a path holds, opens it as a workbook and turns each way this can go wrong into a
 * Failure with its exit code. Open runs the steps in order: ProbeFile classifies the file,
 * ProbeFailure stops anything but a workbook, then the password, the path and the sheet directory
 * go through the HostFilter. The TextDecoder set at the end of Open serves the later lookups of
 * sheets and named ranges. Library errors arrive through the static s_hrLastErrorState, so they
 * are copied before another library call can replace them.
 */
#include "workbook.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "a1.h"
#include "stdin_workbook.h"

namespace tqcli {
namespace {

const unsigned char kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// The first bytes of the file, as many as there are up to `count`.
std::string LeadingBytes(const std::string& path, size_t count) {
    std::string bytes(count, '\0');
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return "";
    size_t got = std::fread(bytes.data(), 1, count, file);
    std::fclose(file);
    // A file shorter than count gives a shorter string, so callers check the size before they
    // index or compare.
    bytes.resize(got);
    return bytes;
}

// A raw BIFF file starts with its BOF record number, low byte first, and the high byte tells the
// generation: 09 00 is BIFF2, 09 02 is BIFF3, 09 04 is BIFF4. Gives 0 when the byte is none of
// these or is not there.
int RawGeneration(const std::string& lead) {
    if (lead.size() < 2) return 0;
    switch (static_cast<unsigned char>(lead[1])) {
    case 0x00: return 2;
    case 0x02: return 3;
    case 0x04: return 4;
    default: return 0;
    }
}

std::string Joined(const Workbook& book, int32_t count) {
    std::string list;
    for (int32_t v = 0; v < count; ++v) {
        if (v) list += ", ";
        list += book.SheetName(v);
    }
    return list;
}

// Refuses signs, spaces and the empty text before ParseCount sees them.
bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

const char* SchemeName(int32_t scheme) {
    switch (scheme) {
    case tqCipherXor: return "XOR obfuscation";
    case tqCipherRc4: return "RC4";
    case tqCipherCryptoApi: return "RC4 CryptoAPI";
    default: return "unknown";
    }
}

}  // namespace

Failure EncryptedFailure(HostFilter& filter, const std::string& path, bool passwordGiven) {
    TQ_FileEncryption state{};
    filter.GetFileEncryption(path.c_str(), state);
    // Checked before the password cases, because asking for another password would not help when
    // the record itself cannot be read.
    if (state.scheme == tqCipherDamaged) {
        return MakeFailure(kExitEncrypted, path,
                           "encrypted workbook whose FILEPASS record cannot be read (damaged, or an "
                           "encryption this program does not know)");
    }
    if (passwordGiven) return MakeFailure(kExitEncrypted, path, "encrypted workbook: the password does not open it");
    return MakeFailure(kExitEncrypted, path,
                       "encrypted workbook: it needs a password (--password, --password-file or "
                       "TARQUELL_PASSWORD)");
}

// Builds the text in pieces: RC4 with keyBits 40 and version 1.1 that stays closed gives "yes
// (RC4, 40-bit key, version 1.1), no password given opens it".
std::string EncryptionText(const TQ_FileEncryption& state) {
    if (state.scheme == tqCipherNone) return "no";
    if (state.scheme == tqCipherDamaged) return "yes (FILEPASS record damaged or of an unknown kind)";
    std::string text = std::string("yes (") + SchemeName(state.scheme);
    if (state.scheme != tqCipherXor) {
        text += ", " + std::to_string(state.keyBits) + "-bit key, version " + std::to_string(state.versionMajor) +
                "." + std::to_string(state.versionMinor);
    }
    text += "), ";
    if (!state.opened) return text + "no password given opens it";
    return text + (state.defaultPassword ? "opened with the default password" : "opened with the given password");
}

FileProbe ProbeFile(const std::string& path) {
    if (IsStandardInput(path)) return ProbeStandardInput();
    FileProbe probe;
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
        // ENOTDIR means that a parent in the path is a plain file, so the file named cannot exist
        // either.
        probe.kind = errno == ENOENT || errno == ENOTDIR ? FileKind::kMissing : FileKind::kUnreadable;
        probe.systemError = std::strerror(errno);
        return probe;
    }
    if (S_ISDIR(status.st_mode)) {
        probe.kind = FileKind::kDirectory;
        return probe;
    }
    // stat can succeed on a file that the user may not read, so a trial open is what shows a
    // permission problem.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        probe.kind = FileKind::kUnreadable;
        probe.systemError = std::strerror(errno);
        return probe;
    }
    std::fclose(file);
    if (status.st_size == 0) {
        probe.kind = FileKind::kEmpty;
        return probe;
    }
    short bookTest = HostFilter::StreamTest(path.c_str(), xlBook);
    // The second StreamTest reports through the same static, so this result has to be saved before
    // that call.
    HRESULT bookResult = TQ_ExcelFilter::s_hrLastErrorState;
    short workbookTest = HostFilter::StreamTest(path.c_str(), xlWorkbook);
    HRESULT workbookResult = TQ_ExcelFilter::s_hrLastErrorState;
    probe.hasBook = bookTest == 0;
    probe.hasWorkbook = workbookTest == 0;
    if (probe.hasBook || probe.hasWorkbook) {
        probe.kind = FileKind::kWorkbook;
        return probe;
    }
    if (workbookTest == -12) {
        // The container opened. A stream that is there but cannot be opened
        // (its sectors lie past the end of a cut file, say) is damage, not absence.
        HRESULT hr = workbookResult != STG_E_FILENOTFOUND ? workbookResult : bookResult;
        // When the Workbook stream is merely not found, hr is the Book test's result. If that is
        // another error and bookTest is -12, the Book stream exists but cannot be opened, and the
        // container counts as damaged.
        bool absent = hr == STG_E_FILENOTFOUND || bookTest != -12;
        probe.kind = absent ? FileKind::kNoWorkbookStream : FileKind::kDamagedContainer;
        probe.hr = hr;
        return probe;
    }
    std::string lead = LeadingBytes(path, 8);
    // Reached when the stream tests did not get as far as a missing stream. The compound signature
    // then separates a broken container from a raw BIFF file or something else entirely.
    if (lead.size() == 8 && std::memcmp(lead.data(), kCompoundSignature, 8) == 0) {
        probe.kind = FileKind::kDamagedContainer;
        probe.hr = workbookResult;
        return probe;
    }
    if (HostFilter::RawFileTest(path.c_str()) == 0) {
        probe.kind = FileKind::kOldGeneration;
        probe.rawGeneration = RawGeneration(lead);
        return probe;
    }
    probe.kind = FileKind::kNotWorkbook;
    return probe;
}

Failure ProbeFailure(const std::string& path, const FileProbe& probe) {
    switch (probe.kind) {
    case FileKind::kMissing:
        return MakeFailure(kExitNoFile, path, "no such file");
    case FileKind::kDirectory:
        return MakeFailure(kExitNoFile, path, "is a directory, not a workbook");
    case FileKind::kUnreadable:
        return MakeFailure(kExitNoFile, path, "cannot be opened: " + probe.systemError);
    case FileKind::kEmpty:
        return MakeFailure(kExitNotWorkbook, path, "empty file, not a workbook");
    case FileKind::kNotWorkbook:
        return MakeFailure(kExitNotWorkbook, path, "not an Excel workbook (not a compound file)");
    case FileKind::kNoWorkbookStream:
        return MakeFailure(kExitNotWorkbook, path,
                           "not an Excel workbook (a compound file without a Book or Workbook stream)");
    case FileKind::kOldGeneration:
        return MakeFailure(kExitOldGeneration, path,
                           "a BIFF" + std::to_string(probe.rawGeneration) +
                               " file from Excel 4 or earlier; only Excel 5 and later workbooks "
                               "(BIFF5, BIFF8) are supported");
    case FileKind::kDamagedContainer:
        return DamagedFailure(path, "the compound file cannot be read", probe.hr);
    // Falls out to the default Failure, which Open reads as permission to go on.
    case FileKind::kWorkbook:
        break;
    }
    return Failure();
}

// The decoder here is a placeholder; Open replaces it once the directory has given the BIFF
// version and code page.
Workbook::Workbook(const std::string& path, const FileProbe& probe)
    : m_path(path), m_probe(probe), m_text(false, 0) {}

// Returns null with *failure set, or a workbook whose directory has been read. *failure is
// overwritten by the probe's outcome in either case, so it must not be null.
std::unique_ptr<Workbook> Workbook::Open(const std::string& path, bool checkPassword, const char* password,
                                         Failure* failure) {
    FileProbe probe = ProbeFile(path);
    *failure = ProbeFailure(path, probe);
    if (failure->failed()) return nullptr;
    std::unique_ptr<Workbook> book(new Workbook(path, probe));
    HostFilter& filter = book->m_filter;
    // Set before the protection check and the directory pass, so that both run with the caller's
    // password in place. Null means that none was given, which m_passwordGiven keeps for the
    // wording of later failures.
    filter.SetFilePassword(password);
    book->m_passwordGiven = password != nullptr;
    if (!filter.SetPath(path)) {
        *failure = MakeFailure(kExitNoFile, path, "path longer than 259 bytes");
        return nullptr;
    }
    AttachStandardInput(filter, path);
    if (checkPassword && filter.IsFilePswdProtected(path.c_str())) {
        *failure = EncryptedFailure(filter, path, book->m_passwordGiven);
        return nullptr;
    }
    if (!filter.ReadSheetNames()) {
        // Saved first, since the protection check below is another library call and could replace
        // the value that DamagedFailure reports.
        HRESULT hr = TQ_ExcelFilter::s_hrLastErrorState;
        // Past a FILEPASS record the directory is enciphered and may well not parse.
        *failure = !checkPassword && filter.IsFilePswdProtected(path.c_str())
                       ? EncryptedFailure(filter, path, book->m_passwordGiven)
                       : DamagedFailure(path, "the sheet directory cannot be read", hr);
        return nullptr;
    }
    // Both values come from the directory pass, so sheet names and range names can be decoded only
    // from here on.
    book->m_biff5 = filter.ReadBiff5();
    book->m_text = TextDecoder(book->m_biff5, filter.CodePage());
    return book;
}

std::string Workbook::SheetName(int32_t visible) const {
    return m_text.ToUtf8(m_filter.RawSheetName(visible));
}

// A name wins over a number: with --sheet 2, a sheet called "2" is taken before the one at index
// 2. Numbers count visible worksheets from 0, and without --sheet the first one is used.
bool Workbook::ResolveSheet(const Options& options, int32_t* visible, Failure* failure) const {
    int32_t count = m_filter.VisibleSheetCount();
    if (count <= 0) {
        *failure = MakeFailure(kExitNotFound, m_path, "the workbook has no visible worksheet");
        return false;
    }
    *visible = 0;
    if (!options.haveSheet) return true;
    for (int32_t v = 0; v < count; ++v) {
        if (SheetName(v) == options.sheet) {
            *visible = v;
            return true;
        }
    }
    int32_t number = -1;
    // The digits test keeps negative numbers out, so the upper bound is the one range check
    // needed. With 3 visible sheets, "2" is accepted and "3" is reported as not found.
    if (AllDigits(options.sheet) && ParseCount(options.sheet, &number) && number < count) {
        *visible = number;
        return true;
    }
    *failure = MakeFailure(kExitNotFound, m_path,
                           "no visible worksheet '" + options.sheet + "' (numbers 0 to " +
                               std::to_string(count - 1) + ": " + Joined(*this, count) + ")");
    return false;
}

RECT NamedRangeArea(const TQ_ExcelFilter::NamedRange& range) {
    RECT area;
    area.top = range.m_lFirstRow;
    area.bottom = range.m_lLastRow;
    // Keeps the low 14 bits, the column number, and drops the two flag bits: 0xC002 becomes column
    // 2.
    area.left = range.m_lFirstCol & 0x3FFF;
    area.right = range.m_lLastCol & 0x3FFF;
    return area;
}

// Names are compared exactly, case included, after decoding to UTF-8, and the first match is taken
// even if a later range has the same name. *area is written only on success.
bool Workbook::ResolveName(const std::string& name, int32_t* visible, RECT* area, Failure* failure) {
    const TQ_ExcelFilter::NamedRange* range = nullptr;
    for (const TQ_ExcelFilter::NamedRange& candidate : m_filter.NamedRanges()) {
        if (m_text.ToUtf8(candidate.m_sName) == name) {
            range = &candidate;
            break;
        }
    }
    if (!range) {
        *failure = MakeFailure(kExitNotFound, m_path, "no named range '" + name + "'");
        return false;
    }
    *visible = m_filter.VisibleNumberOf(range->m_lSheet);
    // A negative number means that the range's sheet is not among the visible ones; *visible then
    // keeps that negative value, so callers must look at the return value first.
    if (*visible < 0) {
        *failure = MakeFailure(kExitNotFound, m_path,
                               "the named range '" + name + "' is not on a visible worksheet");
        return false;
    }
    *area = NamedRangeArea(*range);
    return true;
}

// Call this directly after the failed DoImport: the error detail is read from the library's static
// state, and another library call in between could replace it.
Failure Workbook::ImportFailure(int32_t result) {
    HRESULT hr = TQ_ExcelFilter::s_hrLastErrorState;
    switch (result) {
    case -11:
        return MakeFailure(kExitNoFile, m_path, "no such file");
    case -16:
        return MakeFailure(kExitNotWorkbook, m_path, "not an Excel 5 or later workbook");
    case -17:
        return MakeFailure(kExitHostLimit, m_path, "the import needs a larger worksheet than --limit allows");
    case -19:
        // Commands that open with checkPassword false first learn of the encryption here, so it is
        // tested before the failure is put down to the import pass. By now hr is already saved.
        if (m_filter.IsFilePswdProtected(m_path.c_str())) {
            return EncryptedFailure(m_filter, m_path, m_passwordGiven);
        }
        return ImportPassFailure(m_path, hr);
    default:
        return MakeFailure(kExitInternal, m_path, "import failed with result " + std::to_string(result));
    }
}

}  // namespace tqcli
