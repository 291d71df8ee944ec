// Every string in the table was written to the output before, so an entry is just where
// it stands there and how long it is: emitting a code is one copy from earlier output.
// A new entry is the previous string plus the first pixel of the current one, which is
// exactly the output starting at the previous string, one byte longer.
#include "formats/gif_lzw.h"
#include "formats/copy16.h"

#include <cstring>

namespace {

constexpr uint32_t kVirtual = 0xFFFFFFFFu;  // entry made before any output: "0" + its first pixel

struct LzwTable {
    uint32_t start[4096];
    uint16_t length[4096];
};

}  // namespace

uint64_t GifLzwMaxPixels(uint64_t bytes) {
    // Each code takes at least one bit and the n-th code since a clear yields at most
    // n + 1 pixels, never more than 4097: at most codes (codes + 3) / 2 and 4097 codes.
    // The second bound is the smaller from 8191 codes on, and saturates instead of wrapping.
    if (bytes > UINT64_MAX / 8 / 4097) return UINT64_MAX;
    uint64_t codes = bytes * 8;
    if (codes >= 8191) return codes * 4097;
    return codes * (codes + 3) / 2;
}

size_t GifLzwDecode(uint8_t* out, size_t limit, size_t capacity, const uint8_t* data, uint32_t size,
                    uint32_t pos, int bitsPerPixel) {
    if (pos >= size || limit == 0) return 0;
    if (limit > capacity) limit = capacity;
    const uint32_t m = data[pos++];
    if (m > 11) return 0;
    const uint32_t clear = 1u << m, end = clear + 1, firstFree = clear + 2;
    const uint8_t pixelMask = (uint8_t)((1u << (bitsPerPixel > 8 ? 8 : bitsPerPixel)) - 1);
    LzwTable t;

    uint32_t codeSize = m + 1, codeMask = (1u << codeSize) - 1, nextFree = firstFree;
    // The previous string: where it stands in the output and how long it is. Before any
    // code it is the single pixel 0, standing nowhere.
    uint32_t prevPos = kVirtual, prevLen = 1;
    bool afterClear = false;
    uint8_t side[2] = {0, 0};  // the string of the one entry made from the virtual start

    uint64_t bits = 0;
    uint32_t nbits = 0, blockLeft = 0;
    const uint8_t* p = data + pos;
    const uint8_t* const fileEnd = data + size;
    size_t o = 0;  // pixels produced

    for (;;) {
        // Fetch the next code; the data ends with a zero size byte or the file.
        while (nbits < codeSize) {
            if (blockLeft == 0) {
                if (p >= fileEnd || *p == 0) return o;
                blockLeft = *p++;
            }
            if (blockLeft >= 4 && fileEnd - p >= 4 && nbits <= 32) {
                uint32_t v;
                std::memcpy(&v, p, 4);
                bits |= (uint64_t)v << nbits;
                p += 4;
                nbits += 32;
                blockLeft -= 4;
            } else {
                if (p >= fileEnd) return o;
                bits |= (uint64_t)*p++ << nbits;
                nbits += 8;
                --blockLeft;
            }
        }
        uint32_t code = (uint32_t)bits & codeMask;
        bits >>= codeSize;
        nbits -= codeSize;

        if (code == clear) {
            codeSize = m + 1;
            codeMask = (1u << codeSize) - 1;
            nextFree = firstFree;
            afterClear = true;
            continue;
        }
        if (code == end) return o;

        uint32_t len;
        if (afterClear || code < clear) {
            // A single pixel; after a clear even an undefined code is taken as one.
            out[o] = (uint8_t)code & pixelMask;
            len = 1;
        } else if (code < nextFree) {
            len = t.length[code];
            const uint32_t s = t.start[code];
            if (s == kVirtual) {
                out[o] = side[0];
                if (len > 1 && o + 1 < limit) out[o + 1] = side[1];
            } else if (len <= 16 && o + 16 <= capacity) {
                Copy16(out + o, out + s);
            } else {
                size_t n = len < limit - o ? len : limit - o;
                const uint8_t* src = out + s;
                uint8_t* dst = out + o;
                size_t i = 0;
                if (o + n + 16 <= capacity)
                    for (; i < n; i += 16) Copy16(dst + i, src + i);
                else
                    std::memcpy(dst, src, n);  // source ends at or before o: no overlap
            }
        } else {
            // Not in the table yet: the previous string and its own first pixel.
            len = prevLen + 1;
            if (prevPos == kVirtual) {
                out[o] = 0;
                if (o + 1 < limit) out[o + 1] = 0;
            } else {
                size_t n = prevLen < limit - o ? prevLen : limit - o;
                std::memmove(out + o, out + prevPos, n);
                if (prevLen < limit - o) out[o + prevLen] = out[prevPos];
            }
        }

        if (!afterClear && nextFree < 4096) {
            if (prevPos == kVirtual) {
                side[1] = out[o];
                t.start[nextFree] = kVirtual;
            } else {
                t.start[nextFree] = prevPos;
            }
            t.length[nextFree] = (uint16_t)(prevLen + 1);
            if (++nextFree > codeMask && codeSize < 12) {
                ++codeSize;
                codeMask = 2 * codeMask + 1;
            }
        }
        afterClear = false;
        prevPos = (uint32_t)o;
        prevLen = len;
        if (len >= limit - o) return limit;
        o += len;
    }
}
