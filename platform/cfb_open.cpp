// Placeholder: compound-file reader entry points (to be implemented).
#include "tarquell/storage.h"

HRESULT StgOpenStorage(const char16_t*, IStorage*, DWORD, char16_t**, DWORD, IStorage** storage) {
    if (storage != nullptr) *storage = nullptr;
    return STG_E_FILENOTFOUND;
}
HRESULT TQ_StgOpenStorageOnMemory(const void*, size_t, IStorage** storage) {
    if (storage != nullptr) *storage = nullptr;
    return STG_E_INVALIDHEADER;
}
