// Rectangles and plain-text lengths.
#include <cstring>

#include "compat/win_services.h"

BOOL SetRectEmpty(RECT* rect) {
    if (rect == nullptr) return 0;
    rect->left = rect->top = rect->right = rect->bottom = 0;
    return 1;
}

int lstrlenA(const char* text) {
    if (text == nullptr) return 0;
    return static_cast<int>(std::strlen(text));
}
