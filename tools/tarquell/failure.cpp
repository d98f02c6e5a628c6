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
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(hr)));
    return buffer;
}

Failure DamagedFailure(const std::string& subject, const std::string& what, HRESULT hr) {
    std::string reason = "damaged workbook: " + what;
    if (hr != 0) reason += " (HRESULT " + HResultText(hr) + ")";
    return MakeFailure(kExitDamaged, subject, reason);
}

std::string FailureLine(const Failure& failure) {
    std::string line = "tarquell: ";
    if (!failure.subject.empty()) line += failure.subject + ": ";
    line += failure.reason;
    return line;
}

}  // namespace tqcli
