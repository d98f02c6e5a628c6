// An IStream over bytes in memory that another object owns (the deciphered
// image of a workbook stream), with the positional read the decoding
// threads use. Stat is answered by the stream the bytes came from. While the
// image is still being deciphered, a read waits for the bytes it takes.
#pragma once

#include <atomic>
#include <memory>

#include "cfb/positional_read.h"
#include "excel/encryption/image_pipeline.h"
#include "tarquell/storage.h"

namespace tq {

class ImageStream final : public IStream, public PositionalRead {
public:
    // Takes a reference to `statSource`; `owner` keeps the bytes and
    // `pending` (null once the bytes are final) alive.
    ImageStream(std::shared_ptr<const void> owner, const uint8_t* data, size_t size, IStream* statSource,
                ImagePipeline* pending = nullptr);

    HRESULT Read(void* buffer, ULONG bytes, ULONG* bytesRead) override;
    HRESULT ReadAt(uint64_t pos, void* buffer, ULONG bytes, ULONG* bytesRead) const override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    HRESULT Stat(STATSTG* stat, DWORD statFlag) override;
    ULONG AddRef() override;
    ULONG Release() override;

private:
    ~ImageStream() override;

    std::shared_ptr<const void> m_owner;
    const uint8_t* m_data;
    size_t m_size;
    IStream* m_statSource;
    ImagePipeline* m_pending;
    uint64_t m_pos = 0;
    std::atomic<ULONG> m_refs{1};
};

}  // namespace tq
