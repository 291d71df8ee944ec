// Huffman decoding of the single scan: the bit reader with byte stuffing, DC prediction,
// AC runs into natural order, restart markers. The bits are read a word at a time; a
// lookahead of kJpegFastBits bits gives a code and its value at once (the 9-bit one of
// huffman_bits.h serves the progressive scans); the bit-by-bit reader of the textbook stays
// for the tests, which prove the readers give the same coefficients.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "error/import_error.h"
#include "jpeg/decoder.h"
#include "jpeg/huffman_bits.h"
#include "jpeg/jpeg_markers.h"

const uint8_t kJpegNatural[80] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

using namespace jpeg_bits;

namespace {

bool g_bitByBit = false;
// The reader a program is built with: the 32-bit one where words are 32 bits.
bool g_word32 = sizeof(void*) == 4;

}  // namespace

void JpegDeriveHuffman(HuffTable* t) {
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
    // The lookahead: what the bit-by-bit search finds within the first 9 bits of each
    // prefix, the first length L whose L bits are at most maxcode[L]. Those bits grow with
    // the prefix, so the prefixes that stop at L are a run from those stopping before:
    // up to (maxcode[L] + 1) << (9 - L). The runs are filled in turn, a code's symbol for
    // its 1 << (9 - L) prefixes at once (a table is derived for every scan of a
    // progressive file). Every run ends at a multiple of its prefixes per code, and so
    // the next run starts at a whole code of its length.
    int32_t filled = 0;
    for (int L = 1; L <= 9; ++L) {
        const int shift = 9 - L;
        int32_t end = t->maxcode[L] < 0 ? 0 : (t->maxcode[L] + 1) << shift;
        if (end > 512) end = 512;
        for (int32_t c = filled >> shift; c < end >> shift; ++c) {
            const uint16_t entry = (uint16_t)(L << 8 | SymbolAt(t, L, c));
            for (int32_t prefix = c << shift; prefix < (c + 1) << shift; ++prefix) t->look[prefix] = entry;
        }
        if (end > filled) filled = end;
    }
    for (int32_t prefix = filled; prefix < 512; ++prefix) t->look[prefix] = 0;
}

__attribute__((noinline)) void jpeg_bits::FillBytewise(JpegDecoder* d) { Fill(d); }
__attribute__((noinline)) void jpeg_bits::FillBytewise32(JpegDecoder* d) { FillTo<24>(d); }

