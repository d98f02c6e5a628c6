// What a storage and its streams share: the byte source, the header, the
// tables and the directory, read once when the file is opened and not
// changed afterwards (so readers on several threads need no lock), and the
// extents of the streams opened so far (behind a lock of their own).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "cfb/cfb_chain.h"
#include "cfb/cfb_directory.h"
#include "cfb/cfb_header.h"
#include "cfb/cfb_source.h"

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
};

}  // namespace tq::cfb
