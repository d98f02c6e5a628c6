/*
 * Puts a failed command into words and an exit code. MakeFailure fills the record, and
 * DamagedFailure and ImportPassFailure pick the code and the reason before ending in it.
 * FailureLine joins subject and reason into the line for stderr. No state is kept between calls.
 */
#include "failure.h"

#include <cstdio>

namespace tqcli {

Failure MakeFailure(int exitCode, const std::string& subject, const std::string& reason) {
    Failure failure;
    failure.exitCode = exitCode;
    failure.subject = subject;
    failure.reason = reason;
    return failure;
}

std::string HResultText(HRESULT hr) {
    char buffer[16];
    // The cast to 32 bits first keeps a code with its top bit set at eight digits; with "0x" and
    // the NUL that fills 11 of the 16 bytes.
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(hr)));
    return buffer;
}

Failure DamagedFailure(const std::string& subject, const std::string& what, HRESULT hr) {
    std::string reason = "damaged workbook: " + what;
    if (hr != 0) reason += " (HRESULT " + HResultText(hr) + ")";
    return MakeFailure(kExitDamaged, subject, reason);
}

Failure ImportPassFailure(const std::string& subject, HRESULT hr) {
    const std::string code = " (HRESULT " + HResultText(hr) + ")";
    switch (hr) {
    case STG_E_DOCFILECORRUPT:
        // DamagedFailure appends the HRESULT itself, so `code` stays out here, or the number would
        // appear twice.
        return DamagedFailure(subject, "a cell refers to a shared string that the workbook does not have", hr);
    case E_ABORT:
        return MakeFailure(kExitInternal, subject, "the import stopped: the program refused a cell" + code);
    case E_POINTER:
        return MakeFailure(kExitInternal, subject,
                           "the import stopped: no transfer buffer to take the cells' values" + code);
    case E_OUTOFMEMORY:
        return MakeFailure(kExitInternal, subject, "not enough memory to import the cells" + code);
    default:
        return DamagedFailure(subject, "the cells cannot be read", hr);
    }
}

std::string FailureLine(const Failure& failure) {
    std::string line = "tarquell: ";
    if (!failure.subject.empty()) line += failure.subject + ": ";
    line += failure.reason;
    return line;
}

}  // namespace tqcli