namespace {

// --- one lookup for code and extra bits ---

// The entries of HuffTable::fast. Every entry but a long code's (0) holds in its low
// byte the bits it takes. AC: a value and its code within the lookahead give
// value << 16 | run << 8; otherwise the symbol, symbol << 8. DC: a difference and its
// code within it give difference << 16 | kDcKnown, otherwise the size still to read,
// size << 8 | kDcKnown.
constexpr int32_t kDcKnown = 1 << 13;

// The code that starts each prefix, searched as the textbook searches, bit by bit
// against maxcode, so that a damaged table decodes here as it does there.
void DeriveFast(HuffTable* t, bool dc) {
    constexpr int kBits = kJpegFastBits;
    for (int32_t prefix = 0; prefix < 1 << kBits; ++prefix) {
        int32_t entry = 0;
        for (int L = 1; L <= kBits; ++L) {
            const int32_t code = prefix >> (kBits - L);
            if (code > t->maxcode[L]) continue;
            const int symbol = SymbolAt(t, L, code);
            const int s = dc ? (symbol > 16 ? 0 : symbol) : symbol & 15;
            const int32_t extra = s && L + s <= kBits ? (prefix >> (kBits - L - s)) & ((1 << s) - 1) : 0;
            if (dc)
                entry = L + s <= kBits ? (int32_t)((uint32_t)(s ? Extend(extra, s) : 0) << 16) | kDcKnown | (L + s)
                                       : s << 8 | kDcKnown | L;
            else if (s && L + s <= kBits)
                entry = (int32_t)((uint32_t)Extend(extra, s) << 16) | (symbol >> 4) << 8 | (L + s);
            else
                entry = symbol << 8 | L;
            break;
        }
        t->fast[prefix] = entry;
    }
}

// The entries of HuffTable::skip: the codes at the prefix's start, each with its size
// bits within the prefix, in turn up to an end of block: the bits they take, kSkipEnd
// when an end of block is among them (it counts one place), and the places they move on
// << kSkipPlaces; with no such code, places that no block has left (kSkipNone).
constexpr uint32_t kSkipEnd = 16;
constexpr int kSkipPlaces = 5;
constexpr uint16_t kSkipNone = 127 << kSkipPlaces;

// Each code found as the textbook's search finds it, bit by bit against maxcode, so
// that a damaged table reads past here as it decodes there.
void DeriveSkip(HuffTable* t) {
    constexpr int kBits = kJpegSkipBits;
    for (int32_t prefix = 0; prefix < 1 << kBits; ++prefix) {
        int used = 0, places = 0;
        bool end = false;
        // Past 64 places no block can take the entry; a step is at most 16 places.
        while (!end && places < 64) {
            int L = 1, symbol = -1;
            for (; used + L <= kBits; ++L) {
                const int32_t code = (prefix >> (kBits - used - L)) & ((1 << L) - 1);
                if (code <= t->maxcode[L]) {
                    symbol = SymbolAt(t, L, code);
                    break;
                }
            }
            if (symbol < 0 || used + L + (symbol & 15) > kBits) break;  // not within the prefix
            used += L + (symbol & 15);
            // Any size-0 symbol but 16 zeros ends the block.
            end = (symbol & 15) == 0 && symbol != 0xF0;
            places += end ? 1 : symbol == 0xF0 ? 16 : (symbol >> 4) + 1;
        }
        t->skip[prefix] = used ? (uint16_t)(used | (end ? kSkipEnd : 0) | places << kSkipPlaces) : kSkipNone;
    }
}

// A code longer than the lookahead, on from its bits as the textbook does: the symbol
// << 8 | the code's length (17 when no code matched), as a fast entry without a value.
__attribute__((noinline)) int32_t LongCode(const HuffTable* t, uint64_t buf) {
    int32_t code = (int32_t)(buf >> (64 - kJpegFastBits));
    int L = kJpegFastBits;
    do {
        code = code * 2 + (int32_t)((buf >> (63 - L)) & 1);
        ++L;
    } while (code > t->maxcode[L]);
    return SymbolAt(t, L, code) << 8 | L;
}

// LongCode on the 32-bit form's word, which holds at least 17 bits.
__attribute__((noinline)) int32_t LongCode32(const HuffTable* t, uint32_t buf) {
    int32_t code = (int32_t)(buf >> (32 - kJpegFastBits));
    int L = kJpegFastBits;
    do {
        code = code * 2 + (int32_t)((buf >> (31 - L)) & 1);
        ++L;
    } while (code > t->maxcode[L]);
    return SymbolAt(t, L, code) << 8 | L;
}

// A block's 64 coefficients to zero by eight stores: the compiler makes memset's 128
// bytes a string store, whose start-up costs more than a block's codes often do.
inline void ZeroBlock(int16_t* coef) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i* const v = reinterpret_cast<__m128i*>(coef);
    _mm_storeu_si128(v, zero);
    _mm_storeu_si128(v + 1, zero);
    _mm_storeu_si128(v + 2, zero);
    _mm_storeu_si128(v + 3, zero);
    _mm_storeu_si128(v + 4, zero);
    _mm_storeu_si128(v + 5, zero);
    _mm_storeu_si128(v + 6, zero);
    _mm_storeu_si128(v + 7, zero);
#else
    std::memset(coef, 0, sizeof(int16_t) * 64);
#endif
}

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

