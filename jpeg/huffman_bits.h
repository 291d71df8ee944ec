// The word-wide Huffman bit reader, shared by the sequential and the progressive
// decoders: bits left-aligned in a 64-bit buffer, a 9-bit lookahead for the codes.
#pragma once
#include <cstring>

#include "jpeg/decoder.h"

namespace jpeg_bits {

// The symbol of a code of length L (1 to 17) whose value is `code`. A length of 17 (no
// code matched) and indexes a damaged table would put outside the list give symbol 0.
inline uint8_t SymbolAt(const HuffTable* t, int L, int32_t code) {
    if (L > 16) return 0;
    const int32_t index = t->valptr[L] + code - t->mincode[L];
    return index >= 0 && index < 256 ? t->symbols[index] : 0;
}

// Without a branch: the sign of a value's size bits is a coin toss.
inline int32_t Extend(int32_t v, int s) {
    const int32_t below = (v - (1 << (s - 1))) >> 31;  // all ones when v is under half the range
    return v + (below & (1 - (1 << s)));
}

// Fills the buffer to more than 56 bits. A marker (FF followed by anything but 00) stops
// the filling: zero bits stand in for it, and it stays unread for the restart search.
// padBits counts the stand-ins at the buffer's end: fewer bits left than that means a
// code took some of them, the data of the scan (or interval) ran out.
// FillTo<24> fills the 32-bit form's half to more than 24 bits.
template <int kTop>
inline void FillTo(JpegDecoder* d) {
    // Most of the time the bytes wanted are all there and none is FF: one load of 8 bytes
    // takes as many of them as the byte loop below would.
    if (kTop == 56 && !d->atMarker && d->bitCount <= 56 && (uint64_t)d->pos + 8 <= d->size) {
        const int n = (56 - d->bitCount) / 8 + 1;
        uint64_t word;
        std::memcpy(&word, d->data + d->pos, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        const uint64_t rest = n == 8 ? 0 : ~0ull >> (8 * n);  // the bytes not taken
        const uint64_t notFF = ~word | rest;                   // a zero byte: an FF taken
        if (((notFF - 0x0101010101010101ull) & ~notFF & 0x8080808080808080ull) == 0) {
            d->bitBuffer |= (word & ~rest) >> d->bitCount;
            d->bitCount += 8 * n;
            d->pos += (uint32_t)n;
            return;
        }
    }
    while (d->bitCount <= kTop) {
        uint32_t c = 0;
        if ((d->atMarker || d->pos >= d->size) && d->padBits < 1024) d->padBits += 8;
        if (!d->atMarker && d->pos < d->size) {
            c = d->data[d->pos];
            if (c == 0xFF) {
                if (d->pos + 1 < d->size && d->data[d->pos + 1] == 0x00) {
                    d->pos += 2;
                } else {
                    d->atMarker = true;
                    if (d->padBits < 1024) d->padBits += 8;
                    c = 0;
                }
            } else {
                ++d->pos;
            }
        }
        d->bitBuffer |= (uint64_t)c << (56 - d->bitCount);
        d->bitCount += 8;
    }
}

inline void Fill(JpegDecoder* d) { FillTo<56>(d); }

// The reader's state held in locals across a run of codes (an MCU), so that the
// coefficient stores between them cannot send it back to memory: the buffer, its count
// and the position; `room` bounds the positions where 8 bytes can be loaded at once,
// 0 once a marker has stopped the reader. Back to the decoder at the run's end and
// around the byte-wise filling.
struct LocalBits {
    uint64_t buf;
    int cnt;
    uint32_t pos;
    uint32_t room;
};

inline uint32_t WordRoom(const JpegDecoder* d) { return d->atMarker || d->size < 8 ? 0 : d->size - 7; }

inline LocalBits Take(const JpegDecoder* d) { return {d->bitBuffer, d->bitCount, d->pos, WordRoom(d)}; }

inline void Give(JpegDecoder* d, const LocalBits& b) {
    d->bitBuffer = b.buf;
    d->bitCount = b.cnt;
    d->pos = b.pos;
}

void FillBytewise(JpegDecoder* d);

// Fill on the locals, from fewer than 32 bits: to at least 56. Most of the time none of
// the 8 bytes loaded is FF: all of them go into the buffer, the whole bytes among them
// counted; the bits past the count are those of the next bytes, which no later filling
// changes, as none is FF. Else the bytes wanted, when none of them is FF; else Fill.
__attribute__((always_inline)) inline void Refill(JpegDecoder* d, const uint8_t* data, LocalBits& b) {
    if (b.pos < b.room) {
        uint64_t word;
        std::memcpy(&word, data + b.pos, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        // A zero byte of ~word is an FF.
        if (__builtin_expect(((~word - 0x0101010101010101ull) & word & 0x8080808080808080ull) == 0, 1)) {
            b.buf |= word >> b.cnt;
            b.pos += (uint32_t)(63 - b.cnt) >> 3;
            b.cnt |= 56;
            return;
        }
        const int n = (56 - b.cnt) / 8 + 1;
        const uint64_t rest = n == 8 ? 0 : ~0ull >> (8 * n);
        const uint64_t notFF = ~word | rest;
        if (((notFF - 0x0101010101010101ull) & ~notFF & 0x8080808080808080ull) == 0) {
            b.buf |= (word & ~rest) >> b.cnt;
            b.cnt += 8 * n;
            b.pos += (uint32_t)n;
            return;
        }
    }
    Give(d, b);
    FillBytewise(d);
    b = Take(d);
}

// The sequential decoder's reader in 32-bit programs, where a 64-bit buffer takes a
// register pair and every shift of it several instructions: the bits left-aligned in a
// 32-bit word, filled to at least 24 bits. The decoder keeps it in the high half of
// bitBuffer (bitCount is then at most 32), so that Restart and the byte-wise filling
// serve both forms. `room` is the end of the positions where 4 bytes can be loaded at
// once, the data's start once a marker has stopped the reader.
struct LocalBits32 {
    uint32_t buf;
    int cnt;
    const uint8_t* p;
    const uint8_t* room;
};

inline LocalBits32 Take32(const JpegDecoder* d) {
    const uint8_t* room = d->atMarker || d->size < 4 ? d->data : d->data + (d->size - 3);
    return {(uint32_t)(d->bitBuffer >> 32), d->bitCount, d->data + d->pos, room};
}

inline void Give32(JpegDecoder* d, const LocalBits32& b) {
    d->bitBuffer = (uint64_t)b.buf << 32;
    d->bitCount = b.cnt;
    d->pos = (uint32_t)(b.p - d->data);
}

void FillBytewise32(JpegDecoder* d);

// To at least 24 bits (from at most 23): 4 bytes loaded at once when none of them is FF,
// all of them put into the word, the whole bytes among them counted. The bits past the
// count are those of the next bytes, which no later filling changes, as none is FF. The
// byte-wise filling (out of line) at the data's end, a marker or a stuffed byte.
__attribute__((always_inline)) inline void Refill32(JpegDecoder* d, LocalBits32& b) {
    if (__builtin_expect(b.p < b.room, 1)) {
        uint32_t word;
        std::memcpy(&word, b.p, 4);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        word = __builtin_bswap32(word);
#endif
        // A zero byte of ~word is an FF.
        if (__builtin_expect(((~word - 0x01010101u) & word & 0x80808080u) == 0, 1)) {
            b.buf |= word >> b.cnt;
            b.p += (31 - b.cnt) >> 3;
            b.cnt |= 24;
            return;
        }
    }
    Give32(d, b);
    FillBytewise32(d);
    b = Take32(d);
}

// Whether codes have taken bits from past the data's end or a marker.
inline bool Starving(const JpegDecoder* d) { return d->bitCount < d->padBits; }

inline uint32_t Peek(JpegDecoder* d, int n) { return (uint32_t)(d->bitBuffer >> (64 - n)); }
inline void Drop(JpegDecoder* d, int n) {
    d->bitBuffer <<= n;
    d->bitCount -= n;
}

inline int32_t GetBits(JpegDecoder* d, int s) {
    if (d->bitCount < s) Fill(d);
    const int32_t v = (int32_t)Peek(d, s);
    Drop(d, s);
    return v;
}

inline int DecodeFast(JpegDecoder* d, const HuffTable* t) {
    if (d->bitCount < 17) Fill(d);
    const uint32_t look = t->look[Peek(d, 9)];
    if (look) {
        Drop(d, (int)(look >> 8));
        return (int)(look & 255);
    }
    // Longer than 9 bits: on from length 10 as the textbook does.
    int32_t code = (int32_t)Peek(d, 9);
    int L = 9;
    do {
        code = code * 2 + (int32_t)((d->bitBuffer >> (63 - L)) & 1);
        ++L;
    } while (code > t->maxcode[L]);
    Drop(d, L);
    return SymbolAt(t, L, code);
}

}  // namespace jpeg_bits
