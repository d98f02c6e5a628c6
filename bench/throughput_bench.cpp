// Throughput of a workbook import: the library's import through a host that
// only counts (cells, text bytes, the sum of the numbers), against the bare
// record walk over the same stream (a Read per header and per body, and a
// Read per 64 KiB chunk). Each run is a child process of its own,
// so that its peak resident memory is that run's alone.
//
//   tarquell_bench [--sheet N] [--header] [--repeat N] [--only import|walk|chunk-walk]
//                  [--in-process] [--tsv] WORKBOOK.xls
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "counting_host.h"
#include "tarquell/TQ_ExcelFilter.h"
#include "record_walk.h"

namespace tqbench {
namespace {

// Serves the parent and the measuring child alike. MeasureInChild turns file, sheet, header and
// threads back into arguments, so a new option that changes what is measured has to be added there
// too.
struct Options {
    std::string file;
    int32_t sheet = 0;
    bool header = false;
    int repeat = 5;
    bool runImport = true;
    bool runWalk = true;
    bool runChunkWalk = true;
    bool inProcess = false;
    bool tsv = false;
    std::string threads;  // TQ_ExcelFilter::SetImportThreads, when given
    std::string child;  // internal: run one measurement of this mode and print it
};

// One measured run.
struct Sample {
    bool ok = false;
    std::string error;
    uint64_t items = 0;  // cells delivered, or records walked
    uint64_t textBytes = 0;
    double numberSum = 0;
    double seconds = 0;
    long peakKiB = 0;
};

// Ends the process with status 2, so callers need no error path of their own; a null message
// prints the usage text alone.
[[noreturn]] void Usage(const char* message) {
    if (message) std::fprintf(stderr, "tarquell_bench: %s\n", message);
    std::fprintf(stderr,
                 "usage: tarquell_bench [--sheet N] [--header] [--repeat N]\n"
                 "                      [--only import|walk|chunk-walk]\n"
                 "                      [--in-process] [--threads N] [--tsv] WORKBOOK.xls\n"
                 "  --sheet N     visible worksheet N (0 = the first, the default)\n"
                 "  --header      take the first row as column labels\n"
                 "  --repeat N    runs of each measurement (best and median are shown; default 5)\n"
                 "  --only M      one measurement: the import, the record walk (two IStream::Read\n"
                 "                calls a record) or the walk over 64 KiB chunks\n"
                 "  --in-process  run in this process (peak memory is then the whole process's)\n"
                 "  --threads N   decoding threads of the import (0: from the machine, the\n"
                 "                default; 1: the calling thread only)\n"
                 "  --tsv         one tab-separated line per measurement\n");
    std::exit(2);
}

long ParseNumber(const char* text, long low, long high) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // Refuses empty text, trailing characters as in 5x, and values out of range. strtol clamps an
    // overflowing number to the limits of long, which the range test then catches for the ranges
    // used here.
    if (end == text || *end != '\0' || value < low || value > high) Usage("bad number");
    return value;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Steps i onto the value, so the loop does not take it for an argument of its own.
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) Usage(("missing value after " + arg).c_str());
            return argv[++i];
        };
        if (arg == "--sheet") {
            options.sheet = static_cast<int32_t>(ParseNumber(next(), 0, 65535));
        } else if (arg == "--header") {
            options.header = true;
        } else if (arg == "--repeat") {
            options.repeat = static_cast<int>(ParseNumber(next(), 1, 1000));
        } else if (arg == "--only") {
            std::string mode = next();
            if (mode != "import" && mode != "walk" && mode != "chunk-walk") {
                Usage("--only takes import, walk or chunk-walk");
            }
            // Sets all three flags, so one measurement is left and a later --only replaces an
            // earlier one.
            options.runImport = mode == "import";
            options.runWalk = mode == "walk";
            options.runChunkWalk = mode == "chunk-walk";
        } else if (arg == "--in-process") {
            options.inProcess = true;
        } else if (arg == "--threads") {
            // Kept as text so that empty means not given, as distinct from an explicit 0, and so
            // that MeasureInChild can pass it on as it stands.
            options.threads = std::to_string(ParseNumber(next(), 0, 64));
        } else if (arg == "--tsv") {
            options.tsv = true;
        } else if (arg == "--child") {
            options.child = next();
        } else if (!arg.empty() && arg[0] == '-') {
            Usage(("unknown option " + arg).c_str());
        } else if (options.file.empty()) {
            options.file = arg;
        } else {
            Usage("one workbook only");
        }
    }
    if (options.file.empty()) Usage(nullptr);
    return options;
}

