// File attributes and status from stat(2).
#include <sys/stat.h>

#include <new>
#include <string>

#include "compat/utf8.h"
#include "compat/win_services.h"

DWORD GetFileAttributesA(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return INVALID_FILE_ATTRIBUTES;
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    // Read-only means no write bit for anyone: access(2) would answer for the
    // current user only, and always "writable" for root.
    if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return FILE_ATTRIBUTE_READONLY;
    }
    return FILE_ATTRIBUTE_NORMAL;
}

int TQ_wstat64i32(const char16_t* path, TQ_FileStatus* status) {
    if (!path || !status || path[0] == 0) return -1;
    size_t units = 0;
    while (path[units] != 0) ++units;
    std::string narrow;
    bool invalid = false;
    try {
        tq::AppendUtf16AsUtf8(narrow, path, units, &invalid);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // A path with an unpaired surrogate names no file on this system.
    if (invalid) return -1;
    struct stat st;
    if (stat(narrow.c_str(), &st) != 0) return -1;
    status->mode = static_cast<uint32_t>(st.st_mode);
    status->size = static_cast<int64_t>(st.st_size);
    status->mtime = static_cast<int64_t>(st.st_mtime);
    return 0;
}
