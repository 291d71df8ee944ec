// The one bounded way to read file bytes: reads past the end give 0 and set a sticky
// `isShort` flag that readers test at each row, block or segment.
#pragma once
#include <cstdint>

struct ByteReader {
    const uint8_t* data;
    uint32_t size;
    uint32_t pos;
    bool isShort;

    ByteReader(const uint8_t* d, uint32_t n, uint32_t at = 0) : data(d), size(n), pos(at), isShort(at > n) {
        if (isShort) pos = n;
    }
    uint32_t Left() const { return size - pos; }
    bool Has(uint32_t n) const { return n <= size - pos; }
    uint8_t U8() {
        if (pos >= size) {
            isShort = true;
            return 0;
        }
        return data[pos++];
    }
    uint16_t Le16() {
        uint16_t lo = U8();
        return (uint16_t)(lo | (U8() << 8));
    }
    uint32_t Le32() {
        uint32_t lo = Le16();
        return lo | ((uint32_t)Le16() << 16);
    }
    uint16_t Be16() {
        uint16_t hi = U8();
        return (uint16_t)((hi << 8) | U8());
    }
    uint32_t Be32() {
        uint32_t hi = Be16();
        return (hi << 16) | Be16();
    }
    // Moves n bytes on; past the end it stops there and marks the reader short.
    void Skip(uint64_t n) {
        if (n > size - pos) {
            pos = size;
            isShort = true;
        } else {
            pos += (uint32_t)n;
        }
    }
    const uint8_t* Here() const { return data + pos; }
};
