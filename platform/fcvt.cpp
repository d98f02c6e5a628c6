// Placeholder: _fcvt (to be implemented).
#include "tarquell/wintypes.h"

char* _fcvt(double, int, int* decimalPoint, int* sign) {
    static thread_local char empty[1] = {0};
    *decimalPoint = 0;
    *sign = 0;
    return empty;
}
