// The encryption of one workbook stream: where its FILEPASS record stands,
// which password opened it, and the deciphered image of the whole stream
// that every pass then reads instead of the stream itself.
//
// The image is made once, the first time a pass needs it: the stream is
// read whole, and every record body behind FILEPASS is deciphered at its
// absolute position, except the bodies the format leaves in clear (BOF,
// FILEPASS, INTERFACEHDR, FILELOCK, USREXCL, RRDINFO, RRDHEAD) and the
// first 4 bytes of BOUNDSHEET (the sheet's stream position). Record headers
// are never enciphered. A large stream is read and deciphered on worker
// threads (image_pipeline.h), in stretches of whole records; the first pass
// starts once it is read, its reads waiting for the stretches they take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "compat/large_block.h"
#include "excel/encryption/file_cipher.h"
#include "excel/encryption/image_pipeline.h"
#include "tarquell/storage.h"

namespace tq {

class WorkbookEncryption : public std::enable_shared_from_this<WorkbookEncryption> {
public:
    // Looks for FILEPASS in the workbook globals of `stream` (left at its
    // start again) and, when there is one, tries the host's password (UTF-8,
    // may be null), then the default one. Null when the globals hold no
    // FILEPASS record.
    static std::shared_ptr<WorkbookEncryption> Probe(IStream* stream, bool biff8, const char* password,
                                                     size_t passwordBytes);

    const FilePassInfo& Info() const { return m_info; }
    bool Opened() const { return m_opened; }
    bool OpenedWithDefault() const { return m_default; }

    // A new stream over the deciphered image (made on the first call), or
    // null with `hr` set when the stream cannot be read whole. `raw` answers
    // Stat for it.
    IStream* OpenImage(IStream* raw, HRESULT& hr);

    // Deciphers image[0, size) in place, the records walked from
    // `firstRecord` (just past FILEPASS); `workers` threads beside the
    // calling one. False when its buffers cannot be had.
    static bool Decipher(const FileCipher& cipher, uint8_t* image, size_t size, uint64_t firstRecord,
                         int workers);

private:
    WorkbookEncryption() = default;
    bool MakeImage(IStream* raw, HRESULT& hr);

    FilePassInfo m_info;
    FileCipher m_cipher;
    bool m_opened = false;
    bool m_default = false;
    uint64_t m_firstRecord = 0;  // the position just past the FILEPASS record
    LargeBlock m_image;
    size_t m_imageSize = 0;
    bool m_imageMade = false;
    // Deciphering the image behind the passes (null once it was made
    // without). Destroyed before the image and the cipher it works on.
    std::unique_ptr<ImagePipeline> m_pipeline;
};

// Images of at least this many bytes are deciphered on the import's worker
// threads too (0 restores the default of 1 MiB): for tests with small files.
void SetDecipherTuning(size_t leastThreadedBytes);
// How many deciphered images have been made, process-wide (for tests).
uint64_t ImagesMadeSoFar();

}  // namespace tq
