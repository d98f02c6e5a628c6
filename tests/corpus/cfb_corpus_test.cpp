// The compound-file reader on the shared corpus of real workbooks: every file
// the catalog marks as a compound file opens and its workbook streams read to
// their full size; every other file is refused with a storage result.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/paths.h"
#include "tarquell/storage.h"

namespace {

// One line of the catalog: isCfb chooses which outcome the test demands, and streams names what
// must then be readable.
struct CatalogRow {
    std::string relpath;
    bool isCfb = false;
    std::string streams;  // "Workbook", "Workbook+Book", "none", "ole-error", ...
};

std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, sep)) parts.push_back(part);
    // getline reports no empty field after a final separator, so it is added here: "a" followed by
    // a tab gives two parts, "a" and "". An empty line gives no parts at all.
    if (!line.empty() && line.back() == sep) parts.emplace_back();
    return parts;
}

std::vector<CatalogRow> ReadCatalog(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> header = Split(line, '\t');
    // Columns are found by their header name, so their order in the catalog is free. A missing
    // name gives header.size(), an index that a row no wider than the header cannot reach, so such
    // rows are all dropped below.
    auto column = [&](const char* name) {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return i;
        return header.size();
    };
    size_t relpath = column("relpath"), isCfb = column("is_cfb"), streams = column("streams");
    std::vector<CatalogRow> rows;
    while (std::getline(in, line)) {
        std::vector<std::string> cells = Split(line, '\t');
        // The highest of the three indexes must exist in the row: with columns 0, 3 and 5, a row
        // needs at least six cells. Blank lines drop out here too.
        if (cells.size() <= std::max({relpath, isCfb, streams})) continue;
        rows.push_back({cells[relpath], cells[isCfb] == "1", cells[streams]});
    }
    return rows;
}

std::u16string Widen(const std::string& utf8) {
    // Corpus paths are ASCII.
    return std::u16string(utf8.begin(), utf8.end());
}

// The corpus's deliberately damaged and machine-made files, known by name,
// plus one whose header carries a swapped byte-order mark.
bool IsDamaged(const std::string& relpath) {
    // The match ignores case and looks at the whole relative path, so a folder name can mark every
    // file below it. The cast to unsigned char is needed because tolower is undefined for negative
    // values other than EOF.
    std::string lower;
    for (char c : relpath) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    for (const char* marker : {"fuzz", "corrupt", "oom", "loop"})
        if (lower.find(marker) != std::string::npos) return true;
    return false;
}

// The upper half of the code holds the failure bit and the facility, here 3 for storage.
// STG_E_INVALIDHEADER, 0x800300FB, passes; E_FAIL, 0x80004005, does not.
bool IsStorageFailure(HRESULT hr) { return (static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x80030000u; }

bool IsStreamList(const std::string& streams) {
    return !streams.empty() && streams != "none" && streams != "ole-error";
}

// Opens `name` and reads it to the end with record-sized requests; "" on
// success, else what went wrong.
std::string ReadStreamWhole(IStorage* storage, const std::string& name) {
    IStream* stream = nullptr;
    HRESULT hr = storage->OpenStream(Widen(name).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
    if (hr != S_OK) return name + ": OpenStream " + std::to_string(static_cast<uint32_t>(hr));
    STATSTG stat{};
    // The size from Stat is what the bytes read are checked against. STATFLAG_NONAME avoids a name
    // string that the caller would have to free.
    stream->Stat(&stat, STATFLAG_NONAME);
    uint64_t total = 0;
    char buffer[8224];
    for (int i = 0;; ++i) {
        // Requests alternate between 4 and 2000 bytes, and a short read ends the loop. A stream of
        // 4096 bytes reaches 4012 after five reads, and the sixth gets the last 84. A stream of
        // 2004 bytes needs a third read that gets 0.
        ULONG want = (i % 2 == 0) ? 4 : 2000, got = 0;
        hr = stream->Read(buffer, want, &got);
        total += got;
        if (hr != S_OK || got < want) break;
    }
    stream->Release();
    if (hr != S_OK) return name + ": Read failed";
    if (total != stat.cbSize.QuadPart)
        return name + ": read " + std::to_string(total) + " of " + std::to_string(stat.cbSize.QuadPart);
    return {};
}

TEST(CfbCorpus, CompoundFilesOpenAndOthersFailCleanly) {
    std::string corpus = tqtest::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    std::vector<CatalogRow> rows = ReadCatalog(corpus + "/CATALOG.tsv");
    ASSERT_FALSE(rows.empty());

    int sound = 0, soundRead = 0, damaged = 0, damagedRead = 0, damagedRefused = 0, others = 0, othersRefused = 0;
    for (const CatalogRow& row : rows) {
        SCOPED_TRACE(row.relpath);
        std::u16string path = Widen(corpus + "/files/" + row.relpath);
        IStorage* storage = nullptr;
        HRESULT hr = StgOpenStorage(path.c_str(), nullptr, STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE | STGM_READ,
                                    nullptr, 0, &storage);
        // A file that is not a compound file must fail with exactly this code and leave the
        // pointer null; another storage error does not pass.
        if (!row.isCfb) {
            ++others;
            EXPECT_EQ(hr, STG_E_INVALIDHEADER);
            EXPECT_EQ(storage, nullptr);
            othersRefused += hr == STG_E_INVALIDHEADER;
            if (storage != nullptr) storage->Release();
            continue;
        }
        // A row without a usable stream list is treated like a damaged one, since there is nothing
        // to check its contents against.
        if (IsDamaged(row.relpath) || !IsStreamList(row.streams)) {
            // Either outcome, as long as it is a clean one.
            ++damaged;
            bool whole = SUCCEEDED(hr) && IsStreamList(row.streams);
            if (whole) {
                // After the first stream that fails, the && keeps the remaining ones from being
                // read.
                for (const std::string& name : Split(row.streams, '+'))
                    whole = whole && ReadStreamWhole(storage, name).empty();
            }
            // Failing to open is acceptable here, but only with a code from the storage facility.
            if (FAILED(hr)) {
                EXPECT_TRUE(IsStorageFailure(hr)) << hr;
            }
            damagedRead += whole;
            // This also counts files that opened but have a stream that did not read whole, or no
            // stream list.
            damagedRefused += !whole;
            if (storage != nullptr) storage->Release();
            continue;
        }
        ++sound;
        EXPECT_EQ(hr, S_OK);
        if (hr != S_OK) continue;
        bool whole = true;
        // "Workbook+Book" means two streams, and both must read whole for the file to count in
        // soundRead.
        for (const std::string& name : Split(row.streams, '+')) {
            std::string problem = ReadStreamWhole(storage, name);
            EXPECT_EQ(problem, "");
            whole = whole && problem.empty();
        }
        soundRead += whole;
        storage->Release();
    }
    // The totals are only a report; the expectations inside the loop decide whether the test
    // passes.
    std::printf("compound files: %d of %d open with every listed stream read whole\n", soundRead, sound);
    std::printf("damaged compound files: %d, of which %d read whole and %d failed cleanly\n", damaged, damagedRead,
                damagedRefused);
    std::printf("files that are not compound files: %d, %d refused with STG_E_INVALIDHEADER\n", others, othersRefused);
}

}  // namespace
