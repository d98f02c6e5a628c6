// What an exception caught where a pass or a cell call ends leaves in the
// error state, so that a host can tell a failed import's cause.
#pragma once

#include <new>

#include "tarquell/TQ_ExcelFilter.h"

namespace tq {

// Only inside a catch block: the exception in flight is thrown again to be
// told apart. No memory (the library's or a host's) is E_OUTOFMEMORY; any
// other exception comes from a host call that threw, E_UNEXPECTED.
inline void NoteCaughtException() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        TQ_ExcelFilter::s_hrLastErrorState = E_OUTOFMEMORY;
    } catch (...) {
        TQ_ExcelFilter::s_hrLastErrorState = E_UNEXPECTED;
    }
}

}  // namespace tq
