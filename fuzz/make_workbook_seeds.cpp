// Writes the seed workbooks of the workbook fuzz target: small files that
// each reach one corner of the reader (both BIFF generations, every cell
// record, row blocks with an index, split shared strings, named ranges, a
// file password, both streams, a raw pre-Excel-5 sheet).
//
//   make_workbook_seeds OUTPUT_DIR
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "support/biff_writer.h"
#include "support/cfb_builder.h"

using namespace tqtest;

namespace {

// Puts the cell kinds on fixed rows, so seeds of both generations can share it. For BIFF8 the
// caller must have added at least two shared strings first, because row 4 refers to entries 0 and
// 1.
void FillCells(SheetBuilder& sheet, int biff) {
    sheet.Number(0, 0, 1.5).RkValue(0, 1, 42).Label(0, 2, "label").Bool(0, 3, true);
    sheet.Error(1, 0, err::kDiv0).FormulaNumber(1, 1, 2.25).FormulaString(1, 2, "text result");
    sheet.FormulaBool(1, 3, false).FormulaEmpty(1, 4).Blank(2, 0).MulBlank(2, 1, 3);
    // The first number of each pair is an XF index. In Typed, 16 is the date format and 17 the
    // percentage, so 45000 reads as 2023-03-15 and 0.5 as 50.00%.
    sheet.MulRk(3, 0, {{15, RkInt(7)}, {16, RkInt(45000)}, {17, RkDouble(0.5, true)}});
    if (biff == 8) sheet.LabelSst(4, 0, 0).LabelSst(4, 1, 1);
}

std::string Typed(int biff) {
    WorkbookBuilder wb(biff);
    // BIFF5 text is 8-bit and needs a code page to be read; BIFF8 stores Unicode.
    if (biff == 5) wb.CodePage(1252);
    wb.Format(164, "yyyy-mm-dd").Format(165, "0.00%").Format(166, "h:mm:ss");
    wb.AddXF(164);  // 16
    wb.AddXF(165);  // 17
    wb.AddXF(166);  // 18
    if (biff == 8) wb.SstText({"shared", "zweite Zeichenkette \xc3\xa4"});
    FillCells(wb.AddSheet("Data"), biff);
    // A chart between worksheets makes a sheet's place in the workbook differ from its place among
    // the worksheets.
    wb.AddSheet("Chart", SheetType::kChart);
    wb.AddSheet("Hidden", SheetType::kWorksheet, 1).Number(0, 0, 3);
    wb.AddSheet("Last").Number(5, 5, -1).Label(6, 6, "x");
    return wb.File();
}

std::string RowBlocks() {
    WorkbookBuilder wb(8);
    SheetBuilder& sheet = wb.AddSheet("Blocks").SetLayout(SheetBuilder::Layout::kRowBlocks).WithIndex();
    // Row blocks hold up to 32 rows, so 70 rows make three: 32, 32 and 6.
    for (uint16_t r = 0; r < 70; ++r) sheet.Number(r, 0, r).RkValue(r, 1, r * 2);
    return wb.File();
}

std::string SplitStrings() {
    WorkbookBuilder wb(8);
    std::vector<SstString> strings;
    // The remainders mix the string features: 0, 3, 6 and 9 are wide, 1, 5 and 9 have formatting
    // runs, and 5 has phonetic data as well. String 9 is therefore both wide and formatted.
    for (int i = 0; i < 12; ++i) {
        SstString s;
        s.text = "string number " + std::to_string(i) + (i % 3 == 0 ? " \xe2\x82\xac" : "");
        // Must follow the same test as the text above: the euro sign is U+20AC, which the 8-bit
        // form cannot hold.
        s.wide = i % 3 == 0;
        if (i % 4 == 1) s.runs = {{0, 1}, {3, 2}};
        if (i == 5) s.phonetic = std::string(6, '\x01');
        strings.push_back(s);
    }
    wb.Sst(strings, 64);
    SheetBuilder& sheet = wb.AddSheet("Strings");
    for (uint16_t i = 0; i < 12; ++i) sheet.LabelSst(i, 0, i);
    return wb.File();
}

std::string Names(int biff) {
    WorkbookBuilder wb(biff);
    wb.ExternSheet(0, 1, 1);
    // BIFF8 reaches a sheet through an index into the EXTERNSHEET table, so 0 is the entry added
    // above; BIFF5 codes the reference differently and gets its own value.
    wb.Name("Data", biff == 8 ? 0 : -2, 0, 9, 0, 2);
    wb.Name("Hidden", 0, 1, 1, 1, 1, 0x0001);
    wb.AddSheet("First").Number(0, 0, 1);
    wb.AddSheet("Second").Number(9, 2, 2);
    return wb.File();
}

std::string Password() {
    WorkbookBuilder wb(8);
    wb.FilePass();
    wb.AddSheet("Locked").Number(0, 0, 1);
    return wb.File();
}

// The typed workbook encrypted with the default password, which opens it
// without one: the fuzzer mutates FILEPASS and the enciphered records.
std::string Encrypted(int biff, Cipher cipher, uint32_t keyBits = 128) {
    WorkbookBuilder wb(biff);
    // The key length is varied for the CryptoAPI seeds, 40 and 128 bits; the XOR and RC4 seeds
    // leave it at its default.
    wb.Encrypt({cipher, "VelvetSweatshop", keyBits, 4});
    if (biff == 8) wb.SstText({"shared", "zweite Zeichenkette \xc3\xa4"});
    FillCells(wb.AddSheet("Data"), biff);
    wb.AddSheet("Hidden", SheetType::kWorksheet, 1).Number(0, 0, 3);
    return wb.File();
}

std::string BothStreams() {
    WorkbookBuilder wb(8);
    wb.DateMode(1).Format(164, "d/m/yy h:mm");
    wb.AddXF(164);
    // Dates in the 1904 system, through the format added as XF 16. Serial 61 is 2 March 1904 here
    // but 1 March 1900 in the other system, so a reader that ignores the date mode gives a
    // different day.
    wb.AddSheet("Dates").Number(0, 0, 1000, 16).Number(1, 0, 61, 16);
    return wb.File(true);
}

std::string Version4() {
    WorkbookBuilder wb(8);
    wb.SstText({"a", "b"});
    wb.AddSheet("V4").LabelSst(0, 0, 1).Number(0, 1, 3);
    CfbOptions options;
    options.version = 4;
    // Wraps the bare stream itself instead of calling File(), so that the container can be given
    // the version 4 options.
    return BuildCompoundFile({{"Workbook", wb.Stream(), 0}}, options);
}

std::string RawBiff4() {
    BiffStream s;
    // BIFF4 files are plain record streams: no compound file and no workbook globals, just one
    // sheet from BOF to EOF. 0x0409 is that generation's BOF.
    s.Record(0x0409, Body().u16(0).u16(0x0010).u16(0));
    s.Record(rec::kNumber, Body().u16(0).u16(0).u16(15).f64(1));
    s.Record(rec::kEof, "");
    return s.bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    try {
        // All seeds are built in memory before the first write, so a builder that throws leaves
        // the directory untouched.
        const std::vector<std::pair<std::string, std::string>> seeds = {
            {"typed8.xls", Typed(8)},     {"typed5.xls", Typed(5)},       {"rowblocks.xls", RowBlocks()},
            {"split_sst.xls", SplitStrings()}, {"names8.xls", Names(8)}, {"names5.xls", Names(5)},
            {"password.xls", Password()}, {"both_streams.xls", BothStreams()}, {"v4.xls", Version4()},
            {"raw_biff4.xls", RawBiff4()},
            {"xor8.xls", Encrypted(8, Cipher::kXor)}, {"xor5.xls", Encrypted(5, Cipher::kXor)},
            {"rc4.xls", Encrypted(8, Cipher::kRc4)}, {"cryptoapi40.xls", Encrypted(8, Cipher::kCryptoApi, 40)},
            {"cryptoapi128.xls", Encrypted(8, Cipher::kCryptoApi, 128)},
        };
        // Bare streams, for the target's stream form (first byte: 0 "Workbook", 1 "Book").
        std::vector<std::pair<std::string, std::string>> all = seeds;
        WorkbookBuilder typed8(8), typed5(5);
        // Added before FillCells, whose BIFF8 cells refer to strings 0 and 1.
        typed8.SstText({"s", "t"});
        FillCells(typed8.AddSheet("A"), 8);
        // Row 40 lies beyond the first block of 32 rows.
        typed8.AddSheet("B").SetLayout(SheetBuilder::Layout::kRowBlocks).WithIndex().Number(40, 1, 2);
        FillCells(typed5.AddSheet("A"), 5);
        // The count and character form is needed for the selector byte: a "\0" literal would
        // convert to an empty string and the prefix would be lost.
        all.push_back({"stream_typed8.bin", std::string(1, '\0') + typed8.Stream()});
        all.push_back({"stream_typed5.bin", std::string(1, '\1') + typed5.Stream()});
        for (const auto& seed : all) {
            if (!WriteFileBytes(dir + "/" + seed.first, seed.second)) {
                std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), seed.first.c_str());
                return 1;
            }
            std::printf("%s %zu\n", seed.first.c_str(), seed.second.size());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
