/*
 * Walks the records of an .xls workbook stream without decoding them, either with separate reads
 * for header and body or through a sliding buffer. Both walks take a four-byte little-endian
 * header (id, then body length) and count a record only once its whole body has arrived. They fold
 * the same values into the checksum, so their totals agree when the reads succeed. Whoever opens
 * the stream releases it, and the totals reach the caller only after the walk ends.
 */
#include "record_walk.h"

#include <algorithm>
#include <vector>

#include <tarquell/tarquell.h>

namespace tqbench {
namespace {

constexpr DWORD kStorageMode = STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE | STGM_READ;
constexpr DWORD kStreamMode = STGM_SHARE_EXCLUSIVE | STGM_READ;

// UTF-8 to UTF-16 for the storage call; bytes that are not UTF-8 pass as Latin-1.
std::u16string WidePath(const std::string& path) {
    std::u16string wide;
    for (size_t i = 0; i < path.size();) {
        unsigned char lead = static_cast<unsigned char>(path[i]);
        size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        if (lead < 0x80 || i + extra >= path.size()) {
            wide.push_back(lead);
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three following bytes, which add six bits each. C3 A9 gives 3, then 3 << 6 | 0x29 =
        // 0xE9.
        uint32_t code = lead & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) code = (code << 6) | (static_cast<unsigned char>(path[i + k]) & 0x3F);
        if (code >= 0x10000) {
            code -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(code));
        }
        i += extra + 1;
    }
    return wide;
}

// The workbook stream of the compound file at path, or null.
IStream* OpenWorkbookStream(const std::string& path, std::string* error) {
    IStorage* storage = nullptr;
    const std::u16string wide = WidePath(path);
    HRESULT hr = StgOpenStorage(wide.c_str(), nullptr, kStorageMode, nullptr, 0, &storage);
    if (FAILED(hr) || storage == nullptr) {
        *error = "not a compound file (HRESULT " + std::to_string(hr) + ")";
        return nullptr;
    }
    IStream* stream = nullptr;
    hr = storage->OpenStream(u"Workbook", nullptr, kStreamMode, 0, &stream);
    if (FAILED(hr) || stream == nullptr) {
        stream = nullptr;
        hr = storage->OpenStream(u"Book", nullptr, kStreamMode, 0, &stream);
    }
    // Released before the result is checked, so the failing path drops the storage reference too.
    storage->Release();
    if (FAILED(hr) || stream == nullptr) {
        *error = "no Workbook or Book stream";
        return nullptr;
    }
    return stream;
}

bool ReadFully(IStream* stream, void* buffer, ULONG bytes) {
    ULONG got = 0;
    return SUCCEEDED(stream->Read(buffer, bytes, &got)) && got == bytes;
}

// A window over the stream: [begin, end) of `bytes` holds unread stream data.
class ChunkWindow {
public:
    // Room for a full chunk behind a partly read record. Need first moves the leftover, always
    // shorter than count, to the front; count is at most 0xFFFF here, so reading kChunk bytes
    // never runs past the end.
    explicit ChunkWindow(IStream* stream) : stream_(stream), bytes_(kChunk + 0x10004) {}

    // Makes `count` bytes from the current position available; false when
    // the stream ends first.
    bool Need(size_t count) {
        while (end_ - begin_ < count) {
            if (begin_ > 0) {
                std::copy(bytes_.begin() + begin_, bytes_.begin() + end_, bytes_.begin());
                end_ -= begin_;
                begin_ = 0;
            }
            ULONG got = 0;
            if (FAILED(stream_->Read(bytes_.data() + end_, kChunk, &got)) || got == 0) return false;
            end_ += got;
        }
        return true;
    }
    // Call only after Need returned true for the same count. The pointer goes into the window's
    // buffer and holds until the next Need, which may shift or overwrite those bytes.
    const unsigned char* Take(size_t count) {
        const unsigned char* at = bytes_.data() + begin_;
        begin_ += count;
        return at;
    }

private:
    static constexpr ULONG kChunk = 0x10000;
    IStream* stream_;
    std::vector<unsigned char> bytes_;
    size_t begin_ = 0;
    size_t end_ = 0;
};

}  // namespace

bool WalkRecordsChunked(const std::string& path, WalkTotals* totals, std::string* error) {
    IStream* stream = OpenWorkbookStream(path, error);
    if (stream == nullptr) return false;
    WalkTotals walk;
    {
        ChunkWindow window(stream);
        while (window.Need(4)) {
            const unsigned char* header = window.Take(4);
            const unsigned id = header[0] | (header[1] << 8);
            const size_t length = header[2] | (header[3] << 8);
            if (!window.Need(length)) break;
            const unsigned char* body = window.Take(length);
            ++walk.records;
            walk.bodyBytes += length;
            walk.checksum = walk.checksum * 31 + id + (length ? body[0] : 0);
        }
    }
    stream->Release();
    *totals = walk;
    return true;
}

uint64_t WorkbookStreamSize(const std::string& path) {
    std::string error;
    IStream* stream = OpenWorkbookStream(path, &error);
    if (stream == nullptr) return 0;
    STATSTG stat = {};
    uint64_t size = 0;
    if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))) size = stat.cbSize.QuadPart;
    stream->Release();
    return size;
}

bool WalkRecords(const std::string& path, WalkTotals* totals, std::string* error) {
    IStream* stream = OpenWorkbookStream(path, error);
    if (stream == nullptr) return false;
    std::vector<unsigned char> body(0x10000);
    unsigned char header[4];
    WalkTotals walk;
    while (ReadFully(stream, header, sizeof header)) {
        const unsigned id = header[0] | (header[1] << 8);
        const ULONG length = header[2] | (header[3] << 8);
        // A 16-bit length is at most 65535, so it fits the buffer.
        if (length != 0 && !ReadFully(stream, body.data(), length)) break;
        ++walk.records;
        walk.bodyBytes += length;
        // An empty body adds 0, since body[0] may still hold a byte of an earlier record. Id 10
        // with first byte 5 gives 15; an empty record with id 2 then gives 15 * 31 + 2 = 467.
        walk.checksum = walk.checksum * 31 + id + (length ? body[0] : 0);
    }
    stream->Release();
    *totals = walk;
    return true;
}

}  // namespace tqbench
