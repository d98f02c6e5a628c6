// Writes the command-line tests' workbooks into a folder:
//   make_cli_fixtures DIR          every fixture
//   make_cli_fixtures --sample OUT  only the sample (examples/sample.xls)
#include <cstdio>
#include <exception>
#include <string>

#include "cli_fixtures.h"
#include "support/biff_writer.h"
#include "support/cfb_builder.h"

// Returns 0 when everything was written, 1 when building or writing a workbook threw, and 2 for
// wrong arguments.
int main(int argc, char** argv) {
    try {
        // Tested before the count check below, which would turn away the two arguments of this
        // form.
        if (argc == 3 && std::string(argv[1]) == "--sample") {
            tqtest::WriteFile(argv[2], tqcli_test::SampleWorkbook());
            return 0;
        }
        if (argc != 2) {
            std::fprintf(stderr, "usage: make_cli_fixtures DIR | --sample OUT.xls\n");
            return 2;
        }
        // The file names that follow are a contract with the tests, which open them by name:
        // long_text_test.cpp asks for long8.xls and long5.xls.
        std::string dir = std::string(argv[1]) + "/";
        tqtest::WriteFile(dir + "sample.xls", tqcli_test::SampleWorkbook());
        tqtest::WriteFile(dir + "biff5.xls", tqcli_test::Biff5Workbook());
        tqtest::WriteFile(dir + "date1904.xls", tqcli_test::Date1904Workbook());
        tqtest::WriteFile(dir + "grid.xls", tqcli_test::GridWorkbook());
        tqtest::WriteFile(dir + "shapes.xls", tqcli_test::ShapesWorkbook());
        tqtest::WriteFile(dir + "understated.xls", tqcli_test::UnderstatedWorkbook());
        tqtest::WriteFile(dir + "order.xls", tqcli_test::OutOfOrderWorkbook());
        tqtest::WriteFile(dir + "late_failure.xls", tqcli_test::LateFailureWorkbook());
        tqtest::WriteFile(dir + "both.xls", tqcli_test::BothStreamsWorkbook());
        tqtest::WriteFile(dir + "encrypted.xls", tqcli_test::EncryptedWorkbook());
        tqtest::WriteFile(dir + "secret.xls", tqcli_test::SecretSampleWorkbook());
        tqtest::WriteFile(dir + "default_password.xls", tqcli_test::DefaultPasswordSampleWorkbook());
        // The password is followed by CR LF and another line, so a reader gets exactly Sesame-9
        // only by taking the first line without its CR.
        tqtest::WriteFile(dir + "password.txt", std::string(tqcli_test::kSecretPassword) + "\r\nsecond line\n");
        tqtest::WriteFile(dir + "biff4.xls", tqcli_test::Biff4File());
        tqtest::WriteFile(dir + "long8.xls", tqcli_test::LongTextWorkbook(8));
        tqtest::WriteFile(dir + "long5.xls", tqcli_test::LongTextWorkbook(5));
        tqtest::WriteFile(dir + "truncated.xls", tqcli_test::TruncatedWorkbook());
        // From here on the inputs are not workbooks at all: no bytes, then plain text under an
        // .xls name, then a compound file whose one stream is neither "Workbook" nor "Book".
        tqtest::WriteFile(dir + "empty.xls", "");
        tqtest::WriteFile(dir + "text.xls", "Name,Value\nnot,a workbook\n");
        tqtest::WriteFile(dir + "no_stream.xls",
                          tqtest::BuildCompoundFile({{"WordDocument", std::string(600, 'x'), 0}}));
        return 0;
    } catch (const std::exception& e) {
        // The first exception ends the run, so fixtures later in the list are not written while
        // earlier ones stay in the folder.
        std::fprintf(stderr, "make_cli_fixtures: %s\n", e.what());
        return 1;
    }
}
