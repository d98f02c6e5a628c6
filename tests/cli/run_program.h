// Runs the built tarquell program as a user would, capturing everything.
#pragma once

#include <string>
#include <vector>

namespace tqcli_test {

struct ProgramResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs the program with `args` in the folder `cwd`.
ProgramResult RunTarquell(const std::vector<std::string>& args, const std::string& cwd);
// The same with files limited to `fileBytes` (RLIMIT_FSIZE, SIGXFSZ
// ignored): a write past it fails with EFBIG, as on a full disk.
ProgramResult RunTarquellWithFileLimit(const std::vector<std::string>& args, const std::string& cwd,
                                       long fileBytes);
// The same with `input` on standard input, through a pipe.
ProgramResult RunTarquellWithInput(const std::vector<std::string>& args, const std::string& cwd,
                                   const std::string& input);
// The same with one more environment variable ("NAME=VALUE").
ProgramResult RunTarquellWithVariable(const std::vector<std::string>& args, const std::string& cwd,
                                      const std::string& assignment);
// The same with stderr on a pseudo-terminal (what it shows lands in `err`).
ProgramResult RunTarquellOnTerminal(const std::vector<std::string>& args, const std::string& cwd);

std::string ReadFile(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);

// A fresh empty folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::vector<std::string> Entries() const;

private:
    std::string m_path;
};

}  // namespace tqcli_test
