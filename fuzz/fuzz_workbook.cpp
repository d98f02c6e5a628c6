// libFuzzer target: a whole host session on the input as a workbook file.
// The input is written to one in-memory file per process (a memfd reached by
// its /proc path, or a temporary file where memfd is missing), and the
// session's checking junction traps on the first call that breaks the
// contract, so that a violation is a finding like a crash.
//
// An input that starts with the compound-file signature is the file itself.
// Any other input is a workbook stream: its first byte names the stream (0
// "Workbook", 1 "Book", 2 both), the rest is the stream, put into a valid
// compound file so that mutations reach the records instead of breaking the
// container.
//
// Each input runs twice: on the calling thread only, and with its sheets cut
// into small stretches for the decoding threads and its shared strings cut
// into small batches for the loading threads; sessions that differ in any
// call are a finding too (TQ_FUZZ_ONE_THREAD=1 runs the first only).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "excel/threads/sheet_pipeline.h"
#include "excel/globals/sst_threads.h"
#include "support/host_session.h"

namespace {

struct InputFile {
    int fd = -1;
    std::string path;
};

InputFile OpenInputFile() {
    InputFile file;
#ifdef SYS_memfd_create
    file.fd = static_cast<int>(syscall(SYS_memfd_create, "fuzz_workbook", 0));
    if (file.fd >= 0) {
        file.path = "/proc/self/fd/" + std::to_string(file.fd);
        return file;
    }
#endif
    const char* tmp = std::getenv("TMPDIR");
    file.path = std::string(tmp != nullptr ? tmp : "/tmp") + "/fuzz_workbook_" + std::to_string(getpid()) + ".xls";
    file.fd = open(file.path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (file.fd < 0) {
        std::perror("fuzz_workbook: input file");
        std::abort();
    }
    return file;
}

void WriteInput(const InputFile& file, const uint8_t* data, size_t size) {
    if (ftruncate(file.fd, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(file.fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
}

void Trap(const std::string& what) {
    std::fprintf(stderr, "fuzz_workbook: contract violation: %s\n", what.c_str());
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const InputFile file = OpenInputFile();
    std::string workbook = tqtest::WorkbookFileFromInput(std::string(reinterpret_cast<const char*>(data), size));
    WriteInput(file, reinterpret_cast<const uint8_t*>(workbook.data()), workbook.size());
    tqtest::SessionOptions options;
    // A workbook may list thousands of sheets; a few keep each run short
    // while every step still runs on each of them.
    options.maxSheets = 3;
    options.onViolation = Trap;
    // TQ_FUZZ_ALLOW_NONFINITE=1 lets NaN and infinite numbers through, to
    // fuzz on past that finding while it is open.
    static const bool allowNonFinite = std::getenv("TQ_FUZZ_ALLOW_NONFINITE") != nullptr;
    options.allowNonFinite = allowNonFinite;
    static const bool oneThread = std::getenv("TQ_FUZZ_ONE_THREAD") != nullptr;
    TQ_ExcelFilter::SetImportThreads(1);
    const tqtest::SessionReport expected = tqtest::RunHostSession(file.path, options);
    if (oneThread) return 0;
    TQ_ExcelFilter::SetImportThreads(3);
    // Stretches of 64 to 575 bytes, from the input, so that each size meets
    // record boundaries at different places.
    tq::SetPipelineTuning(64 + (size > 0 ? data[size - 1] * 2u : 0u), 1);
    // Every shared-string table on threads, in batches of 1 to 256 bytes.
    tq::sst::SetThreadedTuning(1, 1 + (size > 1 ? data[size - 2] : 0u));
    const tqtest::SessionReport threaded = tqtest::RunHostSession(file.path, options);
    if (threaded.digest != expected.digest || threaded.importResults != expected.importResults) {
        Trap("the threaded session differs from the one-thread session");
    }
    return 0;
}
