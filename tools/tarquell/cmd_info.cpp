/*
 * Describes a file as "key: value" lines: its generation, streams, password, code page, date
 * system and number of visible worksheets. Describe probes the file first and opens a filter only
 * for a workbook, then asks for more step by step, as each answer decides whether the next can be
 * read. The lines gather in a string that RunInfo writes out at the end, whether or not Describe
 * failed.
 */
#include <tarquell/tarquell.h>

#include "commands.h"
#include "host_filter.h"
#include "stdin_workbook.h"
#include "text_decode.h"
#include "workbook.h"

namespace tqcli {
namespace {

void Line(std::string& out, const char* key, const std::string& value) {
    out += key;
    out += ": ";
    out += value;
    out += '\n';
}

// Page 0 gets a text of its own; a page without a known name is shown as its bare number.
std::string CodePageText(int32_t codePage) {
    if (codePage == 0) return "none (Windows-1252 assumed)";
    std::string text = std::to_string(codePage);
    const char* name = CodePageName(codePage);
    if (*name) text += std::string(" (") + name + ")";
    return text;
}

// Meant for a probe that found a stream: with neither flag set it would still answer "Book".
std::string StreamsText(const FileProbe& probe) {
    if (probe.hasBook && probe.hasWorkbook) return "Book, Workbook";
    return probe.hasWorkbook ? "Workbook" : "Book";
}

// For a file with both streams: which one was modified later.
std::string NewerStream(const std::string& path) {
    // Standard input has no path the library could open, so its stream times come from a separate
    // call.
    unsigned int newer = IsStandardInput(path) ? StandardInputBookNewer()
                                               : TQ_ExcelFilter::IsExcel5StreamNewer(path.c_str());
    switch (newer) {
    case 0: return "Book";
    case 1: return "Workbook (or both at the same time)";
    default: return "unknown (the stream times cannot be read)";
    }
}

void DescribeNonWorkbook(std::string& out, const FileProbe& probe) {
    switch (probe.kind) {
    case FileKind::kOldGeneration:
        Line(out, "generation", "BIFF2-4 (not supported)");
        Line(out, "raw file", "BIFF" + std::to_string(probe.rawGeneration) + " worksheet");
        break;
    case FileKind::kEmpty:
        Line(out, "generation", "not a workbook");
        Line(out, "reason", "empty file");
        break;
    case FileKind::kNoWorkbookStream:
        Line(out, "generation", "not a workbook");
        Line(out, "reason", "a compound file without a Book or Workbook stream");
        break;
    default:
        Line(out, "generation", "not a workbook");
        Line(out, "reason", "neither a compound file nor a BIFF file");
        break;
    }
}

Failure Describe(const Options& options, std::string& out) {
    const std::string& path = options.file;
    FileProbe probe = ProbeFile(path);
    // These kinds fail before a line is added, so nothing but the failure comes out.
    switch (probe.kind) {
    case FileKind::kMissing:
    case FileKind::kDirectory:
    case FileKind::kUnreadable:
    case FileKind::kDamagedContainer:
        return ProbeFailure(path, probe);
    default:
        break;
    }
    Line(out, "file", path);
    // Not being a workbook is an answer here, not an error: the command succeeds.
    if (probe.kind != FileKind::kWorkbook) {
        DescribeNonWorkbook(out, probe);
        return Failure();
    }
    // With both streams present the generation is BIFF8, whichever was modified later.
    Line(out, "generation", probe.hasWorkbook ? "BIFF8" : "BIFF5");
    Line(out, "streams", StreamsText(probe));
    if (probe.hasBook && probe.hasWorkbook) Line(out, "modified later", NewerStream(path));
    HostFilter filter;
    if (!filter.SetPath(path)) return MakeFailure(kExitNoFile, path, "path longer than 259 bytes");
    AttachStandardInput(filter, path);
    filter.SetFilePassword(PasswordOf(options));
    TQ_FileEncryption encryption{};
    filter.GetFileEncryption(path.c_str(), encryption);
    Line(out, "file password", EncryptionText(encryption));
    // An encrypted file that the password opened goes on to the full description; one still closed
    // ends here, successfully, with the remaining values marked unknown.
    if (encryption.scheme != tqCipherNone && !encryption.opened) {
        // Past the FILEPASS record the record bodies are enciphered.
        Line(out, "code page", "unknown (encrypted)");
        Line(out, "date system", "unknown (encrypted)");
        Line(out, "visible worksheets", "unknown (encrypted)");
        return Failure();
    }
    // Comes before the code page and the sheet count are asked for. On failure the lines up to the
    // file password are already in out and still get printed.
    if (!filter.ReadSheetNames()) {
        return DamagedFailure(path, "the sheet directory cannot be read", TQ_ExcelFilter::s_hrLastErrorState);
    }
    Line(out, "code page", CodePageText(filter.CodePage()));
    // Unreadable globals cost just this one line; the sheet count below is still given.
    if (filter.ReadGlobalData()) {
        Line(out, "date system", filter.DateMode() == 1 ? "1904" : "1900");
    } else {
        Line(out, "date system", "unknown (the globals cannot be read)");
    }
    Line(out, "visible worksheets", std::to_string(filter.VisibleSheetCount()));
    return Failure();
}

}  // namespace

Failure RunInfo(const Options& options, TextSink& sink) {
    std::string out;
    Failure failure = Describe(options, out);
    sink.Put(out);
    return failure;
}

}  // namespace tqcli
