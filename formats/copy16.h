// Sixteen bytes moved in two 8-byte words: the LZW decoders copy short strings this way,
// into output that has room for the overshoot.
#pragma once
#include <cstdint>
#include <cstring>

inline void Copy16(uint8_t* dst, const uint8_t* src) {
    uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + 8, &b, 8);
}
