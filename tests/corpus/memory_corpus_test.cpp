// Every workbook of the shared corpus, read from memory, gives the host
// session of the same file read from disk (results, calls, digest).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/file_list.h"
#include "support/host_session.h"

namespace {

TEST(CorpusFromMemory, EveryFileGivesItsFileSession) {
    const std::vector<std::string> files = tqtest::CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no shared corpus";
    tqtest::SessionOptions memory;
    memory.fromMemory = true;
    size_t compared = 0, imported = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i];
        SCOPED_TRACE(tqtest::CorpusName(path));
        const tqtest::SessionReport file = tqtest::RunHostSession(path);
        const tqtest::SessionReport got = tqtest::RunHostSession(path, memory);
        EXPECT_EQ(got.violations, 0u);
        EXPECT_EQ(got.importResults, file.importResults);
        EXPECT_EQ(got.puts, file.puts);
        EXPECT_EQ(got.digest, file.digest);
        ++compared;
        if (file.puts > 0) ++imported;
    }
    std::printf("corpus from memory: %zu files compared, %zu with cells\n", compared, imported);
    EXPECT_GT(imported, compared / 2);
}

}  // namespace
