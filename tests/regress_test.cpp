// Replays the regression inputs and the fuzz seeds through the host session
// of the workbook fuzz target.
#include <gtest/gtest.h>

#include <string>

#include "support/file_list.h"
#include "support/host_session.h"

namespace {

// Replays each file under a directory, apart from .md notes, through RunHostSession, expecting no
// violations and under ten seconds apiece. Skipped notes do not count towards atLeast.
void ReplayAll(const std::string& dir, size_t atLeast) {
    std::vector<std::string> files = tqtest::FilesUnder(dir);
    size_t replayed = 0;
    for (const std::string& path : files) {
        if (path.size() >= 3 && path.compare(path.size() - 3, 3, ".md") == 0) continue;
        tqtest::SessionReport report = tqtest::RunHostSession(path);
        EXPECT_EQ(report.violations, 0u) << path << ": "
                                         << (report.violationTexts.empty() ? "" : report.violationTexts[0]);
        EXPECT_LT(report.seconds, 10.0) << path;
        ++replayed;
    }
    EXPECT_GE(replayed, atLeast) << dir;
}

// A minimum of 0 lets an empty directory pass.
TEST(Regress, EveryRegressionInputEndsClean) { ReplayAll(std::string(TQ_SOURCE_DIR) + "/tests/data/regress", 0); }

// Fewer than ten replayed seeds fail, so a missing seed directory is noticed.
TEST(Regress, EveryWorkbookSeedEndsClean) { ReplayAll(std::string(TQ_SOURCE_DIR) + "/fuzz/seeds/workbook", 10); }

}  // namespace
