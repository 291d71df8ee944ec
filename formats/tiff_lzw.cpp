// Codes are read through a 24-bit window: three bytes from the code's first byte hold
// any code of up to 12 bits at any bit offset, so one read and one shift give a code.
// A string is spelled out by walking its prefixes onto the stack and leaves it in one
// copy. Every entry's prefix is an earlier entry, so a walk ends within the stack.
#include "formats/tiff_lzw.h"

#include <cstring>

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
    uint8_t* const stackEnd = t.stack + kEntries;
    uint32_t nextFree = kFirstFree, prev = 0, code;
    uint8_t first = 0;
    bool fresh = true;  // at the start and after a clear the next code is a single byte
    size_t o = 0;

    while (o < limit) {
        if (!r.Next(code) || code == kEnd) return {o, endPos()};
        if (code == kClear) {
            r.Reset();
            nextFree = kFirstFree;
            fresh = true;
            continue;
        }
        if (fresh) {
            // Even a code above 255 is taken as its byte, which stands for the string.
            first = (uint8_t)code;
            prev = first;
            out[o++] = first;
            fresh = false;
            continue;
        }
        uint8_t* sp = stackEnd;
        uint32_t c = code;
        if (c >= nextFree) {
            // Not made yet: the previous string and its own first byte. A code past the next
            // free one is taken as that one, so the table never points at an unmade entry.
            *--sp = first;
            c = prev;
            code = nextFree;
        }
        while (c > 255) {
            *--sp = t.suffix[c];
            c = t.prefix[c];
        }
        *--sp = (uint8_t)c;
        first = (uint8_t)c;
        const size_t len = (size_t)(stackEnd - sp);
        if (len <= 16 && limit - o >= 16) {
            std::memcpy(out + o, sp, 16);  // the bytes past the string are overwritten later or cleared
        } else {
            std::memcpy(out + o, sp, len < limit - o ? len : limit - o);
        }
        o = len < limit - o ? o + len : limit;
        if (nextFree < kEntries) {
            t.prefix[nextFree] = prev;
            t.suffix[nextFree] = first;
            r.Grow(++nextFree);
        }
        prev = code;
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