// Forgets the unread bits and takes the restart marker due. A wrong or missing one is
// resynchronised on as libjpeg does, from the next marker found:
// - the one due, or a restart marker 3 to 5 ahead of it (too far to tell): taken;
// - one of the next two: this interval's data is lost; the marker stays for them;
// - one of the two before, or a code below C0 (no marker at all): passed over, on to
//   the next;
// - any other marker, or the end of the data: the scan's data has ended; it stays.
// An interval whose marker stayed is decoded from no data: its first MCU from zero bits,
// the others left as they are (starved), as the MCUs after a run out of data.
void Restart(JpegDecoder* d) {
    if (d->bitsLeft < 8) {
        if (d->pos < d->size) d->pos += d->data[d->pos] == 0xFF ? 2 : 1;
        if (d->pos > d->size) d->pos = d->size;
        d->bitsLeft = 8;
    }
    d->bitBuffer = 0;
    d->bitCount = 0;
    d->padBits = 0;
    d->atMarker = false;
    if (JpegSeekRestart(d)) d->starved = false;
    for (int32_t& dc : d->lastDC) dc = 0;
    d->eobrun = 0;
    d->restartsLeft = d->restartInterval;
    d->nextRestart = (d->nextRestart + 1) & 7;
}

// One MCU as the textbook decodes it, the reference of the fast decoder below.
bool DecodeMcuBitByBit(JpegDecoder* d, int16_t* coef) {
    d->wideBlocks = 0;
    if (d->restartInterval) {
        if (d->restartsLeft == 0) Restart(d);
        --d->restartsLeft;
        if (d->starved) {
            std::memset(coef, 0, sizeof(int16_t) * 64 * (size_t)d->blocksPerMcu);
            return true;
        }
    }
    std::memset(coef, 0, sizeof(int16_t) * 64 * (size_t)d->blocksPerMcu);
    for (int b = 0; b < d->blocksPerMcu; ++b, coef += 64) {
        const int k = d->membership[b];
        const JpegComponent* c = d->scan[k];
        const HuffTable* dc = &d->dc[c->dcTable & 3];
        const HuffTable* ac = &d->ac[c->acTable & 3];
        int s = DecodeSlow(d, dc);
        if (s > 16) s = 0;  // no such size: no difference
        const int32_t diff = s ? Extend(ReadBits(d, s), s) : 0;
        // Wrapping, not overflowing, however long a damaged file keeps adding.
        d->lastDC[k] = (int32_t)((uint32_t)d->lastDC[k] + (uint32_t)diff);
        coef[0] = (int16_t)(uint16_t)d->lastDC[k];
        if (coef[0] != d->lastDC[k]) d->wideBlocks |= 1u << b;
        for (int i = 1; i < 64;) {
            const int rs = DecodeSlow(d, ac);
            const int r = rs >> 4;
            s = rs & 15;
            if (s == 0) {
                if (r != 15) break;
                i += 16;
                continue;
            }
            i += r;
            coef[kJpegNatural[i]] = (int16_t)Extend(ReadBits(d, s), s);  // s < 16: it fits
            ++i;
        }
        if (d->wideBlocks >> b & 1) {
            for (int i = 0; i < 64; ++i) d->wide[b][i] = coef[i];
            d->wide[b][0] = d->lastDC[k];
        }
    }
    return true;
}

