/*
 * Opens streams by name within one storage of a shared, already loaded file. A name is looked up
 * in the directory, the file resolves the entry to extents, and a new Stream takes both the
 * extents and a share of the file, so it may outlive the storage that opened it.
 */
#include "cfb/cfb_storage.h"

#include <new>

#include "cfb/cfb_stat.h"
#include "cfb/cfb_stream.h"

namespace tq::cfb {

Storage::Storage(std::shared_ptr<const File> file, uint32_t id, DWORD mode)
    : file_(std::move(file)), id_(id), mode_(mode) {}

HRESULT Storage::OpenStream(const char16_t* name, void* reserved1, DWORD mode, DWORD reserved2,
                            IStream** stream) {
    if (stream == nullptr) return STG_E_INVALIDPOINTER;
    *stream = nullptr;
    if (name == nullptr) return STG_E_INVALIDPOINTER;
    if (reserved1 != nullptr || reserved2 != 0) return STG_E_INVALIDPARAMETER;
    if (AsksForWrite(mode)) return STG_E_ACCESSDENIED;
    // Stop counting once the name is longer than any directory name can be.
    size_t units = 0;
    while (units <= kMaxNameUnits && name[units] != 0) ++units;
    // A 31-unit name stops at its NUL; a longer one stops the count at 32 and is refused without a
    // search.
    if (units > kMaxNameUnits) return STG_E_FILENOTFOUND;

    uint32_t id = file_->directory().Find(id_, name, units);
    // The lookup also finds storages, which cannot be opened as streams.
    if (id == kNoStream || file_->directory().At(id).type != kTypeStream) return STG_E_FILENOTFOUND;
    try {
        ExtentMap extents;
        HRESULT hr = file_->StreamExtents(id, &extents);
        if (FAILED(hr)) return hr;
        *stream = new Stream(file_, id, std::move(extents), mode);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

HRESULT Storage::Stat(STATSTG* stat, DWORD statFlag) {
    return FillStat(file_->directory().At(id_), STGTY_STORAGE, 0, mode_, statFlag, stat);
}

ULONG Storage::AddRef() { return ++refs_; }

ULONG Storage::Release() {
    // The count is kept in a local because refs_ no longer exists after the delete.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

std::vector<std::u16string> Storage::StreamNames() const {
    const Directory& dir = file_->directory();
    std::vector<std::u16string> names;
    for (uint32_t id : dir.Children(id_)) {
        const DirEntry& e = dir.At(id);
        // Nested storages are left out.
        if (e.type == kTypeStream) names.emplace_back(e.name, e.nameUnits);
    }
    return names;
}

}  // namespace tq::cfb
