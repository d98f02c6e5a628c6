// UTF-16 paths to the UTF-8 the system's open(2) takes.
#pragma once

#include <string>

namespace tq::cfb {

// An unpaired surrogate becomes U+FFFD, so every input converts.
std::string Utf16PathToUtf8(const char16_t* path);

}  // namespace tq::cfb
