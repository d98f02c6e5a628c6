// What a storage and its streams share: the byte source, the header, the
// tables and the directory, read once when the file is opened and not
// changed afterwards (so readers on several threads need no lock).
#pragma once

#include <memory>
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
    // stream must be inside the file.
    HRESULT StreamExtents(uint32_t id, ExtentMap* out) const;

private:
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
};

}  // namespace tq::cfb
