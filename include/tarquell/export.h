// Symbol visibility for the library's exported classes and functions.
#pragma once

#if defined(TQ_BUILDING_LIBRARY)
#define TQ_EXPORT __attribute__((visibility("default")))
#else
#define TQ_EXPORT
#endif
