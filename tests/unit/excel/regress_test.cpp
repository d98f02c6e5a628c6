// Replays the regression inputs and the fuzz seeds through the host session
// of the workbook fuzz target.
#include <gtest/gtest.h>

#include <string>

#include "support/cfb_builder.h"
#include "support/file_list.h"
#include "support/host_session.h"
#include "support/paths.h"

namespace {

void ReplayAll(const std::string& dir, size_t atLeast) {
    std::vector<std::string> files = tqtest::FilesUnder(dir);
    size_t replayed = 0;
    for (const std::string& path : files) {
        if (path.size() >= 3 && path.compare(path.size() - 3, 3, ".md") == 0) continue;
        // Read as the fuzz target reads its inputs (a bare stream is wrapped).
        std::string file = tqtest::ScratchDir() + "/replay.xls";
        ASSERT_TRUE(tqtest::WriteFileBytes(file, tqtest::WorkbookFileFromInput(tqtest::ReadFileBytes(path))));
        tqtest::SessionReport report = tqtest::RunHostSession(file);
        EXPECT_EQ(report.violations, 0u) << path << ": "
                                         << (report.violationTexts.empty() ? "" : report.violationTexts[0]);
        EXPECT_LT(report.seconds, 10.0) << path;
        ++replayed;
    }
    EXPECT_GE(replayed, atLeast) << dir;
}

TEST(Regress, EveryRegressionInputEndsClean) { ReplayAll(std::string(TQ_SOURCE_DIR) + "/tests/data/regress", 0); }

TEST(Regress, EveryWorkbookSeedEndsClean) { ReplayAll(std::string(TQ_SOURCE_DIR) + "/fuzz/seeds/workbook", 12); }

}  // namespace
