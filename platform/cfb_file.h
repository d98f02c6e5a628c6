// What a storage and its streams share: the byte source, the header, the
// tables and the directory, read once when the file is opened and not
// changed afterwards (so readers on several threads need no lock), and the
// extents of the streams opened so far and a read buffer handed from one
// stream to the next (each behind a lock of its own).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/cfb_chain.h"
#include "platform/cfb_directory.h"
#include "platform/cfb_header.h"
#include "platform/cfb_source.h"

namespace tq::cfb {

class File {
public:
    // STG_E_INVALIDHEADER for bytes that are not a compound file,
    // STG_E_DOCFILECORRUPT for one whose tables or directory cannot be read.
    static HRESULT Open(std::unique_ptr<Source> source, std::shared_ptr<const File>* out);

    const Source& source() const { return *source_; }
    const Header& header() const { return header_; }
    const Directory& directory() const { return directory_; }

    // Where the bytes of stream entry `id` lie in the file; every byte of the
    // stream must be inside the file. A stream opened again (every pass over
    // a workbook opens it afresh) takes the extents found the first time
    // instead of walking its chain once more.
    HRESULT StreamExtents(uint32_t id, ExtentMap* out) const;

    // A read buffer of at least `bytes` left by a stream of this file that
    // has closed, or null. The passes over a workbook each open its stream
    // afresh; handing the buffer on spares each a new block of memory, whose
    // pages the system would have to supply again.
    std::unique_ptr<uint8_t[]> TakeBuffer(size_t bytes, size_t* capacity) const;
    // Keeps a closing stream's buffer of `capacity` bytes for the next
    // stream (the larger one, when one is kept already).
    void KeepBuffer(std::unique_ptr<uint8_t[]> buffer, size_t capacity) const;

private:
    HRESULT ResolveExtents(uint32_t id, ExtentMap* out) const;
    HRESULT Load();
    void LoadMiniStream();

    std::unique_ptr<Source> source_;
    Header header_;
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> miniFat_;
    ExtentMap miniStream_;
    // A broken mini stream fails only the streams that live in it.
    HRESULT miniState_ = S_OK;
    Directory directory_;
    // The one thing that changes after Open: the extents of streams opened
    // so far, guarded so that streams of one file may open on several threads.
    mutable std::mutex extentsMutex_;
    mutable std::map<uint32_t, ExtentMap> extents_;
    // The buffer handed from stream to stream.
    mutable std::mutex spareMutex_;
    mutable std::unique_ptr<uint8_t[]> spare_;
    mutable size_t spareBytes_ = 0;
};

}  // namespace tq::cfb
