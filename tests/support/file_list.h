// Lists of workbook files for the tests that run whole sessions over many
// files: the shared corpus, the regression inputs, the fuzz seeds.
#pragma once

#include <string>
#include <vector>

namespace tqtest {

// Every regular file under dir, recursively, sorted; empty when dir is "".
std::vector<std::string> FilesUnder(const std::string& dir);
// The files of the shared corpus (CorpusDir()/files); empty without a corpus.
std::vector<std::string> CorpusFiles();
// The path relative to the corpus's files/ folder (for messages).
std::string CorpusName(const std::string& path);

}  // namespace tqtest
