// The whole host session over every file of the shared corpus: no crash, no
// contract violation at the junction, and a bounded time per file. Run under
// the sanitizer build, any memory or undefined-behaviour report ends the run
// (halt_on_error), so a pass here is also a clean sanitizer run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "support/file_list.h"
#include "support/host_session.h"

namespace {

using tqtest::RunHostSession;
using tqtest::SessionReport;

// Seconds one file's session may take: 5 s and 1 s more per MiB of file, a
// margin of about three over the sanitizer build of the largest file
// (TQ_SWEEP_FILE_SECONDS overrides the 5 s).
double FileBound(const std::string& path) {
    const char* env = std::getenv("TQ_SWEEP_FILE_SECONDS");
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(path, ec);
    double perSize = ec ? 0.0 : static_cast<double>(size) / (1 << 20);
    return (env != nullptr ? std::atof(env) : 5.0) + perSize;
}

TEST(CorpusSweep, EverySessionEndsCleanAndInTime) {
    std::vector<std::string> files = tqtest::CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no shared corpus";

    size_t withSheets = 0, imported = 0, puts = 0, labels = 0;
    double slowest = 0, total = 0;
    std::string slowestName;
    std::map<int32_t, size_t> results;
    for (const std::string& path : files) {
        SessionReport report = RunHostSession(path);
        std::string name = tqtest::CorpusName(path);
        EXPECT_EQ(report.violations, 0u) << name << ": "
                                         << (report.violationTexts.empty() ? "" : report.violationTexts[0]);
        EXPECT_LT(report.seconds, FileBound(path)) << name << " took " << report.seconds << " s";
        if (report.sheetCount > 0) ++withSheets;
        bool any = false;
        for (int32_t r : report.importResults) {
            ++results[r];
            any = any || r == 0;
        }
        if (any) ++imported;
        puts += report.puts;
        labels += report.labels;
        total += report.seconds;
        if (report.seconds > slowest) slowest = report.seconds, slowestName = name;
    }
    std::printf("corpus sweep: %zu files, %zu with visible sheets, %zu imported at least once\n", files.size(),
                withSheets, imported);
    std::printf("corpus sweep: %zu values and %zu labels delivered; %.1f s in all, slowest %.2f s (%s)\n", puts,
                labels, total, slowest, slowestName.c_str());
    for (const auto& r : results) std::printf("corpus sweep: DoImport %d x %zu\n", r.first, r.second);
    RecordProperty("files", static_cast<int>(files.size()));
    RecordProperty("imported", static_cast<int>(imported));
}

}  // namespace
