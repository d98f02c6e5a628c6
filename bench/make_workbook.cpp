// Writes large BIFF5 or BIFF8 workbooks for the throughput benchmark with the
// test-side BIFF writer: a header row of column names, then rows whose
// columns cycle through a mix of cell kinds, on one or more equal sheets.
//
//   tarquell_make_workbook --biff 5|8 --rows R --cols C [--sheets N]
//                          [--mix KIND,KIND,...] [--plain]
//                          [--encrypt xor|rc4|cryptoapi [--password TEXT]] -o FILE
//
// Kinds: number (NUMBER, decimals), rk (RK integers and hundredths), mulrk
// (adjacent mulrk columns share one MULRK), sst (LABELSST; BIFF5 writes
// LABEL), label (LABEL), date (dates and date-times with date formats), bool
// (BOOLERR). Every second text column holds a distinct string per row, the
// others repeat a small vocabulary; some strings are non-ASCII, so the
// shared-string table carries 16-bit strings and, split at 8,224 bytes, runs
// over many CONTINUE records. --encrypt writes the workbook encrypted with
// that scheme (CryptoAPI with a 128-bit key) and the password, by default
// the default one that opens without being given.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "support/biff_writer.h"

namespace {

using tqtest::SheetBuilder;
using tqtest::WorkbookBuilder;

enum class Kind { kNumber, kRk, kMulRk, kSst, kLabel, kDate, kBool };

struct Options {
    int biff = 8;
    int rows = 1000;
    int cols = 20;
    int sheets = 1;
    std::vector<Kind> mix = {Kind::kNumber, Kind::kRk, Kind::kMulRk, Kind::kMulRk, Kind::kSst,
                             Kind::kNumber, Kind::kDate, Kind::kSst,  Kind::kBool,  Kind::kNumber};
    bool plain = false;
    bool encrypt = false;
    tqtest::CipherChoice cipher{tqtest::Cipher::kRc4, "VelvetSweatshop", 128, 4};
    std::string out;
};

[[noreturn]] void Usage(const std::string& message) {
    if (!message.empty()) std::fprintf(stderr, "tarquell_make_workbook: %s\n", message.c_str());
    std::fprintf(stderr,
                 "usage: tarquell_make_workbook --biff 5|8 --rows R --cols C [--sheets N]\n"
                 "                              [--mix KIND,...] [--plain]\n"
                 "                              [--encrypt xor|rc4|cryptoapi [--password TEXT]] -o FILE\n"
                 "  kinds: number rk mulrk sst label date bool (cycled over the columns)\n"
                 "  --plain  records in cell order, no ROW blocks, DBCELL or INDEX\n");
    std::exit(2);
}

int ParseNumber(const std::string& text, int low, int high) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < low || value > high) Usage("bad number " + text);
    return static_cast<int>(value);
}

Kind ParseKind(const std::string& name) {
    static const std::pair<const char*, Kind> kNames[] = {
        {"number", Kind::kNumber}, {"rk", Kind::kRk},       {"mulrk", Kind::kMulRk}, {"sst", Kind::kSst},
        {"label", Kind::kLabel},   {"date", Kind::kDate},   {"bool", Kind::kBool}};
    for (const auto& entry : kNames) {
        if (name == entry.first) return entry.second;
    }
    Usage("unknown kind " + name);
}

std::vector<Kind> ParseMix(const std::string& list) {
    std::vector<Kind> mix;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        mix.push_back(ParseKind(list.substr(start, comma - start)));
        start = comma + 1;
    }
    return mix;
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) Usage("missing value after " + arg);
            return argv[++i];
        };
        if (arg == "--biff") {
            o.biff = ParseNumber(next(), 5, 8);
        } else if (arg == "--rows") {
            o.rows = ParseNumber(next(), 1, 65535);
        } else if (arg == "--cols") {
            o.cols = ParseNumber(next(), 1, 256);
        } else if (arg == "--sheets") {
            o.sheets = ParseNumber(next(), 1, 1000);
        } else if (arg == "--mix") {
            o.mix = ParseMix(next());
        } else if (arg == "--plain") {
            o.plain = true;
        } else if (arg == "--encrypt") {
            const std::string scheme = next();
            o.encrypt = true;
            if (scheme == "xor") {
                o.cipher.cipher = tqtest::Cipher::kXor;
            } else if (scheme == "rc4") {
                o.cipher.cipher = tqtest::Cipher::kRc4;
            } else if (scheme == "cryptoapi") {
                o.cipher.cipher = tqtest::Cipher::kCryptoApi;
            } else {
                Usage("unknown scheme " + scheme);
            }
        } else if (arg == "--password") {
            o.cipher.password = next();
        } else if (arg == "-o") {
            o.out = next();
        } else {
            Usage("unknown argument " + arg);
        }
    }
    if (o.biff != 5 && o.biff != 8) Usage("--biff takes 5 or 8");
    if (o.biff == 5 && o.rows > 16383) Usage("a BIFF5 sheet holds at most 16,384 rows (the header row included)");
    if (o.out.empty()) Usage("no output file (-o)");
    return o;
}

