// Workbooks for the command-line tests, written with the test-side BIFF
// writer: the sample shipped in examples/ and small fixtures for one
// behaviour each.
#pragma once

#include <string>

namespace tqcli_test {

// The bytes of examples/sample.xls: a chart sheet first, two worksheets,
// dates, date-times, times, currency, percentages, non-ASCII text, a
// formula with a text result, Booleans and named ranges (BIFF8).
std::string SampleWorkbook();

// A BIFF5 workbook with text in Windows-1252 (code page 1252), a date and a
// date-time, and a named range.
std::string Biff5Workbook();

// A BIFF8 workbook in the 1904 date system (DATEMODE 1).
std::string Date1904Workbook();

// A BIFF8 worksheet of 200 rows x 30 numbers in MULRK records.
std::string GridWorkbook();

// Table shapes: repeated and missing labels, a hidden sheet between two
// visible ones, an empty worksheet, a named range on the hidden sheet.
std::string ShapesWorkbook();

// Sheets of the same cells in different record orders: "Sorted" in row
// order; "Columns" with one row's cells in reverse column order; "Late" with
// the label row and the last row placed after more than a megabyte of
// output; "Swapped" with its first two data rows exchanged.
std::string OutOfOrderWorkbook();

// The rows of the "Sorted" sheet above, then a cell naming a shared string
// that is not there: the import fails after more than a megabyte of output.
std::string LateFailureWorkbook();

// The sample with both a "Book" and a "Workbook" stream.
std::string BothStreamsWorkbook();

// A BIFF8 workbook with a FILEPASS record (encrypted).
std::string EncryptedWorkbook();

// The sample encrypted with RC4 and kSecretPassword, and with RC4 CryptoAPI
// (128-bit key) and the default password.
constexpr const char kSecretPassword[] = "Sesame-9";
std::string SecretSampleWorkbook();
std::string DefaultPasswordSampleWorkbook();

// A raw BIFF4 worksheet file (no compound file).
std::string Biff4File();

// A sheet with the long texts of long_texts.h in its first and last rows,
// and more than a megabyte of numbers between them (BIFF8 or BIFF5).
std::string LongTextWorkbook(int biff);

// Two sheets whose DIMENSIONS records understate them, as some writers
// record them: A1:A1 for a 3x4 block, and B2:C3 for cells out to E6.
std::string UnderstatedWorkbook();

// The sample cut in the middle (a truncated download).
std::string TruncatedWorkbook();

}  // namespace tqcli_test
