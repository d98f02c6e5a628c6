/*
 * Serves a workbook piped to standard input. The bytes are read to the end once into a
 * function-local static; the probe, the filter hook and the time comparison all take them from
 * there, so they can be called in any order. The probe tests from the outside in: read error, no
 * bytes, compound storage and its streams, a bare compound signature, then a raw worksheet record.
 * Only the probe reports a read error; to the other functions a failed read looks like empty
 * input.
 */
#include "stdin_workbook.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tqcli {
namespace {

struct InputBytes {
    std::string bytes;
    std::string error;  // strerror of a failed read, "" when it was read
};

// Read whole the first time; the process keeps the bytes until it ends,
// which outlives every filter that reads them.
const InputBytes& StandardInput() {
    static const InputBytes input = [] {
        InputBytes in;
        char block[1 << 16];
        for (;;) {
            ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
            // A signal can interrupt the read before any byte arrives; that is no failure, so the
            // read is tried again.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                in.error = std::strerror(errno);
                // What was read before the failure is dropped, so that no caller takes a truncated
                // prefix for the whole workbook.
                in.bytes.clear();
                break;
            }
            if (got == 0) break;
            in.bytes.append(block, static_cast<size_t>(got));
        }
        return in;
    }();
    return input;
}

const unsigned char kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// The first record of a raw BIFF2-BIFF4 worksheet, as the library's raw test
// takes it: 2, 3 or 4, else 0.
int RawGeneration(const std::string& bytes) {
    if (bytes.size() < 10) return 0;
    // Little-endian: the bytes 09 02 give 0x0209. The casts to unsigned char keep bytes from 0x80
    // up from being sign-extended.
    auto word = [&](size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) |
                                     (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    if (word(6) != 0x0010) return 0;
    // The second word must fit the first: 0x0209 followed by 6 gives 3, followed by anything else
    // gives 0.
    switch (word(0)) {
    case 0x0009: return word(2) == 4 ? 2 : 0;
    case 0x0209: return word(2) == 6 ? 3 : 0;
    case 0x0409: return word(2) == 6 ? 4 : 0;
    default: return 0;
    }
}

struct StreamOpen {
    bool opened = false;
    HRESULT hr = 0;
};

// One stream of the root storage, with what opening it returned.
StreamOpen OpenStream(IStorage* storage, const char16_t* name) {
    StreamOpen result;
    IStream* stream = nullptr;
    result.hr = storage->OpenStream(name, nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0, &stream);
    result.opened = SUCCEEDED(result.hr) && stream != nullptr;
    if (stream) stream->Release();
    return result;
}

// Stores the modification time as one 64-bit number, the high half of the FILETIME above the low
// half, so that later times compare greater. When the stream cannot be opened, *time is left as it
// was.
bool StreamTime(IStorage* storage, const char16_t* name, uint64_t* time) {
    IStream* stream = nullptr;
    if (FAILED(storage->OpenStream(name, nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0, &stream)) || !stream) {
        return false;
    }
    // STATFLAG_NONAME leaves the name out of the result, which would otherwise be memory for this
    // function to free.
    STATSTG stat = {};
    bool ok = SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME));
    stream->Release();
    *time = (uint64_t{stat.mtime.dwHighDateTime} << 32) | stat.mtime.dwLowDateTime;
    return ok;
}

}  // namespace

bool IsStandardInput(const std::string& path) { return path == "-"; }

FileProbe ProbeStandardInput() {
    const InputBytes& input = StandardInput();
    FileProbe probe;
    if (!input.error.empty()) {
        probe.kind = FileKind::kUnreadable;
        probe.systemError = input.error;
        return probe;
    }
    const std::string& bytes = input.bytes;
    if (bytes.empty()) {
        probe.kind = FileKind::kEmpty;
        return probe;
    }
    IStorage* storage = nullptr;
    HRESULT opened = TQ_StgOpenStorageOnMemory(bytes.data(), bytes.size(), &storage);
    if (SUCCEEDED(opened) && storage) {
        StreamOpen book = OpenStream(storage, u"Book");
        StreamOpen workbook = OpenStream(storage, u"Workbook");
        storage->Release();
        probe.hasBook = book.opened;
        probe.hasWorkbook = workbook.opened;
        if (probe.hasBook || probe.hasWorkbook) {
            probe.kind = FileKind::kWorkbook;
            return probe;
        }
        // As for a file: a stream that is there but cannot be opened is damage.
        HRESULT hr = workbook.hr != STG_E_FILENOTFOUND ? workbook.hr : book.hr;
        // Workbook's error decides unless that stream is merely absent; then Book's does. Only
        // when both are absent is the container sound but without a workbook.
        probe.kind = hr == STG_E_FILENOTFOUND ? FileKind::kNoWorkbookStream : FileKind::kDamagedContainer;
        probe.hr = hr;
        return probe;
    }
    if (storage) storage->Release();
    // Bytes that begin as a compound file but did not open as one are damage, not a foreign
    // format. The size test keeps memcmp inside short input.
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kCompoundSignature, 8) == 0) {
        probe.kind = FileKind::kDamagedContainer;
        probe.hr = opened;
        return probe;
    }
    probe.rawGeneration = RawGeneration(bytes);
    probe.kind = probe.rawGeneration ? FileKind::kOldGeneration : FileKind::kNotWorkbook;
    return probe;
}

void AttachStandardInput(HostFilter& filter, const std::string& path) {
    if (!IsStandardInput(path)) return;
    const std::string& bytes = StandardInput().bytes;
    filter.SetWorkbookInMemory(bytes.data(), bytes.size());
}

unsigned int StandardInputBookNewer() {
    const std::string& bytes = StandardInput().bytes;
    IStorage* storage = nullptr;
    if (FAILED(TQ_StgOpenStorageOnMemory(bytes.data(), bytes.size(), &storage)) || !storage) return 2;
    uint64_t book = 0, workbook = 0;
    bool haveBook = StreamTime(storage, u"Book", &book);
    bool haveWorkbook = StreamTime(storage, u"Workbook", &workbook);
    storage->Release();
    // Without Book there is nothing to compare and the answer is 2, even if Workbook has a time.
    // Book alone gives 1, and so do equal times.
    if (!haveBook) return 2;
    if (!haveWorkbook) return 1;
    return book > workbook ? 0 : 1;
}

}  // namespace tqcli
