/*
 * Collects the regular files of a directory tree in sorted order and shortens their paths for
 * messages.
 */
#include "support/file_list.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "support/paths.h"

namespace tqtest {

std::vector<std::string> FilesUnder(const std::string& dir) {
    std::vector<std::string> files;
    if (dir.empty()) return files;
    std::error_code ec;
    // Errors do not throw: a missing folder gives an empty list, and a failed step ends the walk.
    for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> CorpusFiles() {
    std::string corpus = CorpusDir();
    return corpus.empty() ? std::vector<std::string>{} : FilesUnder(corpus + "/files");
}

std::string CorpusName(const std::string& path) {
    std::string::size_type at = path.find("/files/");
    // 7 is the length of "/files/": "/c/files/a/b.xls" gives "a/b.xls".
    return at == std::string::npos ? path : path.substr(at + 7);
}

}  // namespace tqtest
