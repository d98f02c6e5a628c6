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

#include "filter_probe.h"
#include "support/paths.h"

namespace {

// Checks how the filter reads workbook directories over a whole corpus. The first test takes the
// JSON line out of each compressed reference, parses its sheet list with JsonCursor, and compares
// the visible worksheet names with those the filter finds; it then measures each sheet and seeks
// to its first used row. The second test walks the workbook files themselves and mainly wants the
// same calls to return. In both, a new Probe gets the path through IsFilePswdProtected, and the
// directory, extent and seek calls that follow depend on that step and run in that order.
struct Boundsheet {
    std::string name;
    int visibility = -1;
    std::string kind;
};

// Minimal reading of the reference's first line: only "boundsheets".
class JsonCursor {
public:
    explicit JsonCursor(const std::string& text) : s_(text) {}

    // A plain text search from the current position that ignores JSON structure, so the first
    // occurrence wins. The cursor ends just past the token, or stays where it was when nothing is
    // found.
    bool Find(const std::string& token) {
        const size_t at = s_.find(token, i_);
        if (at == std::string::npos) return false;
        i_ = at + token.size();
        return true;
    }
    void Space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }
    // Skips blanks, then consumes the character only if it is there. A false result leaves it for
    // the next call, which lets callers use Eat as a test, as in the loops on ','.
    bool Eat(char c) {
        Space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // Returns true only once the closing quote is consumed. When the text ends first the result is
    // false and out may hold a partial string.
    bool String(std::string& out) {
        out.clear();
        if (!Eat('"')) return false;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) return false;
            const char e = s_[i_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    uint32_t cp = Hex4();
                    if (cp >= 0xD800 && cp <= 0xDBFF && s_.compare(i_, 2, "\\u") == 0) {
                        i_ += 2;
                        const uint32_t lo = Hex4();
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    Utf8(cp, out);
                    break;
                }
                // Covers the escapes that stand for themselves: quote, backslash and slash.
                default: out += e;
            }
        }
        return false;
    }
    // Takes a run of digits and minus signs, enough for the integers read here. With no such run
    // it returns false and leaves out as it was, so a default set by the caller survives.
    bool Number(int& out) {
        Space();
        size_t end = i_;
        while (end < s_.size() && (isdigit(static_cast<unsigned char>(s_[end])) || s_[end] == '-')) ++end;
        if (end == i_) return false;
        out = std::stoi(s_.substr(i_, end - i_));
        i_ = end;
        return true;
    }
    // Skips a scalar value.
    void Skip() {
        Space();
        std::string ignored;
        // A string is read whole, because a comma or bracket inside it would otherwise end the
        // skip too early.
        if (i_ < s_.size() && s_[i_] == '"') {
            String(ignored);
            return;
        }
        while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ']') ++i_;
    }

private:
    // Reads up to four digits, highest first, and moves the cursor past them: 00e9 gives 0xE9. It
    // stops early at the end of the text.
    uint32_t Hex4() {
        uint32_t v = 0;
        for (int k = 0; k < 4 && i_ < s_.size(); ++k, ++i_) v = v * 16 + std::stoul(std::string(1, s_[i_]), nullptr, 16);
        return v;
    }
    // Appends one code point in one to four bytes, by range. U+00E9 takes the second branch: 0xC0
    // | 3 = C3, then 0x80 | 0x29 = A9.
    static void Utf8(uint32_t cp, std::string& out) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Held by reference, so the text must outlive the cursor; both callers pass a line that stays
    // alive for the whole parse.
    const std::string& s_;
    size_t i_ = 0;
};

// Keys may come in any order, and a missing one keeps its default; visibility -1 then keeps the
// sheet out of the visible ones. Sheets are appended as they are read, so after a false return the
// vector may hold some of them.
bool ParseBoundsheets(const std::string& line, std::vector<Boundsheet>& sheets) {
    JsonCursor json(line);
    if (!json.Find("\"boundsheets\"") || !json.Eat(':') || !json.Eat('[')) return false;
    // An empty list is a valid answer and has to be caught here, as the loop below demands at
    // least one object.
    if (json.Eat(']')) return true;
    do {
        if (!json.Eat('{')) return false;
        Boundsheet sheet;
        do {
            std::string key;
            if (!json.String(key) || !json.Eat(':')) return false;
            if (key == "name") {
                if (!json.String(sheet.name)) return false;
            } else if (key == "visibility") {
                if (!json.Number(sheet.visibility)) return false;
            } else if (key == "kind") {
                if (!json.String(sheet.kind)) return false;
            } else {
                json.Skip();
            }
        } while (json.Eat(','));
        if (!json.Eat('}')) return false;
        sheets.push_back(sheet);
    } while (json.Eat(','));
    return json.Eat(']');
}

