// libFuzzer target: the compound-file reader on the input bytes. Opens the
// storage, lists the root's streams, and reads each one to its end with the
// mixed request sizes of a record walk, then again in one piece after seeks;
// both readings must agree and stay within the stream's stated size.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarquell/storage.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

std::string ReadInPieces(IStream* stream, const uint8_t* data, size_t size) {
    static const ULONG kSizes[] = {4, 20, 1, 8224, 300, 4096, 3};
    std::string out;
    std::vector<char> chunk(8224);
    for (size_t i = 0;; ++i) {
        ULONG want = kSizes[(i + (size > 0 ? data[i % size] : 0)) % 7], got = 0;
        HRESULT hr = stream->Read(chunk.data(), want, &got);
        Check(got <= want);
        out.append(chunk.data(), got);
        if (hr != S_OK || got < want) return out;
    }
}

void ExerciseStream(IStream* stream, const uint8_t* data, size_t size) {
    STATSTG stat{};
    Check(stream->Stat(&stat, STATFLAG_DEFAULT) == S_OK);
    delete[] stat.pwcsName;
    uint64_t streamSize = stat.cbSize.QuadPart;

    std::string pieces = ReadInPieces(stream, data, size);
    Check(pieces.size() == streamSize);

    // Seeks to positions the input chooses, each checked against the first reading.
    LARGE_INTEGER move;
    ULARGE_INTEGER at{};
    char buf[64];
    for (size_t i = 0; i + 1 < size && i < 32; i += 2) {
        move.QuadPart = static_cast<int64_t>((data[i] << 8 | data[i + 1]) % (streamSize + 2));
        if (stream->Seek(move, STREAM_SEEK_SET, &at) != S_OK) std::abort();
        ULONG got = 0;
        stream->Read(buf, sizeof buf, &got);
        Check(at.QuadPart == static_cast<uint64_t>(move.QuadPart));
        if (at.QuadPart >= streamSize) {
            Check(got == 0);
            continue;
        }
        Check(got == std::min<uint64_t>(sizeof buf, streamSize - at.QuadPart));
        Check(pieces.compare(at.QuadPart, got, buf, got) == 0);
    }

    move.QuadPart = 0;
    Check(stream->Seek(move, STREAM_SEEK_SET, nullptr) == S_OK);
    std::string whole(pieces.size() + 1, '\0');
    ULONG got = 0;
    stream->Read(&whole[0], static_cast<ULONG>(whole.size()), &got);
    Check(got == pieces.size() && whole.compare(0, got, pieces) == 0);
    move.QuadPart = -1;
    Check(stream->Seek(move, STREAM_SEEK_END, &at) == (streamSize > 0 ? S_OK : STG_E_INVALIDFUNCTION));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IStorage* storage = nullptr;
    if (TQ_StgOpenStorageOnMemory(data, size, &storage) != S_OK) return 0;
    std::vector<std::u16string> names;
    Check(TQ_ListStreamNames(storage, &names) == S_OK);
    names.push_back(u"Workbook");
    names.push_back(u"BOOK");
    for (const std::u16string& name : names) {
        IStream* stream = nullptr;
        if (storage->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream) != S_OK) {
            Check(stream == nullptr);
            continue;
        }
        ExerciseStream(stream, data, size);
        stream->Release();
    }
    STATSTG stat{};
    Check(storage->Stat(&stat, STATFLAG_NONAME) == S_OK);
    storage->Release();
    return 0;
}
