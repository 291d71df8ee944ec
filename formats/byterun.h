// Sizes of PackBits (ByteRun1) streams, for the readers that unpack them with DecodePackBits.
#pragma once
#include <cstdint>

// The most a stream of `inputBytes` bytes can unpack to: 128 bytes from every 2.
inline uint64_t ByteRunMaxOutput(uint64_t inputBytes) { return 64 * inputBytes; }

// The bytes DecodePackBits writes from [src, end) when asked for `count`: `count`, or
// fewer when the stream ends first (a cut literal run still gives the bytes it holds).
inline uint64_t ByteRunOutput(const uint8_t* src, const uint8_t* end, uint64_t count) {
    uint64_t done = 0;
    while (done < count && src < end) {
        const uint8_t n = *src++;
        uint64_t run;
        if (n < 128) {
            run = (uint64_t)n + 1;
            if (run > (uint64_t)(end - src)) return done + (uint64_t)(end - src) < count ? done + (uint64_t)(end - src) : count;
            src += run;
        } else if (n > 128) {
            if (src >= end) break;
            run = 257u - n;
            ++src;
        } else {
            continue;
        }
        done += run;
    }
    return done < count ? done : count;
}
