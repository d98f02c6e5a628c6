// Every workbook of the shared corpus, imported with its sheets cut into
// small stretches for the decoding threads, gives the host session of the
// one-thread loop call for call: workbooks that nobody here wrote reach the
// hand-backs and wrong guesses that written fixtures may miss.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "excel/threads/sheet_pipeline.h"
#include "support/file_list.h"
#include "support/host_session.h"

namespace {

using tqtest::RunHostSession;
using tqtest::SessionReport;

SessionReport Session(const std::string& path, int threads, size_t stretch) {
    TQ_ExcelFilter::SetImportThreads(threads);
    tq::SetPipelineTuning(stretch, threads == 1 ? 0 : 1);
    SessionReport report = RunHostSession(path);
    TQ_ExcelFilter::SetImportThreads(0);
    tq::SetPipelineTuning(0, 0);
    return report;
}

TEST(CorpusPipeline, ThreadedSessionsMatchTheOneThreadSessions) {
    const std::vector<std::string> files = tqtest::CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no shared corpus";
    const tq::PipelineCounts before = tq::PipelineCountsSoFar();
    size_t compared = 0;
    for (const std::string& path : files) {
        const SessionReport expected = Session(path, 1, 0);
        const SessionReport got = Session(path, 3, 512);
        const std::string name = tqtest::CorpusName(path);
        EXPECT_EQ(got.importResults, expected.importResults) << name;
        EXPECT_EQ(got.puts, expected.puts) << name;
        EXPECT_EQ(got.labels, expected.labels) << name;
        EXPECT_EQ(got.digest, expected.digest) << name;
        ++compared;
    }
    const tq::PipelineCounts after = tq::PipelineCountsSoFar();
    std::printf("corpus pipeline: %zu files, %llu threaded imports over %llu stretches, %llu decoded again\n",
                compared, static_cast<unsigned long long>(after.runs - before.runs),
                static_cast<unsigned long long>(after.stretches - before.stretches),
                static_cast<unsigned long long>(after.redecoded - before.redecoded));
    EXPECT_GT(after.runs, before.runs);
}

}  // namespace
