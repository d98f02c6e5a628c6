/*
 * Settles on one password in options.password, and overwrites copies of it in strings and in argv.
 * HideArgumentPasswords clears the arguments in place, so it has to run after ParseCommandLine has
 * copied the values out.
 */
#include "password.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string.h>  // explicit_bzero

namespace tqcli {

Failure ResolvePassword(Options& options) {
    if (options.havePassword) return Failure();
    if (options.havePasswordFile) {
        FILE* file = std::fopen(options.passwordFile.c_str(), "rb");
        if (file == nullptr) {
            return MakeFailure(kExitNoFile, options.passwordFile,
                               std::string("the password file cannot be read: ") + std::strerror(errno));
        }
        options.password.clear();
        // c is an int so that a byte 0xFF is not mistaken for EOF. An empty first line gives an
        // empty password that still counts as given.
        for (int c; (c = std::fgetc(file)) != EOF && c != '\n';) options.password += static_cast<char>(c);
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (failed) {
            WipeString(options.password);
            return MakeFailure(kExitNoFile, options.passwordFile, "the password file cannot be read");
        }
        // A line ending in CR LF leaves the CR behind: "abc\r\n" gives "abc".
        if (!options.password.empty() && options.password.back() == '\r') options.password.pop_back();
        options.havePassword = true;
        return Failure();
    }
    if (const char* value = std::getenv(kPasswordVariable)) {
        options.password = value;
        options.havePassword = true;
    }
    return Failure();
}

void WipeString(std::string& text) {
    // explicit_bzero is not optimized away as a plain memset before a release may be.
    if (text.capacity() != 0) explicit_bzero(&text[0], text.capacity());
    text.clear();
}

void HideArgumentPasswords(int argc, char** argv) {
    static const char kOption[] = "--password";
    const size_t length = sizeof kOption - 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return;
        if (std::strncmp(argv[i], kOption, length) != 0) continue;
        // "--password-file" shares the prefix but has '-' at this position, so neither branch
        // touches its path.
        if (argv[i][length] == '=') {
            explicit_bzero(argv[i] + length + 1, std::strlen(argv[i] + length + 1));
        } else if (argv[i][length] == '\0' && i + 1 < argc) {
            // Stepping over the value keeps a password of "--" from ending the scan.
            ++i;
            explicit_bzero(argv[i], std::strlen(argv[i]));
        }
    }
}

}  // namespace tqcli
