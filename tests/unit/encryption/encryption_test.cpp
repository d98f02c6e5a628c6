// Encrypted workbooks: the writer's workbook enciphered with each scheme
// gives a whole host session (directory, sizes, row look-ups, both import
// modes, the two-pass import) exactly as the same workbook unencrypted, on
// one thread and on several; passwords that do not open it, and FILEPASS
// records that cannot be read, are refused as "encrypted".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "excel/threads/sheet_pipeline.h"
#include "excel/encryption/image_pipeline.h"
#include "excel/globals/sst_threads.h"
#include "excel/encryption/workbook_encryption.h"
#include "support/filter_probe.h"
#include "support/biff_writer.h"
#include "support/cfb_builder.h"
#include "support/host_session.h"
#include "support/paths.h"
#include "support/recording_junction.h"

namespace {

using namespace tqtest;

// Three sheets (one hidden), named ranges, a shared-string table over
// several CONTINUE records, formulas with text results, row blocks with
// INDEX and DBCELL positions: some 200 KB, so that records run across the
// cipher's 1024-byte blocks and its 64 KiB stretches.
void FillBook(WorkbookBuilder& wb) {
    const int biff = wb.Biff();
    if (biff == 5) wb.CodePage(1252);
    // Kept in clear behind FILEPASS, as Excel writes it: the code page.
    if (biff == 8) wb.GlobalRaw(0x00E1, Body().u16(1200));
    const uint16_t dateXf = wb.AddXF(14);
    std::vector<std::string> strings;
    for (int i = 0; i < 1500; ++i) strings.push_back("string " + std::to_string(i) + (i % 3 ? "" : " \xC3\xA4"));
    if (biff == 8) {
        wb.SstText(strings);
        wb.ExternSheet(0, 0, 0);
        wb.Name("Data", 0, 0, 9, 0, 2);
    }
    SheetBuilder& first = wb.AddSheet("First");
    first.SetLayout(SheetBuilder::Layout::kRowBlocks).WithIndex();
    for (uint16_t r = 0; r < 1500; ++r) {
        first.Number(r, 0, r * 1.25).RkValue(r, 1, r).Number(r, 2, 40000 + r, dateXf);
        if (biff == 8) {
            first.LabelSst(r, 3, r % 1500);
        } else {
            first.Label(r, 3, "label " + std::to_string(r));
        }
        first.MulRkValues(r, 4, {1.0, 2.0, static_cast<double>(r)});
        if (r % 40 == 0) first.FormulaString(r, 7, "result " + std::to_string(r));
        first.Bool(r, 8, r % 2 != 0);
    }
    wb.AddSheet("Hidden", SheetType::kWorksheet, 1).Number(0, 0, 1);
    SheetBuilder& last = wb.AddSheet("L\xC3\xA4st", SheetType::kWorksheet, 0, biff == 8);
    for (uint16_t r = 0; r < 300; ++r) last.Number(r, r % 5, r).Label(r, 6, "text", 15, biff == 8 && r % 2);
}

std::string WriteBook(int biff, const CipherChoice* choice, const std::string& name) {
    WorkbookBuilder wb(biff);
    FillBook(wb);
    if (choice != nullptr) wb.Encrypt(*choice);
    const std::string path = ScratchDir() + "/" + name + ".xls";
    wb.WriteTo(path);
    return path;
}

struct Scheme {
    const char* name;
    int biff;
    CipherChoice choice;
    int32_t expected;  // TQ_FileCipher
};

const Scheme kSchemes[] = {
    {"xor_biff8", 8, {Cipher::kXor, "Secret", 0, 0}, tqCipherXor},
    {"xor_biff5", 5, {Cipher::kXor, "Secret", 0, 0}, tqCipherXor},
    {"rc4", 8, {Cipher::kRc4, "pa\xC3\x9F" "wort", 0, 0}, tqCipherRc4},
    {"cryptoapi40_v2", 8, {Cipher::kCryptoApi, "Secret", 40, 2}, tqCipherCryptoApi},
    {"cryptoapi128_v4", 8, {Cipher::kCryptoApi, "Secret", 128, 4}, tqCipherCryptoApi},
};

// One thread, or several with every threaded path taken on these small
// workbooks: the sheet decoders, the shared-string loaders, the decipherer.
class ImportThreads {
public:
    explicit ImportThreads(bool threaded) {
        TQ_ExcelFilter::SetImportThreads(threaded ? 4 : 1);
        tq::SetPipelineTuning(threaded ? 4096 : 0, threaded ? 1 : 0);
        tq::sst::SetThreadedTuning(threaded ? 16 : 0, threaded ? 2048 : 0);
        tq::SetDecipherTuning(threaded ? 1 : 0);
    }
    ~ImportThreads() {
        TQ_ExcelFilter::SetImportThreads(0);
        tq::SetPipelineTuning(0, 0);
        tq::sst::SetThreadedTuning(0, 0);
        tq::SetDecipherTuning(0);
    }
};

void ExpectSameSession(const std::string& plain, const std::string& encrypted, const std::string& password,
                       const std::string& what) {
    for (bool threaded : {false, true}) {
        ImportThreads threads(threaded);
        const SessionReport expected = RunHostSession(plain);
        SessionOptions options;
        options.password = password;
        const SessionReport got = RunHostSession(encrypted, options);
        const std::string where = what + (threaded ? ", threaded" : ", one thread");
        EXPECT_EQ(got.password, 0) << where;
        EXPECT_EQ(got.sheetCount, 2) << where;
        EXPECT_EQ(got.importResults, expected.importResults) << where;
        EXPECT_EQ(got.puts, expected.puts) << where;
        EXPECT_GT(got.puts, 25000u) << where;
        EXPECT_EQ(got.labels, expected.labels) << where;
        EXPECT_EQ(got.violations, 0u) << where;
        EXPECT_EQ(got.digest, expected.digest) << where;
    }
}

TEST(Encryption, EverySchemeGivesTheSessionOfTheUnencryptedWorkbook) {
    for (const Scheme& scheme : kSchemes) {
        const std::string plain = WriteBook(scheme.biff, nullptr, std::string("plain") + std::to_string(scheme.biff));
        const std::string encrypted = WriteBook(scheme.biff, &scheme.choice, scheme.name);
        ExpectSameSession(plain, encrypted, scheme.choice.password, scheme.name);

        TQ_ExcelFilter filter;
        filter.SetFilePassword(scheme.choice.password.c_str());
        TQ_FileEncryption state{};
        ASSERT_EQ(filter.GetFileEncryption(encrypted.c_str(), state), 1);
        EXPECT_EQ(state.scheme, scheme.expected) << scheme.name;
        EXPECT_EQ(state.opened, 1) << scheme.name;
        EXPECT_EQ(state.defaultPassword, 0) << scheme.name;
        // The code page of the INTERFACEHDR record left in clear.
        Probe probe;
        probe.SetFilePassword(scheme.choice.password.c_str());
        std::strcpy(probe.m_szFileName, encrypted.c_str());
        ASSERT_EQ(probe.ReadSheetNames(), 1);
        EXPECT_EQ(probe.m_lCodePage, scheme.biff == 8 ? 1200 : 1252) << scheme.name;
        EXPECT_EQ(state.keyBits, scheme.expected == tqCipherXor ? 0 : scheme.expected == tqCipherRc4 ? 40
                                                                                     : int32_t(scheme.choice.keyBits))
            << scheme.name;
    }
}

TEST(Encryption, TheDefaultPasswordOpensWithoutTheHostsPassword) {
    for (const Scheme& scheme : kSchemes) {
        CipherChoice choice = scheme.choice;
        choice.password = tq::kDefaultFilePassword;
        const std::string name = std::string("default_") + scheme.name;
        const std::string plain = WriteBook(scheme.biff, nullptr, std::string("plain") + std::to_string(scheme.biff));
        const std::string encrypted = WriteBook(scheme.biff, &choice, name);
        ExpectSameSession(plain, encrypted, "", name);
        // A host password that does not open it is tried first, then the default one.
        ExpectSameSession(plain, encrypted, "not this one", name + " after a wrong one");

        TQ_ExcelFilter filter;
        TQ_FileEncryption state{};
        ASSERT_EQ(filter.GetFileEncryption(encrypted.c_str(), state), 1);
        EXPECT_EQ(state.opened, 1) << name;
        EXPECT_EQ(state.defaultPassword, 1) << name;
    }
}

// DoImport's result and error state, IsFilePswdProtected and the query,
// for a filter given `password` (none when null).
struct Refusal {
    int32_t import;
    HRESULT hr;
    int isProtected;
    TQ_FileEncryption state;
};

Refusal Refuse(const std::string& path, const char* password) {
    Refusal r{};
    TQ_ExcelFilter filter;
    filter.SetFilePassword(password);
    RecordingJunction junction;
    r.import = filter.DoImport(8, &junction, path.c_str(), 0, 0);
    r.hr = TQ_ExcelFilter::s_hrLastErrorState;
    r.isProtected = filter.IsFilePswdProtected(path.c_str());
    filter.GetFileEncryption(path.c_str(), r.state);
    return r;
}

void ExpectRefused(const Refusal& r, int32_t scheme, const std::string& what) {
    EXPECT_EQ(r.import, -19) << what;
    EXPECT_EQ(r.hr, STG_E_ACCESSDENIED) << what;
    EXPECT_EQ(r.isProtected, 1) << what;
    EXPECT_EQ(r.state.scheme, scheme) << what;
    EXPECT_EQ(r.state.opened, 0) << what;
}

TEST(Encryption, PasswordsThatDoNotOpenTheWorkbookAreRefused) {
    // The longest passwords the schemes take open; one character more, with
    // the same start, does not (nothing is cut to fit).
    const std::string longXor(15, 'x');
    const std::string longRc4(255, 'r');
    struct Case {
        const char* name;
        int biff;
        CipherChoice choice;
        std::vector<std::string> refused;
    };
    const std::vector<Case> cases = {
        {"xor_long", 8, {Cipher::kXor, longXor, 0, 0}, {longXor + "x", "X", "xxxxxxxxxxxxxxy", ""}},
        {"xor5_long", 5, {Cipher::kXor, longXor, 0, 0}, {longXor + "x", longXor.substr(1)}},
        {"rc4_long", 8, {Cipher::kRc4, longRc4, 0, 0}, {longRc4 + "r", longRc4.substr(1), "", std::string(4000, 'r')}},
        {"cryptoapi_long", 8, {Cipher::kCryptoApi, longRc4, 128, 4}, {longRc4 + "r", "Secret"}},
        {"cryptoapi40_wrong", 8, {Cipher::kCryptoApi, "Secret", 40, 2}, {"secret", "Secret "}},
    };
    for (const Case& c : cases) {
        WorkbookBuilder wb(c.biff);
        wb.AddSheet("Only").Number(0, 0, 42);
        wb.Encrypt(c.choice);
        const std::string path = ScratchDir() + "/" + c.name + ".xls";
        wb.WriteTo(path);
        const int32_t scheme = c.choice.cipher == Cipher::kXor ? tqCipherXor
                               : c.choice.cipher == Cipher::kRc4 ? tqCipherRc4
                                                               : tqCipherCryptoApi;
        for (const std::string& wrong : c.refused) ExpectRefused(Refuse(path, wrong.c_str()), scheme, c.name);
        ExpectRefused(Refuse(path, nullptr), scheme, std::string(c.name) + " without a password");

        const Refusal opened = Refuse(path, c.choice.password.c_str());
        EXPECT_EQ(opened.import, 0) << c.name;
        EXPECT_EQ(opened.isProtected, 0) << c.name;
        EXPECT_EQ(opened.state.opened, 1) << c.name;
    }
}

TEST(Encryption, APasswordSetLaterTakesEffectOnTheSameFilter) {
    const CipherChoice choice{Cipher::kRc4, "later", 0, 0};
    const std::string path = WriteBook(8, &choice, "later");
    TQ_ExcelFilter filter;
    RecordingJunction junction;
    junction.SetMaxExtents(1u << 20, 1u << 14);
    EXPECT_EQ(filter.IsFilePswdProtected(path.c_str()), 1);  // leaves the storage open
    filter.SetFilePassword("later");
    EXPECT_EQ(filter.IsFilePswdProtected(path.c_str()), 0);
    EXPECT_EQ(filter.DoImport(8, &junction, path.c_str(), 0, 0), 0);
    filter.SetFilePassword("other");
    EXPECT_EQ(filter.DoImport(8, &junction, path.c_str(), 0, 0), -19);
    filter.SetFilePassword(nullptr);
    EXPECT_EQ(filter.IsFilePswdProtected(path.c_str()), 1);
}

// Imports on one filter share one image of a file for as long as the file
// is unchanged; a file written anew is read anew, and so is one changed
// just before its image was made (its times may not show a change within
// the same clock step), and a workbook in memory by each import.
TEST(Encryption, ImportsOfAnUnchangedFileShareOneImage) {
    const CipherChoice choice{Cipher::kCryptoApi, "shared", 128, 4};
    const std::string path = ScratchDir() + "/shared_image.xls";
    auto write = [&](double value, bool settled) {
        WorkbookBuilder wb(8);
        wb.AddSheet("Only").Number(0, 0, value);
        wb.Encrypt(choice);
        wb.WriteTo(path);
        if (!settled) return;
        const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    };
    auto import = [&](TQ_ExcelFilter& filter) {
        RecordingJunction junction;
        junction.SetFirstRowNames(0);
        EXPECT_EQ(filter.DoImport(8, &junction, path.c_str(), 0, 0), 0);
        for (const JunctionEvent& e : junction.Events())
            if (e.kind == JunctionEvent::kPut) return e.number;
        return -1.0;
    };
    write(1.5, true);
    TQ_ExcelFilter filter;
    filter.SetFilePassword("shared");
    const uint64_t before = tq::ImagesMadeSoFar();
    EXPECT_EQ(import(filter), 1.5);
    // (It leaves the storage open, and the import after it uses it.)
    EXPECT_EQ(filter.IsFilePswdProtected(path.c_str()), 0);
    EXPECT_EQ(import(filter), 1.5);
    EXPECT_EQ(import(filter), 1.5);
    EXPECT_EQ(tq::ImagesMadeSoFar() - before, 1u);
    write(2.5, false);
    EXPECT_EQ(import(filter), 2.5);
    EXPECT_EQ(tq::ImagesMadeSoFar() - before, 2u);
    write(3.5, false);
    EXPECT_EQ(import(filter), 3.5);
    EXPECT_EQ(tq::ImagesMadeSoFar() - before, 3u);

    const std::string bytes = ReadFileBytes(path);
    TQ_ExcelFilter memory;
    memory.SetFilePassword("shared");
    memory.SetWorkbookInMemory(bytes.data(), bytes.size());
    EXPECT_EQ(import(memory), 3.5);
    EXPECT_EQ(import(memory), 3.5);
    EXPECT_EQ(tq::ImagesMadeSoFar() - before, 5u);
}

// A valid CryptoAPI FILEPASS body, to damage field by field: type at 0,
// version at 2 and 4, flags at 6, header size at 10, the header from 14
// (key size at 30, the provider's name from 46), then the verifier.
std::string CryptoApiBody() { return FilePassBody({Cipher::kCryptoApi, "Secret", 128, 4}, 8); }

std::string Patched32(std::string body, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) body[at + i] = static_cast<char>(value >> (8 * i));
    return body;
}

