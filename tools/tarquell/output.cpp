#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "file_io.h"

namespace tqcli {
namespace {

Failure WriteFailure(const std::string& name, int error) {
    return MakeFailure(kExitOutput, name, std::string("cannot write: ") + std::strerror(error));
}

// The null device keeps nothing, so a failed command leaves nothing there to
// keep from anyone: its text goes in as it is made, without the detour
// through a temporary file.
bool IsNullDevice(const struct stat& st) { return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3); }

}  // namespace

OutputTarget::OutputTarget(const std::string& path) : m_path(path) {}

OutputTarget::~OutputTarget() {
    if (m_fd >= 0) {
        ::close(m_fd);
        if (!m_temp.empty()) ::unlink(m_temp.c_str());
    }
    if (m_target >= 0) ::close(m_target);
}

bool OutputTarget::Open(Failure* failure) {
    struct stat st {};
    if (ToStdout()) {
        m_inPlace = true;
        m_direct = ::fstat(STDOUT_FILENO, &st) == 0 && IsNullDevice(st);
        return true;
    }
    // A device, a pipe or a socket is written in place: a temporary file
    // renamed over it would replace the device itself with a plain file.
    if (::stat(m_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        m_inPlace = true;
        m_direct = IsNullDevice(st);
        m_target = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
        if (m_target < 0) {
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

void OutputTarget::Drain() {
    if (m_direct) {
        std::string_view text = Pending();
        const int target = ToStdout() ? STDOUT_FILENO : m_target;
        if (m_error == 0 && !WriteAll(target, text.data(), text.size())) m_error = errno;
        Clear();
        return;
    }
    if (m_error == 0 && m_fd < 0 && m_inPlace) {
        m_fd = OpenUnnamedTempFile();
        if (m_fd < 0) m_error = errno;
    }
    std::string_view text = Pending();
    if (m_error == 0 && !WriteAll(m_fd, text.data(), text.size())) m_error = errno;
    Clear();
}

bool OutputTarget::Rewind() {
    Clear();
    if (m_fd < 0) return m_error == 0;
    if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0) {
        if (m_error == 0) m_error = errno;
        return false;
    }
    return m_error == 0;
}

// The unnamed file's contents, if there is one, then what is held.
bool OutputTarget::CommitInPlace() {
    int target = ToStdout() ? STDOUT_FILENO : m_target;
    if (ToStdout()) std::fflush(stdout);
    if (m_fd >= 0 && !CopyWholeFile(m_fd, target)) return false;
    std::string_view text = Pending();
    if (!WriteAll(target, text.data(), text.size())) return false;
    Clear();
    if (m_target >= 0) {
        int fd = m_target;
        m_target = -1;
        if (::close(fd) != 0) return false;
    }
    return true;
}

bool OutputTarget::Commit(Failure* failure) {
    if (m_inPlace) {
        if (m_error == 0 && !CommitInPlace()) m_error = errno;
    } else {
        Drain();
        int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && m_error == 0) m_error = errno;
        if (m_error == 0 && ::rename(m_temp.c_str(), m_path.c_str()) != 0) m_error = errno;
        if (m_error != 0) ::unlink(m_temp.c_str());
    }
    if (m_error != 0) {
        *failure = WriteFailure(Name(), m_error);
        return false;
    }
    return true;
}

}  // namespace tqcli
