// Entry points of the compound-file reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "cfb/cfb_file.h"
#include "cfb/cfb_path.h"
#include "cfb/cfb_stat.h"
#include "cfb/cfb_storage.h"
#include "tarquell/storage.h"

namespace {

using tq::cfb::File;

// Turns the errno of a failed open into a storage error code. An overlong name or a loop of
// symbolic links counts as a file that is not there.
HRESULT FromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENAMETOOLONG:
        case ELOOP: return STG_E_FILENOTFOUND;
        case ENOTDIR: return STG_E_PATHNOTFOUND;
        case EACCES:
        case EPERM:
        case EROFS: return STG_E_ACCESSDENIED;
        case EMFILE:
        case ENFILE: return STG_E_TOOMANYOPENFILES;
        case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
        default: return STG_E_UNKNOWN;
    }
}

// Opens a regular file for reading; a directory, FIFO or device is refused
// before anything reads from it (O_NONBLOCK keeps a FIFO from blocking the open).
HRESULT OpenFileSource(const char16_t* path, std::unique_ptr<tq::cfb::Source>* out) {
    std::string utf8 = tq::cfb::Utf16PathToUtf8(path);
    int fd = ::open(utf8.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // errno is read at once, before another call can overwrite it.
    if (fd < 0) return FromErrno(errno);
    struct stat st {};
    // The check is made on the open descriptor, not on the path, so it describes the very file
    // that will be read even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return STG_E_ACCESSDENIED;
    }
    // The source owns the descriptor from here, also if this allocation fails.
    try {
        // The size is taken once here and reads are clamped to it, so bytes appended to the file
        // later are not seen.
        out->reset(new tq::cfb::FileSource(fd, static_cast<uint64_t>(st.st_size)));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
}

// Last step of both ways to open. The caller gets the root storage, entry 0, holding one reference
// that it must release. On failure `*storage` keeps the null that the entry points put there.
HRESULT OpenOnSource(std::unique_ptr<tq::cfb::Source> source, DWORD mode, IStorage** storage) {
    try {
        std::shared_ptr<const File> file;
        // The source moves into the File, so a failed load destroys it and closes its descriptor.
        HRESULT hr = File::Open(std::move(source), &file);
        if (FAILED(hr)) return hr;
        *storage = new tq::cfb::Storage(std::move(file), 0, mode);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

}  // namespace

HRESULT StgOpenStorage(const char16_t* path, IStorage* /*priority*/, DWORD mode, char16_t** /*exclude*/,
                       DWORD reserved, IStorage** storage) {
    // The out pointer is checked and cleared before the other arguments, so every later failure
    // leaves the caller with null.
    if (storage == nullptr) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (path == nullptr) return STG_E_INVALIDPOINTER;
    if (reserved != 0) return STG_E_INVALIDPARAMETER;
    if (tq::cfb::AsksForWrite(mode)) return STG_E_ACCESSDENIED;
    std::unique_ptr<tq::cfb::Source> source;
    HRESULT hr;
    // Guards the path conversion, whose string allocates; OpenFileSource handles the allocation of
    // the source itself.
    try {
        hr = OpenFileSource(path, &source);
    } catch (const std::bad_alloc&) {
        hr = STG_E_INSUFFICIENTMEMORY;
    }
    if (FAILED(hr)) return hr;
    return OpenOnSource(std::move(source), mode, storage);
}

HRESULT TQ_StgOpenStorageOnMemory(const void* data, size_t size, IStorage** storage) {
    if (storage == nullptr) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    // Null with size 0 passes here, but the load then ends in STG_E_INVALIDHEADER because no
    // header can be read.
    if (data == nullptr && size != 0) return STG_E_INVALIDPOINTER;
    std::unique_ptr<tq::cfb::Source> source;
    try {
        // The bytes are not copied. The block must outlive the storage and every stream opened
        // from it, since they all share this source.
        source.reset(new tq::cfb::MemorySource(data, size));
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
    return OpenOnSource(std::move(source), STGM_READ | STGM_SHARE_EXCLUSIVE, storage);
}

HRESULT TQ_ListStreamNames(IStorage* storage, std::vector<std::u16string>* names) {
    if (names == nullptr) return E_POINTER;
    names->clear();
    // A null pointer or another implementation of IStorage makes the cast yield null.
    auto* ours = dynamic_cast<tq::cfb::Storage*>(storage);
    if (ours == nullptr) return E_INVALIDARG;
    try {
        *names = ours->StreamNames();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
