// Why a workbook cannot be read, in the words and kinds of `tarquell`'s
// messages; the Python layer raises one exception class per kind.
#pragma once

#include <string>

#include <tarquell/wintypes.h>

namespace tqpy {

enum class ProblemKind {
    kNone,
    kNoFile,          // FileNotFoundError
    kIsDirectory,     // IsADirectoryError
    kUnreadable,      // OSError (errno in `error`)
    kNotWorkbook,     // tarquell.NotAWorkbookError
    kOldGeneration,   // tarquell.OldGenerationError
    kEncrypted,       // tarquell.EncryptedError (a FILEPASS record that cannot be read)
    kPasswordNeeded,  // tarquell.PasswordRequiredError
    kWrongPassword,   // tarquell.WrongPasswordError
    kDamaged,         // tarquell.DamagedError (with `hr`)
    kNoMemory,        // MemoryError
    kInternal,        // RuntimeError
};

struct Problem {
    ProblemKind kind = ProblemKind::kNone;
    std::string reason;  // the message after "NAME: "
    HRESULT hr = 0;      // kDamaged: the library's last error state, 0 when none
    int error = 0;       // kUnreadable: errno

    explicit operator bool() const { return kind != ProblemKind::kNone; }
};

Problem Damaged(const std::string& what, HRESULT hr);

}  // namespace tqpy