// Deterministic value source: the same cell gets the same value on every sheet.
uint32_t Hash(uint32_t row, uint32_t col) {
    uint32_t h = row * 0x9E3779B1u ^ (col + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

const char* const kWords[] = {"thyme", "echo", "heath", "amber", "quartz", "delta", "lumen", "fjord",
                              "cobalt", "meadow", "saffron", "tundra", "willow", "zephyr", "basalt", "cirrus"};
constexpr uint32_t kWordCount = sizeof kWords / sizeof kWords[0];
constexpr uint32_t kVocabulary = 400;
constexpr size_t kExtSstMostStrings = 8 * 8000;

// Text of a string cell: a distinct string per row, or one of the
// vocabulary's. With `wide` the text is UTF-8 and some of it non-ASCII
// (16-bit strings in BIFF8); otherwise 8-bit, Latin-1 bytes where not ASCII.
std::string CellText(uint32_t row, uint32_t col, bool distinct, bool wide) {
    const uint32_t h = Hash(row, col);
    if (distinct) {
        char number[16];
        std::snprintf(number, sizeof number, "%06u", row);
        std::string text = std::string("Item ") + number + " " + kWords[h % kWordCount] + "-" +
                           kWords[(h >> 8) % kWordCount];
        if (h % 7 == 0) text += wide ? " na\xC3\xAFve caf\xC3\xA9" : " caf\xE9";
        return text;
    }
    const uint32_t word = h % kVocabulary;
    std::string text = std::string(kWords[word % kWordCount]) + " " + std::to_string(word);
    if (word % 11 == 0) text += wide ? " \xE2\x82\xAC" : " \x80";
    return text;
}

// One column: its kind and, for text, whether each row has its own string.
struct Column {
    Kind kind;
    bool distinct;
    int slot;  // among the distinct text columns, -1 for the others
};

bool IsText(Kind k) { return k == Kind::kSst || k == Kind::kLabel; }

// The mix cycled over the columns; every second text column is distinct.
std::vector<Column> PlanColumns(const Options& o) {
    std::vector<Column> columns;
    int textColumns = 0, slots = 0;
    for (int c = 0; c < o.cols; ++c) {
        Kind k = o.mix[static_cast<size_t>(c) % o.mix.size()];
        if (o.biff == 5 && k == Kind::kSst) k = Kind::kLabel;
        const bool distinct = IsText(k) && textColumns++ % 2 == 0;
        columns.push_back({k, distinct, distinct ? slots++ : -1});
    }
    return columns;
}

// The shared-string table: the column names, the vocabulary, then the
// distinct strings row by row in the order of their columns.
class StringTable {
public:
    StringTable(const Options& o, const std::vector<Column>& columns) {
        for (size_t c = 0; c < columns.size(); ++c) texts_.push_back("col" + std::to_string(c));
        vocabularyBase_ = static_cast<uint32_t>(texts_.size());
        for (uint32_t w = 0; w < kVocabulary; ++w) texts_.push_back(VocabularyText(w));
        for (const Column& column : columns) slots_ += column.slot >= 0 ? 1 : 0;
        if (o.biff != 8) return;  // BIFF5 text stands in LABEL records
        distinctBase_ = static_cast<uint32_t>(texts_.size());
        for (int r = 1; r <= o.rows; ++r) {
            for (size_t c = 0; c < columns.size(); ++c) {
                if (columns[c].slot >= 0) texts_.push_back(CellText(r, static_cast<uint32_t>(c), true, true));
            }
        }
    }

    uint32_t Index(uint32_t row, uint32_t col, const Column& column) const {
        if (column.slot >= 0) return distinctBase_ + (row - 1) * slots_ + column.slot;
        return vocabularyBase_ + Hash(row, col) % kVocabulary;
    }
    const std::vector<std::string>& Texts() const { return texts_; }

private:
    static std::string VocabularyText(uint32_t word) {
        std::string text = std::string(kWords[word % kWordCount]) + " " + std::to_string(word);
        if (word % 11 == 0) text += " \xE2\x82\xAC";
        return text;
    }

    std::vector<std::string> texts_;
    uint32_t slots_ = 0;
    uint32_t vocabularyBase_ = 0;
    uint32_t distinctBase_ = 0;
};

// The XF indexes the cells use.
struct Styles {
    uint16_t general = 15;
    uint16_t decimals = 15;  // "#,##0.00"
    uint16_t date = 15;      // built-in format 14
    uint16_t dateTime = 15;  // built-in format 22
};

Styles AddStyles(WorkbookBuilder& book) {
    Styles s;
    book.Format(164, "#,##0.00");
    s.decimals = book.AddXF(164);
    s.date = book.AddXF(14);
    s.dateTime = book.AddXF(22);
    return s;
}

// The adjacent mulrk columns from `col` on, as one MULRK.
int WriteMulRk(SheetBuilder& sheet, const std::vector<Column>& columns, uint16_t row, int col) {
    std::vector<double> values;
    int end = col;
    while (end < static_cast<int>(columns.size()) && columns[end].kind == Kind::kMulRk) {
        values.push_back(static_cast<double>(static_cast<int32_t>(Hash(row, end) % 200000) - 100000));
        ++end;
    }
    if (values.size() == 1) {
        sheet.RkValue(row, static_cast<uint16_t>(col), values[0]);
    } else {
        sheet.MulRkValues(row, static_cast<uint16_t>(col), values);
    }
    return end;
}

void WriteCell(SheetBuilder& sheet, const Styles& styles, const StringTable& strings, const Column& column,
               uint16_t row, uint16_t col) {
    const uint32_t h = Hash(row, col);
    switch (column.kind) {
    case Kind::kNumber:
        sheet.Number(row, col, static_cast<double>(h % 100000000) / 1000.0 + 0.0001, col % 2 ? styles.decimals : styles.general);
        break;
    case Kind::kRk:
        sheet.RkValue(row, col, col % 2 ? static_cast<int32_t>(h % 100000) / 100.0 : static_cast<double>(h % 100000));
        break;
    case Kind::kMulRk:
        break;  // written by WriteMulRk
    case Kind::kSst:
        sheet.LabelSst(row, col, strings.Index(row, col, column));
        break;
    case Kind::kLabel:
        sheet.Label(row, col, CellText(row, col, column.distinct, false));
        break;
    case Kind::kDate:
        if (col % 2) {
            sheet.Number(row, col, 35000.0 + h % 10000 + (h >> 16) / 65536.0, styles.dateTime);
        } else {
            sheet.RkValue(row, col, 35000.0 + h % 10000, styles.date);
        }
        break;
    case Kind::kBool:
        sheet.Bool(row, col, (h & 1) != 0);
        break;
    }
}

void WriteHeaderRow(SheetBuilder& sheet, const Options& o, const StringTable& strings) {
    for (int c = 0; c < o.cols; ++c) {
        if (o.biff == 8) {
            sheet.LabelSst(0, static_cast<uint16_t>(c), static_cast<uint32_t>(c));
        } else {
            sheet.Label(0, static_cast<uint16_t>(c), strings.Texts()[c]);
        }
    }
}

void WriteSheet(SheetBuilder& sheet, const Options& o, const Styles& styles, const StringTable& strings,
                const std::vector<Column>& columns) {
    if (!o.plain) sheet.SetLayout(SheetBuilder::Layout::kRowBlocks).WithIndex();
    WriteHeaderRow(sheet, o, strings);
    for (int r = 1; r <= o.rows; ++r) {
        const uint16_t row = static_cast<uint16_t>(r);
        for (int c = 0; c < o.cols;) {
            if (columns[c].kind == Kind::kMulRk) {
                c = WriteMulRk(sheet, columns, row, c);
                continue;
            }
            WriteCell(sheet, styles, strings, columns[c], row, static_cast<uint16_t>(c));
            ++c;
        }
    }
}

int Main(int argc, char** argv) {
    const Options o = ParseOptions(argc, argv);
    const std::vector<Column> columns = PlanColumns(o);
    WorkbookBuilder book(o.biff);
    book.CodePage(o.biff == 8 ? 1200 : 1252);
    if (o.encrypt) book.Encrypt(o.cipher);
    const Styles styles = AddStyles(book);
    const StringTable strings(o, columns);
    if (o.biff == 8) {
        // The writer's EXTSST has 8 strings a bucket, one record: only a small table fits it.
        book.SstText(strings.Texts()).WithExtSst(strings.Texts().size() <= kExtSstMostStrings);
    }
    for (int s = 0; s < o.sheets; ++s) {
        WriteSheet(book.AddSheet(o.sheets == 1 ? "Data" : "Sheet" + std::to_string(s + 1)), o, styles, strings,
                   columns);
    }
    book.WriteTo(o.out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarquell_make_workbook: %s\n", e.what());
        return 1;
    }
}
