#include "probe.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <tarquell/tarquell.h>

#include "book_filter.h"

namespace tqpy {
namespace {

const unsigned char kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

std::string HResultText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

Problem Make(ProblemKind kind, const std::string& reason) {
    Problem p;
    p.kind = kind;
    p.reason = reason;
    return p;
}

Problem NotWorkbook(const char* why) { return Make(ProblemKind::kNotWorkbook, why); }

Problem OldGeneration(int generation) {
    return Make(ProblemKind::kOldGeneration, "a BIFF" + std::to_string(generation) +
                                                 " file from Excel 4 or earlier; only Excel 5 and later "
                                                 "workbooks (BIFF5, BIFF8) are supported");
}

const char kNoStream[] = "not an Excel workbook (a compound file without a Book or Workbook stream)";
const char kNotCompound[] = "not an Excel workbook (not a compound file)";
const char kContainer[] = "the compound file cannot be read";

// The generation a raw BIFF2-BIFF4 worksheet's first byte pair names (the
// library's raw test has accepted the record).
int RawGeneration(unsigned char second) {
    switch (second) {
    case 0x00: return 2;
    case 0x02: return 3;
    case 0x04: return 4;
    default: return 0;
    }
}

bool RawWorksheet(const unsigned char* b, size_t size) {
    if (size < 10) return false;
    const unsigned id = b[0] | (b[1] << 8), length = b[2] | (b[3] << 8), type = b[6] | (b[7] << 8);
    if (type != 0x0010) return false;
    if (id == 0x0009) return length == 4;
    if (id == 0x0209 || id == 0x0409) return length == 6;
    return false;
}

// The verdict on a compound file whose storage opened and holds neither
// stream: a stream that is there but does not open is damage, not absence.
Problem WithoutStream(HRESULT bookResult, HRESULT workbookResult, bool bookStorageOpened) {
    const HRESULT hr = workbookResult != STG_E_FILENOTFOUND ? workbookResult : bookResult;
    if (hr == STG_E_FILENOTFOUND || !bookStorageOpened) return NotWorkbook(kNoStream);
    return Damaged(kContainer, hr);
}

}  // namespace

Problem Damaged(const std::string& what, HRESULT hr) {
    Problem p = Make(ProblemKind::kDamaged, "damaged workbook: " + what);
    if (hr != 0) p.reason += " (HRESULT " + HResultText(hr) + ")";
    p.hr = hr;
    return p;
}

Probe ProbePath(const std::string& path) {
    Probe probe;
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            probe.problem = Make(ProblemKind::kNoFile, "no such file");
        } else {
            probe.problem = Make(ProblemKind::kUnreadable, std::string("cannot be opened: ") + std::strerror(error));
            probe.problem.error = error;
        }
        return probe;
    }
    if (S_ISDIR(status.st_mode)) {
        probe.problem = Make(ProblemKind::kIsDirectory, "is a directory, not a workbook");
        return probe;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        const int error = errno;
        probe.problem = Make(ProblemKind::kUnreadable, std::string("cannot be opened: ") + std::strerror(error));
        probe.problem.error = error;
        return probe;
    }
    unsigned char lead[10] = {};
    const size_t got = std::fread(lead, 1, sizeof lead, file);
    std::fclose(file);
    if (status.st_size == 0) {
        probe.problem = NotWorkbook("empty file, not a workbook");
        return probe;
    }
    const short bookTest = BookFilter::StreamTest(path.c_str(), xlBook);
    const HRESULT bookResult = TQ_ExcelFilter::s_hrLastErrorState;
    const short workbookTest = BookFilter::StreamTest(path.c_str(), xlWorkbook);
    const HRESULT workbookResult = TQ_ExcelFilter::s_hrLastErrorState;
    probe.hasBook = bookTest == 0;
    probe.hasWorkbook = workbookTest == 0;
    if (probe.hasBook || probe.hasWorkbook) return probe;
    if (workbookTest == -12) {
        probe.problem = WithoutStream(bookResult, workbookResult, bookTest == -12);
        return probe;
    }
    if (got >= 8 && std::memcmp(lead, kCompoundSignature, 8) == 0) {
        probe.problem = Damaged(kContainer, workbookResult);
        return probe;
    }
    if (BookFilter::RawFileTest(path.c_str()) == 0) {
        probe.problem = OldGeneration(RawGeneration(lead[1]));
        return probe;
    }
    probe.problem = NotWorkbook(kNotCompound);
    return probe;
}

namespace {

HRESULT OpenStreamResult(IStorage* storage, const char16_t* name) {
    IStream* stream = nullptr;
    HRESULT hr = storage->OpenStream(name, nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0, &stream);
    if (SUCCEEDED(hr) && stream == nullptr) hr = E_UNEXPECTED;
    if (stream) stream->Release();
    return hr;
}

}  // namespace

Probe ProbeBytes(const void* data, size_t size) {
    Probe probe;
    if (size == 0) {
        probe.problem = NotWorkbook("empty file, not a workbook");
        return probe;
    }
    IStorage* storage = nullptr;
    const HRESULT opened = TQ_StgOpenStorageOnMemory(data, size, &storage);
    if (SUCCEEDED(opened) && storage) {
        const HRESULT book = OpenStreamResult(storage, u"Book");
        const HRESULT workbook = OpenStreamResult(storage, u"Workbook");
        storage->Release();
        probe.hasBook = SUCCEEDED(book);
        probe.hasWorkbook = SUCCEEDED(workbook);
        if (!probe.hasBook && !probe.hasWorkbook) probe.problem = WithoutStream(book, workbook, true);
        return probe;
    }
    if (storage) storage->Release();
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (size >= 8 && std::memcmp(bytes, kCompoundSignature, 8) == 0) {
        probe.problem = Damaged(kContainer, opened);
    } else if (RawWorksheet(bytes, size)) {
        probe.problem = OldGeneration(RawGeneration(bytes[1]));
    } else {
        probe.problem = NotWorkbook(kNotCompound);
    }
    return probe;
}

}  // namespace tqpy
