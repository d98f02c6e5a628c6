// The directory of every real workbook of the corpus against the reference
// reader's: the visible worksheet names in order, each sheet's used area
// through SetFileStats, and the row lookup on real INDEX records.
#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "support/corpus_reference.h"
#include "support/filter_probe.h"
#include "compat/win_services.h"
#include "support/paths.h"

namespace {

// The visible worksheet names of the reference's first line ("boundsheets"
// with visibility 0 and kind worksheet), in order; false when it does not parse.
bool VisibleWorksheets(const tqtest::Json& first, std::vector<std::string>& names) {
    // Anything but an array counts as an unreadable reference. An empty array is valid and means
    // no visible worksheets.
    const tqtest::Json& sheets = first["boundsheets"];
    if (sheets.kind != tqtest::Json::kArray) return false;
    for (const tqtest::Json& b : sheets.items)
        if (b["visibility"].kind == tqtest::Json::kNumber && b["visibility"].Int() == 0 &&
            b["kind"].text == "worksheet")
            names.push_back(b["name"].text);
    return true;
}

// The reference's first JSON line (warnings of the reference reader may
// stand before it).
std::string FirstLine(const std::string& gz) {
    // The quotes keep a path with spaces in one piece for the shell. Messages from zcat are
    // discarded, so a file it cannot unpack shows up as an empty result.
    const std::string command = "zcat '" + gz + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string line, found;
    int c = 0;
    // Each pass reads one line and keeps it only if it starts with a brace, so warnings and blank
    // lines are passed over. A last line without a newline is still examined before the EOF ends
    // the loop.
    while (found.empty() && c != EOF) {
        line.clear();
        while ((c = fgetc(pipe)) != EOF && c != '\n') line += static_cast<char>(c);
        if (!line.empty() && line[0] == '{') found = line;
    }
    while (c != EOF) c = fgetc(pipe);  // let zcat finish
    pclose(pipe);
    return found;
}

// BIFF5 names come in the workbook's code page; the reference has UTF-8.
std::string ToUtf8(const std::string& text, int32_t codePage) {
    // MultiByteToWideChar gives 0 for an empty input, which would look like a failed conversion
    // below.
    if (text.empty()) return text;
    const UINT cp = static_cast<UINT>(TQ_ExcelFilter::ConversionCodePage(codePage));
    // Two units for each byte plus two spare: 7 name bytes get room for 16 units.
    std::vector<char16_t> wide(text.size() * 2 + 2);
    const int units = MultiByteToWideChar(cp, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                          static_cast<int>(wide.size()));
    // The placeholder goes into the list of names, so a failed conversion appears as a difference
    // rather than as a missing sheet.
    if (units <= 0) return "(unconvertible)";
    // One UTF-16 unit needs at most three bytes in UTF-8, so four for each unit is enough. The
    // string is then cut to the bytes written.
    std::string out(static_cast<size_t>(units) * 4, '\0');
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, &out[0], static_cast<int>(out.size()),
                                          nullptr, nullptr);
    out.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
    return out;
}

// Walks the tree and collects workbook paths relative to its root, without the 9 characters of
// ".jsonl.gz": "a/b.xls.jsonl.gz" becomes "a/b.xls", which is also the workbook's path under
// files. A folder that cannot be opened adds nothing.
void ListExpected(const std::string& dir, const std::string& rel, std::vector<std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        // An entry that cannot be examined, such as a link to nothing, is left out.
        if (stat(path.c_str(), &st) != 0) continue;
        const std::string relName = rel.empty() ? name : rel + "/" + name;
        if (S_ISDIR(st.st_mode)) {
            ListExpected(path, relName, out);
        } else if (relName.size() > 9 && relName.compare(relName.size() - 9, 9, ".jsonl.gz") == 0) {
            out.push_back(relName.substr(0, relName.size() - 9));
        }
    }
    closedir(d);
}

// Files where the reference reader is the one that is wrong, with the reason.
const char* const kKnownDifferences[][2] = {
    {"PHPOffice_PhpSpreadsheet/tests/data/Reader/XLS/maccentraleurope.biff5.xls",
     "BOUNDSHEET holds 7 name bytes 80 'rkusz1'; the reference drops the first, code page 10029 reads it as "
     "U+00C4"},
};

