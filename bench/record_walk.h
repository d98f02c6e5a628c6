// The floor under an import: every record of the workbook stream read through
// the storage layer (one Read per header, one per body), nothing decoded.
#pragma once

#include <cstdint>
#include <string>

namespace tqbench {

struct WalkTotals {
    uint64_t records = 0;
    uint64_t bodyBytes = 0;
    uint32_t checksum = 0;  // of the record ids, so the reads cannot be optimised away
};

// Size in bytes of the "Workbook" stream, else the "Book" stream; 0 when
// neither opens.
uint64_t WorkbookStreamSize(const std::string& path);

// Walks the whole workbook stream. False with a message when the file or the
// stream does not open; a record cut short by the end of the stream ends the walk.
bool WalkRecords(const std::string& path, WalkTotals* totals, std::string* error);

// The same walk reading the stream in 64 KiB chunks and taking each header
// and body where it lies in the chunk: what a record reader over its own
// bounded buffer would cost, against two IStream::Read calls per record.
bool WalkRecordsChunked(const std::string& path, WalkTotals* totals, std::string* error);

}  // namespace tqbench
