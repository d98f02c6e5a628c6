// The user's locale as a Windows locale id. Number and date conventions are
// what the library takes from it, so the numeric category decides, with the
// usual POSIX precedence: LC_ALL, then LC_NUMERIC, then LANG (empty values do
// not count).
#include <cstdlib>

#include "compat/locale_names.h"
#include "compat/win_services.h"

namespace {

const char* LocaleFromEnvironment() {
    static const char* const kVariables[] = {"LC_ALL", "LC_NUMERIC", "LANG"};
    for (const char* variable : kVariables) {
        const char* value = std::getenv(variable);
        if (value && value[0]) return value;
    }
    return nullptr;
}

}  // namespace

LCID GetUserDefaultLCID() {
    static const LCID lcid = tq::LcidFromLocaleName(LocaleFromEnvironment());
    return lcid;
}