// With restart intervals, an interval whose data ran out leaves its further MCUs at zero
// (libjpeg's picture); without, the stand-in zero bits are decoded to the end. The
// reader's state stays in locals for the whole MCU. Before each code at least 32 bits
// are in the buffer: a code of up to 17 bits (16, or the 17 of no code at all) and its
// up to 15 AC or 16 DC size bits. kDcOnly, for the one-eighth decode, whose blocks are
// their DC values alone: the AC codes are read past, and nothing but each block's first
// coefficient is written.
template <bool kDcOnly>
bool DecodeMcu(JpegDecoder* d, int16_t* coef) {
    d->wideBlocks = 0;
    const int blocks = d->blocksPerMcu;
    if (d->restartInterval) {
        if (d->restartsLeft == 0) Restart(d);
        --d->restartsLeft;
        if (d->starved) {
            for (int b = 0; b < blocks; ++b)
                if (kDcOnly)
                    coef[64 * b] = 0;
                else
                    std::memset(coef + 64 * b, 0, sizeof(int16_t) * 64);
            return true;
        }
    }
    const uint8_t* const data = d->data;
    LocalBits r = Take(d);
    uint32_t wide = 0;
    for (int b = 0; b < blocks; ++b, coef += 64) {
        const int k = d->membership[b];
        const JpegComponent* c = d->scan[k];
        const HuffTable* dc = &d->dc[c->dcTable & 3];
        const HuffTable* ac = &d->ac[c->acTable & 3];
        if (!kDcOnly) ZeroBlock(coef);
        if (r.cnt < 32) Refill(d, data, r);
        int32_t e = dc->fast[r.buf >> (64 - kJpegFastBits)];
        int s;
        int32_t diff;
        if (e) {
            s = e >> 8 & 31;
            diff = e >> 16;
        } else {
            e = LongCode(dc, r.buf);
            s = e >> 8 > 16 ? 0 : e >> 8;  // no such size: no difference
            diff = 0;
        }
        r.buf <<= e & 255;
        r.cnt -= e & 255;
        if (s) {
            diff = Extend((int32_t)(r.buf >> (64 - s)), s);
            r.buf <<= s;
            r.cnt -= s;
        }
        // Wrapping, not overflowing, however long a damaged file keeps adding.
        const int32_t last = (int32_t)((uint32_t)d->lastDC[k] + (uint32_t)diff);
        d->lastDC[k] = last;
        coef[0] = (int16_t)(uint16_t)last;
        const uint16_t* const acSkip = ac->skip;
        for (int i = 1; i < 64; ++i) {
            if (r.cnt < 32) Refill(d, data, r);
            if (kDcOnly) {
                // The codes within the lookahead at once, where the block has the places.
                const uint32_t skip = acSkip[r.buf >> (64 - kJpegSkipBits)];
                if (i + (int)(skip >> kSkipPlaces) <= 64) {
                    r.buf <<= skip & 15;
                    r.cnt -= (int)(skip & 15);
                    if (skip & kSkipEnd) break;
                    i += (int)(skip >> kSkipPlaces) - 1;
                    continue;
                }
            }
            e = ac->fast[r.buf >> (64 - kJpegFastBits)];
            if ((uint32_t)e >= 1u << 16) {
                // Code and value within the lookahead.
                r.buf <<= e & 255;
                r.cnt -= e & 255;
                i += e >> 8 & 15;
                if (!kDcOnly) coef[kJpegNatural[i]] = (int16_t)(e >> 16);
                continue;
            }
            if (e == 0) e = LongCode(ac, r.buf);
            r.buf <<= e & 255;
            r.cnt -= e & 255;
            const int rs = e >> 8;
            s = rs & 15;
            if (s == 0) {
                if (rs != 0xF0) break;
                i += 15;
                continue;
            }
            i += rs >> 4;  // at most 63 + 15: the guard entries of kJpegNatural
            if (!kDcOnly) coef[kJpegNatural[i]] = (int16_t)Extend((int32_t)(r.buf >> (64 - s)), s);  // s < 16: it fits
            r.buf <<= s;
            r.cnt -= s;
        }
        if (coef[0] != last) {
            wide |= 1u << b;
            if (kDcOnly)
                d->wide[b][0] = last;
            else
                for (int i = 0; i < 64; ++i) d->wide[b][i] = i ? coef[i] : last;
        }
    }
    Give(d, r);
    d->wideBlocks = wide;
    if (Starving(d)) d->starved = true;
    return true;
}