long PeakKiB() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}

// Times one whole run, opening the file included, and reads the peak after the clock has stopped.
// The walks reuse the import's fields: textBytes carries their body bytes and numberSum their
// checksum.
Sample Measure(const std::string& mode, const Options& options) {
    Sample sample;
    const auto start = std::chrono::steady_clock::now();
    if (mode == "import") {
        ImportTotals totals;
        sample.ok = CountImport(options.file, options.sheet, options.header, &totals, &sample.error);
        sample.items = totals.cells + totals.labels;
        sample.textBytes = totals.textBytes;
        sample.numberSum = totals.numberSum;
    } else {
        WalkTotals totals;
        sample.ok = mode == "walk" ? WalkRecords(options.file, &totals, &sample.error)
                                   : WalkRecordsChunked(options.file, &totals, &sample.error);
        sample.items = totals.records;
        sample.textBytes = totals.bodyBytes;
        sample.numberSum = totals.checksum;
    }
    sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sample.peakKiB = PeakKiB();
    return sample;
}

// The line a child prints and its parent reads back.
void PrintSample(const Sample& sample) {
    if (!sample.ok) {
        std::printf("error %s\n", sample.error.c_str());
        return;
    }
    // The order of the fields must match the sscanf in ParseSample; 17 significant digits bring
    // the double back unchanged.
    std::printf("ok %" PRIu64 " %" PRIu64 " %.17g %.9f %ld\n", sample.items, sample.textBytes, sample.numberSum,
                sample.seconds, sample.peakKiB);
}

Sample ParseSample(const std::string& line) {
    Sample sample;
    if (line.compare(0, 6, "error ") == 0) {
        sample.error = line.substr(6);
        return sample;
    }
    unsigned long long items = 0, textBytes = 0;
    // All five fields must convert, so a cut or unrelated line counts as a failed run.
    sample.ok = std::sscanf(line.c_str(), "ok %llu %llu %lf %lf %ld", &items, &textBytes, &sample.numberSum,
                            &sample.seconds, &sample.peakKiB) == 5;
    sample.items = items;
    sample.textBytes = textBytes;
    if (!sample.ok) sample.error = "the measuring process gave no result";
    return sample;
}

std::string ReadAll(int fd) {
    std::string text;
    char chunk[512];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
    return text;
}

// Runs one measurement in a fresh process of this program.
Sample MeasureInChild(const std::string& mode, const Options& options) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return ParseSample("error pipe failed");
    const std::string sheet = std::to_string(options.sheet);
    // Built before the fork, so the child only rearranges descriptors and calls execv. The
    // pointers refer to strings that live until this function returns. --repeat and --only are not
    // passed, because a child returns after its one measurement.
    std::vector<const char*> args = {"tarquell_bench", "--child", mode.c_str(), "--sheet", sheet.c_str()};
    if (options.header) args.push_back("--header");
    if (!options.threads.empty()) {
        args.push_back("--threads");
        args.push_back(options.threads.c_str());
    }
    args.push_back(options.file.c_str());
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execv("/proc/self/exe", const_cast<char* const*>(args.data()));
        // Reached only when execv fails. _exit leaves alone the stdio buffers copied from the
        // parent, which exit would flush a second time.
        _exit(127);
    }
    // The parent must close its write end before reading, or ReadAll would never see the end of
    // the pipe.
    close(pipeEnds[1]);
    if (pid < 0) {
        close(pipeEnds[0]);
        return ParseSample("error fork failed");
    }
    // The result is the last line: anything else the process printed comes before it.
    std::string line = ReadAll(pipeEnds[0]);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    // If the output is the line note followed by the line ok 7, the break is at index 4, so five
    // characters go and ok 7 remains.
    const size_t lastBreak = line.rfind('\n');
    if (lastBreak != std::string::npos) line.erase(0, lastBreak + 1);
    close(pipeEnds[0]);
    int status = 0;
    // Waits only once the pipe is drained: a child facing a full pipe would block in its write and
    // never exit.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return ParseSample("error the measuring process failed");
    return ParseSample(line);
}

struct Summary {
    Sample first;  // counts of the first run (every run delivers the same)
    double best = 0;
    double median = 0;
    long peakKiB = 0;  // the largest of the runs
};

