// The corpus's encrypted workbooks: each one whose password is known is
// opened with it (with none when it is the default one) and its cells are
// compared with those another reader deciphered; for the others, what the
// verifier says of the default password is reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/corpus_compare.h"
#include "support/corpus_reference.h"
#include "support/paths.h"
#include "support/recording_junction.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace tqtest {
namespace {

// Reads a tab-separated password list and opens each listed workbook found on disk through
// TQ_ExcelFilter. ReadPasswords makes the rows, SchemeOf turns the catalog's scheme text into the
// filter's code, and the test then takes one of two paths per row. With a password, the cells go
// through CompareWorkbook against a reference file; without one, the filter's verdict on the
// default password is checked and reported. Totals gathered over the loop are compared at the end.
struct PasswordRow {
    std::string rel, scheme, password, note;
};

std::vector<PasswordRow> ReadPasswords(const std::string& path) {
    std::vector<PasswordRow> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t')) fields.push_back(field);
        // Pads short lines so that the indexes below exist: getline yields no field after a
        // trailing tab, so a row with an empty note splits into four. The fourth column, index 3,
        // is not kept.
        fields.resize(5);
        rows.push_back({fields[0], fields[1], fields[2], fields[4]});
    }
    return rows;
}

// The catalog's scheme names: xor..., rc4, cryptoapi-rc4(...).
int32_t SchemeOf(const std::string& name) {
    // Prefix tests, since these names carry a suffix: "cryptoapi-rc4(...)" must give the CryptoAPI
    // code, while plain "rc4" has to match whole.
    if (name.rfind("xor", 0) == 0) return tqCipherXor;
    if (name.rfind("cryptoapi", 0) == 0) return tqCipherCryptoApi;
    if (name == "rc4") return tqCipherRc4;
    return -1;
}

TEST(EncryptedCorpus, KnownPasswordsOpenAndDeliverTheReferenceCells) {
    const std::string corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    const std::string dir = corpus + "/encrypted";
    if (!std::filesystem::exists(dir + "/PASSWORDS.tsv")) GTEST_SKIP() << "no password list";
    const std::vector<PasswordRow> rows = ReadPasswords(dir + "/PASSWORDS.tsv");
    ASSERT_FALSE(rows.empty());

    std::printf("%-44s %-26s %-16s %-7s %7s  %s\n", "file", "scheme", "password", "opened", "cells", "agreement");
    size_t opened = 0, known = 0, cells = 0, agree = 0;
    for (const PasswordRow& row : rows) {
        const std::string file = corpus + "/files/" + row.rel;
        // A listed file that is absent counts neither as known nor as opened, so a partial corpus
        // can still pass.
        if (!std::filesystem::exists(file)) continue;
        const bool isDefault = row.password == "VelvetSweatshop";
        TQ_ExcelFilter filter;
        // The default password is not handed over, so the filter has to find it by itself; a row
        // with no known password starts from the same condition.
        if (!row.password.empty() && !isDefault) filter.SetFilePassword(row.password.c_str());
        TQ_FileEncryption state{};
        // A failure here ends the whole test, later rows included; the EXPECT checks let the loop
        // go on.
        ASSERT_EQ(filter.GetFileEncryption(file.c_str(), state), 1) << row.rel;
        EXPECT_EQ(state.scheme, SchemeOf(row.scheme)) << row.rel;

        std::string agreement = "-";
        size_t fileCells = 0;
        if (!row.password.empty()) {
            ++known;
            EXPECT_EQ(state.opened, 1) << row.rel;
            EXPECT_EQ(state.defaultPassword, isDefault ? 1 : 0) << row.rel;
            // With the right password in place a workbook no longer counts as protected, so 0 is
            // wanted even though the file is encrypted.
            EXPECT_EQ(filter.IsFilePswdProtected(file.c_str()), 0) << row.rel;
            if (state.opened) ++opened;
            const std::string ref = dir + "/expected/" + row.rel + ".jsonl.gz";
            std::vector<Json> lines;
            if (std::filesystem::exists(ref) && ReadJsonLines(ref, lines)) {
                Tally tally;
                // The comparison gets the path and password rather than this filter; null stands
                // for the default password.
                CompareWorkbook(file, row.rel, lines, tally, isDefault ? nullptr : row.password.c_str());
                fileCells = tally.cells;
                cells += tally.cells;
                agree += tally.agree;
                agreement = std::to_string(tally.agree) + "/" + std::to_string(tally.cells);
                for (const auto& [reason, examples] : tally.reasons)
                    ADD_FAILURE() << row.rel << ": " << reason << " (" << examples.size() << "), e.g. " << examples[0];
            } else {
                agreement = "no reference";
            }
        } else {
            // No password known: the verifier decides on the default one,
            // and the workbook counts as protected exactly when it refuses.
            EXPECT_EQ(filter.IsFilePswdProtected(file.c_str()), state.opened ? 0 : 1) << row.rel;
            // Damage is asked first, so that such a file is not listed as a mere refusal of the
            // password.
            if (state.scheme == tqCipherDamaged) {
                agreement = "FILEPASS damaged";
            } else if (!state.opened) {
                agreement = "default password refused";
                // Where the note says the file's name suggests one, what the verifier says of it.
                if (row.note.find("suggests the password") != std::string::npos) {
                    // A fresh filter keeps the trial password out of the one under test. The
                    // outcome is only printed; no expectation hangs on it.
                    TQ_ExcelFilter guess;
                    guess.SetFilePassword("password");
                    TQ_FileEncryption guessed{};
                    guess.GetFileEncryption(file.c_str(), guessed);
                    agreement += guessed.opened ? "; \"password\" verifies" : "; \"password\" refused";
                }
            } else {
                RecordingJunction junction;
                junction.SetMaxExtents(1u << 20, 1u << 14);
                junction.SetFirstRowNames(0);
                const int32_t rc = filter.DoImport(9, &junction, file.c_str(), 0, 0);
                // Adds 1 for each put event. These cells show in the table row but stay out of the
                // totals, having no reference to agree with.
                for (const JunctionEvent& e : junction.Events()) fileCells += e.kind == JunctionEvent::kPut;
                agreement = "default password verifies; import of sheet 0: rc " + std::to_string(rc);
            }
        }
        const std::string name = std::filesystem::path(row.rel).filename().string();
        std::printf("%-44s %-26s %-16s %-7s %7zu  %s\n", name.c_str(), row.scheme.c_str(),
                    row.password.empty() ? "(unknown)" : row.password.c_str(), state.opened ? "yes" : "no",
                    fileCells, agreement.c_str());
    }
    std::printf("opened %zu of %zu with a known password; reference cells %zu, agree %zu\n", opened, known, cells,
                agree);
    // Each known password that was tried must have opened its file; the cell check below also
    // holds when no reference was read, as 0 equals 0.
    EXPECT_EQ(opened, known);
    EXPECT_EQ(agree, cells);
}

}  // namespace
}  // namespace tqtest
