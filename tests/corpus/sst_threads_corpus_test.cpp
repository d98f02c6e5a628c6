// Every workbook of the shared corpus, its shared strings loaded on threads
// in tiny batches, gives the host session of the one-thread load call for
// call: tables that nobody here wrote, cut at every few strings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "excel/globals/sst_threads.h"
#include "support/file_list.h"
#include "support/host_session.h"

namespace {

using tqtest::RunHostSession;
using tqtest::SessionReport;

SessionReport Session(const std::string& path, int threads) {
    TQ_ExcelFilter::SetImportThreads(threads);
    tq::sst::SetThreadedTuning(1, 64);
    SessionReport report = RunHostSession(path);
    TQ_ExcelFilter::SetImportThreads(0);
    tq::sst::SetThreadedTuning(0, 0);
    return report;
}

TEST(CorpusSharedStrings, ThreadedTablesGiveTheOneThreadSessions) {
    const std::vector<std::string> files = tqtest::CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no shared corpus";
    const uint64_t before = tq::sst::ThreadedLoadsSoFar();
    for (const std::string& path : files) {
        const SessionReport expected = Session(path, 1);
        const SessionReport got = Session(path, 3);
        const std::string name = tqtest::CorpusName(path);
        EXPECT_EQ(got.importResults, expected.importResults) << name;
        EXPECT_EQ(got.puts, expected.puts) << name;
        EXPECT_EQ(got.labels, expected.labels) << name;
        EXPECT_EQ(got.digest, expected.digest) << name;
    }
    const uint64_t loads = tq::sst::ThreadedLoadsSoFar() - before;
    std::printf("corpus shared strings: %zu files, %llu tables loaded on threads\n", files.size(),
                static_cast<unsigned long long>(loads));
    EXPECT_GT(loads, 0u);
}

}  // namespace
