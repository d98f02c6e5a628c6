// COM start-up stands in for nothing but its counting: the library's classes
// pair every CoInitialize with a CoUninitialize and read S_OK / S_FALSE to
// know whether they were first on their thread.
#include "compat/win_services.h"

namespace {
thread_local int32_t t_comInitCount = 0;
}  // namespace

HRESULT CoInitialize(void*) {
    ++t_comInitCount;
    return t_comInitCount == 1 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_comInitCount > 0) --t_comInitCount;
}
