// Placeholder: code-page conversion (to be implemented).
#include "tarquell/wintypes.h"

int MultiByteToWideChar(UINT, DWORD, const char*, int, char16_t*, int) { return 0; }
int WideCharToMultiByte(UINT, DWORD, const char16_t*, int, char*, int, const char*, BOOL*) { return 0; }