// The reference's first JSON line (warnings of the reference reader may
// stand before it).
std::string FirstLine(const std::string& gz) {
    const std::string command = "zcat '" + gz + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string line, found;
    int c = 0;
    // Lines not starting with '{' are dropped until one does or the stream ends. A last line
    // without a newline still counts, because it is tested after the inner loop stops at EOF.
    while (found.empty() && c != EOF) {
        line.clear();
        while ((c = fgetc(pipe)) != EOF && c != '\n') line += static_cast<char>(c);
        if (!line.empty() && line[0] == '{') found = line;
    }
    while (c != EOF) c = fgetc(pipe);  // let zcat finish
    pclose(pipe);
    return found;
}

// Gives 0 when the field is missing. The caller does not take 0 for an old format, so such a line
// goes on to ParseBoundsheets.
int BiffVersion(const std::string& line) {
    JsonCursor json(line);
    int version = 0;
    if (!json.Find("\"biff_version\"") || !json.Eat(':') || !json.Number(version)) return 0;
    return version;
}

// BIFF5 names come in the workbook's code page; the reference has UTF-8.
std::string ToUtf8(const std::string& text, int32_t codePage) {
    if (text.empty()) return text;
    const UINT cp = static_cast<UINT>(TQ_ExcelFilter::ConversionCodePage(codePage));
    std::vector<char16_t> wide(text.size() * 2 + 2);
    const int units = MultiByteToWideChar(cp, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                          static_cast<int>(wide.size()));
    // The marker takes the name's place in the list, so a failed conversion shows up in the
    // comparison instead of passing as an empty name.
    if (units <= 0) return "(unconvertible)";
    // Four bytes per UTF-16 unit always suffice, since one unit needs at most three in UTF-8 and a
    // surrogate pair four. Lengths are passed explicitly, so no terminator is written and the
    // resize leaves the exact text.
    std::string out(static_cast<size_t>(units) * 4, '\0');
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, &out[0], static_cast<int>(out.size()),
                                          nullptr, nullptr);
    out.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
    return out;
}