// DecodeMcu on the 32-bit reader. The word holds too few bits for a code and its size
// bits together, so the bits are counted where they are taken: a lookahead entry wants
// kJpegFastBits (kJpegSkipBits for several codes at once), a longer code 17, size bits
// as many as they are; a refill brings at least 24.
template <bool kDcOnly>
bool DecodeMcu32(JpegDecoder* d, int16_t* coef) {
    d->wideBlocks = 0;
    const int blocks = d->blocksPerMcu;
    if (d->restartInterval) {
        if (d->restartsLeft == 0) Restart(d);
        --d->restartsLeft;
        if (d->starved) {
            for (int b = 0; b < blocks; ++b)
                if (kDcOnly)
                    coef[64 * b] = 0;
                else
                    std::memset(coef + 64 * b, 0, sizeof(int16_t) * 64);
            return true;
        }
    }
    LocalBits32 r = Take32(d);
    uint32_t wide = 0;
    for (int b = 0; b < blocks; ++b, coef += 64) {
        const int k = d->membership[b];
        const JpegComponent* c = d->scan[k];
        const HuffTable* dc = &d->dc[c->dcTable & 3];
        const HuffTable* ac = &d->ac[c->acTable & 3];
        const int32_t* const acFast = ac->fast;
        if (!kDcOnly) ZeroBlock(coef);
        if (r.cnt < 17) Refill32(d, r);
        int32_t e = dc->fast[r.buf >> (32 - kJpegFastBits)];
        int s;
        int32_t diff;
        if (e) {
            s = e >> 8 & 31;
            diff = e >> 16;
        } else {
            e = LongCode32(dc, r.buf);
            s = e >> 8 > 16 ? 0 : e >> 8;  // no such size: no difference
            diff = 0;
        }
        r.buf <<= e & 255;
        r.cnt -= e & 255;
        if (s) {
            if (r.cnt < s) Refill32(d, r);
            diff = Extend((int32_t)(r.buf >> (32 - s)), s);
            r.buf <<= s;
            r.cnt -= s;
        }
        // Wrapping, not overflowing, however long a damaged file keeps adding.
        const int32_t last = (int32_t)((uint32_t)d->lastDC[k] + (uint32_t)diff);
        d->lastDC[k] = last;
        coef[0] = (int16_t)(uint16_t)last;
        const uint16_t* const acSkip = ac->skip;
        for (int i = 1; i < 64; ++i) {
            if (r.cnt < (kDcOnly ? kJpegSkipBits : kJpegFastBits)) Refill32(d, r);
            if (kDcOnly) {
                // The codes within the lookahead at once, where the block has the places.
                const uint32_t skip = acSkip[r.buf >> (32 - kJpegSkipBits)];
                if (i + (int)(skip >> kSkipPlaces) <= 64) {
                    r.buf <<= skip & 15;
                    r.cnt -= (int)(skip & 15);
                    if (skip & kSkipEnd) break;
                    i += (int)(skip >> kSkipPlaces) - 1;
                    continue;
                }
            }
            e = acFast[r.buf >> (32 - kJpegFastBits)];
            if ((uint32_t)e >= 1u << 16) {
                // Code and value within the lookahead.
                r.buf <<= e & 255;
                r.cnt -= e & 255;
                i += e >> 8 & 15;
                if (!kDcOnly) coef[kJpegNatural[i]] = (int16_t)(e >> 16);
                continue;
            }
            if (e == 0) {
                if (r.cnt < 17) Refill32(d, r);
                e = LongCode32(ac, r.buf);
            }
            r.buf <<= e & 255;
            r.cnt -= e & 255;
            const int rs = e >> 8;
            s = rs & 15;
            if (s == 0) {
                if (rs != 0xF0) break;
                i += 15;
                continue;
            }
            i += rs >> 4;  // at most 63 + 15: the guard entries of kJpegNatural
            if (r.cnt < s) Refill32(d, r);
            if (!kDcOnly) coef[kJpegNatural[i]] = (int16_t)Extend((int32_t)(r.buf >> (32 - s)), s);  // s < 16: it fits
            r.buf <<= s;
            r.cnt -= s;
        }
        if (coef[0] != last) {
            wide |= 1u << b;
            if (kDcOnly)
                d->wide[b][0] = last;
            else
                for (int i = 0; i < 64; ++i) d->wide[b][i] = i ? coef[i] : last;
        }
    }
    Give32(d, r);
    d->wideBlocks = wide;
    if (Starving(d)) d->starved = true;
    return true;
}

