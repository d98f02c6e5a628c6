/*
 * Forks and executes the program under test, collects what it writes and how it ends, and provides
 * the temporary folder that holds the captures. The plain, size-limited, input-fed and
 * extra-variable runs all meet in RunWith, which sends stdout and stderr to files and reads them
 * back once the child has been waited for. The terminal run takes its own path, because its stderr
 * has to be drained from a pseudo-terminal while the child is still running. A child that cannot
 * complete its setup or execve leaves with 127, so the caller sees that as an exit code; failures
 * before or at the fork throw instead.
 */
#include "run_program.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tqcli_test {

// A file that cannot be opened gives an empty string, the same as an empty file, so callers cannot
// tell the two apart.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

namespace {

// The pointers borrow the strings' own buffers, so the vector passed in must stay alive and
// unchanged until execve. The closing null is how execve finds the end of the list.
std::vector<char*> Argv(std::vector<std::string>& argv) {
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    return raw;
}

// A fixed environment: the locale id of every cell comes from it.
char* const* Environment() {
    static char* env[] = {const_cast<char*>("LC_ALL=C"), const_cast<char*>("TZ=UTC"), nullptr};
    return env;
}

// Blocks until the child has ended. A child that called _exit(127) gives 127, while one killed by
// a signal has no exit code and gives -1.
int Finish(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProgramResult RunTarquellOnTerminal(const std::vector<std::string>& args, const std::string& cwd) {
    TempDir capture;
    std::string outPath = capture.Path() + "/out";
    std::vector<std::string> argv = {TQ_CLI_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw = Argv(argv);
    int terminal = -1;
    // The child starts with the pseudo-terminal as stdin, stdout and stderr. Only descriptor 1 is
    // redirected below, so its input is the terminal as well.
    pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The capture file is opened before chdir, so a relative TMPDIR still leads to the folder
        // the parent reads from. _exit skips the exit handlers and stdio buffers copied from the
        // test process.
        if (out < 0 || ::dup2(out, 1) < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::execve(raw[0], raw.data(), Environment());
        ::_exit(127);
    }
    ProgramResult result;
    char buffer[4096];
    // The terminal is emptied before Finish waits: a child with more output than the terminal can
    // buffer would otherwise block in write, and the wait would not return.
    for (;;) {
        ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has closed the terminal
        result.err.append(buffer, static_cast<size_t>(n));
    }
    ::close(terminal);
    result.exitCode = Finish(pid);
    result.out = ReadFile(outPath);
    return result;
}

namespace {
ProgramResult RunWith(const std::vector<std::string>& args, const std::string& cwd, long fileBytes,
                      const std::string* input, const std::string& assignment);
}  // namespace

ProgramResult RunTarquell(const std::vector<std::string>& args, const std::string& cwd) {
    // A negative limit means none is set. Zero is a real limit, which leaves no room for even one
    // byte.
    return RunTarquellWithFileLimit(args, cwd, -1);
}

ProgramResult RunTarquellWithFileLimit(const std::vector<std::string>& args, const std::string& cwd,
                                       long fileBytes) {
    return RunWith(args, cwd, fileBytes, nullptr, "");
}

ProgramResult RunTarquellWithInput(const std::vector<std::string>& args, const std::string& cwd,
                                   const std::string& input) {
    return RunWith(args, cwd, -1, &input, "");
}

ProgramResult RunTarquellWithVariable(const std::vector<std::string>& args, const std::string& cwd,
                                      const std::string& assignment) {
    return RunWith(args, cwd, -1, nullptr, assignment);
}

namespace {

ProgramResult RunWith(const std::vector<std::string>& args, const std::string& cwd, long fileBytes,
                      const std::string* input, const std::string& assignment) {
    TempDir capture;
    std::string outPath = capture.Path() + "/out";
    std::string errPath = capture.Path() + "/err";
    std::vector<std::string> argv = {TQ_CLI_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw = Argv(argv);
    int feed[2] = {-1, -1};
    // The pipe has to exist before fork so that both processes hold its ends. Without input, the
    // child simply keeps the test's own stdin.
    if (input && ::pipe(feed) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The child gives up both original ends after the copy to descriptor 0. If it kept the
        // write end, its own stdin would not reach end of file.
        if (input && (::dup2(feed[0], 0) < 0 || ::close(feed[0]) != 0 || ::close(feed[1]) != 0)) ::_exit(127);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(cwd.c_str()) != 0) {
            ::_exit(127);
        }
        // The limit and the ignored signal both survive execve. The limit also covers the two
        // capture files, so a small value can cut off the program's messages too.
        if (fileBytes >= 0) {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(fileBytes);
            ::signal(SIGXFSZ, SIG_IGN);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
        }
        std::vector<char*> env;
        // The fixed list is copied because it has no room for another entry. An empty assignment
        // adds nothing.
        for (char* const* e = Environment(); *e != nullptr; ++e) env.push_back(*e);
        if (!assignment.empty()) env.push_back(const_cast<char*>(assignment.c_str()));
        env.push_back(nullptr);
        ::execve(raw[0], raw.data(), env.data());
        ::_exit(127);
    }
    if (input) {
        // A program that stops reading early makes the write fail, not the test end.
        ::signal(SIGPIPE, SIG_IGN);
        ::close(feed[0]);
        size_t done = 0;
        // A pipe may accept less than was asked, so the loop goes on from the bytes already taken.
        // The child's output goes to files, so it cannot stall waiting for the parent to read.
        // Closing the write end afterwards gives the program its end of input.
        while (done < input->size()) {
            ssize_t n = ::write(feed[1], input->data() + done, input->size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(feed[1]);
    }
    ProgramResult result;
    // The wait comes first, so the files are read only after the child has finished writing them.
    result.exitCode = Finish(pid);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, which is
    // why the pattern is a modifiable string and becomes the path.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarquell-cli-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

// Names come in the order readdir gives them, which is not sorted. A folder that cannot be opened
// gives an empty list.
std::vector<std::string> TempDir::Entries() const {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(m_path.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

TempDir::~TempDir() {
    // Entries returns a finished list, so nothing is deleted while the folder is being read. The
    // files must go first because rmdir accepts only an empty folder.
    for (const std::string& name : Entries()) ::unlink((m_path + "/" + name).c_str());
    ::rmdir(m_path.c_str());
}

}  // namespace tqcli_test
