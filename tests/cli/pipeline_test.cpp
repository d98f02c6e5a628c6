// `cat`'s pipeline: the same table as the cells written on one thread, in
// every format and however the batches fall; a refusal of the table stops
// the import from the writing side; an exception there reaches Finish.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "cell_pipeline.h"
#include "run_program.h"
#include "table_stream.h"

namespace {

using namespace tqcli;

struct Call {
    enum What { kShape, kLabel, kCell } what;
    int32_t row;
    int32_t col;
    CellDataType type;
    double number;
    std::string text;
};

// A value of every kind the writers treat apart, by position.
Call CellAt(int32_t row, int32_t col) {
    static const char* const kTexts[] = {"plain", "a, b", "say \"hi\"", "line\r\nbreak", "caf\xC3\xA9 \xE2\x82\xAC",
                                         "caf\xE9", "", "tab\there"};
    Call c{Call::kCell, row, col, cdtNumber, 0, ""};
    switch ((row * 7 + col) % 12) {
    case 0: c.number = row * 1000 + col; break;
    case 1: c.number = (row + 0.1) / 3; break;
    case 2: c.type = cdtText; c.text = kTexts[(row + col) % 8]; break;
    case 3: c.type = cdtDate; c.number = 40000 + row; break;
    case 4: c.type = cdtDateTime; c.number = 40000.5 + row / 7.0; break;
    case 5: c.type = cdtTime1904; c.number = row / 100.0; break;
    case 6: c.type = cdtBoolean; c.number = row % 2; break;
    case 7: c.type = cdtNone; break;
    case 8: c.number = row % 5 ? -1e300 * row : std::numeric_limits<double>::quiet_NaN(); break;
    case 9: c.type = cdtPercent; c.number = row / 400.0; break;
    case 10: c.type = cdtCurrency; c.number = -row * 2.25; break;
    default: c.type = cdtText; c.text = std::string(row % 300, 'x'); break;
    }
    return c;
}

// Rows of a sheet with labels, skipped rows and columns, and some rows whose
// cells come out of column order (gathered by the table, not refused).
std::vector<Call> LargeImport(bool labels, int32_t rows) {
    const int32_t cols = 12;
    std::vector<Call> calls;
    calls.push_back(Call{Call::kShape, rows + 2, cols, cdtNone, labels ? 1.0 : 0.0, ""});
    if (labels) {
        for (int32_t c = 0; c < cols; c += 2) calls.push_back(Call{Call::kLabel, 0, c, cdtNone, 0, "L" + std::to_string(c % 6)});
    }
    for (int32_t r = 0; r < rows; ++r) {
        if (r % 97 == 5) continue;
        std::vector<Call> row;
        for (int32_t c = 0; c < cols; ++c) {
            if ((r + c) % 13 != 3) row.push_back(CellAt(r, c));
        }
        if (r % 50 == 7) std::swap(row.front(), row.back());
        calls.insert(calls.end(), row.begin(), row.end());
    }
    return calls;
}

TableShape ShapeOf(const Call& call) { return TableShape{call.row, call.col, call.number != 0}; }

// The table the calls give on this thread alone.
std::string OneThread(const std::vector<Call>& calls, const TextDecoder& text, OutputFormat format) {
    TextSink sink;
    TableStream table(sink, text, format);
    for (const Call& call : calls) {
        if (call.what == Call::kShape) table.Begin(ShapeOf(call));
        bool taken = true;
        if (call.what == Call::kLabel) taken = table.Label(call.col, call.text);
        if (call.what == Call::kCell) taken = table.Cell(call.row, call.col, call.type, call.number, call.text);
        EXPECT_TRUE(taken);
    }
    EXPECT_TRUE(table.Finish(ShapeOf(calls.front())));
    return std::string(sink.Pending());
}

// Feeds the calls until the pipeline refuses one; returns how many it took.
size_t Feed(CellPipeline& cells, const std::vector<Call>& calls) {
    size_t taken = 0;
    for (const Call& call : calls) {
        bool more = true;
        if (call.what == Call::kShape) cells.Begin(ShapeOf(call));
        if (call.what == Call::kLabel) more = cells.Label(call.col, call.text);
        if (call.what == Call::kCell) more = cells.Put(call.row, call.col, call.type, call.number, call.text);
        if (!more) break;
        ++taken;
    }
    return taken;
}

std::string Pipelined(const std::vector<Call>& calls, const TextDecoder& text, OutputFormat format,
                      const PipelineSettings& settings) {
    TextSink sink;
    TableStream table(sink, text, format);
    CellPipeline cells(table, text, format, settings);
    EXPECT_EQ(Feed(cells, calls), calls.size());
    cells.Finish();
    EXPECT_FALSE(cells.Refused());
    EXPECT_TRUE(table.Finish(ShapeOf(calls.front())));
    return std::string(sink.Pending());
}

TEST(Pipeline, SameTableAsOneThreadInEveryFormatAndBatching) {
    TextDecoder biff8(false, 1252);
    TextDecoder biff5(true, 1252);
    const PipelineSettings settings[] = {
        {600, 1},      // many small batches, one worker
        {600, 4},      // and several
        {1 << 20, 4},  // one batch: made on the calling thread
        {},
    };
    for (bool labels : {false, true}) {
        std::vector<Call> calls = LargeImport(labels, 1500);
        for (OutputFormat format : {OutputFormat::kCsv, OutputFormat::kTsv, OutputFormat::kJson, OutputFormat::kJsonl}) {
            for (const TextDecoder* text : {&biff8, &biff5}) {
                std::string expected = OneThread(calls, *text, format);
                ASSERT_GT(expected.size(), 50000u);
                for (const PipelineSettings& s : settings) {
                    EXPECT_TRUE(Pipelined(calls, *text, format, s) == expected)
                        << "labels " << labels << " format " << static_cast<int>(format) << " batch "
                        << s.batchBytes << " workers " << s.workers;
                }
            }
        }
    }
}

// A row that comes back after later rows, or a label after the first row:
// the writer refuses it, and the importing side is stopped a bounded number
// of calls later (it waits for free batches, which the writer frees only
// after it has seen the refusal).
TEST(Pipeline, RefusalOnTheWritingSideStopsTheImport) {
    TextDecoder text(false, 1252);
    std::vector<Call> rowBack = LargeImport(false, 2000);
    rowBack.insert(rowBack.begin() + 6000, CellAt(3, 1));
    std::vector<Call> lateLabel = LargeImport(true, 2000);
    lateLabel.insert(lateLabel.begin() + 6000, Call{Call::kLabel, 0, 1, cdtNone, 0, "late"});
    std::vector<Call> tail = LargeImport(false, 60000);
    for (const std::vector<Call>* calls : {&rowBack, &lateLabel}) {
        for (int workers : {1, 4}) {
            TextSink sink;
            TableStream table(sink, text, OutputFormat::kCsv);
            CellPipeline cells(table, text, OutputFormat::kCsv, PipelineSettings{4096, workers});
            size_t taken = Feed(cells, *calls);
            // Enough cells after the refused one that the pipeline must see it.
            if (taken == calls->size()) taken += Feed(cells, tail);
            EXPECT_LT(taken, calls->size() + tail.size());
            EXPECT_FALSE(cells.Put(1, 1, cdtNumber, 1, ""));
            cells.Finish();
            EXPECT_TRUE(cells.Refused());
        }
    }
}

// The output's file cannot be written: what the sink throws on the writing
// thread comes out of Finish, and the importing side is stopped.
class FailingSink : public TextSink {
    void Drain() override { throw std::runtime_error("the disk is gone"); }
};

TEST(Pipeline, ExceptionOnTheWritingSideReachesFinish) {
    TextDecoder text(false, 1252);
    std::vector<Call> calls = LargeImport(false, 60000);
    for (int workers : {1, 4}) {
        FailingSink sink;
        TableStream table(sink, text, OutputFormat::kCsv);
        CellPipeline cells(table, text, OutputFormat::kCsv, PipelineSettings{4096, workers});
        EXPECT_LT(Feed(cells, calls), calls.size());
        EXPECT_THROW(cells.Finish(), std::runtime_error);
        EXPECT_FALSE(cells.Refused());
    }
}

// An import abandoned half-way (an exception on the importing side): the
// pipeline's threads end with it, whatever they held.
TEST(Pipeline, AbandonedWithoutFinish) {
    TextDecoder text(false, 1252);
    std::vector<Call> calls = LargeImport(false, 3000);
    for (int workers : {1, 4}) {
        TextSink sink;
        TableStream table(sink, text, OutputFormat::kJson);
        CellPipeline cells(table, text, OutputFormat::kJson, PipelineSettings{600, workers});
        EXPECT_EQ(Feed(cells, calls), calls.size());
    }
}

// A write that fails while the pipeline runs (the table of order.xls is 1.5
// MB; files may not pass 256 KiB): the same one-line report and exit code as
// on a full disk, and no file left behind, temporary or not.
TEST(Pipeline, WriteFailureWhileRunningIsReportedAndLeavesNoFile) {
    tqcli_test::TempDir outDir;
    std::string out = outDir.Path() + "/table.csv";
    tqcli_test::ProgramResult result = tqcli_test::RunTarquellWithFileLimit(
        {"cat", "order.xls", "--sheet", "Sorted", "-o", out}, TQ_CLI_FIXTURES, 256 * 1024);
    EXPECT_EQ(result.exitCode, 10);
    EXPECT_EQ(result.err, "tarquell: " + out + ": cannot write: File too large\n");
    EXPECT_TRUE(outDir.Entries().empty());
}

}  // namespace
