#include "compat/file_identity.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>

namespace tq {

bool FileIdentity::operator==(const FileIdentity& other) const {
    return std::memcmp(words, other.words, sizeof words) == 0;
}

bool IdentityOf(const char* path, FileIdentity& identity, bool* settled) {
    identity = FileIdentity();
    if (settled != nullptr) *settled = false;
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) return false;
    // A write sets the modification time to the present, which cannot
    // equal one that lies seconds back.
    if (settled != nullptr) *settled = time(nullptr) - st.st_mtim.tv_sec >= kSettledSeconds;
    identity.words[0] = static_cast<uint64_t>(st.st_dev);
    identity.words[1] = static_cast<uint64_t>(st.st_ino);
    identity.words[2] = static_cast<uint64_t>(st.st_size);
    identity.words[3] = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec);
    identity.words[4] = static_cast<uint64_t>(st.st_ctim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_ctim.tv_nsec);
    identity.words[5] = 1;
    return true;
}

}  // namespace tq
