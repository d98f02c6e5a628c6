// Filters on separate threads importing separate files at the same time give
// what a sequential run gives. Built with ThreadSanitizer (-DTQ_TSAN=ON) the
// same test is the data-race check: any report fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/biff_writer.h"
#include "support/file_list.h"
#include "support/host_session.h"
#include "support/paths.h"

namespace {

using namespace tqtest;

constexpr int kThreads = 8;

// Workbooks that between them reach the code-page conversions, the format
// classification, shared strings and both generations.
std::vector<std::string> WriterFiles() {
    std::vector<std::string> files;
    for (int i = 0; i < 16; ++i) {
        const int biff = i % 4 == 3 ? 5 : 8;
        WorkbookBuilder wb(biff);
        if (i % 3 == 0) wb.CodePage(biff == 5 ? 1251 : 1252);
        if (i % 5 == 0) wb.DateMode(1);
        wb.Format(164, i % 2 ? "yyyy-mm-dd hh:mm" : "0.0%").Format(165, "[$\xe2\x82\xac-407] #,##0.00");
        uint16_t dateXf = wb.AddXF(164);
        uint16_t moneyXf = wb.AddXF(165);
        if (biff == 8) wb.SstText({"eins", "zw\xc3\xb6lf " + std::to_string(i), "\xe2\x82\xac"});
        for (int s = 0; s < 1 + i % 3; ++s) {
            SheetBuilder& sheet = wb.AddSheet("Sheet\xc3\xa9" + std::to_string(s), SheetType::kWorksheet, 0,
                                              biff == 8 && s == 1);
            for (uint16_t r = 0; r < 40 + 7 * i; ++r) {
                sheet.Number(r, 0, r * 1.25 + i, dateXf).RkValue(r, 1, r, moneyXf);
                if (biff == 8) sheet.LabelSst(r, 2, r % 3);
                sheet.Label(r, 3, "row " + std::to_string(r)).Bool(r, 4, r % 2 == 0);
            }
        }
        std::string path = ScratchDir() + "/threads_" + std::to_string(i) + ".xls";
        wb.WriteTo(path);
        files.push_back(path);
    }
    return files;
}

std::vector<SessionReport> Sequential(const std::vector<std::string>& files) {
    std::vector<SessionReport> reports;
    for (const std::string& f : files) reports.push_back(RunHostSession(f));
    return reports;
}

// Every thread takes the next file from a shared counter; each file runs
// `rounds` times, so that a file meets different neighbours each round.
std::vector<std::vector<SessionReport>> Concurrent(const std::vector<std::string>& files, int rounds) {
    std::vector<std::vector<SessionReport>> reports(files.size(), std::vector<SessionReport>(rounds));
    std::atomic<size_t> next{0};
    const size_t jobs = files.size() * static_cast<size_t>(rounds);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (size_t job; (job = next.fetch_add(1)) < jobs;) {
                size_t file = job % files.size();
                reports[file][job / files.size()] = RunHostSession(files[file]);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    return reports;
}

void ExpectSameAsSequential(const std::vector<std::string>& files, int rounds) {
    std::vector<SessionReport> expected = Sequential(files);
    std::vector<std::vector<SessionReport>> got = Concurrent(files, rounds);
    size_t puts = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        puts += expected[i].puts;
        EXPECT_EQ(expected[i].violations, 0u) << files[i];
        for (int r = 0; r < rounds; ++r) {
            EXPECT_EQ(got[i][r].digest, expected[i].digest) << CorpusName(files[i]) << " round " << r;
            EXPECT_EQ(got[i][r].puts, expected[i].puts) << CorpusName(files[i]);
            EXPECT_EQ(got[i][r].importResults, expected[i].importResults) << CorpusName(files[i]);
        }
    }
    ::testing::Test::RecordProperty("values_per_round", static_cast<int>(puts));
}

TEST(Threads, WriterFilesImportAsInASequentialRun) {
    std::vector<std::string> files = WriterFiles();
    ExpectSameAsSequential(files, 3);
}

TEST(Threads, CorpusFilesImportAsInASequentialRun) {
    std::vector<std::string> files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no shared corpus";
    ExpectSameAsSequential(files, 1);
}

TEST(Threads, LastErrorStateTakesEachThreadsWrites) {
    // Every thread writes its own values; whatever is read is one of them.
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &bad] {
            for (int i = 0; i < 10000; ++i) {
                TQ_ExcelFilter::s_hrLastErrorState = static_cast<HRESULT>(0x80000000u | (t << 16) | i);
                HRESULT seen = TQ_ExcelFilter::s_hrLastErrorState;
                if ((static_cast<uint32_t>(seen) & 0x80000000u) == 0) ++bad;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
    TQ_ExcelFilter::s_hrLastErrorState = 0;
}

// Imports on several threads each read their own failure: a thread reads
// back what it wrote last, whatever other threads wrote since; a thread that
// never wrote reads the last value written by any.
TEST(Threads, LastErrorStateReadsBackTheThreadsOwnWrite) {
    std::atomic<int> step{0};
    auto waitFor = [&step](int n) {
        while (step.load() < n) std::this_thread::yield();
    };
    HRESULT firstSaw = 0, secondSaw = 0, bystanderSaw = 0, processWide = 0;
    std::thread first([&] {
        TQ_ExcelFilter::s_hrLastErrorState = STG_E_DOCFILECORRUPT;
        step = 1;
        waitFor(2);
        firstSaw = TQ_ExcelFilter::s_hrLastErrorState;
        step = 3;
    });
    std::thread second([&] {
        waitFor(1);
        TQ_ExcelFilter::s_hrLastErrorState = 0;  // another import's pass begins
        secondSaw = TQ_ExcelFilter::s_hrLastErrorState;
        step = 2;
    });
    std::thread bystander([&] {
        waitFor(3);
        bystanderSaw = TQ_ExcelFilter::s_hrLastErrorState;
        processWide = TQ_ExcelFilter::s_hrLastErrorState.ProcessWide();
    });
    first.join();
    second.join();
    bystander.join();
    EXPECT_EQ(firstSaw, STG_E_DOCFILECORRUPT);
    EXPECT_EQ(secondSaw, 0);
    EXPECT_EQ(bystanderSaw, 0);
    EXPECT_EQ(processWide, 0);
}

}  // namespace
