// Where tests find the shared workbooks and their own fixtures.
#pragma once

#include <string>

namespace tqtest {

// The shared folder beside the clone (corpus/, bench/); "" when absent.
std::string SharedDir();
// The corpus folder (holding CATALOG.tsv and files/); "" when absent.
std::string CorpusDir();
// A fresh, empty scratch folder for this test process.
std::string ScratchDir();

}  // namespace tqtest