TEST(Encryption, DamagedFilePassRecordsAreRefusedCleanly) {
    const std::string api = CryptoApiBody();
    const uint32_t headerSize = static_cast<uint8_t>(api[10]) | static_cast<uint8_t>(api[11]) << 8;
    const std::string rc4 = FilePassBody({Cipher::kRc4, "Secret", 0, 0}, 8);
    struct Case {
        const char* name;
        int biff;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"empty", 8, ""},
        {"BIFF5 cut short", 5, std::string("\x12\x34\x56", 3)},
        {"XOR cut short", 8, std::string("\0\0\x12\x34\x56", 5)},
        {"unknown type", 8, std::string("\2\0\1\0\1\0", 6) + std::string(48, '\0')},
        {"RC4 cut short", 8, rc4.substr(0, rc4.size() - 1)},
        {"unknown version 1.2", 8, rc4.substr(0, 4) + std::string("\2\0", 2) + rc4.substr(6)},
        {"unknown version 5.2", 8, api.substr(0, 2) + std::string("\5\0", 2) + api.substr(4)},
        {"unknown version 4.3", 8, api.substr(0, 4) + std::string("\3\0", 2) + api.substr(6)},
        {"key of 32 bits", 8, Patched32(api, 30, 32)},
        {"key of 136 bits", 8, Patched32(api, 30, 136)},
        {"key of 44 bits", 8, Patched32(api, 30, 44)},
        {"provider name past the record", 8, Patched32(api, 10, static_cast<uint32_t>(api.size()))},
        {"header size past 4 GiB", 8, Patched32(api, 10, 0xFFFFFFF0u)},
        {"header shorter than its fields", 8, Patched32(api, 10, 20)},
        {"provider name of odd length", 8, Patched32(api, 10, headerSize - 1)},
        {"salt size 20", 8, Patched32(api, 14 + headerSize, 20)},
        {"CryptoAPI cut short", 8, api.substr(0, api.size() - 1)},
        {"not RC4", 8, Patched32(api, 22, 0x660E)},
    };
    for (const Case& c : cases) {
        WorkbookBuilder wb(c.biff);
        wb.AddSheet("Only").Number(0, 0, 42);
        wb.FilePassRaw(c.body);
        const std::string path = ScratchDir() + "/damaged.xls";
        wb.WriteTo(path);
        ExpectRefused(Refuse(path, "Secret"), tqCipherDamaged, c.name);
    }
}

