// Where a record starts in bytes taken from the middle of a sheet's cell
// table (FindRecordStart): the decoding threads and the
// used-area threads begin each stretch there. A guess, but on a cell table
// as writers make it the guess is the next record start after the cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "excel/threads/record_start.h"
#include "support/biff_writer.h"
#include "support/guarded_bytes.h"

using tqtest::Body;
using tqtest::BiffStream;
namespace rec = tqtest::rec;

namespace {

size_t Find(const std::string& bytes, size_t from, size_t limit) {
    // The bytes end where readable memory does: the search reads none past them.
    const tqtest::GuardedBytes copy(bytes.substr(from));
    return tq::FindRecordStart(copy.data(), copy.size(), limit);
}

// Rows of a cell table as writers make it: ROW records, then per row
// numbers, RKs, shared-string labels, a blank, a MULRK, a formula, a DBCELL.
struct CellTable {
    BiffStream s;
    std::vector<size_t> starts;

    explicit CellTable(int rows) {
        for (int r = 0; r < rows; ++r) {
            Add(rec::kRow, Body().u16(r).u16(0).u16(6).u16(0x00FF).u32(0).u32(0x0100).str());
        }
        for (int r = 0; r < rows; ++r) {
            Add(rec::kNumber, Body().u16(r).u16(0).u16(15).f64(1234.5 + r).str());
            Add(rec::kRk, Body().u16(r).u16(1).u16(15).u32(tqtest::RkInt(r * 7)).str());
            Add(rec::kLabelSst, Body().u16(r).u16(2).u16(15).u32(static_cast<uint32_t>(r)).str());
            Add(rec::kBlank, Body().u16(r).u16(3).u16(15).str());
            Add(rec::kMulRk, Body().u16(r).u16(4).u16(15).u32(tqtest::RkInt(1)).u16(15).u32(tqtest::RkInt(2)).u16(5).str());
            Add(rec::kFormula, Body().u16(r).u16(6).u16(15).f64(2.0 * r).u16(0).u32(0).u16(3).u8(0x1E).u16(2).str());
        }
        Add(0x00D7, Body().u32(static_cast<uint32_t>(s.Position())).u16(20).u16(40).str());
    }
    void Add(uint16_t id, const std::string& body) { starts.push_back(s.Record(id, body)); }

    // The first record start at or past `at`.
    size_t NextStart(size_t at) const {
        for (size_t start : starts)
            if (start >= at) return start;
        return s.bytes.size();
    }
};

}  // namespace

TEST(FindRecordStart, FindsTheNextRecordAfterACut) {
    const CellTable t(12);
    const std::string& bytes = t.s.bytes;
    size_t cuts = 0, exact = 0;
    for (size_t cut = 0; cut + 200 < bytes.size(); ++cut, ++cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const size_t found = Find(bytes, cut, bytes.size() - cut);
        // The true start always qualifies: the search never passes it. Bytes
        // inside a record can look like a run of records too (a ROW's last
        // column and height read as a FORMULA header): then it stops early,
        // and the caller, which checks each guess, decodes from the right
        // place itself.
        EXPECT_LE(found, t.NextStart(cut) - cut);
        if (found == t.NextStart(cut) - cut) ++exact;
    }
    EXPECT_GE(exact, cuts * 95 / 100) << exact << " of " << cuts;
}

TEST(FindRecordStart, RunsThatBreakOffAreNoStart) {
    const CellTable t(4);
    struct Case {
        const char* what;
        std::string before;  // bytes in front of the table
    };
    // Each front looks like records of the table's kinds, then breaks off:
    // into a length no table record has, or a record of another kind.
    const Case cases[] = {
        {"a NUMBER of the wrong length", std::string("\x03\x02\x0C\x00", 4) + std::string(12, '\x01')},
        {"two RKs, then a body too short for a ROW",
         std::string("\x7E\x02\x0A\x00", 4) + std::string(10, '\x02') + std::string("\x7E\x02\x0A\x00", 4) +
             std::string(10, '\x02') + std::string("\x08\x02\x0A\x00", 4) + std::string(10, '\x02')},
        {"a LABELSST, then a CODEPAGE", std::string("\xFD\x00\x0A\x00", 4) + std::string(10, '\x05') +
                                            std::string("\x42\x00\x02\x00\xE4\x04", 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = c.before + t.s.bytes;
        EXPECT_EQ(Find(bytes, 0, bytes.size()), c.before.size());
    }
}

TEST(FindRecordStart, ShortRunsLimitsAndNothingToFind) {
    BiffStream three;
    three.Record(rec::kNumber, Body().u16(1).u16(0).u16(15).f64(1.0).str());
    three.Record(rec::kBlank, Body().u16(1).u16(1).u16(15).str());
    three.Record(rec::kRk, Body().u16(1).u16(2).u16(15).u32(tqtest::RkInt(3)).str());
    // Fewer records than a full run, ending exactly with the bytes: a start.
    EXPECT_EQ(Find(three.bytes, 0, three.bytes.size()), 0u);
    // The same three cut inside the last one: no run is whole, nothing found.
    const std::string cut = three.bytes.substr(0, three.bytes.size() - 3);
    EXPECT_EQ(Find(cut, 0, cut.size()), cut.size());
    // No start is looked for at or past the limit.
    const std::string padded = std::string(6, '\xAA') + three.bytes;
    EXPECT_EQ(Find(padded, 0, 6), padded.size());
    EXPECT_EQ(Find(padded, 0, 7), 6u);
    // No bytes, or fewer than a header.
    EXPECT_EQ(Find("", 0, 0), 0u);
    EXPECT_EQ(Find("\x03\x02\x0E", 0, 3), 3u);
}
