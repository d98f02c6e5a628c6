/*
 * Moves whole runs of bytes between descriptors and supplies a nameless file to hold them.
 * CopyWholeFile tries sendfile and falls back to CopyByReading, which hands each block to
 * WriteAll. Interrupted reads, writes and sendfile calls are repeated rather than reported.
 */
#include "file_io.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tqcli {
namespace {

bool CopyByReading(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!WriteAll(to, buffer, static_cast<size_t>(n))) return false;
    }
}

int OpenUnnamedTempFileIn(const std::string& dir) {
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    // A file system without unnamed files: make one and remove its name.
    std::string path = dir + "/tarquell-XXXXXX";
    // mkstemp fills in the X's within `path` itself, so the unlink below removes the name really
    // made.
    fd = ::mkstemp(path.data());
    if (fd < 0) return -1;
    ::unlink(path.c_str());
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

}  // namespace

bool WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A short write moves the start on: after 4 of 10 bytes, the next call gets the 6 from
        // data + 4.
        done += static_cast<size_t>(n);
    }
    return true;
}

int OpenUnnamedTempFile() {
    const char* dir = std::getenv("TMPDIR");
    if (dir && *dir) {
        int fd = OpenUnnamedTempFileIn(dir);
        if (fd >= 0) return fd;
    }
    return OpenUnnamedTempFileIn("/tmp");
}

bool CopyWholeFile(int from, int to) {
    struct stat st {};
    if (::fstat(from, &st) != 0) return false;
    off_t offset = 0;
    while (offset < st.st_size) {
        // sendfile advances `offset` and leaves the file position of `from` alone, so the fallback
        // must seek to `offset` before it reads on.
        ssize_t n = ::sendfile(to, from, &offset, static_cast<size_t>(st.st_size - offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
            // Not every destination takes sendfile (a terminal in append mode, say).
            if (::lseek(from, offset, SEEK_SET) < 0) return false;
            return CopyByReading(from, to);
        }
        if (n < 0) return false;
        if (n == 0) break;
    }
    return true;
}

}  // namespace tqcli
