#include "output.h"

#include <algorithm>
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

OutputTarget::OutputTarget(const std::string& path) : m_path(path) {}

OutputTarget::~OutputTarget() {
    if (m_fd >= 0) {
        ::close(m_fd);
        if (!m_temp.empty()) ::unlink(m_temp.c_str());
    }
}

bool OutputTarget::Open(Failure* failure) {
    if (!ToFile()) return true;
    // A device, a pipe or a socket (/dev/null, /dev/stdout, a FIFO) is written
    // in place: a temporary file renamed over it would replace the device
    // itself with a plain file.
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
        if (m_fd < 0) {
            *failure = WriteFailure(m_path, errno);
            return false;
        }
        return true;
    }
    m_temp = m_path + ".tmp-XXXXXX";
    m_fd = ::mkstemp(m_temp.data());
    if (m_fd < 0) {
        *failure = WriteFailure(m_path, errno);
        return false;
    }
    // mkstemp makes the file private; the output gets the usual permissions.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(m_fd, 0666 & ~mask);
    return true;
}

void OutputTarget::Expect(size_t bytes) {
    TextSink::Expect(ToFile() ? std::min(bytes, 2 * kChunk) : bytes);
}

void OutputTarget::Drain() {
    if (m_fd < 0) return;
    if (m_error == 0 && !WriteAll(m_fd, text)) m_error = errno;
    text.clear();
}

bool OutputTarget::Commit(Failure* failure) {
    if (!ToFile()) {
        std::fflush(stdout);
        if (!WriteAll(STDOUT_FILENO, text)) {
            *failure = WriteFailure("standard output", errno);
            return false;
        }
        return true;
    }
    Drain();
    int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && m_error == 0) m_error = errno;
    bool inPlace = m_temp.empty();
    if (m_error == 0 && !inPlace && ::rename(m_temp.c_str(), m_path.c_str()) != 0) m_error = errno;
    if (m_error != 0) {
        if (!inPlace) ::unlink(m_temp.c_str());
        *failure = WriteFailure(m_path, m_error);
        return false;
    }
    return true;
}

}  // namespace tqcli
