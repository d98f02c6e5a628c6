// A host's names that the library's Windows stand-ins must leave free: with
// the umbrella header included, the host declares each as a variable of its
// own, which would clash with a function or type of that name from the
// headers.
#include <tarquell/tarquell.h>

int CoInitialize, CoUninitialize, MultiByteToWideChar, WideCharToMultiByte, _fcvt, lstrlenA, GetFileAttributesA,
    GetUserDefaultLCID, SetRectEmpty, TQ_wstat64i32, TQ_FileStatus;
int UINT, BOOL, LCID, BYTE, WORD, WCHAR, CP_ACP, CP_UTF8, INVALID_FILE_ATTRIBUTES, FILE_ATTRIBUTE_READONLY,
    FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_NORMAL;

int main() { return CoInitialize + UINT; }
