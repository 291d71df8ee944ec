// Every string in the table was written to the output before, so an entry is just where
// it stands and how long it is: emitting a code is one copy from earlier output.
//
// A new entry is the previous string plus the first pixel of the current one, which is
// exactly the output starting at the previous string, one byte longer. That is known
// before the current code is read, so the entry is set up then, and the one code not in
// the table yet (the previous string and its own first pixel) is simply that entry. Its
// last pixel is the first of the string being written, so after every string its first
// pixel is also put in the place the next one starts at: the copy reads it there before
// overwriting it with the same value. A code past that entry means the same thing, so it
// is folded onto it, and undefined entries are never read: the table is never cleared.
//
// Single pixels stand in a small table of their own, so that the common code takes one
// loop: look up, copy in 16-byte steps, set up the next entry. Everything unusual (clear
// and end codes, the code after a clear, the first code, the last pixels before the limit,
// the bits of a new sub-block) leaves it for the careful path, which takes one code.
#include "formats/gif_lzw.h"
#include "formats/copy16.h"

#include <cstring>

namespace {

struct LzwTable {
    const uint8_t* start[4097];  // the last slot takes the entries made once the table is full
    uint16_t length[4097];       // 0: the clear and end codes
    uint8_t single[2048 + 16];   // the string of each single-pixel code, and room to copy 16
    uint8_t side[16];            // the entry made before any output: "0" and its first pixel
};

// What goes from one code to the next.
struct LzwState {
    // Bits wait in `bits` from the lowest up; the bytes above `nbits` are either zero or
    // the very bytes that come next in the current sub-block, so reading them again is
    // harmless.
    uint64_t bits;
    uint32_t nbits;
    const uint8_t* p;
    uint32_t codeSize, codeMask, nextFree;
    uint8_t* o;  // the next pixel
};

// One entry more: widening the codes when they need it, or with the table full, keeping
// the entries in the last slot.
inline void NextEntry(LzwState& s) {
    if (++s.nextFree > s.codeMask) {
        if (s.codeSize < 12) {
            ++s.codeSize;
            s.codeMask = 2 * s.codeMask + 1;
        } else {
            s.nextFree = 4096;
        }
    }
}

// Common codes, as long as they come and their bits are in the sub-block before
// `blockEnd`. Strings must end at or before `room`, which is past the next pixel.
// Returns with the first other code still unread.
__attribute__((noinline)) void CommonCodes(LzwTable& t, LzwState& state, const uint8_t* blockEnd,
                                           const uint8_t* room) {
    LzwState s = state;
    size_t left = (size_t)(room - s.o);
    for (;;) {
        if (s.nbits < s.codeSize) {
            if (blockEnd - s.p < 8) break;
            uint64_t v;
            std::memcpy(&v, s.p, 8);
            s.bits |= v << s.nbits;
            s.p += (63 - s.nbits) >> 3;
            s.nbits |= 56;
        }
        const uint32_t raw = (uint32_t)s.bits & s.codeMask;
        const uint32_t code = raw < s.nextFree ? raw : s.nextFree;
        const size_t len = t.length[code];
        // A length of 0 (clear, end) wraps round to the largest.
        if (len - 1 >= left) break;
        left -= len;
        s.bits >>= s.codeSize;
        s.nbits -= s.codeSize;
        const uint8_t* src = t.start[code];
        uint8_t* dst = s.o;
        // The source ends at or before `dst`, or one past it with the first pixel already
        // there, so the steps read only what was written before or what a later step
        // overwrites anyway.
        Copy16(dst, src);
        for (size_t i = 16; i < len; i += 16) Copy16(dst + i, src + i);
        dst[len] = src[0];
        NextEntry(s);
        t.start[s.nextFree] = dst;
        t.length[s.nextFree] = (uint16_t)(len + 1);
        s.o = dst + len;
    }
    state = s;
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
    const uint32_t pixelMask = (1u << (bitsPerPixel > 8 ? 8 : bitsPerPixel)) - 1;
    LzwTable t;
    for (uint32_t c = 0; c < clear; ++c) {
        t.single[c] = (uint8_t)(c & pixelMask);
        t.start[c] = t.single + c;
        t.length[c] = 1;
    }
    std::memset(t.single + clear, 0, 16);
    t.length[clear] = t.length[end] = 0;

    // The common codes take a string ending at or before `room`: inside the limit with one
    // pixel to spare, and with room in the buffer for the last 16-byte step.
    const size_t roomLeft = capacity < limit + 15 ? capacity - (capacity < 15 ? capacity : 15) : limit - 1;
    uint8_t* const room = out + roomLeft;
    uint8_t* const last = out + limit;

    LzwState s{0, 0, data + pos, m + 1, (2u << m) - 1, firstFree, out};
    // Before any code the previous string is the single pixel 0, standing nowhere.
    std::memset(t.side, 0, sizeof t.side);
    t.start[firstFree] = t.side;
    t.length[firstFree] = 2;
    // The first code and the one after a clear take the careful path.
    bool common = false, afterClear = false, virtualPrev = true;

    const uint8_t* blockEnd = s.p;
    const uint8_t* const fileEnd = data + size;

    for (;;) {
        if (common && s.o < room) CommonCodes(t, s, blockEnd, room);
        // Fetch the next code; the data ends with a zero size byte or the file.
        while (s.nbits <= 56) {
            if (s.p < blockEnd) {
                s.bits |= (uint64_t)*s.p++ << s.nbits;
                s.nbits += 8;
            } else if (s.p < fileEnd && *s.p != 0) {
                const uint32_t n = *s.p++;
                blockEnd = (uint32_t)(fileEnd - s.p) < n ? fileEnd : s.p + n;
            } else {
                break;
            }
        }
        if (s.nbits < s.codeSize) return (size_t)(s.o - out);
        const uint32_t raw = (uint32_t)s.bits & s.codeMask;
        s.bits >>= s.codeSize;
        s.nbits -= s.codeSize;

        if (raw == clear) {
            s.codeSize = m + 1;
            s.codeMask = (2u << m) - 1;
            s.nextFree = firstFree;
            afterClear = true;
            common = false;
            continue;
        }
        if (raw == end) return (size_t)(s.o - out);

        uint8_t* dst = s.o;
        const size_t left = (size_t)(last - dst);
        uint32_t len;
        if (afterClear || raw < clear) {
            // A single pixel; after a clear even an undefined code is taken as one.
            *dst = (uint8_t)(raw & pixelMask);
            len = 1;
        } else {
            // The source may end one past dst, where the first pixel already stands.
            const uint32_t code = raw < s.nextFree ? raw : s.nextFree;
            len = t.length[code];
            std::memmove(dst, t.start[code], len < left ? len : left);
        }
        if (len >= left) return limit;

        if (!afterClear) {
            if (virtualPrev) t.side[1] = *dst;
            NextEntry(s);
        }
        t.start[s.nextFree] = dst;
        t.length[s.nextFree] = (uint16_t)(len + 1);
        dst[len] = *dst;
        s.o = dst + len;
        afterClear = virtualPrev = false;
        common = true;
    }
}
