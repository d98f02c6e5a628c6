// Cost of IStream::Read on a large compound-file stream, as a record walk
// uses it (4-byte headers, short bodies), and the peak memory of reading a
// 30 MB stream end to end.
//
//   cfb_read_bench [file]      builds a 30 MB workbook-like file (default
//                              /tmp/tq_cfb_bench.xls), times the reads, and
//                              measures the memory in a fresh process
//   cfb_read_bench --rss file  (internal) reads the stream once, prints peak RSS
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/cfb_builder.h"
#include "tarquell/storage.h"

namespace {

constexpr size_t kStreamBytes = 30u * 1024 * 1024;

std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool OpenWorkbook(const std::string& path, IStorage** storage, IStream** stream) {
    std::u16string wide = Widen(path);
    if (StgOpenStorage(wide.c_str(), nullptr, STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE | STGM_READ, nullptr, 0,
                       storage) != S_OK)
        return false;
    if ((*storage)->OpenStream(u"Workbook", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream) == S_OK) return true;
    (*storage)->Release();
    return false;
}

// Reads the whole stream with requests cycling through `sizes`; ns per call.
double NsPerRead(const std::string& path, const std::vector<ULONG>& sizes, uint64_t* total) {
    IStorage* storage = nullptr;
    IStream* stream = nullptr;
    if (!OpenWorkbook(path, &storage, &stream)) return -1;
    char buffer[256];
    uint64_t calls = 0;
    *total = 0;
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0;; ++i) {
        ULONG want = sizes[i % sizes.size()], got = 0;
        stream->Read(buffer, want, &got);
        ++calls;
        *total += got;
        if (got < want) break;
    }
    auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    stream->Release();
    storage->Release();
    return ns / static_cast<double>(calls);
}

int ReadForRss(const std::string& path) {
    long before = PeakRssKiB();
    uint64_t total = 0;
    if (NsPerRead(path, {4, 20, 4, 120}, &total) < 0) return 1;
    std::printf("peak RSS reading %llu bytes end to end: %ld KiB (%ld KiB at process start, +%ld KiB)\n",
                static_cast<unsigned long long>(total), PeakRssKiB(), before, PeakRssKiB() - before);
    return 0;
}

// Runs `work` in a child process and returns its exit code. The file is
// built in one child and measured in another, so this process stays small
// and the measuring child starts from a small peak (the peak of the process
// image is carried over fork and exec).
template <class Work>
int InChild(Work work) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) _exit(work());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int BuildFile(const std::string& path, tqtest::CfbLayout layout, int chunk) {
    tqtest::CfbOptions options;
    options.layout = layout;
    options.interleaveChunk = chunk;
    std::vector<tqtest::CfbEntry> entries = {{"Workbook", tqtest::PatternBytes(kStreamBytes, 1), 0}};
    if (layout != tqtest::CfbLayout::Contiguous) entries.push_back({"Other", tqtest::PatternBytes(kStreamBytes / 4, 2), 0});
    if (tqtest::WriteFileBytes(path, tqtest::BuildCompoundFile(entries, options))) return 0;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--rss") == 0) return ReadForRss(argv[2]);
    std::string path = argc > 1 ? argv[1] : "/tmp/tq_cfb_bench.xls";

    struct Layout {
        const char* label;
        tqtest::CfbLayout layout;
        int chunk;
    } layouts[] = {{"contiguous", tqtest::CfbLayout::Contiguous, 1},
                   {"fragmented (runs of 8 sectors)", tqtest::CfbLayout::Interleaved, 8}};
    for (const Layout& layout : layouts) {
        if (InChild([&] { return BuildFile(path, layout.layout, layout.chunk); }) != 0) return 1;
        std::printf("%s, 30 MiB stream, version 3:\n", layout.label);
        const char* self = argv[0];
        if (InChild([&] {
                execl(self, self, "--rss", path.c_str(), static_cast<char*>(nullptr));
                return 127;
            }) != 0)
            return 1;
        for (const auto& sizes : std::vector<std::vector<ULONG>>{{4}, {20}, {4, 20}}) {
            double best = 1e30;
            uint64_t total = 0;
            for (int round = 0; round < 3; ++round) best = std::min(best, NsPerRead(path, sizes, &total));
            std::printf("  Read of %s bytes: %.2f ns per call (%llu bytes)\n",
                        sizes.size() == 1 ? std::to_string(sizes[0]).c_str() : "4 then 20", best,
                        static_cast<unsigned long long>(total));
        }
    }
    return 0;
}
