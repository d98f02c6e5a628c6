// Placeholder: per-thread COM start-up count (to be implemented).
#include "tarquell/wintypes.h"

HRESULT CoInitialize(void*) { return S_OK; }
void CoUninitialize() {}