// The stream bytes served at positions, failing the read that covers `failAt`.
class PositionalBytes : public tq::PositionalRead {
public:
    PositionalBytes(const std::string& bytes, uint64_t failAt) : bytes_(bytes), failAt_(failAt) {}
    HRESULT ReadAt(uint64_t pos, void* buffer, ULONG bytes, ULONG* bytesRead) const override {
        *bytesRead = 0;
        if (pos <= failAt_ && failAt_ < pos + bytes) return STG_E_READFAULT;
        const size_t n = pos < bytes_.size() ? std::min<size_t>(bytes, bytes_.size() - pos) : 0;
        std::memcpy(buffer, bytes_.data() + pos, n);
        *bytesRead = static_cast<ULONG>(n);
        return S_OK;
    }

private:
    const std::string& bytes_;
    uint64_t failAt_;
};

// The deciphered image is, byte for byte, the stream as it was before the
// writer enciphered it (its FILEPASS in place): deciphered in turn, or read
// and deciphered on threads; a piece that cannot be read fails the latter.
TEST(Encryption, TheImageIsTheStreamBeforeItWasEnciphered) {
    for (const Scheme& scheme : kSchemes) {
        WorkbookBuilder clear(scheme.biff), enciphered(scheme.biff);
        FillBook(clear);
        FillBook(enciphered);
        const std::string filePass = FilePassBody(scheme.choice, scheme.biff);
        clear.FilePassRaw(filePass);
        enciphered.Encrypt(scheme.choice);
        const std::string expected = clear.Stream();
        const std::string stream = enciphered.Stream();
        ASSERT_EQ(stream.size(), expected.size()) << scheme.name;
        ASSERT_NE(stream, expected) << scheme.name;

        tq::FilePassInfo info;
        tq::ParseFilePass(filePass.data(), filePass.size(), scheme.biff == 8, info);
        tq::FileCipher cipher;
        const std::u16string password = Utf8ToUtf16(scheme.choice.password);
        ASSERT_TRUE(cipher.Open(info, password.data(), password.size())) << scheme.name;
        const uint64_t firstRecord = ParseRecords(stream)[1].pos + 4 + filePass.size();

        for (int workers : {0, 1, 3}) {
            std::string image = stream;
            ASSERT_TRUE(tq::WorkbookEncryption::Decipher(cipher, reinterpret_cast<uint8_t*>(&image[0]), image.size(),
                                                         firstRecord, workers));
            EXPECT_TRUE(image == expected) << scheme.name << ", in turn, " << workers << " workers";
            if (workers == 0) continue;
            std::string read(stream.size(), '\0');
            PositionalBytes source(stream, UINT64_MAX);
            ASSERT_TRUE(tq::ReadAndDecipher(source, cipher, reinterpret_cast<uint8_t*>(&read[0]), read.size(),
                                            firstRecord, workers));
            EXPECT_TRUE(read == expected) << scheme.name << ", on threads, " << workers << " workers";
            // Reads that come while the stretches are still being deciphered,
            // the last bytes first: each waits for exactly its bytes.
            {
                std::string pending(stream.size(), '\0');
                tq::ImagePipeline pipeline(cipher, reinterpret_cast<uint8_t*>(&pending[0]), pending.size(),
                                           firstRecord);
                ASSERT_TRUE(pipeline.Start(source, workers, workers)) << scheme.name;
                const size_t n = stream.size();
                for (const size_t at : {n - 300, n / 2 - 5000, size_t{1025}, size_t{0}}) {
                    const size_t bytes = std::min<size_t>(n - at, 10000);
                    ASSERT_TRUE(pipeline.Ready(at, bytes)) << scheme.name << " at " << at;
                    EXPECT_TRUE(pending.compare(at, bytes, expected, at, bytes) == 0)
                        << scheme.name << ", " << workers << " workers, the bytes at " << at;
                }
            }
            for (uint64_t failAt : {uint64_t{0}, uint64_t{stream.size() / 2}, uint64_t{stream.size() - 1}}) {
                PositionalBytes failing(stream, failAt);
                EXPECT_FALSE(tq::ReadAndDecipher(failing, cipher, reinterpret_cast<uint8_t*>(&read[0]), read.size(),
                                                 firstRecord, workers))
                    << scheme.name << ", a read failing at " << failAt;
            }
        }
    }
}

TEST(Encryption, WorkbooksWithoutFilePassReportNoEncryption) {
    const std::string path = WriteBook(8, nullptr, "plain8");
    TQ_ExcelFilter filter;
    filter.SetFilePassword("unused");
    TQ_FileEncryption state{};
    state.scheme = -1;
    ASSERT_EQ(filter.GetFileEncryption(path.c_str(), state), 1);
    EXPECT_EQ(state.scheme, tqCipherNone);
    EXPECT_EQ(state.opened, 0);
    EXPECT_EQ(filter.GetFileEncryption((ScratchDir() + "/absent.xls").c_str(), state), 0);
}

}  // namespace
