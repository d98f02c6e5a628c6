/*
 * Tests the COM start-up count, the file queries and the locale id against real threads, files and
 * processes, each group keeping its state apart in its own way. COM cases run on new threads, file
 * tests work in a temporary directory that the fixture removes afterwards, and the environment
 * cases run in child processes that report through their exit code.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "compat/locale_names.h"
#include "compat/win_services.h"

namespace {

// ---- COM start-up ------------------------------------------------------------

// Each case runs on a thread of its own, so counts left by other tests on the
// main thread cannot leak in.
template <typename Body>
void OnFreshThread(Body body) {
    std::thread worker(body);
    // Waiting here lets a body capture the caller's locals by reference and makes its writes
    // visible once this returns.
    worker.join();
}

// S_FALSE is a success that still adds to the count, so it needs its own CoUninitialize. Two
// starts and one end leave 1, so the next start gives S_FALSE and two ends are needed to reach 0.
TEST(Com, CountsPerThreadAndNeverGoesBelowZero) {
    OnFreshThread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        CoUninitialize();
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // still initialised once
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
        CoUninitialize();  // unbalanced: ignored
        CoUninitialize();
        // S_OK shows that the extra calls left no debt behind.
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
    });
}

TEST(Com, AnotherThreadStartsItsOwnCount) {
    OnFreshThread([] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        // Starts as a failure, so S_OK must come from the inner thread.
        HRESULT other = E_FAIL;
        OnFreshThread([&] {
            other = CoInitialize(nullptr);
            CoUninitialize();
        });
        EXPECT_EQ(other, S_OK);
        // S_FALSE shows that the inner thread's CoUninitialize did not lower this thread's count.
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        CoUninitialize();
        CoUninitialize();
    });
}

// ---- Files -------------------------------------------------------------------

class Files : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/tq_platform_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // rmdir takes an empty directory, so the files go first; one not made by MakeFile would
        // keep it in place.
        for (const std::string& f : created_) std::remove(f.c_str());
        rmdir(dir_.c_str());
    }
    std::string MakeFile(const std::string& name, const std::string& content) {
        const std::string path = dir_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(content.data(), 1, content.size(), f);
            std::fclose(f);
        }
        created_.push_back(path);
        return path;
    }

    std::string dir_;
    std::vector<std::string> created_;
};

TEST_F(Files, AttributesOfFileDirectoryAndMissingPath) {
    const std::string file = MakeFile("plain.xls", "x");
    EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_NORMAL);
    // The read-only result replaces NORMAL. TearDown can still delete the file, as that depends on
    // the directory's permissions.
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(GetFileAttributesA(dir_.c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA((dir_ + "/missing.xls").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(nullptr), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Files, StatTakesUtf16PathWithNonAsciiName) {
    MakeFile("t\xC3\xA9st_\xE6\x97\xA5\xF0\x9F\x98\x80.xls", "12345");
    const std::u16string dir(dir_.begin(), dir_.end());  // the temp path is ASCII
    const std::u16string path = dir + u"/t\u00E9st_\u65E5\U0001F600.xls";
    TQ_FileStatus status{};
    ASSERT_EQ(TQ_wstat64i32(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.mode));
    EXPECT_EQ(status.size, 5);
    EXPECT_LE(std::llabs(status.mtime - static_cast<int64_t>(std::time(nullptr))), 60);

    EXPECT_EQ(TQ_wstat64i32((dir + u"/missing").c_str(), &status), -1);
    EXPECT_EQ(TQ_wstat64i32(path.c_str(), nullptr), -1);
    EXPECT_EQ(TQ_wstat64i32(nullptr, &status), -1);
    EXPECT_EQ(TQ_wstat64i32(u"", &status), -1);
    const char16_t loneSurrogate[] = {u'/', char16_t(0xD800), 0};
    EXPECT_EQ(TQ_wstat64i32(loneSurrogate, &status), -1);
}

// ---- Locale --------------------------------------------------------------------

struct LocaleCase {
    const char* name;
    LCID lcid;
};

// What follows a dot or @ is ignored, a lower-case region is accepted and a hyphen may stand for
// the underscore. An unknown region falls back to its language, as de_BE gives 0x0407; an unknown
// language or malformed name gives 0x0409.
const LocaleCase kLocaleCases[] = {
    {"en_US.UTF-8", 0x0409},   {"en_GB", 0x0809},        {"en_gb.utf8", 0x0809},
    {"de_DE.UTF-8@euro", 0x0407}, {"de_AT", 0x0C07},     {"fr-CA", 0x0C0C},
    {"es_ES", 0x0C0A},         {"pt_PT", 0x0816},        {"ja_JP.eucJP", 0x0411},
    {"zh_CN.GB18030", 0x0804}, {"zh_TW.Big5", 0x0404},   {"ko_KR", 0x0412},
    {"ru_RU.KOI8-R", 0x0419},  {"de_BE", 0x0407},        {"pt", 0x0416},
    {"C", 0x0409},             {"C.UTF-8", 0x0409},      {"POSIX", 0x0409},
    {"", 0x0409},              {"xx_YY", 0x0409},        {"english", 0x0409},
    {"de_DE;rm -rf", 0x0409},
};

class LocaleName : public testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleName, MapsToLcid) {
    EXPECT_EQ(tq::LcidFromLocaleName(GetParam().name), GetParam().lcid) << GetParam().name;
}

// Locale names hold characters a test name may not, so gtest numbers the cases.
INSTANTIATE_TEST_SUITE_P(Cases, LocaleName, testing::ValuesIn(kLocaleCases));

TEST(Locale, NullNameGivesDefault) { EXPECT_EQ(tq::LcidFromLocaleName(nullptr), 0x0409u); }

// The id is computed once per process, so each environment is tried in a
// freshly started copy of the test binary.
void ExitZeroIfLcidIs(LCID expected, const char* all, const char* numeric, const char* lang) {
    // Overwrites inherited values; an empty one counts as unset, as the expected results below
    // show.
    setenv("LC_ALL", all, 1);
    setenv("LC_NUMERIC", numeric, 1);
    setenv("LANG", lang, 1);
    std::exit(GetUserDefaultLCID() == expected ? 0 : 1);
}

TEST(Locale, EnvironmentPrecedence) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The "fast" style could fork a child that inherits an id already computed here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitZeroIfLcidIs(0x0411, "ja_JP.UTF-8", "de_DE", "fr_FR"), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(ExitZeroIfLcidIs(0x0407, "", "de_DE", "fr_FR"), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(ExitZeroIfLcidIs(0x0809, "", "", "en_GB.UTF-8"), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(ExitZeroIfLcidIs(0x0409, "", "", "C"), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
