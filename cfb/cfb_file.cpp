/*
 * Loads a compound file step by step, each step using what the one before it found: the header
 * gives the sector size and the table locations, the FAT lets the directory chain be followed, and
 * the root entry locates the mini stream. Afterwards a stream id is resolved to file extents
 * through the FAT or the mini FAT, and a successful result is kept under a mutex for the next
 * open.
 */
#include "cfb/cfb_file.h"

#include "cfb/cfb_tables.h"

namespace tq::cfb {

HRESULT File::Open(std::unique_ptr<Source> source, std::shared_ptr<const File>* out) {
    std::shared_ptr<File> file(new File);
    file->source_ = std::move(source);
    HRESULT hr = file->Load();
    if (FAILED(hr)) return hr;
    *out = std::move(file);
    return S_OK;
}

HRESULT File::Load() {
    uint8_t bytes[kHeaderBytes];
    if (source_->ReadAt(0, bytes, sizeof bytes) < sizeof bytes) return STG_E_INVALIDHEADER;
    HRESULT hr = ParseHeader(bytes, &header_);
    if (FAILED(hr)) return hr;
    hr = LoadFat(*source_, header_, &fat_);
    if (FAILED(hr)) return hr;
    std::vector<uint8_t> dirBytes;
    hr = ReadWholeChain(*source_, header_, fat_, header_.firstDirSector, &dirBytes);
    if (FAILED(hr)) return hr;
    hr = directory_.Parse(dirBytes, header_.majorVersion);
    if (FAILED(hr)) return hr;
    LoadMiniStream();
    return S_OK;
}

void File::LoadMiniStream() {
    const DirEntry& root = directory_.At(0);
    if (root.size == 0) return;
    miniState_ = LoadMiniFat(*source_, header_, fat_, &miniFat_);
    if (SUCCEEDED(miniState_)) miniState_ = RegularExtents(fat_, header_.sectorShift, root.start, root.size, &miniStream_);
}

HRESULT File::StreamExtents(uint32_t id, ExtentMap* out) const {
    std::lock_guard<std::mutex> lock(extentsMutex_);
    auto known = extents_.find(id);
    if (known != extents_.end()) {
        *out = known->second;
        return S_OK;
    }
    HRESULT hr = ResolveExtents(id, out);
    // A failure is not stored, so a stream that fails is resolved again on its next open.
    if (hr == S_OK) extents_.emplace(id, *out);
    return hr;
}

HRESULT File::ResolveExtents(uint32_t id, ExtentMap* out) const {
    const DirEntry& entry = directory_.At(id);
    if (entry.type != kTypeStream) return STG_E_FILENOTFOUND;
    // An empty stream has no chain to follow. `out` stays as it was passed in, so the caller hands
    // over an empty map.
    if (entry.size == 0) return S_OK;
    HRESULT hr;
    // Size alone picks the table: 4095 bytes lie in mini sectors, 4096 in regular ones.
    if (entry.size < kMiniStreamCutoff) {
        if (FAILED(miniState_)) return miniState_;
        hr = MiniExtents(miniFat_, miniStream_, entry.start, entry.size, out);
    } else {
        hr = RegularExtents(fat_, header_.sectorShift, entry.start, entry.size, out);
    }
    if (FAILED(hr)) return hr;
    // A chain can be sound in the table and still point past the end of a truncated file.
    return out->FileEnd() <= source_->Size() ? S_OK : STG_E_DOCFILECORRUPT;
}

}  // namespace tq::cfb
