// The allocation tables of a compound file: the FAT found through the header's
// DIFAT and the DIFAT sectors, and whole chains (directory, MiniFAT) read
// through it. Every table is bounded by what the file can hold.
#pragma once

#include <cstdint>
#include <vector>

#include "cfb/cfb_header.h"
#include "cfb/cfb_source.h"

namespace tq::cfb {

// How many whole or partial sectors follow the header in a file of `fileBytes`.
uint64_t SectorsInFile(const Header& header, uint64_t fileBytes);

// The FAT, one entry per sector the file can hold (entries past the end of
// the stated FAT read as free).
HRESULT LoadFat(const Source& source, const Header& header, std::vector<uint32_t>* fat);

// Every byte of the regular chain from `start` (a directory or the MiniFAT),
// cut at the end of the file.
HRESULT ReadWholeChain(const Source& source, const Header& header, const std::vector<uint32_t>& fat,
                       uint32_t start, std::vector<uint8_t>* bytes);

// The MiniFAT; empty when the file has no mini stream.
HRESULT LoadMiniFat(const Source& source, const Header& header, const std::vector<uint32_t>& fat,
                    std::vector<uint32_t>* miniFat);

}  // namespace tq::cfb