// Walks the tree depth first and collects paths relative to the starting directory without their
// nine-character ending: "a/b.xls.jsonl.gz" becomes "a/b.xls", which also locates the workbook
// under files. A directory that cannot be opened adds nothing.
void ListExpected(const std::string& dir, const std::string& rel, std::vector<std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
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

// Matches the whole relative path and returns null for a file not in the table, which the caller
// uses as its condition.
const char* KnownReason(const std::string& rel) {
    for (const auto& known : kKnownDifferences)
        if (rel == known[0]) return known[1];
    return nullptr;
}

// The quotes keep empty names and stray blanks visible in the report; no names at all gives [].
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
    // readdir promises no order, so sorting keeps the reports comparable between runs.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());

    int compared = 0, agree = 0, known = 0, rawFiles = 0, sheetsMeasured = 0, sheetsRefused = 0, rowLookups = 0;
    std::vector<std::string> differing, notes;
    for (const std::string& rel : files) {
        std::vector<Boundsheet> reference;
        const std::string line = FirstLine(corpus + "/expected/" + rel + ".jsonl.gz");
        // Versions 1 to 49 are left out: 45 is skipped, 50 is compared, and 0 for an unread
        // version falls through to the parse below.
        if (BiffVersion(line) > 0 && BiffVersion(line) < 50) {
            ++rawFiles;  // BIFF2-4 worksheets are refused by design
            continue;
        }
        if (!ParseBoundsheets(line, reference)) {
            differing.push_back(rel + ": reference line 1 unreadable");
            continue;
        }
        std::vector<std::string> expected;
        for (const Boundsheet& b : reference)
            if (b.visibility == 0 && b.kind == "worksheet") expected.push_back(b.name);

        const std::string path = corpus + "/files/" + rel;
        tqtest::Probe filter;
        ++compared;
        // Has to come before ReadSheetNames, being the call that hands the file to the filter. The
        // result is kept to mark differences and to leave encrypted sheets unmeasured.
        const int encrypted = filter.IsFilePswdProtected(path.c_str());
        if (filter.ReadSheetNames() != 1) {
            // The error state is a static member shared by all filters, so it is read right after
            // the failed call, before another can change it.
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
        // BIFF8 names are compared as the filter gives them; the others are first converted from
        // the workbook's code page.
        for (int i = 0; i < filter.m_saSheetNames.GetSize(); ++i)
            ours.push_back(filter.m_bBiff8Stream ? filter.SheetName(i)
                                                 : ToUtf8(filter.SheetName(i), filter.m_lCodePage));
        // Vector equality covers count and order as well as spelling. It is tested before the
        // table of known differences, so a listed file that agrees counts as agreeing.
        if (ours == expected) {
            ++agree;
        } else if (const char* reason = KnownReason(rel)) {
            ++known;
            notes.push_back(rel + ": ours " + Join(ours) + " reference " + Join(expected) + ": " + reason);
        } else {
            differing.push_back(rel + (encrypted ? " (encrypted)" : "") + ": ours " + Join(ours) + " reference " +
                                Join(expected));
        }
        // For encrypted files only the names are compared.
        if (encrypted) continue;
        for (int i = 0; i < static_cast<int>(ours.size()); ++i) {
            // SetFileStats fills this, so it is read only after a result of 1. The index counts
            // visible worksheets, the same numbering as the names above.
            RECT extent;
            if (filter.SetFileStats(i, extent) != 1) {
                ++sheetsRefused;
                differing.push_back(rel + ": SetFileStats(" + std::to_string(i) + ") gave 0");
                continue;
            }
            ++sheetsMeasured;
            // Bottom is inclusive: bottom equal to top is one used row, and bottom below top means
            // an empty sheet with no row to seek. A failed seek is not an error for its sheet;
            // only the total must be above zero.
            if (extent.bottom >= extent.top && filter.SeekToStreamPosition(i, extent.top) == 1) ++rowLookups;
        }
    }
    std::printf("directory corpus: %d raw BIFF2-4 files left out, %d files compared, %d agree, %d differ for a "
                "known reason, %zu differ otherwise; %d sheets measured, %d refused; %d sheets found their first "
                "used row through INDEX/DBCELL\n",
                rawFiles, compared, agree, known, differing.size(), sheetsMeasured, sheetsRefused, rowLookups);
    for (const std::string& n : notes) std::printf("  known: %s\n", n.c_str());
    for (const std::string& d : differing) std::printf("  DIFFERS: %s\n", d.c_str());
    // Known differences are printed but do not fail the test; unreadable references, failed walks
    // and refused sheets all land in this list.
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
    // A std::function, since the lambda calls itself by name through the reference capture. Here
    // rel carries its trailing slash, so "a/" and "b.xls" join directly.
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
        // No storage after the call means the file did not open as a compound file. In a corpus
        // with damaged files that is printed, not failed.
        if (filter.m_pStorage == nullptr) {
            std::printf("  not opened: %s (0x%08X)\n", rel.c_str(), static_cast<uint32_t>(TQ_ExcelFilter::s_hrLastErrorState));
            continue;
        }
        ++opened;
        if (filter.ReadSheetNames() != 1) {
            std::printf("  no directory: %s (0x%08X)\n", rel.c_str(), static_cast<uint32_t>(TQ_ExcelFilter::s_hrLastErrorState));
            continue;
        }
        ++read;
        for (int i = 0; i < filter.m_saSheetNames.GetSize(); ++i) {
            ++sheets;
            RECT extent;
            if (filter.SetFileStats(i, extent) == 1) {
                ++measured;
                // The result is ignored: this test only needs the seek to return.
                filter.SeekToStreamPosition(i, extent.top);
            } else {
                std::printf("  not measured: %s sheet %d\n", rel.c_str(), i);
            }
        }
    }
    std::printf("all corpus files: %zu, %d opened as compound files, %d directories read, %d encrypted; "
                "%d visible worksheets, %d measured\n",
                files.size(), opened, read, encrypted, sheets, measured);
    // Guards against a run in which no directory could be read, which would otherwise pass.
    EXPECT_GT(read, 0);
}
