// tarquell: the command-line host of the Tarquell library.
#include <cstdio>
#include <exception>

#include "commands.h"
#include "failure.h"
#include "help.h"
#include "options.h"
#include "password.h"

// Every path returns an ExitCode or what RunCommand gives; a standard exception ends in
// kExitInternal.
int main(int argc, char** argv) {
    using namespace tqcli;
    try {
        ParsedCommandLine parsed = ParseCommandLine(argc, argv);
        // Comes after parsing, which needs the arguments as they were given.
        HideArgumentPasswords(argc, argv);
        if (!parsed.ok) {
            std::fprintf(stderr, "tarquell: %s\n", parsed.error.c_str());
            return kExitUsage;
        }
        Options& options = parsed.options;
        // Help and version are answered before ResolvePassword, so a password that cannot be
        // resolved does not block them.
        if (options.help) {
            std::fputs(HelpText(options.command).c_str(), stdout);
            return kExitOk;
        }
        if (options.version) {
            std::fputs(VersionText().c_str(), stdout);
            return kExitOk;
        }
        Failure failure = ResolvePassword(options);
        if (failure.failed()) {
            std::fprintf(stderr, "%s\n", FailureLine(failure).c_str());
            return failure.exitCode;
        }
        const int code = RunCommand(options);
        // The exit code is held in a variable so that the password can be wiped once the command
        // is done with it.
        WipeString(options.password);
        return code;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tarquell: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarquell: %s\n", e.what());
    }
    return kExitInternal;
}
