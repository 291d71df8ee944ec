// Codes are read through a 24-bit window: three bytes from the code's first byte hold
// any code of up to 12 bits at any bit offset, so one read and one shift give a code.
// Every string in the table was written to the output before, so an entry is where it
// stands there and how long it is; a new entry is the previous string plus the first
// byte of the current one, which is exactly the output from the previous string on, one
// byte longer. Strings of up to eight bytes (most of them in photographs) are also kept
// whole in the entry and leave it in one store; longer ones are copied from the output.
// Walking prefix codes instead costs a dependent load per byte: on a 2000 x 1500 RGB
// photograph that was 31 ms against 18 (without the predictor) and 33 against 8 (with it).
#include "formats/tiff_lzw.h"
#include "formats/copy16.h"

#include <cstring>

// The kept heads are stored to the output as they lie in memory, first byte lowest.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the string heads assume a little-endian machine");

namespace {

constexpr uint32_t kClear = 256, kEnd = 257, kFirstFree = 258, kEntries = 4096;

struct CodeReader {
    const uint8_t* p;
    uint64_t avail;  // bytes from p to the end of the data
    uint64_t bit = 0;
    uint32_t width = 9, mask = 511;

    // False when the code would pass the end of the data.
    bool Next(uint32_t& code) {
        const uint64_t byte = bit >> 3;
        uint32_t w;
        if (byte + 3 <= avail) {
            w = (uint32_t)p[byte] << 16 | (uint32_t)p[byte + 1] << 8 | p[byte + 2];
        } else {
            if (bit + width > avail * 8) return false;
            w = (uint32_t)p[byte] << 16 | (byte + 1 < avail ? (uint32_t)p[byte + 1] << 8 : 0);
        }
        code = (w >> (24 - width - (uint32_t)(bit & 7))) & mask;
        bit += width;
        return true;
    }
    void Reset() {
        width = 9;
        mask = 511;
    }
    // After an entry was made: the code width grows when the next free code reaches the mask.
    void Grow(uint32_t nextFree) {
        if (nextFree == mask && width < 12) {
            ++width;
            mask = 2 * mask + 1;
        }
    }
};

}  // namespace

uint64_t TiffLzwMaxBytes(uint64_t bytes) {
    // Every code takes at least 9 bits; the n-th code since a clear spells at most n bytes
    // and no string is longer than the table.
    const uint64_t codes = bytes * 8 / 9;
    return codes >= kEntries ? codes * kEntries : codes * (codes + 1) / 2;
}

TiffLzwResult TiffLzwDecode(TiffLzwTable& t, uint8_t* out, size_t limit, const uint8_t* data, uint32_t size,
                            uint32_t pos, bool toEnd) {
    if (pos >= size) return {0, size};
    CodeReader r{data + pos, (uint64_t)(size - pos)};
    auto endPos = [&]() { return pos + (uint32_t)((r.bit + 7) >> 3 < r.avail ? (r.bit + 7) >> 3 : r.avail); };
    uint32_t nextFree = kFirstFree, code;
    size_t prevPos = 0, prevLen = 0;  // the previous string in the output
    uint64_t prevHead = 0;
    bool fresh = true;  // at the start and after a clear the next code is a single byte
    size_t o = 0;
    for (uint32_t c = 0; c < 256; ++c) {
        t.head[c] = c;
        t.start[c] = 0;
        t.length[c] = 1;
    }

    while (o < limit) {
        if (!r.Next(code) || code == kEnd) return {o, endPos()};
        if (code == kClear) {
            r.Reset();
            nextFree = kFirstFree;
            fresh = true;
            continue;
        }
        if (fresh) {
            // Even a code above 255 is taken as its byte.
            out[o] = (uint8_t)code;
            prevHead = code & 0xFF;
            prevPos = o++;
            prevLen = 1;
            fresh = false;
            continue;
        }
        size_t len;
        uint64_t head;
        const uint8_t* src;
        if (code < nextFree) {
            len = t.length[code];
            head = t.head[code];
            src = out + t.start[code];  // ends at or before o
        } else {
            // Not made yet (or past the next free code): the previous string and its own
            // first byte, which is what the entry made now holds.
            len = prevLen + 1;
            head = prevLen < 8 ? prevHead | (prevHead & 0xFF) << (8 * prevLen) : prevHead;
            src = nullptr;
        }
        const size_t room = limit - o;
        if (len <= 8 && room >= 8) {
            std::memcpy(out + o, &head, 8);  // the bytes past the string are overwritten later or cleared
        } else if (len <= 8) {
            std::memcpy(out + o, &head, len < room ? len : room);
        } else if (src && room >= len + 16) {
            for (size_t i = 0; i < len; i += 16) Copy16(out + o + i, src + i);
        } else if (src) {
            std::memcpy(out + o, src, len < room ? len : room);
        } else {
            std::memcpy(out + o, out + prevPos, prevLen < room ? prevLen : room);
            if (prevLen < room) out[o + prevLen] = out[prevPos];
        }
        if (nextFree < kEntries) {
            t.head[nextFree] = prevLen < 8 ? prevHead | (head & 0xFF) << (8 * prevLen) : prevHead;
            t.start[nextFree] = (uint32_t)prevPos;
            t.length[nextFree] = (uint16_t)(prevLen + 1);
            r.Grow(++nextFree);
        }
        prevPos = o;
        prevLen = len;
        prevHead = head;
        o = len < room ? o + len : limit;
    }
    if (!toEnd) return {o, endPos()};
    // The output is full: read on to the end code, following only the code widths.
    while (r.Next(code) && code != kEnd) {
        if (code == kClear) {
            r.Reset();
            nextFree = kFirstFree;
            fresh = true;
        } else if (fresh) {
            fresh = false;
        } else if (nextFree < kEntries) {
            r.Grow(++nextFree);
        }
    }
    return {o, endPos()};
}