// Only an exact relative path matches; null means that a difference in this file has no accepted
// explanation.
const char* KnownReason(const std::string& rel) {
    for (const auto& known : kKnownDifferences)
        if (rel == known[0]) return known[1];
    return nullptr;
}

// The quotes make empty names and stray spaces visible in the report: A and B give ["A", "B"].
std::string Join(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + ("\"" + n + "\"");
    return "[" + s + "]";
}

}  // namespace

TEST(DirectoryCorpus, VisibleWorksheetsMatchTheReference) {
    const std::string corpus = tqtest::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    std::vector<std::string> files;
    ListExpected(corpus + "/expected", "", files);
    // readdir promises no order; sorting keeps the report the same from run to run.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());

    int compared = 0, agree = 0, known = 0, rawFiles = 0, sheetsMeasured = 0, sheetsRefused = 0, rowLookups = 0;
    std::vector<std::string> differing, notes;
    for (const std::string& rel : files) {
        const std::string line = FirstLine(corpus + "/expected/" + rel + ".jsonl.gz");
        tqtest::Json first;
        const bool parsed = tqtest::JsonParser(line).Parse(first);
        const int biffVersion = first["biff_version"].Int();
        // A version of 0 is not taken for an old format; such a file goes on to the checks below.
        if (biffVersion > 0 && biffVersion < 50) {
            ++rawFiles;  // BIFF2-4 worksheets are refused by design
            continue;
        }
        std::vector<std::string> expected;
        if (!parsed || !VisibleWorksheets(first, expected)) {
            differing.push_back(rel + ": reference line 1 unreadable");
            continue;
        }

        const std::string path = corpus + "/files/" + rel;
        // Each file gets its own probe, so no stream, sheet list or code page is carried over from
        // the previous workbook.
        tqtest::Probe filter;
        ++compared;
        // This call must come first: it is the one that receives the path, and ReadSheetNames then
        // works on what it opened.
        const int encrypted = filter.IsFilePswdProtected(path.c_str());
        if (filter.ReadSheetNames() != 1) {
            // The error state is static, shared by all filters, so it is put into the message now,
            // before another file can change it.
            differing.push_back(rel + ": directory walk failed (state 0x" +
                                [] {
                                    char b[16];
                                    std::snprintf(b, sizeof b, "%08X",
                                                  static_cast<uint32_t>(TQ_ExcelFilter::s_hrLastErrorState));
                                    return std::string(b);
                                }() + ")");
            continue;
        }
        std::vector<std::string> ours;
        // BIFF8 names are compared as delivered; others are first converted with the code page
        // found in the workbook, since the reference is in UTF-8.
        for (int i = 0; i < filter.m_saSheetNames.GetSize(); ++i)
            ours.push_back(filter.m_bBiff8Stream ? filter.SheetName(i)
                                                 : ToUtf8(filter.SheetName(i), filter.m_lCodePage));
        // The vectors compare in order, so a swapped pair of sheets is a difference even when the
        // names are the same.
        if (ours == expected) {
            // The list of known differences is consulted only after a mismatch, so a listed file
            // whose names match counts as agreeing.
            ++agree;
        } else if (const char* reason = KnownReason(rel)) {
            ++known;
            notes.push_back(rel + ": ours " + Join(ours) + " reference " + Join(expected) + ": " + reason);
        } else {
            differing.push_back(rel + (encrypted ? " (encrypted)" : "") + ": ours " + Join(ours) + " reference " +
                                Join(expected));
        }
        // Sheet names of encrypted workbooks are compared above, but their sheets are not
        // measured.
        if (encrypted) continue;
        for (int i = 0; i < static_cast<int>(ours.size()); ++i) {
            RECT extent;
            if (filter.SetFileStats(i, extent) != 1) {
                ++sheetsRefused;
                differing.push_back(rel + ": SetFileStats(" + std::to_string(i) + ") gave 0");
                continue;
            }
            ++sheetsMeasured;
            // A bottom above the top means there is no used row to look up. A lookup that fails is
            // just not counted, because the test asks only that some succeed over the whole
            // corpus.
            if (extent.bottom >= extent.top && filter.SeekToStreamPosition(i, extent.top) == 1) ++rowLookups;
        }
    }
    std::printf("directory corpus: %d raw BIFF2-4 files left out, %d files compared, %d agree, %d differ for a "
                "known reason, %zu differ otherwise; %d sheets measured, %d refused; %d sheets found their first "
                "used row through INDEX/DBCELL\n",
                rawFiles, compared, agree, known, differing.size(), sheetsMeasured, sheetsRefused, rowLookups);
    // The details are printed before the expectations, so a failing run already names the files
    // concerned.
    for (const std::string& n : notes) std::printf("  known: %s\n", n.c_str());
    for (const std::string& d : differing) std::printf("  DIFFERS: %s\n", d.c_str());
    // Known differences are kept in notes and do not fail the test. Unreadable references, failed
    // directory walks and refused sheets do, since they are added to this list as well.
    EXPECT_TRUE(differing.empty());
    EXPECT_GT(rowLookups, 0);
    EXPECT_EQ(sheetsRefused, 0);
}

