// The readers' work memory: a block they cannot do without, or the program stops with
// the fatal "EXIT: Out of memory" as a failed allocation always has.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"

// `p`, which an allocation gave, or the stop when it gave none.
template <class T>
T* OrStop(T* p) {
    if (!p) platform::FatalStop("EXIT: Out of memory");
    return p;
}

// `bytes` bytes (at least one) of fresh memory, freed with std::free.
inline void* AllocOrStop(uint64_t bytes) {
    if (bytes > (uint64_t)SIZE_MAX - 1) platform::FatalStop("EXIT: Out of memory");
    return OrStop(std::malloc(bytes ? (size_t)bytes : 1));
}

// The same, cleared to zeros.
inline void* AllocZeroedOrStop(uint64_t bytes) {
    if (bytes > (uint64_t)SIZE_MAX - 1) platform::FatalStop("EXIT: Out of memory");
    return OrStop(std::calloc(bytes ? (size_t)bytes : 1, 1));
}
