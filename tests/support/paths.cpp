/*
 * Finds the folders that tests read from and write to. The corpus lookup builds on the shared one,
 * and when either is missing the caller gets an empty string instead of an error.
 */
#include "support/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tqtest {

static bool IsDir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string SharedDir() {
    const char* env = std::getenv("TQ_SHARED_DIR");
    std::string dir = env != nullptr ? env : TQ_SHARED_DIR;
    return IsDir(dir) ? dir : std::string();
}

std::string CorpusDir() {
    std::string shared = SharedDir();
    if (shared.empty()) return {};
    std::string dir = shared + "/corpus";
    struct stat st {};
    return stat((dir + "/CATALOG.tsv").c_str(), &st) == 0 ? dir : std::string();
}

std::string ScratchDir() {
    // The static keeps one path for the whole process; mkdtemp fills in the X characters in place,
    // so pattern must be writable.
    static std::string dir;
    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/tarquell-test-XXXXXX";
        char* made = mkdtemp(pattern.data());
        dir = made != nullptr ? made : "/tmp";
    }
    return dir;
}

}  // namespace tqtest
