// Every string in the table was written to the output before, so an entry is just where
// it stands and how long it is: emitting a code is one copy from earlier output.
// A new entry is the previous string plus the first pixel of the current one, which is
// exactly the output starting at the previous string, one byte longer. Single pixels
// stand in a small table of their own, so that the common code is one path: look up,
// copy in 16-byte steps, add the entry; everything unusual (clear and end codes, the
// code after a clear, a code not yet in the table, the last pixels before the limit)
// leaves it for the careful path.
#include "formats/gif_lzw.h"
#include "formats/copy16.h"

#include <cstring>

namespace {

struct LzwTable {
    const uint8_t* start[4097];  // the last slot takes the entries made once the table is full
    uint16_t length[4097];       // 0: not a string (clear, end, not defined yet); set up to the code mask
    uint8_t single[2048 + 16];   // the string of each single-pixel code, and room to copy 16
    uint8_t side[16];            // the entry made before any output: "0" and its first pixel
};

// One bit more per code: the codes it opens from the next free one on are not defined yet.
// (With minimum code sizes 0 and 1 the first free code is already past the mask.)
void Widen(LzwTable& t, uint32_t& codeSize, uint32_t& codeMask, uint32_t nextFree) {
    ++codeSize;
    codeMask = 2 * codeMask + 1;
    if (nextFree <= codeMask) std::memset(t.length + nextFree, 0, (codeMask + 1 - nextFree) * sizeof t.length[0]);
}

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
    for (uint32_t c = 0; c < clear; ++c) {
        t.single[c] = (uint8_t)c & pixelMask;
        t.start[c] = t.single + c;
        t.length[c] = 1;
    }
    std::memset(t.single + clear, 0, 16);
    std::memset(t.side, 0, sizeof t.side);
    // Lengths are read only up to the code mask: the ones beyond are cleared as it grows.
    const uint32_t firstMask = (2u << m) - 1;
    std::memset(t.length + clear, 0, ((firstMask > end ? firstMask : end) + 1 - clear) * sizeof t.length[0]);

    // The fast path takes a code whose string ends at or before `room`: inside the limit
    // with one pixel to spare, and with room in the buffer for the last 16-byte step.
    // It is 0 while the next code needs the careful path (the first one, after a clear).
    const size_t fastRoom = capacity < limit + 15 ? capacity - (capacity < 15 ? capacity : 15) : limit - 1;
    size_t room = 0;

    uint32_t codeSize = m + 1, codeMask = (1u << codeSize) - 1, nextFree = firstFree;
    // The previous string: where it stands in the output and how long it is. Before any
    // code it is the single pixel 0, standing nowhere.
    size_t prevPos = 0;
    uint32_t prevLen = 1;
    bool virtualPrev = true, afterClear = false;

    // Bits wait in `bits` from the lowest up; the bytes above `nbits` are either zero or
    // the very bytes that come next in the current sub-block, so reading them again is
    // harmless.
    uint64_t bits = 0;
    uint32_t nbits = 0;
    const uint8_t* p = data + pos;
    const uint8_t* blockEnd = p;
    const uint8_t* const fileEnd = data + size;
    size_t o = 0;  // pixels produced

    for (;;) {
        // Fetch the next code; the data ends with a zero size byte or the file.
        while (nbits < codeSize) {
            if (blockEnd - p >= 8) {
                uint64_t v;
                std::memcpy(&v, p, 8);
                bits |= v << nbits;
                p += (63 - nbits) >> 3;
                nbits |= 56;
            } else if (p < blockEnd) {
                bits |= (uint64_t)*p++ << nbits;
                nbits += 8;
            } else {
                if (p >= fileEnd || *p == 0) return o;
                const uint32_t n = *p++;
                blockEnd = (uint32_t)(fileEnd - p) < n ? fileEnd : p + n;
            }
        }
        const uint32_t code = (uint32_t)bits & codeMask;
        bits >>= codeSize;
        nbits -= codeSize;

        uint32_t len = t.length[code];
        if (len != 0 && o + len <= room) {
            const uint8_t* src = t.start[code];
            uint8_t* dst = out + o;
            // The source ends before `dst`, so the steps read only what was written before
            // or what a later step overwrites anyway.
            uint32_t i = 0;
            do {
                Copy16(dst + i, src + i);
                i += 16;
            } while (i < len);
            t.start[nextFree] = out + prevPos;
            t.length[nextFree] = (uint16_t)(prevLen + 1);
            if (nextFree < 4096 && ++nextFree > codeMask && codeSize < 12) Widen(t, codeSize, codeMask, nextFree);
            prevPos = o;
            prevLen = len;
            o += len;
            continue;
        }

        if (code == clear) {
            std::memset(t.length + firstFree, 0, (nextFree - firstFree) * sizeof t.length[0]);
            codeSize = m + 1;
            codeMask = (1u << codeSize) - 1;
            nextFree = firstFree;
            afterClear = true;
            room = 0;
            continue;
        }
        if (code == end) return o;

        if (afterClear || code < clear) {
            // A single pixel; after a clear even an undefined code is taken as one.
            out[o] = (uint8_t)code & pixelMask;
            len = 1;
        } else if (code < nextFree) {
            // The source stands in the side tables or ends at or before o: no overlap.
            std::memcpy(out + o, t.start[code], len < limit - o ? len : limit - o);
        } else {
            // Not in the table yet: the previous string and its own first pixel.
            len = prevLen + 1;
            if (virtualPrev) {
                out[o] = 0;
                if (o + 1 < limit) out[o + 1] = 0;
            } else {
                size_t n = prevLen < limit - o ? prevLen : limit - o;
                std::memmove(out + o, out + prevPos, n);
                if (prevLen < limit - o) out[o + prevLen] = out[prevPos];
            }
        }

        if (!afterClear && nextFree < 4096) {
            if (virtualPrev) {
                t.side[1] = out[o];
                t.start[nextFree] = t.side;
            } else {
                t.start[nextFree] = out + prevPos;
            }
            t.length[nextFree] = (uint16_t)(prevLen + 1);
            if (++nextFree > codeMask && codeSize < 12) Widen(t, codeSize, codeMask, nextFree);
        }
        afterClear = false;
        virtualPrev = false;
        room = fastRoom;
        prevPos = o;
        prevLen = len;
        if (len >= limit - o) return limit;
        o += len;
    }
}
