// What tells one state of a file from another: device, inode, size and the
// times of its last change. File times advance in steps of the kernel's
// coarse clock (milliseconds), so a file changed twice within one step keeps
// its times; only a file whose last change lies well in the past when its
// identity is taken ("settled") has an identity that any later change alters.
#pragma once

#include <cstdint>

namespace tq {

struct FileIdentity {
    uint64_t words[6] = {};
    bool operator==(const FileIdentity& other) const;
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// False when the path names nothing that can be looked at. `settled`: the
// file's last modification is at least kSettledSeconds old.
constexpr int64_t kSettledSeconds = 2;
bool IdentityOf(const char* path, FileIdentity& identity, bool* settled = nullptr);

}  // namespace tq
