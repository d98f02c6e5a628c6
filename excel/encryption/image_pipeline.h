// A workbook stream read whole and deciphered on several threads at once,
// the steps overlapping: workers read it in pieces at their positions; the
// calling thread walks the record headers behind them (they are in clear)
// and marks out stretches of whole records; workers decipher each stretch
// as soon as it is marked out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "excel/encryption/file_cipher.h"
#include "cfb/positional_read.h"

namespace tq {

// About this many bytes of whole records make a stretch.
constexpr size_t kDecipherStretchBytes = 64 * 1024;

// Deciphers the whole records of image[from, to) (those that start there),
// but the bytes the format leaves in clear. False when the crypto library fails.
bool DecipherRecords(const FileCipher& cipher, uint8_t* image, size_t size, uint64_t from, uint64_t to);

// Reads image[0, size) from `stream` and deciphers its records from
// `firstRecord` on, with `workers` threads beside the calling one. False
// when a piece cannot be read whole or no worker starts: the image is then
// to be read and deciphered another way.
bool ReadAndDecipher(const PositionalRead& stream, const FileCipher& cipher, uint8_t* image, size_t size,
                     uint64_t firstRecord, int workers);

}  // namespace tq