// Repeats one mode and stops at the first failure, which it reports on stderr, leaving the summary
// incomplete.
bool Run(const std::string& mode, const Options& options, Summary* summary) {
    std::vector<double> seconds;
    for (int r = 0; r < options.repeat; ++r) {
        Sample sample = options.inProcess ? Measure(mode, options) : MeasureInChild(mode, options);
        if (!sample.ok) {
            std::fprintf(stderr, "tarquell_bench: %s: %s: %s\n", options.file.c_str(), mode.c_str(),
                         sample.error.c_str());
            return false;
        }
        if (r == 0) summary->first = sample;
        seconds.push_back(sample.seconds);
        summary->peakKiB = std::max(summary->peakKiB, sample.peakKiB);
    }
    // Sorting puts the fastest run first; repeat is at least 1, so front() exists. Five runs take
    // index 2 as the median, four take the mean of indexes 1 and 2.
    std::sort(seconds.begin(), seconds.end());
    summary->best = seconds.front();
    const size_t n = seconds.size();
    summary->median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
    return true;
}

void PrintRow(const char* label, const Summary& s, uint64_t streamBytes) {
    // Rates come from the best run, and a best time of 0 shows a rate of 0 instead of dividing by
    // it. MB is a million bytes, so 50000000 bytes in 0.25 s print as 200.0, while the peak is
    // divided by 1024 into MiB.
    const double perSecond = s.best > 0 ? s.first.items / s.best : 0;
    const double megabytes = s.best > 0 ? streamBytes / s.best / 1e6 : 0;
    std::printf("%-12s %12" PRIu64 " %9.4f %9.4f %12.0f %9.1f %9.1f\n", label, s.first.items, s.best, s.median,
                perSecond, megabytes, s.peakKiB / 1024.0);
}

// Columns in order: mode, items, best and median seconds, peak MiB, stream bytes, text bytes,
// number sum. There is no heading line, so readers depend on this order.
void PrintTsv(const char* mode, const Summary& s, uint64_t streamBytes) {
    std::printf("%s\t%" PRIu64 "\t%.6f\t%.6f\t%.1f\t%" PRIu64 "\t%" PRIu64 "\t%.17g\n", mode, s.first.items, s.best,
                s.median, s.peakKiB / 1024.0, streamBytes, s.first.textBytes, s.first.numberSum);
}

int Main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    // Comes before the child branch, so the setting reaches the import both in a child and with
    // --in-process.
    if (!options.threads.empty()) TQ_ExcelFilter::SetImportThreads(std::atoi(options.threads.c_str()));
    if (!options.child.empty()) {
        PrintSample(Measure(options.child, options));
        return 0;
    }
    // Gives 0 when the stream does not open; the error itself is not reported here but left to the
    // runs below.
    const uint64_t streamBytes = WorkbookStreamSize(options.file);
    Summary import, walk, chunkWalk;
    // Rows are printed only after all the chosen runs have succeeded, so a failure leaves no
    // partial table.
    if (options.runImport && !Run("import", options, &import)) return 1;
    if (options.runWalk && !Run("walk", options, &walk)) return 1;
    if (options.runChunkWalk && !Run("chunk-walk", options, &chunkWalk)) return 1;
    if (options.tsv) {
        if (options.runImport) PrintTsv("import", import, streamBytes);
        if (options.runWalk) PrintTsv("walk", walk, streamBytes);
        if (options.runChunkWalk) PrintTsv("chunk-walk", chunkWalk, streamBytes);
        return 0;
    }
    std::printf("%s: workbook stream %" PRIu64 " bytes, visible sheet %d, %d run%s each%s\n", options.file.c_str(),
                streamBytes, options.sheet, options.repeat, options.repeat == 1 ? "" : "s",
                options.inProcess ? " (in process)" : "");
    std::printf("%-12s %12s %9s %9s %12s %9s %9s\n", "", "cells/recs", "best s", "median s", "per second",
                "MB/s", "peak MiB");
    if (options.runImport) PrintRow("import", import, streamBytes);
    if (options.runWalk) PrintRow("record walk", walk, streamBytes);
    if (options.runChunkWalk) PrintRow("chunk walk", chunkWalk, streamBytes);
    if (options.runImport) {
        std::printf("import: %" PRIu64 " text bytes, sum of the numbers %.17g\n", import.first.textBytes,
                    import.first.numberSum);
    }
    // Compares best with best, against the walk with two reads per record: 0.30 s over 0.10 s
    // prints 3.00x. Needs both measurements to have run.
    if (options.runImport && options.runWalk && walk.best > 0) {
        std::printf("import / record walk: %.2fx\n", import.best / walk.best);
    }
    return 0;
}

}  // namespace
}  // namespace tqbench

int main(int argc, char** argv) { return tqbench::Main(argc, argv); }