void StartScan(JpegDecoder* d) {
    d->bitsLeft = 8;
    d->bitBuffer = 0;
    d->bitCount = 0;
    d->atMarker = false;
    for (int i = 0; i < d->scanCount; ++i) {
        JpegDeriveHuffman(&d->dc[d->scan[i]->dcTable & 3]);
        JpegDeriveHuffman(&d->ac[d->scan[i]->acTable & 3]);
        DeriveFast(&d->dc[d->scan[i]->dcTable & 3], true);
        DeriveFast(&d->ac[d->scan[i]->acTable & 3], false);
        if (d->eighth) DeriveSkip(&d->ac[d->scan[i]->acTable & 3]);
    }
    d->padBits = 0;
    d->starved = false;
    for (int32_t& dc : d->lastDC) dc = 0;
    d->restartsLeft = d->restartInterval;
    d->nextRestart = 0;
}

void EndScan(JpegDecoder* d) {
    if (d->bitsLeft < 8 && d->pos < d->size) ++d->pos;
}

// --- progressive scans, Huffman coded ---

// Coefficients are kept in 16 bits as libjpeg keeps them; a damaged file's larger values
// wrap. Shifts are done unsigned, so that negative values shift without overflow.
inline int16_t Scaled(int32_t v, int al) { return (int16_t)(uint16_t)((uint32_t)v << al); }

void StartProgressiveScan(JpegDecoder* d) {
    d->bitsLeft = 8;  // the bit-by-bit reader's byte, which restarts look at
    d->bitBuffer = 0;
    d->bitCount = 0;
    d->padBits = 0;
    d->atMarker = false;
    d->starved = false;
    for (int i = 0; i < d->scanCount; ++i) {
        if (d->ss == 0 && d->ah == 0) JpegDeriveHuffman(&d->dc[d->scan[i]->dcTable & 3]);
        if (d->ss > 0) JpegDeriveHuffman(&d->ac[d->scan[i]->acTable & 3]);
    }
    for (int32_t& dc : d->lastDC) dc = 0;
    d->eobrun = 0;
    d->restartsLeft = d->restartInterval;
    d->nextRestart = 0;
}

void NoteStarving(JpegDecoder* d) {
    if (Starving(d)) d->starved = true;
}

// The first bits of the DC value: a difference from the last one, scaled by Al.
void DcFirst(JpegDecoder* d, int16_t* block, int k) {
    int s = DecodeFast(d, &d->dc[d->scan[k]->dcTable & 3]);
    if (s > 16) s = 0;
    const int32_t diff = s ? Extend(GetBits(d, s), s) : 0;
    d->lastDC[k] = (int32_t)((uint32_t)d->lastDC[k] + (uint32_t)diff);
    block[0] = Scaled(d->lastDC[k], d->al);
    NoteStarving(d);
}

// One more bit of the DC value.
void DcRefine(JpegDecoder* d, int16_t* block, int) {
    if (GetBits(d, 1)) block[0] = (int16_t)(block[0] | (1 << d->al));
    NoteStarving(d);
}

// The first bits of the band's AC values; an end-of-band run covers this block and the
// run's further blocks, which the band then leaves at zero.
void AcFirst(JpegDecoder* d, int16_t* block, int) {
    if (d->eobrun) {
        --d->eobrun;
        return;
    }
    const HuffTable* ac = &d->ac[d->scan[0]->acTable & 3];
    for (int i = d->ss; i <= d->se; ++i) {
        const int rs = DecodeFast(d, ac);
        const int r = rs >> 4, s = rs & 15;
        if (s) {
            i += r;  // at most 63 + 15: the guard entries of kJpegNatural
            block[kJpegNatural[i]] = Scaled(Extend(GetBits(d, s), s), d->al);
        } else if (r == 15) {
            i += 15;
        } else {
            d->eobrun = (1u << r) - 1;  // this block ends the first of the run
            if (r) d->eobrun += (uint32_t)GetBits(d, r);
            break;
        }
    }
    NoteStarving(d);
}

