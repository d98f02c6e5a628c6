// What a file, or bytes in memory, hold before any pass reads them: the same
// tests and the same order as the command line, so that each kind of file
// gives the same message.
#pragma once

#include <cstddef>
#include <string>

#include "problem.h"

namespace tqpy {

struct Probe {
    Problem problem;
    bool hasBook = false;
    bool hasWorkbook = false;
};

Probe ProbePath(const std::string& path);
Probe ProbeBytes(const void* data, size_t size);

}  // namespace tqpy
