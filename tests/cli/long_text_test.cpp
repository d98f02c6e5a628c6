// Texts up to the longest a cell can hold, through every text record and
// the column labels, reach the output of `tarquell` whole, on the importing
// thread and through the decoding threads alike.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/corpus_reference.h"
#include "long_texts.h"
#include "run_program.h"

namespace {

using tqcli_test::LongText;
using tqcli_test::ProgramResult;
using tqcli_test::RunTarquell;

const std::string kFixtures = TQ_CLI_FIXTURES;

// Where two long texts part, instead of both of them in the message.
std::string Difference(const std::string& got, const std::string& want) {
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    if (got == want) return "";
    return "got " + std::to_string(got.size()) + " bytes, want " + std::to_string(want.size()) +
           "; they part at byte " + std::to_string(at);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    return lines;
}

struct LongBook {
    const char* file;
    std::vector<LongText> texts;
};

std::vector<LongBook> LongBooks() {
    return {{"long8.xls", tqcli_test::Biff8LongTexts()}, {"long5.xls", tqcli_test::Biff5LongTexts()}};
}

// The JSON Lines row of the texts, the sheet's other columns empty (the
// texts hold nothing JSON escapes).
std::string JsonRow(const std::vector<LongText>& texts) {
    std::string row = "[";
    for (const LongText& t : texts) row += "\"" + t.received + "\",";
    for (size_t c = texts.size(); c < tqcli_test::kLongTextNumberCols; ++c) row += "null,";
    row.back() = ']';
    return row;
}

TEST(WholeTexts, LongestTextOfEachRecordArrivesWholeOnOneThreadOrMany) {
    for (const LongBook& book : LongBooks()) {
        const std::string row = JsonRow(book.texts);
        std::string first;
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(std::string(book.file) + " --threads " + threads);
            const ProgramResult result = RunTarquell({"cat", book.file, "--format", "jsonl", "--threads", threads},
                                                     kFixtures);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            const std::vector<std::string> lines = Lines(result.out);
            ASSERT_EQ(lines.size(), tqcli_test::kLongTextNumberRows + 2u);
            EXPECT_EQ(Difference(lines.front(), row), "") << "first row";
            EXPECT_EQ(Difference(lines.back(), row), "") << "last row, past a megabyte of numbers";
            if (first.empty()) {
                first = result.out;
            } else {
                EXPECT_TRUE(result.out == first) << "the output differs from that of one thread";
            }
        }
    }
}

TEST(WholeTexts, LongestTextsBecomeWholeColumnLabels) {
    for (const LongBook& book : LongBooks()) {
        std::string header;
        for (const LongText& t : book.texts) header += t.received + ",";
        header.append(tqcli_test::kLongTextNumberCols - book.texts.size() - 1, ',');
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(std::string(book.file) + " --threads " + threads);
            const ProgramResult result = RunTarquell({"cat", book.file, "--header", "--threads", threads}, kFixtures);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(Difference(result.out.substr(0, result.out.find("\r\n")), header), "");
        }
    }
}

// A workbook of another writer whose SQL texts (up to 24,732 characters)
// are shared strings over CONTINUE records: `cells` gives each one whole at
// its place, as the reference reader found it.
TEST(WholeTexts, LongSharedStringsOfAnotherWritersWorkbookArriveWhole) {
    const std::string relpath = "apache_poi/test-data/spreadsheet/StringContinueRecords.xls";
    const std::string corpus = std::string(TQ_SHARED_DIR) + "/corpus/";
    struct stat status;
    if (::stat((corpus + "files/" + relpath).c_str(), &status) != 0) GTEST_SKIP() << "no corpus";
    std::vector<tqtest::Json> reference;
    ASSERT_TRUE(tqtest::ReadJsonLines(corpus + "expected/" + relpath + ".jsonl.gz", reference));
    // Sheet, row, column of every reference text longer than the default buffer holds.
    std::map<std::pair<int, std::pair<int, int>>, std::string> wanted;
    for (const tqtest::Json& cell : reference) {
        if (cell["ctype"].text != "text" || cell["value"].text.size() < 4096) continue;
        wanted[{cell["sheet"].Int(), {cell["row"].Int(), cell["col"].Int()}}] = cell["value"].text;
    }
    ASSERT_EQ(wanted.size(), 9u);
    size_t found = 0;
    for (int sheet = 0; sheet < 2; ++sheet) {
        const ProgramResult result =
            RunTarquell({"cells", corpus + "files/" + relpath, "--sheet", std::to_string(sheet)}, ".");
        ASSERT_EQ(result.exitCode, 0) << result.err;
        for (const std::string& line : Lines(result.out)) {
            tqtest::Json call;
            ASSERT_TRUE(tqtest::JsonParser(line).Parse(call));
            const auto it = wanted.find({sheet, {call["row"].Int(), call["col"].Int()}});
            if (it == wanted.end()) continue;
            ++found;
            EXPECT_EQ(call["type"].Int(), 2);
            EXPECT_EQ(Difference(call["value"].text, it->second), "")
                << "sheet " << sheet << " row " << it->first.second.first << " col " << it->first.second.second;
        }
    }
    EXPECT_EQ(found, wanted.size());
}

}  // namespace
