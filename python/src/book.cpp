/*
 * Opens a workbook through the filter, then answers questions about its sheets and imports them,
 * reporting each failure as a Problem. Open has to succeed first: it sets up the text decoder and
 * the list of visible sheet names that the later calls index. The filter reports detail through a
 * static last-error value, which is read right after a failing call. Failures that may come from
 * encryption are checked for that before being called damage.
 */
#include "book.h"

#include <cstring>

#include "probe.h"

namespace tqpy {
namespace {

constexpr int32_t kWorkbookFileType = 8;

Problem Make(ProblemKind kind, const std::string& reason) {
    Problem p;
    p.kind = kind;
    p.reason = reason;
    return p;
}

// An encrypted workbook that no password opened, in the command line's words.
Problem Encrypted(int32_t scheme, bool passwordGiven) {
    // Tested before the password, because no password helps when the encryption record itself
    // cannot be read.
    if (scheme == tqCipherDamaged) {
        return Make(ProblemKind::kEncrypted,
                    "encrypted workbook whose FILEPASS record cannot be read (damaged, or an encryption this "
                    "program does not know)");
    }
    if (passwordGiven) return Make(ProblemKind::kWrongPassword, "encrypted workbook: the password does not open it");
    return Make(ProblemKind::kPasswordNeeded, "encrypted workbook: it needs a password (password=)");
}

const char* CipherName(int32_t scheme) {
    switch (scheme) {
    case tqCipherXor: return "XOR";
    case tqCipherRc4: return "RC4";
    case tqCipherCryptoApi: return "RC4 CryptoAPI";
    case tqCipherNone: return "";
    default: return "unknown";
    }
}

}  // namespace

Book::Book(std::string path, const void* data, size_t size) : m_path(std::move(path)), m_data(data), m_size(size) {}

Problem Book::Open(const char* password) {
    const Probe probe = m_data ? ProbeBytes(m_data, m_size) : ProbePath(m_path);
    // A Problem tests true when something went wrong, so the default-constructed one returned at
    // the end of Open means success.
    if (probe.problem) return probe.problem;
    // For a workbook in memory the path is only a label, so one the filter cannot hold is replaced
    // by an empty name; for a file it is fatal.
    if (!m_filter.SetPath(m_path)) {
        if (!m_data) return Make(ProblemKind::kNoFile, "path longer than 259 bytes");
        m_filter.SetPath("");
    }
    // The memory source and the password go in before the encryption query below, which depends on
    // both.
    if (m_data) m_filter.SetWorkbookInMemory(m_data, m_size);
    if (password) m_filter.SetFilePassword(password);

    TQ_FileEncryption encryption{};
    if (m_filter.GetFileEncryption(m_path.c_str(), encryption) && encryption.scheme != tqCipherNone) {
        // Recorded before the check for an unopened file, so Info() describes the encryption even
        // when Open fails for want of a password.
        m_info.encrypted = true;
        m_info.encryption = CipherName(encryption.scheme);
        m_info.defaultPassword = encryption.defaultPassword != 0;
        if (!encryption.opened) return Encrypted(encryption.scheme, password != nullptr);
    }
    // Set before the directory is read, since EncryptedFailure uses it to choose between a wrong
    // and a missing password.
    m_passwordGiven = password != nullptr;
    if (!m_filter.ReadSheetNames()) {
        // Copied at once, because the password check that follows is another filter call and could
        // replace the static value.
        const HRESULT hr = TQ_ExcelFilter::s_hrLastErrorState;
        if (m_filter.IsFilePswdProtected(m_path.c_str())) return EncryptedFailure();
        return Damaged("the sheet directory cannot be read", hr);
    }

    // Needs the format and code page that reading the directory supplied, and must exist before
    // any name below is decoded.
    m_text = TextDecoder(m_filter.ReadBiff5(), m_filter.CodePage());
    // A file with both streams counts as BIFF8, though both are listed in streams.
    m_info.generation = probe.hasWorkbook ? "BIFF8" : "BIFF5";
    if (probe.hasBook) m_info.streams.push_back("Book");
    if (probe.hasWorkbook) m_info.streams.push_back("Workbook");
    m_info.codePage = m_filter.CodePage();
    for (int32_t v = 0; v < m_filter.VisibleSheetCount(); ++v) {
        // The position in this list is the visible sheet number that UsedArea and the named ranges
        // use as an index.
        m_sheetNames.push_back(m_text.ToUtf8(m_filter.RawSheetName(v)));
    }
    for (const TQ_ExcelFilter::NamedRange& range : m_filter.NamedRanges()) {
        NamedArea named;
        named.name = m_text.ToUtf8(range.m_sName);
        // The range holds a directory index, which differs from the visible number when some
        // sheets are not visible. With no match the result is -1 and the sheet stays unset.
        const int32_t visible = m_filter.VisibleNumberOf(range.m_lSheet);
        if (visible >= 0) named.sheet = m_sheetNames[static_cast<size_t>(visible)];
        // BIFF8 column words carry reference flags in their top bits.
        named.area.top = range.m_lFirstRow;
        named.area.bottom = range.m_lLastRow;
        // Keeps the low 14 bits: 0xC005 becomes column 5.
        named.area.left = range.m_lFirstCol & 0x3FFF;
        named.area.right = range.m_lLastCol & 0x3FFF;
        m_names.push_back(std::move(named));
    }
    return Problem();
}

Problem Book::DateSystem(int32_t* system) {
    if (!m_filter.ReadGlobalData()) return Damaged("the globals cannot be read", TQ_ExcelFilter::s_hrLastErrorState);
    // Only the date mode is wanted here, so the shared strings need not stay in memory.
    m_filter.DropSharedStrings();
    *system = m_filter.DateMode() == 1 ? 1904 : 1900;
    return Problem();
}

Problem Book::UsedArea(int32_t visible, RECT* area) {
    // The number must come from the visible list: the failure message indexes m_sheetNames with it
    // unchecked.
    if (!m_filter.SetFileStats(visible, *area)) {
        return Damaged("the used area of sheet '" + m_sheetNames[static_cast<size_t>(visible)] + "' cannot be read",
                       TQ_ExcelFilter::s_hrLastErrorState);
    }
    return Problem();
}

Problem Book::Import(int32_t visible, const RECT* range, SheetTable* table) {
    // The import measures the selected sheet and offers its used area.
    m_filter.SelectSheet(visible);
    // The junction is given the directory index, not the visible number, and fills the caller's
    // table while DoImport runs.
    TableJunction junction(*table, m_text, m_filter.DirectoryIndex(visible), range);
    const int32_t result = m_filter.DoImport(kWorkbookFileType, &junction, m_path.c_str(), 0, 0);
    // Dropped before the result is examined, so failed imports release the strings too.
    m_filter.DropSharedStrings();
    // Checked ahead of the result code, so running out of memory is reported as such whatever
    // DoImport returned.
    if (junction.OutOfMemory()) return Make(ProblemKind::kNoMemory, "out of memory");
    return result == 0 ? Problem() : ImportFailure(result);
}

Problem Book::EncryptedFailure() {
    // Asks the filter again instead of using m_info, which keeps only the cipher's name and not
    // the scheme.
    TQ_FileEncryption encryption{};
    m_filter.GetFileEncryption(m_path.c_str(), encryption);
    return Encrypted(encryption.scheme, m_passwordGiven);
}

Problem Book::ImportFailure(int32_t result) {
    const HRESULT hr = TQ_ExcelFilter::s_hrLastErrorState;
    switch (result) {
    case -11: return Make(ProblemKind::kNoFile, "no such file");
    case -16: return Make(ProblemKind::kNotWorkbook, "not an Excel 5 or later workbook");
    // This result covers both locked and damaged workbooks, so the password check decides which to
    // report.
    case -19:
        if (m_filter.IsFilePswdProtected(m_path.c_str())) return EncryptedFailure();
        return Damaged("the cells cannot be read", hr);
    default: return Make(ProblemKind::kInternal, "import failed with result " + std::to_string(result));
    }
}

}  // namespace tqpy
