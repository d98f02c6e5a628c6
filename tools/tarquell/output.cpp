#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tqcli {
namespace {

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

Failure WriteFailure(const std::string& path, int error) {
    return MakeFailure(kExitOutput, path, std::string("cannot write: ") + std::strerror(error));
}

}  // namespace

bool WriteOutput(const std::string& path, const std::string& text, Failure* failure) {
    if (path.empty() || path == "-") {
        std::fflush(stdout);
        if (!WriteAll(STDOUT_FILENO, text)) {
            *failure = WriteFailure("standard output", errno);
            return false;
        }
        return true;
    }
    std::string temp = path + ".tmp-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        *failure = WriteFailure(path, errno);
        return false;
    }
    // mkstemp makes the file private; the output gets the usual permissions.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    bool ok = WriteAll(fd, text);
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        *failure = WriteFailure(path, error);
    }
    return ok;
}

}  // namespace tqcli
