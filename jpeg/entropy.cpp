// Huffman decoding of the single scan: the bit reader with byte stuffing, DC prediction,
// AC runs into natural order, restart markers. The bits are read a word at a time with a
// 9-bit lookahead; the bit-by-bit reader of the textbook stays for the tests, which
// prove the two give the same coefficients.
#include <cstring>

#include "error/import_error.h"
#include "jpeg/decoder.h"
#include "jpeg/jpeg_markers.h"

const uint8_t kJpegNatural[80] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

namespace {

bool g_bitByBit = false;

// The symbol of a code of length L (1 to 17) whose value is `code`. A length of 17 (no
// code matched) and indexes a damaged table would put outside the list give symbol 0.
uint8_t SymbolAt(const HuffTable* t, int L, int32_t code) {
    if (L > 16) return 0;
    const int32_t index = t->valptr[L] + code - t->mincode[L];
    return index >= 0 && index < 256 ? t->symbols[index] : 0;
}

void Derive(HuffTable* t) {
    uint8_t sizes[257];
    int n = 0;
    for (int L = 1; L <= 16; ++L)
        for (int i = 0; i < t->counts[L] && n < 256; ++i) sizes[n++] = (uint8_t)L;
    sizes[n] = 0;
    int32_t codes[256];
    int32_t code = 0;
    int k = 0, si = n ? sizes[0] : 0;
    while (k < n) {
        while (k < n && sizes[k] == si) codes[k++] = code++;
        code <<= 1;
        ++si;
    }
    int p = 0;
    for (int L = 1; L <= 16; ++L) {
        if (t->counts[L]) {
            t->valptr[L] = (uint8_t)p;
            t->mincode[L] = codes[p];
            p += t->counts[L];
            t->maxcode[L] = codes[p - 1];
        } else {
            t->valptr[L] = 0;
            t->mincode[L] = 0;
            t->maxcode[L] = -1;
        }
    }
    t->mincode[0] = 0;
    t->maxcode[0] = -1;
    t->maxcode[17] = 0xFFFFF;
    // The lookahead: what the bit-by-bit search finds within the first 9 bits of each prefix.
    for (int prefix = 0; prefix < 512; ++prefix) {
        t->look[prefix] = 0;
        for (int L = 1; L <= 9; ++L) {
            int32_t c = prefix >> (9 - L);
            if (c <= t->maxcode[L]) {
                t->look[prefix] = (uint16_t)(L << 8 | SymbolAt(t, L, c));
                break;
            }
        }
    }
}

inline int32_t Extend(int32_t v, int s) { return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v; }

// --- bit by bit, as the textbook reads ---

int ReadBit(JpegDecoder* d) {
    const uint8_t byte = d->pos < d->size ? d->data[d->pos] : 0;  // zero bits past the end
    const int bit = (byte >> --d->bitsLeft) & 1;
    if (d->bitsLeft == 0) {
        if (d->pos < d->size) d->pos += byte == 0xFF ? 2 : 1;  // the stuffed byte goes too
        if (d->pos > d->size) d->pos = d->size;
        d->bitsLeft = 8;
    }
    return bit;
}

int32_t ReadBits(JpegDecoder* d, int s) {
    int32_t v = 0;
    for (int i = 0; i < s; ++i) v = v << 1 | ReadBit(d);
    return v;
}

int DecodeSlow(JpegDecoder* d, const HuffTable* t) {
    int32_t code = 0;
    int L = 0;
    do {
        code = code * 2 + ReadBit(d);
        ++L;
    } while (code > t->maxcode[L]);
    return SymbolAt(t, L, code);
}

// --- a word at a time ---

// Fills the buffer to more than 56 bits. A marker (FF followed by anything but 00) stops
// the filling: zero bits stand in for it, and it stays unread for the restart search.
inline void Fill(JpegDecoder* d) {
    // Most of the time the bytes wanted are all there and none is FF: one load of 8 bytes
    // takes as many of them as the byte loop below would.
    if (!d->atMarker && d->bitCount <= 56 && (uint64_t)d->pos + 8 <= d->size) {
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
    while (d->bitCount <= 56) {
        uint32_t c = 0;
        if (!d->atMarker && d->pos < d->size) {
            c = d->data[d->pos];
            if (c == 0xFF) {
                if (d->pos + 1 < d->size && d->data[d->pos + 1] == 0x00) {
                    d->pos += 2;
                } else {
                    d->atMarker = true;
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

template <bool kBitByBit>
inline int Symbol(JpegDecoder* d, const HuffTable* t) {
    return kBitByBit ? DecodeSlow(d, t) : DecodeFast(d, t);
}

template <bool kBitByBit>
inline int32_t Bits(JpegDecoder* d, int s) {
    return kBitByBit ? ReadBits(d, s) : GetBits(d, s);
}

// Forgets the unread bits and finds the next restart marker; false when it is not the one
// expected (or there is none).
bool Restart(JpegDecoder* d) {
    if (d->bitsLeft < 8) {
        if (d->pos < d->size) d->pos += d->data[d->pos] == 0xFF ? 2 : 1;
        if (d->pos > d->size) d->pos = d->size;
        d->bitsLeft = 8;
    }
    d->bitBuffer = 0;
    d->bitCount = 0;
    d->atMarker = false;
    ByteReader r(d->data, d->size, d->pos);
    const int m = JpegNextMarker(r);
    d->pos = r.pos;
    if (m != kMarkerRST0 + d->nextRestart) return false;
    for (int32_t& dc : d->lastDC) dc = 0;
    d->restartsLeft = d->restartInterval;
    d->nextRestart = (d->nextRestart + 1) & 7;
    return true;
}

// kDcOnly, for the one-eighth decode, whose blocks are their DC values alone: the AC
// codes are read past, and nothing but each block's first coefficient is written.
template <bool kBitByBit, bool kDcOnly = false>
bool DecodeMcu(JpegDecoder* d, int32_t* coef) {
    if (d->restartInterval) {
        if (d->restartsLeft == 0 && !Restart(d)) return SetImportError("bti_JPEG", "Incorrect RST marker");
        --d->restartsLeft;
    }
    if (!kDcOnly) std::memset(coef, 0, sizeof(int32_t) * 64 * (size_t)d->blocksPerMcu);
    for (int b = 0; b < d->blocksPerMcu; ++b, coef += 64) {
        const int k = d->membership[b];
        const JpegComponent* c = d->scan[k];
        const HuffTable* dc = &d->dc[c->dcTable & 3];
        const HuffTable* ac = &d->ac[c->acTable & 3];
        int s = Symbol<kBitByBit>(d, dc);
        if (s > 16) s = 0;  // no such size: no difference
        const int32_t diff = s ? Extend(Bits<kBitByBit>(d, s), s) : 0;
        // Wrapping, not overflowing, however long a damaged file keeps adding.
        d->lastDC[k] = (int32_t)((uint32_t)d->lastDC[k] + (uint32_t)diff);
        coef[0] = d->lastDC[k];
        for (int i = 1; i < 64;) {
            const int rs = Symbol<kBitByBit>(d, ac);
            const int r = rs >> 4;
            s = rs & 15;
            if (s == 0) {
                if (r != 15) break;
                i += 16;
                continue;
            }
            i += r;
            if (kDcOnly && !kBitByBit) {
                if (d->bitCount < s) Fill(d);
                Drop(d, s);
            } else {
                coef[kJpegNatural[i]] = Extend(Bits<kBitByBit>(d, s), s);
            }
            ++i;
        }
    }
    return true;
}

void StartScan(JpegDecoder* d) {
    d->bitsLeft = 8;
    d->bitBuffer = 0;
    d->bitCount = 0;
    d->atMarker = false;
    for (int i = 0; i < d->scanCount; ++i) {
        Derive(&d->dc[d->scan[i]->dcTable & 3]);
        Derive(&d->ac[d->scan[i]->acTable & 3]);
    }
    for (int32_t& dc : d->lastDC) dc = 0;
    d->restartsLeft = d->restartInterval;
    d->nextRestart = 0;
}

void EndScan(JpegDecoder* d) {
    if (d->bitsLeft < 8 && d->pos < d->size) ++d->pos;
}

}  // namespace

JpegBitByBitDecoding::JpegBitByBitDecoding(bool on) : previous_(g_bitByBit) { g_bitByBit = on; }
JpegBitByBitDecoding::~JpegBitByBitDecoding() { g_bitByBit = previous_; }

void jpegInstallHuffman(JpegDecoder* d) {
    d->startScan = StartScan;
    d->decodeMcu = g_bitByBit ? DecodeMcu<true> : d->eighth ? DecodeMcu<false, true> : DecodeMcu<false>;
    d->endScan = EndScan;
}

bool jSelDMCU(JpegDecoder* d) { return !d->differential || SetImportError("jSelDMCU", "DPCM not supported"); }