// Every file of the corpus, damaged ones included, goes through the
// directory calls without a crash or a hang.
TEST(DirectoryCorpus, EveryFileReadsCleanly) {
    const std::string corpus = tqtest::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    std::vector<std::string> files;
    // The function calls itself through its captured name, which needs a declared type, hence
    // std::function. The relative prefix carries its own slash: "a/" and "b.xls" give "a/b.xls",
    // and the walk starts with an empty prefix. Files are taken whatever their extension.
    std::function<void(const std::string&, const std::string&)> list = [&](const std::string& dir,
                                                                            const std::string& rel) {
        DIR* d = opendir(dir.c_str());
        if (d == nullptr) return;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            const std::string path = dir + "/" + name;
            if (stat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode))
                list(path, rel + name + "/");
            else
                files.push_back(rel + name);
        }
        closedir(d);
    };
    list(corpus + "/files", "");
    int opened = 0, read = 0, encrypted = 0, sheets = 0, measured = 0;
    for (const std::string& rel : files) {
        const std::string path = corpus + "/files/" + rel;
        tqtest::Probe filter;
        encrypted += filter.IsFilePswdProtected(path.c_str());
        // Without a storage there is no directory to read. The file is reported and passed over,
        // since a corpus of all kinds of files may hold some that do not open.
        if (filter.m_pStorage == nullptr) {
            std::printf("  not opened: %s (0x%08X)\n", rel.c_str(), static_cast<uint32_t>(TQ_ExcelFilter::s_hrLastErrorState));
            continue;
        }
        ++opened;
        // A failed walk is printed but is not a test failure here, unlike in the comparison with
        // the reference.
        if (filter.ReadSheetNames() != 1) {
            std::printf("  no directory: %s (0x%08X)\n", rel.c_str(), static_cast<uint32_t>(TQ_ExcelFilter::s_hrLastErrorState));
            continue;
        }
        ++read;
        for (int i = 0; i < filter.m_saSheetNames.GetSize(); ++i) {
            ++sheets;
            RECT extent;
            // Encrypted workbooks are measured here too. The extent is used only after a success,
            // and the result of the row lookup is dropped because this test needs it merely to
            // return.
            if (filter.SetFileStats(i, extent) == 1) {
                ++measured;
                filter.SeekToStreamPosition(i, extent.top);
            } else {
                std::printf("  not measured: %s sheet %d\n", rel.c_str(), i);
            }
        }
    }
    std::printf("all corpus files: %zu, %d opened as compound files, %d directories read, %d encrypted; "
                "%d visible worksheets, %d measured\n",
                files.size(), opened, read, encrypted, sheets, measured);
    // The main check is that the loop gets this far. This expectation keeps the test from passing
    // when no directory could be read at all.
    EXPECT_GT(read, 0);
}