// A correction bit for a value already non-zero: it moves away from zero by 1 << Al.
inline void Correct(JpegDecoder* d, int16_t* c, int32_t p1) {
    if (GetBits(d, 1) && (*c & p1) == 0) *c = (int16_t)(*c >= 0 ? *c + p1 : *c - p1);
}

// Whether the 63 AC values of a block are all zero, eight bytes at a time.
inline bool NoAcValues(const int16_t* block) {
    uint64_t any = (uint16_t)(block[1] | block[2] | block[3]);
    for (int w = 1; w < 16; ++w) {
        uint64_t word;
        std::memcpy(&word, block + 4 * w, sizeof word);
        any |= word;
    }
    return any == 0;
}

// One more bit of the band's AC values: new values of +-1 << Al in zero places (a run of
// zeros counts only the places still zero) and correction bits for each value already
// non-zero that the run or the end of band passes.
void AcRefine(JpegDecoder* d, int16_t* block, int) {
    const HuffTable* ac = &d->ac[d->scan[0]->acTable & 3];
    const int32_t p1 = 1 << d->al;
    int i = d->ss;
    if (d->eobrun == 0) {
        for (; i <= d->se; ++i) {
            const int rs = DecodeFast(d, ac);
            int r = rs >> 4;
            int32_t value = 0;
            if (rs & 15) {
                value = GetBits(d, 1) ? p1 : -p1;  // a size other than 1 is read as 1
            } else if (r != 15) {
                d->eobrun = 1u << r;
                if (r) d->eobrun += (uint32_t)GetBits(d, r);
                break;
            }
            for (; i <= d->se; ++i) {
                int16_t* c = &block[kJpegNatural[i]];
                if (*c) {
                    Correct(d, c, p1);
                } else if (r-- == 0) {
                    break;
                }
            }
            if (value) block[kJpegNatural[i]] = (int16_t)value;  // i is at most 64: a guard entry
        }
    }
    if (d->eobrun) {
        // Most blocks of a run have no AC value at all, and so no correction bits.
        if (!NoAcValues(block))
            for (; i <= d->se; ++i) {
                int16_t* c = &block[kJpegNatural[i]];
                if (*c) Correct(d, c, p1);
            }
        --d->eobrun;
    }
    NoteStarving(d);
}

}  // namespace

const JpegScanCoding kJpegHuffmanScans = {StartProgressiveScan, Restart, DcFirst, DcRefine, AcFirst, AcRefine};

JpegBitByBitDecoding::JpegBitByBitDecoding(bool on) : previous_(g_bitByBit) { g_bitByBit = on; }
JpegBitByBitDecoding::~JpegBitByBitDecoding() { g_bitByBit = previous_; }
JpegWord32Decoding::JpegWord32Decoding(bool on) : previous_(g_word32) { g_word32 = on; }
JpegWord32Decoding::~JpegWord32Decoding() { g_word32 = previous_; }

void jpegInstallHuffman(JpegDecoder* d) {
    d->startScan = StartScan;
    if (g_bitByBit)
        d->decodeMcu = DecodeMcuBitByBit;
    else if (g_word32)
        d->decodeMcu = d->eighth ? DecodeMcu32<true> : DecodeMcu32<false>;
    else
        d->decodeMcu = d->eighth ? DecodeMcu<true> : DecodeMcu<false>;
    d->endScan = EndScan;
}

bool jSelDMCU(JpegDecoder* d) { return !d->differential || SetImportError("jSelDMCU", "DPCM not supported"); }
