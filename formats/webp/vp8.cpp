// VP8: the key frame of a WebP file's lossy payload (any size up to 16383 x 16383).
// Reads: segments, both loop filters, all intra modes, one to eight token partitions; the
// picture is shown as the reference decoder shows it (smooth chroma upsampling, video range).
// A truncated or damaged frame gives: the rows decoded before the damage, the rest cleared.
#include "formats/webp/vp8.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "error/import_error.h"
#include "formats/webp/vp8_stats.h"
#include "formats/webp/vp8_tables.h"
#include "import/alloc.h"

namespace {

// The source tag passed with the errors raised in this file. Every failure goes through Fail(), so
// callers get one message whatever the cause.
const char kSource[] = "bti_WEBP";

// Vp8DecodeCounting copies this once into Decoder::plain before it starts, and the loops look at
// that copy. A scope opened or closed later therefore cannot switch loops halfway through a
// picture.
bool gPlainLoops = false;  // set within a Vp8PlainLoops scope

// Returns what SetImportError returns, so that `return Fail();` both records the error and gives
// the caller its result.
bool Fail() { return SetImportError(kSource, "%s", "Corrupt VP8 frame"); }

// ---------------------------------------------------------------------------------------------
// The boolean decoder. `value` holds the unread bits right-aligned; the top 8 bits that are
// compared with the split are `value >> bits`. Past the end it reads zeros and notes it.

using Word = size_t;
// 8 on a 64-bit target and 4 on a 32-bit one. A fast refill therefore takes 7 or 3 bytes at a
// time.
constexpr int kWordBytes = (int)sizeof(Word);

// Reads kWordBytes bytes whatever the alignment of p, so the caller must have checked that many
// are left. The memcpy avoids an unaligned access. The byte swap assumes a little-endian host,
// while the loop in the other branch works on either order.
inline Word LoadBigEndian(const uint8_t* p) {
    Word w;
    std::memcpy(&w, p, sizeof(w));
#if defined(__GNUC__)
    if (sizeof(Word) == 8) return (Word)__builtin_bswap64((uint64_t)w);
    return (Word)__builtin_bswap32((uint32_t)w);
#else
    Word r = 0;
    for (int i = 0; i < kWordBytes; ++i) r = (r << 8) | p[i];
    return r;
#endif
}

// An arithmetic decoder over one partition. `value` holds bits + 8 unread bits, so a negative
// `bits` means that the 8-bit comparison window is no longer full and Fill must run before the
// next decision. The reader does not own the bytes: data must outlive it.
struct BoolReader {
    const uint8_t* p;
    const uint8_t* end;
    Word value;
    int bits;
    uint32_t range;  // 128..255 between calls
    bool eof;        // a byte past the end was needed

    // Starts with bits = -8, an empty window, and fills it at once. An empty partition therefore
    // has eof set straight from Init, which makes the first macroblock row that uses it count as
    // damaged.
    void Init(const uint8_t* data, size_t size) {
        p = data;
        end = data + size;
        value = 0;
        bits = -8;
        range = 255;
        eof = false;
        Fill();
    }

    // Call only while bits is negative. Then at most 7 bits are still held, and adding all but one
    // byte of a word cannot push any of them out at the top.
    void Fill() {
        if (end - p >= kWordBytes) {
            // All but one byte of a word: the window and the new bits fit below the top.
            value = (value << (8 * (kWordBytes - 1))) | (LoadBigEndian(p) >> 8);
            // A whole word was loaded but its last byte was shifted out again, so p moves one byte
            // less than was read and that byte is loaded next time.
            p += kWordBytes - 1;
            bits += 8 * (kWordBytes - 1);
            return;
        }
        // Near the end bytes are taken singly, and just until the window is full. That keeps eof
        // exact: it is set when a decision needs a byte that is not there, not when the reader
        // merely looks ahead.
        while (bits < 0) {
            if (p < end) {
                value = (value << 8) | *p++;
            } else {
                // Zeros in place of the missing bytes let decoding run on without a check at each
                // bit. The caller looks at eof once a macroblock row.
                value <<= 8;
                eof = true;
            }
            bits += 8;
        }
    }

    // Decodes one decision, where prob / 256 is roughly the chance of a 0. The range is split in
    // proportion and the window is compared with the split. With range 255 and prob 128 the split
    // is 128: a 0 leaves range 128, a 1 leaves 127, which is then doubled to 254.
    inline int Bit(uint32_t prob) {
        if (bits < 0) Fill();
        // With range at least 128 and prob at most 255 this lies in 1..range - 1. Both outcomes
        // thus keep a range of at least 1, which the __builtin_clz below needs, as it is undefined
        // for 0.
        const uint32_t split = 1 + (((range - 1) * prob) >> 8);
        const Word big = (Word)split << bits;
        int bit;
        if (value >= big) {
            range -= split;
            value -= big;
            bit = 1;
        } else {
            range = split;
            bit = 0;
        }
        // Bring the range back to 128..255; the window simply takes more of the held bits.
        const int shift = __builtin_clz(range) - 24;
        // At most 7 places, for a range of 1. `bits` may drop below 0 here, and the refill is left
        // to the next call, so a partition that ends exactly with its last decision does not set
        // eof.
        range <<= shift;
        bits -= shift;
        return bit;
    }

    // An unsigned number of n bits, most significant first, each at even odds. The bits 1, 0, 1
    // give 5, and n = 0 gives 0 without reading.
    uint32_t Literal(int n) {
        uint32_t v = 0;
        while (n-- > 0) v = (v << 1) | (uint32_t)Bit(128);
        return v;
    }

    // A magnitude of n bits, then its sign.
    int32_t Signed(int n) {
        // The sign bit is read even when the magnitude is 0. Leaving it out would put every later
        // read one decision off.
        const int32_t v = (int32_t)Literal(n);
        return Bit(128) ? -v : v;
    }

    // A flag, then a signed value of n bits when it is set.
    int32_t OptionalSigned(int n) { return Bit(128) ? Signed(n) : 0; }
};

// ---------------------------------------------------------------------------------------------
// Modes and fixed tables.

enum { kDcPred, kVPred, kHPred, kTmPred, kBPred };
// The order matters: these values index kVp8BModeProb as the contexts above and left, and the
// counters in Vp8Stats. The first four values of the enum above likewise index kImplied in
// DecodeMacroblock.
enum { kBDc, kBTm, kBVe, kBHe, kBLd, kBRd, kBVr, kBVl, kBHd, kBHu };

// Tokens arrive from low to high frequency, and this gives the place of the n-th in the 4x4 block
// stored row by row. The third token, n = 2, goes to index 4, the first column of the second row.
const uint8_t kZigzag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
// Positions that share a band share their token probabilities. ParseHeaders expands this into
// bandProb, so that ReadCoeffs can index by position directly.
const uint8_t kBands[16] = {0, 1, 2, 3, 6, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7};
// The probabilities of the extra bits of large values, most significant bit first. ReadCoeffs
// stops at the closing 0, so the length of each list sets the number of extra bits: 3, 4, 5 and
// 11.
const uint8_t kCat3[] = {173, 148, 140, 0};
const uint8_t kCat4[] = {176, 155, 140, 135, 0};
const uint8_t kCat5[] = {180, 157, 141, 134, 130, 0};
const uint8_t kCat6[] = {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129, 0};
const uint8_t* const kCatProbs[4] = {kCat3, kCat4, kCat5, kCat6};
// The smallest value of each category. The ranges follow on from one another: 11..18 with 3 extra
// bits, 19..34 with 4, 35..66 with 5, and 67..2114 with 11.
const int kCatBase[4] = {11, 19, 35, 67};

// The stride of the macroblock work area (prediction and reconstruction).
constexpr int kBps = 32;
// Luma starts in row 1, column 8, which leaves row 0 for the pixels above and column 7 for those
// on the left. Columns 24..27 to its right take the four pixels above right.
constexpr int kYOffset = kBps * 1 + 8;
// U and V lie side by side in rows 18..25, at columns 8..15 and 24..31. Row 17 holds the pixels
// above them, and columns 7 and 23 those on their left. Luma ends in row 16, so the areas do not
// touch.
constexpr int kUOffset = kBps * 18 + 8;
constexpr int kVOffset = kBps * 18 + 24;
constexpr int kWorkSize = kBps * 27;

inline uint8_t Clip255(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// ---------------------------------------------------------------------------------------------
// Frame state.

struct SegmentHeader {
    // With `absolute` the values below replace the frame's quantiser index and filter level,
    // without it they are added to them. The map can be off while segments are enabled; each
    // macroblock then falls into segment 0.
    bool enabled = false, updateMap = false, absolute = false;
    int8_t quant[4] = {0, 0, 0, 0};
    int8_t filter[4] = {0, 0, 0, 0};
    // The three branch probabilities of the segment tree in DecodeMacroblock: the first picks the
    // pair 0-1 or 2-3, the second and third the member of the pair.
    uint8_t probs[3] = {255, 255, 255};
};

// The deltas adjust the level by reference frame and by mode. A key frame has just intra
// macroblocks, so ParseHeaders uses entry 0 of each, but all eight must be read to stay in step
// with the bits.
struct FilterHeader {
    bool simple = false;
    int level = 0, sharpness = 0;
    bool useDeltas = false;
    int refDelta[4] = {0, 0, 0, 0};
    int modeDelta[4] = {0, 0, 0, 0};
};

// Multipliers for the coefficients of one segment. ReadCoeffs picks with dq[n > 0], so index 0
// serves position 0 and index 1 every later position.
struct Dequant {
    int y1[2], y2[2], uv[2];  // DC, AC
};

struct FilterParams {
    // At most 2 * 63 + 63 = 189, and 193 with the 4 added for macroblock edges. It therefore fits
    // a byte, which the SSE2 comparison relies on.
    uint8_t limit;       // edge limit of the subblock edges (the macroblock edges add 4)
    uint8_t interior;    // interior limit
    uint8_t hevThresh;   // high edge variance threshold
    uint8_t level;       // 0: not filtered
};

// What the loop filter needs to know of a macroblock. Filtering runs after the whole row is
// reconstructed, so DecodeMacroblock leaves these values behind for it.
struct MacroblockInfo {
    uint8_t segment;
    uint8_t inner;  // the subblock edges are filtered (4x4 prediction or coefficients)
    uint8_t is4x4;
};

// The nonzero flags a macroblock leaves for its right and lower neighbours.
struct Contexts {
    // One flag for each 4x4 column (above) or row (left) of the macroblock, and `dc` for the Y2
    // block. The sum of the flag above and the flag on the left, 0 to 2, is the context that
    // ReadCoeffs starts with.
    uint8_t y[4], u[2], v[2], dc;
};

// All the state of one decode, owning the planes and row buffers that its destructor frees.
// bandProb points into coeffProb of the same object, so a Decoder must not be copied or moved
// after ParseHeaders. The memory grows with the width of the picture and not its height, since the
// planes hold a single macroblock row and what is still needed from the one above.
struct Decoder {
    int width = 0, height = 0;
    int mbw = 0, mbh = 0;
    SegmentHeader seg;
    FilterHeader filt;
    Dequant dq[4];
    FilterParams fparams[4][2];  // [segment][is4x4]
    uint8_t coeffProb[4][8][3][11];
    // For each block type and position 0..16, the probabilities of that position's band.
    const uint8_t (*bandProb[4][17])[11];
    bool useSkip = false;
    uint8_t skipProb = 0;

    // This reader covers the first partition: the frame header and then, continuing from the same
    // position, the modes of every macroblock. ParseHeaders must therefore leave it exactly at the
    // first macroblock.
    BoolReader header;
    // The coefficient tokens. Macroblock row n reads from partition n mod numParts and carries on
    // where that partition's previous row stopped.
    BoolReader parts[8];
    int numParts = 1;
    bool damaged = false;
    bool plain = false;  // the plain loops in place of the SSE2 ones (Vp8PlainLoops)
    Vp8Stats* stats = nullptr;

    // Planes of the macroblock row and the rows above it that later steps still change or
    // read, macroblock aligned; the unfiltered last rows of the macroblock row above; the
    // contexts.
    uint8_t* yPlane = nullptr;  // 8 rows above the macroblock row, then its 16
    uint8_t* uPlane = nullptr;  // 8 rows above, then 8
    uint8_t* vPlane = nullptr;
    int yBase = -8, uvBase = -8;  // the picture rows of the planes' first rows
    int yStride = 0, uvStride = 0;
    uint8_t* yTop = nullptr;  // mbw * 16 + 4 (above right of the last macroblock)
    uint8_t* uTop = nullptr;
    uint8_t* vTop = nullptr;
    uint8_t* topModes = nullptr;  // 4 a macroblock
    Contexts* topNz = nullptr;
    MacroblockInfo* rowInfo = nullptr;  // the current macroblock row
    // Kept from one macroblock to the next: the right columns of the previous one become the left
    // neighbours of the next.
    uint8_t work[kWorkSize];
    // 16 luma blocks, 4 U, 4 V and room for one more, 16 coefficients each. All are zero between
    // macroblocks, because ReadCoeffs writes just the nonzero values and AddResidue clears what it
    // used.
    int16_t coeffs[25 * 16];

    ~Decoder() {
        std::free(yPlane);
        std::free(uPlane);
        std::free(vPlane);
        std::free(yTop);
        std::free(uTop);
        std::free(vTop);
        std::free(topModes);
        std::free(topNz);
        std::free(rowInfo);
    }
};

// ---------------------------------------------------------------------------------------------
// Frame header.

bool ParseHeaders(Decoder* d, const uint8_t* data, uint32_t size) {
    const uint32_t bits = data[0] | (data[1] << 8) | (data[2] << 16);
    // The upper 19 of the 24 bits are the size of the first partition; the low 5 hold the flags
    // that Vp8ReadHeader looks at.
    uint32_t firstSize = bits >> 5;
    const uint8_t* p = data + 10;
    uint32_t left = size - 10;
    if (firstSize > left) {
        firstSize = left;
        d->damaged = true;
    }
    BoolReader& br = d->header;
    br.Init(p, firstSize);
    p += firstSize;
    left -= firstSize;

    br.Bit(128);  // colour space
    br.Bit(128);  // clamping: always done
    SegmentHeader& seg = d->seg;
    seg.enabled = br.Bit(128);
    if (seg.enabled) {
        seg.updateMap = br.Bit(128);
        const bool updateData = br.Bit(128);
        if (updateData) {
            seg.absolute = br.Bit(128);
            for (int s = 0; s < 4; ++s) seg.quant[s] = (int8_t)br.OptionalSigned(7);
            for (int s = 0; s < 4; ++s) seg.filter[s] = (int8_t)br.OptionalSigned(6);
        }
        if (seg.updateMap)
            for (int i = 0; i < 3; ++i) seg.probs[i] = br.Bit(128) ? (uint8_t)br.Literal(8) : 255;
    }
    FilterHeader& f = d->filt;
    f.simple = br.Bit(128);
    f.level = (int)br.Literal(6);
    f.sharpness = (int)br.Literal(3);
    f.useDeltas = br.Bit(128);
    if (f.useDeltas && br.Bit(128)) {
        for (int i = 0; i < 4; ++i) f.refDelta[i] = br.OptionalSigned(6);
        for (int i = 0; i < 4; ++i) f.modeDelta[i] = br.OptionalSigned(6);
    }

    // Token partitions: all sizes but the last's are listed after the first partition.
    d->numParts = 1 << br.Literal(2);
    const uint32_t table = 3 * (uint32_t)(d->numParts - 1);
    if (table > left) {
        d->damaged = true;
        // Without a complete size table no partition can be located. Empty readers have eof set
        // from the start, so the first macroblock row fails and the whole picture is cleared.
        for (int i = 0; i < d->numParts; ++i) d->parts[i].Init(p + left, 0);
    } else {
        const uint8_t* sizes = p;
        p += table;
        left -= table;
        for (int i = 0; i < d->numParts; ++i) {
            // The last partition has no entry in the table and takes all that remains. With 4
            // partitions the table is 9 bytes, three little-endian bytes for each of the first
            // three.
            uint32_t psize = left;
            if (i < d->numParts - 1) {
                psize = sizes[3 * i] | (sizes[3 * i + 1] << 8) | (sizes[3 * i + 2] << 16);
                if (psize > left) {
                    psize = left;
                    d->damaged = true;
                }
            }
            d->parts[i].Init(p, psize);
            p += psize;
            left -= psize;
        }
    }

    // Quantisers.
    const int yac = (int)br.Literal(7);
    const int ydcDelta = br.OptionalSigned(4);
    const int y2dcDelta = br.OptionalSigned(4);
    const int y2acDelta = br.OptionalSigned(4);
    const int uvdcDelta = br.OptionalSigned(4);
    const int uvacDelta = br.OptionalSigned(4);
    // The clamp comes after the delta is added, not before. A segment index of 130 with a delta of
    // -5 gives 125, where clamping first would give 122.
    auto index = [](int q) { return q < 0 ? 0 : q > 127 ? 127 : q; };
    for (int s = 0; s < 4; ++s) {
        int q = yac;
        // All four segments are filled in even when segmentation is off; they are then equal, and
        // macroblocks use entry 0.
        if (seg.enabled) q = seg.absolute ? seg.quant[s] : yac + seg.quant[s];
        Dequant& dq = d->dq[s];
        dq.y1[0] = kVp8DcQuant[index(q + ydcDelta)];
        dq.y1[1] = kVp8AcQuant[index(q)];
        dq.y2[0] = kVp8DcQuant[index(q + y2dcDelta)] * 2;
        // The Y2 multipliers are scaled up from the tables, with a floor of 8 for AC: a table
        // value of 4 gives 4 * 155 / 100 = 6, which is raised to 8. The chroma DC below has a
        // ceiling of 132 instead.
        dq.y2[1] = kVp8AcQuant[index(q + y2acDelta)] * 155 / 100;
        if (dq.y2[1] < 8) dq.y2[1] = 8;
        dq.uv[0] = kVp8DcQuant[index(q + uvdcDelta)];
        if (dq.uv[0] > 132) dq.uv[0] = 132;
        dq.uv[1] = kVp8AcQuant[index(q + uvacDelta)];
    }

    br.Bit(128);  // refresh entropy probabilities: a single frame keeps none

    // The updates that follow replace single entries, so the defaults have to be in place first.
    // Each of the 1056 entries has its own probability of being replaced.
    std::memcpy(d->coeffProb, kVp8DefaultCoeffProb, sizeof(d->coeffProb));
    for (int t = 0; t < 4; ++t)
        for (int b = 0; b < 8; ++b)
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 11; ++i)
                    if (br.Bit(kVp8CoeffUpdateProb[t][b][c][i])) {
                        d->coeffProb[t][b][c][i] = (uint8_t)br.Literal(8);
                        if (d->stats) ++d->stats->probUpdates;
                    }
    for (int t = 0; t < 4; ++t) {
        // Stores a pointer for each position rather than a copy, so ReadCoeffs saves the lookup
        // through kBands at each token.
        for (int n = 0; n < 16; ++n) d->bandProb[t][n] = d->coeffProb[t][kBands[n]];
        d->bandProb[t][16] = d->coeffProb[t][0];  // never read: a block ends at 16
    }
    d->useSkip = br.Bit(128);
    // Without useSkip no skip flag is stored in the macroblocks, and DecodeMacroblock takes them
    // all as carrying tokens.
    d->skipProb = d->useSkip ? (uint8_t)br.Literal(8) : 0;

    // Loop filter strength for each segment, with and without 4x4 prediction.
    for (int s = 0; s < 4; ++s) {
        // The strength depends on the segment and on 4x4 prediction alone, so eight sets cover the
        // frame. Level 20 with sharpness 5 gives an interior limit of 20 >> 2 = 5, cut to 9 - 5 =
        // 4, an edge limit of 2 * 20 + 4 = 44 and a variance threshold of 1.
        int base = f.level;
        if (seg.enabled) base = seg.absolute ? seg.filter[s] : f.level + seg.filter[s];
        for (int i4 = 0; i4 < 2; ++i4) {
            int level = base;
            if (f.useDeltas) {
                level += f.refDelta[0];
                if (i4) level += f.modeDelta[0];
            }
            // Clamped after both deltas are added, so a segment level out of range can still be
            // brought back by them.
            level = level < 0 ? 0 : level > 63 ? 63 : level;
            int interior = level;
            if (f.sharpness > 0) {
                interior >>= f.sharpness > 4 ? 2 : 1;
                if (interior > 9 - f.sharpness) interior = 9 - f.sharpness;
            }
            if (interior < 1) interior = 1;
            FilterParams& fp = d->fparams[s][i4];
            fp.level = (uint8_t)level;
            fp.interior = (uint8_t)interior;
            fp.limit = (uint8_t)(2 * level + interior);
            fp.hevThresh = (uint8_t)(level >= 40 ? 2 : level >= 15 ? 1 : 0);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Coefficients.

// Reads one block's tokens from position n into out (dequantised, natural order); gives the
// position after the last token read, n itself when the block is empty.
int ReadCoeffs(BoolReader* br, const uint8_t (*const* bands)[11], int ctx, int n, const int dq[2],
               int16_t* out) {
    // The row of probabilities is chosen by position and context: for the first token the
    // neighbours' flags, later the size of the token before it (0 for a zero, 1 for a one, 2 for
    // anything larger).
    const uint8_t* p = bands[n][ctx];
    if (!br->Bit(p[0])) return n;  // end of block
    for (;;) {
        // After a zero no end-of-block flag is stored, as a block does not end on a zero before
        // position 16. The loop therefore goes back to p[1] and not to p[0].
        while (!br->Bit(p[1])) {  // a zero
            if (++n == 16) return 16;
            p = bands[n][0];
        }
        int v;
        int next;
        if (!br->Bit(p[2])) {
            v = 1;
            next = 1;
        } else {
            if (!br->Bit(p[3])) {
                if (!br->Bit(p[4]))
                    v = 2;
                else
                    v = 3 + br->Bit(p[5]);
            } else if (!br->Bit(p[6])) {
                if (!br->Bit(p[7])) {
                    // The smaller groups have fixed probabilities for their extra bits: 5 or 6
                    // with one bit here, 7 to 10 with two below.
                    v = 5 + br->Bit(159);
                } else {
                    v = 7 + 2 * br->Bit(165);
                    v += br->Bit(145);
                }
            } else {
                const int hi = br->Bit(p[8]);
                // Two decisions select one of the four large categories, and the first also
                // selects the probability of the second. Category 2 with the extra bits 10110
                // gives 35 + 22 = 57.
                const int cat = 2 * hi + br->Bit(p[9 + hi]);
                int extra = 0;
                for (const uint8_t* cp = kCatProbs[cat]; *cp; ++cp) extra = 2 * extra + br->Bit(*cp);
                v = kCatBase[cat] + extra;
            }
            next = 2;
        }
        if (br->Bit(128)) v = -v;
        // The multiplier depends on the position in token order, and n = 0 is the DC. Blocks whose
        // DC comes from Y2 start at n = 1 and so use the AC multiplier throughout, leaving out[0]
        // as InverseWht set it.
        out[kZigzag[n]] = (int16_t)(v * dq[n > 0]);
        if (++n == 16) return 16;
        p = bands[n][next];
        if (!br->Bit(p[0])) return n;  // end of block
    }
}

// The inverse Walsh-Hadamard transform: the DC of each of the 16 luma blocks.
void InverseWht(const int16_t* in, int16_t* blocks) {
    // Columns first, then rows, with the rounding of 3 applied in the second pass. The results go
    // 16 apart, into the DC place of each luma block. A lone input DC of 8 puts (8 + 3) >> 3 = 1
    // in all sixteen blocks; one of 4 gives 7 >> 3 = 0, so a coded Y2 block can still leave every
    // DC at zero.
    int tmp[16];
    for (int i = 0; i < 4; ++i) {
        const int a = in[i] + in[12 + i];
        const int b = in[4 + i] + in[8 + i];
        const int c = in[4 + i] - in[8 + i];
        const int dd = in[i] - in[12 + i];
        tmp[i] = a + b;
        tmp[4 + i] = c + dd;
        tmp[8 + i] = a - b;
        tmp[12 + i] = dd - c;
    }
    for (int i = 0; i < 4; ++i) {
        const int* t = tmp + 4 * i;
        const int a = t[0] + t[3];
        const int b = t[1] + t[2];
        const int c = t[1] - t[2];
        const int dd = t[0] - t[3];
        blocks[(4 * i + 0) * 16] = (int16_t)((a + b + 3) >> 3);
        blocks[(4 * i + 1) * 16] = (int16_t)((c + dd + 3) >> 3);
        blocks[(4 * i + 2) * 16] = (int16_t)((a - b + 3) >> 3);
        blocks[(4 * i + 3) * 16] = (int16_t)((dd - c + 3) >> 3);
    }
}

constexpr int kC1 = 20091;  // cos(pi/8) * sqrt(2) - 1, 16 bits
constexpr int kC2 = 35468;  // sin(pi/8) * sqrt(2), 16 bits

// The constant holds the factor less 1, and x is added back after the shift. Both products fit an
// int as long as x is a 16-bit value.
inline int MulC1(int x) { return x + ((x * kC1) >> 16); }
inline int MulC2(int x) { return (x * kC2) >> 16; }

// The inverse DCT of one block, added to the prediction at dst. The vertical pass is kept
// in 16 bits, as the format defines it: beyond what encoders write it wraps there, and the
// products of the horizontal pass stay within 32 bits.
void InverseDctAdd(const int16_t* in, uint8_t* dst) {
    // Each pass is a butterfly: the even inputs give a and b, the odd ones c and dd, and the
    // outputs pair up as sums and differences. The odd part is rounded down in each product, so
    // changing the order of the operations would change pixels, and later predictions would carry
    // the difference on.
    int16_t tmp[16];
    for (int i = 0; i < 4; ++i) {  // columns
        const int a = in[i] + in[8 + i];
        const int b = in[i] - in[8 + i];
        const int c = MulC2(in[4 + i]) - MulC1(in[12 + i]);
        const int dd = MulC1(in[4 + i]) + MulC2(in[12 + i]);
        tmp[i] = (int16_t)(a + dd);
        tmp[12 + i] = (int16_t)(a - dd);
        tmp[4 + i] = (int16_t)(b + c);
        tmp[8 + i] = (int16_t)(b - c);
    }
    for (int i = 0; i < 4; ++i) {  // rows
        const int16_t* t = tmp + 4 * i;
        const int a = t[0] + t[2];
        const int b = t[0] - t[2];
        const int c = MulC2(t[1]) - MulC1(t[3]);
        const int dd = MulC1(t[1]) + MulC2(t[3]);
        uint8_t* o = dst + i * kBps;
        // The rounding and the shift by 3 come once, at the end of the second pass. The prediction
        // already at dst is added before clipping, so dst must hold it when this is called.
        o[0] = Clip255(o[0] + ((a + dd + 4) >> 3));
        o[3] = Clip255(o[3] + ((a - dd + 4) >> 3));
        o[1] = Clip255(o[1] + ((b + c + 4) >> 3));
        o[2] = Clip255(o[2] + ((b - c + 4) >> 3));
    }
}

// A shortcut that gives just what InverseDctAdd gives for a block with DC alone: all 16 residues
// are then (dc + 4) >> 3. For a dc of 20 that is 3, for -20 it is -2.
void DcOnlyAdd(int16_t dc, uint8_t* dst, bool plain) {
    const int v = (dc + 4) >> 3;
#if defined(__SSE2__)
    if (!plain) {
    // Clip255(p + v) is p + v saturated, or p - (-v) saturated; both with |v| held to 255.
    const int mag = v < 0 ? (-v > 255 ? 255 : -v) : (v > 255 ? 255 : v);
    const __m128i m = _mm_set1_epi8((char)mag);
    for (int i = 0; i < 4; ++i) {
        uint32_t word;
        // memcpy moves exactly four bytes whatever the alignment, so the pixels right of the block
        // stay untouched.
        std::memcpy(&word, dst + i * kBps, 4);
        const __m128i px = _mm_cvtsi32_si128((int)word);
        word = (uint32_t)_mm_cvtsi128_si32(v < 0 ? _mm_subs_epu8(px, m) : _mm_adds_epu8(px, m));
        std::memcpy(dst + i * kBps, &word, 4);
    }
    return;
    }
#else
    (void)plain;
#endif
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) dst[i * kBps + j] = Clip255(dst[i * kBps + j] + v);
}

// Adds a block's residue: `n` is what ReadCoeffs gave (0: none, 1: at most the DC). The
// block is left cleared for the next macroblock.
inline void AddResidue(int16_t* in, int n, uint8_t* dst, bool plain) {
    // With n above 1 any of the 16 places may be set, so all are cleared. Otherwise just the DC
    // can be nonzero, and it may come from Y2 although the block had no tokens of its own; that is
    // why in[0] is tested and not n.
    if (n > 1) {
        InverseDctAdd(in, dst);
        std::memset(in, 0, 16 * sizeof(*in));
    } else if (in[0] != 0) {
        DcOnlyAdd(in[0], dst, plain);
        in[0] = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Intra prediction into the work area (row -1 and column -1 hold the neighbours).

void PredictBlock(uint8_t* dst, int size, int mode, bool hasTop, bool hasLeft) {
    // The caller must have filled the row above, the column on the left and the corner, with the
    // fixed border values at the picture's edges. DC alone treats a missing side specially; the
    // other modes use the border values as if they were pixels.
    const uint8_t* top = dst - kBps;
    switch (mode) {
        case kDcPred: {
            int sum = 0, shift = size == 16 ? 3 : 2;
            if (hasTop)
                for (int i = 0; i < size; ++i) sum += top[i];
            if (hasLeft)
                for (int i = 0; i < size; ++i) sum += dst[i * kBps - 1];
            int v = 128;
            if (hasTop || hasLeft) {
                // The divisor follows the number of pixels summed. For luma one side has 16 pixels
                // and shift 4, both sides have 32 and shift 5; for chroma the shifts are 3 and 4.
                // With neither side the value stays 128.
                shift += (hasTop ? 1 : 0) + (hasLeft ? 1 : 0);
                v = (sum + (1 << (shift - 1))) >> shift;
            }
            for (int r = 0; r < size; ++r) std::memset(dst + r * kBps, v, size);
            break;
        }
        case kVPred:
            for (int r = 0; r < size; ++r) std::memcpy(dst + r * kBps, top, size);
            break;
        case kHPred:
            for (int r = 0; r < size; ++r) std::memset(dst + r * kBps, dst[r * kBps - 1], size);
            break;
        default: {  // TrueMotion
            // Each pixel is left + above - corner, clipped. A flat left column equal to the corner
            // makes l zero, and the row above is then simply repeated.
            const int p = top[-1];
            for (int r = 0; r < size; ++r) {
                const int l = dst[r * kBps - 1] - p;
                uint8_t* o = dst + r * kBps;
                for (int c = 0; c < size; ++c) o[c] = Clip255(l + top[c]);
            }
            break;
        }
    }
}

// Weights 1, 2, 1 with rounding: 1, 2 and 4 give (1 + 4 + 4 + 2) >> 2 = 2. The sum stays below
// 1024, so the result fits a byte without clipping.
inline uint8_t Avg3(int x, int y, int z) { return (uint8_t)((x + 2 * y + z + 2) >> 2); }
inline uint8_t Avg2(int x, int y) { return (uint8_t)((x + y + 1) >> 1); }

// A 4x4 subblock; the row above holds 8 pixels (above and above right).
void PredictSubblock(uint8_t* dst, int mode) {
    // A[4] to A[7] are read by the modes that lean to the left. They lie beyond this block's
    // columns, so the subblock above right must be finished or its pixels copied in beforehand,
    // which DecodeMacroblock sees to.
    const uint8_t* A = dst - kBps;
    const int P = A[-1];
    const int L0 = dst[-1], L1 = dst[kBps - 1], L2 = dst[2 * kBps - 1], L3 = dst[3 * kBps - 1];
#define B(r, c) dst[(r) * kBps + (c)]
    switch (mode) {
        case kBDc: {
            int v = 4;
            for (int i = 0; i < 4; ++i) v += A[i];
            v += L0 + L1 + L2 + L3;
            v >>= 3;
            for (int r = 0; r < 4; ++r) std::memset(dst + r * kBps, v, 4);
            break;
        }
        case kBTm: {
            const int L[4] = {L0, L1, L2, L3};
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) B(r, c) = Clip255(L[r] + A[c] - P);
            break;
        }
        case kBVe: {
            const uint8_t v[4] = {Avg3(P, A[0], A[1]), Avg3(A[0], A[1], A[2]), Avg3(A[1], A[2], A[3]),
                                  Avg3(A[2], A[3], A[4])};
            for (int r = 0; r < 4; ++r) std::memcpy(dst + r * kBps, v, 4);
            break;
        }
        case kBHe: {
            // The last pixel has no neighbour below it, so L3 is used twice. The horizontal-up
            // mode does the same and fills the rest of its block with L3.
            const uint8_t v[4] = {Avg3(P, L0, L1), Avg3(L0, L1, L2), Avg3(L1, L2, L3), Avg3(L2, L3, L3)};
            for (int r = 0; r < 4; ++r) std::memset(dst + r * kBps, v[r], 4);
            break;
        }
        case kBLd:
            B(0, 0) = Avg3(A[0], A[1], A[2]);
            B(0, 1) = B(1, 0) = Avg3(A[1], A[2], A[3]);
            B(0, 2) = B(1, 1) = B(2, 0) = Avg3(A[2], A[3], A[4]);
            B(0, 3) = B(1, 2) = B(2, 1) = B(3, 0) = Avg3(A[3], A[4], A[5]);
            B(1, 3) = B(2, 2) = B(3, 1) = Avg3(A[4], A[5], A[6]);
            B(2, 3) = B(3, 2) = Avg3(A[5], A[6], A[7]);
            B(3, 3) = Avg3(A[6], A[7], A[7]);
            break;
        case kBRd: {
            // The edge from the bottom of the left column round to the right of the top row.
            const int E[9] = {L3, L2, L1, L0, P, A[0], A[1], A[2], A[3]};
            B(3, 0) = Avg3(E[0], E[1], E[2]);
            B(3, 1) = B(2, 0) = Avg3(E[1], E[2], E[3]);
            B(3, 2) = B(2, 1) = B(1, 0) = Avg3(E[2], E[3], E[4]);
            B(3, 3) = B(2, 2) = B(1, 1) = B(0, 0) = Avg3(E[3], E[4], E[5]);
            B(2, 3) = B(1, 2) = B(0, 1) = Avg3(E[4], E[5], E[6]);
            B(1, 3) = B(0, 2) = Avg3(E[5], E[6], E[7]);
            B(0, 3) = Avg3(E[6], E[7], E[8]);
            break;
        }
        case kBVr: {
            // The edge as one array, from L3 at index 0 over the corner at index 4 to A[3] at
            // index 8. Moving one pixel right and two down reaches the same value, which is why
            // most values are assigned to two places.
            const int E[9] = {L3, L2, L1, L0, P, A[0], A[1], A[2], A[3]};
            B(3, 0) = Avg3(E[1], E[2], E[3]);
            B(2, 0) = Avg3(E[2], E[3], E[4]);
            B(3, 1) = B(1, 0) = Avg3(E[3], E[4], E[5]);
            B(2, 1) = B(0, 0) = Avg2(E[4], E[5]);
            B(3, 2) = B(1, 1) = Avg3(E[4], E[5], E[6]);
            B(2, 2) = B(0, 1) = Avg2(E[5], E[6]);
            B(3, 3) = B(1, 2) = Avg3(E[5], E[6], E[7]);
            B(2, 3) = B(0, 2) = Avg2(E[6], E[7]);
            B(1, 3) = Avg3(E[6], E[7], E[8]);
            B(0, 3) = Avg2(E[7], E[8]);
            break;
        }
        case kBVl:
            B(0, 0) = Avg2(A[0], A[1]);
            B(1, 0) = Avg3(A[0], A[1], A[2]);
            B(2, 0) = B(0, 1) = Avg2(A[1], A[2]);
            B(1, 1) = B(3, 0) = Avg3(A[1], A[2], A[3]);
            B(2, 1) = B(0, 2) = Avg2(A[2], A[3]);
            B(3, 1) = B(1, 2) = Avg3(A[2], A[3], A[4]);
            B(2, 2) = B(0, 3) = Avg2(A[3], A[4]);
            B(3, 2) = B(1, 3) = Avg3(A[3], A[4], A[5]);
            B(2, 3) = Avg3(A[4], A[5], A[6]);
            B(3, 3) = Avg3(A[5], A[6], A[7]);
            break;
        case kBHd: {
            const int E[9] = {L3, L2, L1, L0, P, A[0], A[1], A[2], A[3]};
            B(3, 0) = Avg2(E[0], E[1]);
            B(3, 1) = Avg3(E[0], E[1], E[2]);
            B(2, 0) = B(3, 2) = Avg2(E[1], E[2]);
            B(2, 1) = B(3, 3) = Avg3(E[1], E[2], E[3]);
            B(2, 2) = B(1, 0) = Avg2(E[2], E[3]);
            B(2, 3) = B(1, 1) = Avg3(E[2], E[3], E[4]);
            B(1, 2) = B(0, 0) = Avg2(E[3], E[4]);
            B(1, 3) = B(0, 1) = Avg3(E[3], E[4], E[5]);
            B(0, 2) = Avg3(E[4], E[5], E[6]);
            B(0, 3) = Avg3(E[5], E[6], E[7]);
            break;
        }
        default:  // horizontal up
            B(0, 0) = Avg2(L0, L1);
            B(0, 1) = Avg3(L0, L1, L2);
            B(0, 2) = B(1, 0) = Avg2(L1, L2);
            B(0, 3) = B(1, 1) = Avg3(L1, L2, L3);
            B(1, 2) = B(2, 0) = Avg2(L2, L3);
            B(1, 3) = B(2, 1) = Avg3(L2, L3, L3);
            B(2, 2) = B(2, 3) = B(3, 0) = B(3, 1) = B(3, 2) = B(3, 3) = (uint8_t)L3;
            break;
    }
#undef B
}

// ---------------------------------------------------------------------------------------------
// Loop filters. `step` crosses the edge, `along` runs along it.

inline int Clamp127(int v) { return v < -128 ? -128 : v > 127 ? 127 : v; }
// The filters call this with differences of two pixels, at most 255, so the negation cannot
// overflow.
inline int Abs(int v) { return v < 0 ? -v : v; }

// The edge test of both filters: 2 * |p0 - q0| + |p1 - q1| / 2 <= limit.
inline bool EdgeOk(const uint8_t* p, int step, int limit) {
    // A large step across the edge is taken as real picture detail and left alone. With p0 = 100,
    // q0 = 110, p1 = 100 and q1 = 110 the sum is 20 + 5 = 25, so the edge is filtered for limits
    // of 25 and above.
    return 2 * Abs(p[-step] - p[0]) + (Abs(p[-2 * step] - p[step]) >> 1) <= limit;
}

// Moves p0 and q0 towards each other by a = (3 * (q0 - p0) [+ p1 - q1]) / 8; gives a.
inline int CommonAdjust(uint8_t* p, int step, bool outer) {
    // The pixels are moved to signed values by subtracting 128, because the format defines the
    // clamping on signed bytes. For p0 = 100 and q0 = 110 without the outer term, a = 30, b = 33
    // >> 3 = 4 and f = 34 >> 3 = 4, which leaves 104 and 106.
    const int p1 = p[-2 * step] - 128, p0 = p[-step] - 128, q0 = p[0] - 128, q1 = p[step] - 128;
    const int a = Clamp127((outer ? Clamp127(p1 - q1) : 0) + 3 * (q0 - p0));
    // The two roundings differ, 3 here and 4 below, so that a small odd step moves one side alone:
    // a = 4 gives b = 0 and f = 1.
    const int b = Clamp127(a + 3) >> 3;
    const int f = Clamp127(a + 4) >> 3;
    p[0] = (uint8_t)(Clamp127(q0 - f) + 128);
    p[-step] = (uint8_t)(Clamp127(p0 + b) + 128);
    return f;
}

void SimpleFilter(uint8_t* p, int step, int along, int limit) {
    // Always 16 pixels, since the simple filter is applied to luma alone. It tests just the edge
    // itself and ignores the interior limit and the variance threshold.
    for (int i = 0; i < 16; ++i, p += along)
        if (EdgeOk(p, step, limit)) CommonAdjust(p, step, true);
}

inline bool InteriorOk(const uint8_t* p, int step, int interior) {
    // Reads four pixels on each side of the edge, so these must exist in the plane; that is one
    // reason why rows above the macroblock row are kept.
    const int p3 = p[-4 * step], p2 = p[-3 * step], p1 = p[-2 * step], p0 = p[-step];
    const int q0 = p[0], q1 = p[step], q2 = p[2 * step], q3 = p[3 * step];
    return Abs(p3 - p2) <= interior && Abs(p2 - p1) <= interior && Abs(p1 - p0) <= interior &&
           Abs(q3 - q2) <= interior && Abs(q2 - q1) <= interior && Abs(q1 - q0) <= interior;
}

inline bool HighVariance(const uint8_t* p, int step, int thresh) {
    // A strong step right beside the edge means texture. The callers then change just p0 and q0,
    // so that the detail is not smeared.
    return Abs(p[-2 * step] - p[-step]) > thresh || Abs(p[step] - p[0]) > thresh;
}

void MacroblockEdge(uint8_t* p, int step, int along, int count, const FilterParams& fp) {
    // Macroblock edges get 4 more than the edge limit of the inner ones. `count` is 16 for luma
    // and 8 for a chroma plane.
    const int limit = fp.limit + 4;
    for (int i = 0; i < count; ++i, p += along) {
        if (!EdgeOk(p, step, limit) || !InteriorOk(p, step, fp.interior)) continue;
        if (HighVariance(p, step, fp.hevThresh)) {
            CommonAdjust(p, step, true);
            continue;
        }
        const int p2 = p[-3 * step] - 128, p1 = p[-2 * step] - 128, p0 = p[-step] - 128;
        const int q0 = p[0] - 128, q1 = p[step] - 128, q2 = p[2 * step] - 128;
        // The step is spread over three pixels on each side, by about 27, 18 and 9 parts in 128.
        // With 100 on one side and 110 on the other w is 20, the shares are 4, 3 and 1, and the
        // row becomes 101, 103, 104, 106, 107, 109.
        const int w = Clamp127(Clamp127(p1 - q1) + 3 * (q0 - p0));
        int a = Clamp127((27 * w + 63) >> 7);
        p[0] = (uint8_t)(Clamp127(q0 - a) + 128);
        p[-step] = (uint8_t)(Clamp127(p0 + a) + 128);
        a = Clamp127((18 * w + 63) >> 7);
        p[step] = (uint8_t)(Clamp127(q1 - a) + 128);
        p[-2 * step] = (uint8_t)(Clamp127(p1 + a) + 128);
        a = Clamp127((9 * w + 63) >> 7);
        p[2 * step] = (uint8_t)(Clamp127(q2 - a) + 128);
        p[-3 * step] = (uint8_t)(Clamp127(p2 + a) + 128);
    }
}

void SubblockEdge(uint8_t* p, int step, int along, int count, const FilterParams& fp) {
    for (int i = 0; i < count; ++i, p += along) {
        if (!EdgeOk(p, step, fp.limit) || !InteriorOk(p, step, fp.interior)) continue;
        // Has to be decided before CommonAdjust, which changes p0 and q0.
        const bool hev = HighVariance(p, step, fp.hevThresh);
        const int p1 = p[-2 * step] - 128, q1 = p[step] - 128;
        // p1 - q1 counts in the adjustment just for high variance; otherwise p1 and q1 themselves
        // move by half of the step. For 100 against 110 the step is 4, p0 and q0 become 104 and
        // 106, and p1 and q1 become 102 and 108.
        const int a = (CommonAdjust(p, step, hev) + 1) >> 1;
        if (!hev) {
            p[step] = (uint8_t)(Clamp127(q1 - a) + 128);
            p[-2 * step] = (uint8_t)(Clamp127(p1 + a) + 128);
        }
    }
}

#if defined(__SSE2__)
// The same filters on 16 segments at once: eight registers p3 .. q3 of 16 pixels each.

inline __m128i AbsDiff(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }

// Signed bytes shifted right by 3 (arithmetic).
inline __m128i Shift3(__m128i v) {
    // SSE2 has no arithmetic shift for bytes. Unpacking v with itself puts each byte in the upper
    // half of a 16-bit lane, and a shift by 8 + 3 gives the signed byte shifted by 3.
    const __m128i lo = _mm_srai_epi16(_mm_unpacklo_epi8(v, v), 11);
    const __m128i hi = _mm_srai_epi16(_mm_unpackhi_epi8(v, v), 11);
    return _mm_packs_epi16(lo, hi);
}

// Lanes where 2 * |p0 - q0| + |p1 - q1| / 2 <= limit (all ones).
inline __m128i EdgeMask(__m128i p1, __m128i p0, __m128i q0, __m128i q1, int limit) {
    const __m128i d0 = AbsDiff(p0, q0);
    // The shift works on 16-bit lanes, so the lowest bit of each upper byte falls into the byte
    // below it. The mask with 0x7f removes it.
    const __m128i d1 = _mm_and_si128(_mm_srli_epi16(AbsDiff(p1, q1), 1), _mm_set1_epi8(0x7f));
    // The additions saturate at 255, which is above the largest limit in use (193), so a saturated
    // sum still fails the test. Subtracting the limit with saturation then leaves 0 exactly where
    // the sum is within it.
    const __m128i sum = _mm_adds_epu8(_mm_adds_epu8(d0, d0), d1);
    return _mm_cmpeq_epi8(_mm_subs_epu8(sum, _mm_set1_epi8((char)limit)), _mm_setzero_si128());
}

// p3 to p0 lie before the edge and q0 to q3 after it, nearest to the edge at p0 and q0. Lane k of
// every register belongs to the same line across the edge.
struct Lanes {
    __m128i p3, p2, p1, p0, q0, q1, q2, q3;
};

inline __m128i NormalMask(const Lanes& l, int limit, int interior) {
    // The largest of the six neighbour differences within the limit means that all of them are, so
    // a single comparison does the work of InteriorOk.
    __m128i m = _mm_max_epu8(AbsDiff(l.p3, l.p2), AbsDiff(l.p2, l.p1));
    m = _mm_max_epu8(m, _mm_max_epu8(AbsDiff(l.p1, l.p0), AbsDiff(l.q1, l.q0)));
    m = _mm_max_epu8(m, _mm_max_epu8(AbsDiff(l.q3, l.q2), AbsDiff(l.q2, l.q1)));
    const __m128i inner = _mm_cmpeq_epi8(_mm_subs_epu8(m, _mm_set1_epi8((char)interior)), _mm_setzero_si128());
    return _mm_and_si128(inner, EdgeMask(l.p1, l.p0, l.q0, l.q1, limit));
}

inline __m128i HevMask(const Lanes& l, int thresh) {
    const __m128i m = _mm_max_epu8(AbsDiff(l.p1, l.p0), AbsDiff(l.q1, l.q0));
    // The comparison marks the lanes at or below the threshold; the xor turns it round, so that
    // all ones stands for high variance.
    return _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(m, _mm_set1_epi8((char)thresh)), _mm_setzero_si128()),
                         _mm_set1_epi8(-1));
}

// Flipping the top bit is the same as subtracting 128, and doing it again undoes it. The function
// therefore converts both ways.
inline __m128i ToSigned(__m128i v) { return _mm_xor_si128(v, _mm_set1_epi8((char)0x80)); }

// a = sat(t + 3 * (q0 - p0)) over signed lanes, saturating at each step (which gives the
// clamp of the exact sum).
inline __m128i ThreeTimes(__m128i t, __m128i sp0, __m128i sq0) {
    const __m128i d = _mm_subs_epi8(sq0, sp0);
    return _mm_adds_epi8(_mm_adds_epi8(_mm_adds_epi8(t, d), d), d);
}

// q0 -= (a + 4) >> 3, p0 += (a + 3) >> 3; gives (a + 4) >> 3.
inline __m128i AdjustEdge(__m128i a, __m128i* sp0, __m128i* sq0) {
    const __m128i f1 = Shift3(_mm_adds_epi8(a, _mm_set1_epi8(4)));
    const __m128i f2 = Shift3(_mm_adds_epi8(a, _mm_set1_epi8(3)));
    *sq0 = _mm_subs_epi8(*sq0, f1);
    *sp0 = _mm_adds_epi8(*sp0, f2);
    return f1;
}

void SimpleLanes(__m128i* p1, __m128i* p0, __m128i* q0, __m128i* q1, int limit) {
    const __m128i mask = EdgeMask(*p1, *p0, *q0, *q1, limit);
    __m128i sp0 = ToSigned(*p0), sq0 = ToSigned(*q0);
    const __m128i t = _mm_subs_epi8(ToSigned(*p1), ToSigned(*q1));
    // Clearing the adjustment is enough to leave a lane alone, because (0 + 4) >> 3 and (0 + 3) >>
    // 3 are both 0. No blending with the old pixels is needed.
    const __m128i a = _mm_and_si128(ThreeTimes(t, sp0, sq0), mask);
    AdjustEdge(a, &sp0, &sq0);
    *p0 = ToSigned(sp0);
    *q0 = ToSigned(sq0);
}

void SubblockLanes(Lanes& l, const FilterParams& fp) {
    const __m128i mask = NormalMask(l, fp.limit, fp.interior);
    const __m128i hev = HevMask(l, fp.hevThresh);
    __m128i sp1 = ToSigned(l.p1), sp0 = ToSigned(l.p0), sq0 = ToSigned(l.q0), sq1 = ToSigned(l.q1);
    // The outer term is kept just where the variance is high, as the `outer` argument does in the
    // plain loop.
    const __m128i t = _mm_and_si128(_mm_subs_epi8(sp1, sq1), hev);
    const __m128i a = _mm_and_si128(ThreeTimes(t, sp0, sq0), mask);
    const __m128i f1 = AdjustEdge(a, &sp0, &sq0);
    // (f1 + 1) >> 1 for the lanes without high variance.
    const __m128i lo = _mm_srai_epi16(_mm_unpacklo_epi8(f1, f1), 8);
    // The halves are widened to 16 bits with their sign, so that adding 1 cannot overflow and the
    // shift by 1 is arithmetic.
    const __m128i hi = _mm_srai_epi16(_mm_unpackhi_epi8(f1, f1), 8);
    const __m128i one = _mm_set1_epi16(1);
    __m128i half = _mm_packs_epi16(_mm_srai_epi16(_mm_add_epi16(lo, one), 1), _mm_srai_epi16(_mm_add_epi16(hi, one), 1));
    half = _mm_andnot_si128(hev, half);
    sq1 = _mm_subs_epi8(sq1, half);
    sp1 = _mm_adds_epi8(sp1, half);
    l.p1 = ToSigned(sp1);
    l.p0 = ToSigned(sp0);
    l.q0 = ToSigned(sq0);
    l.q1 = ToSigned(sq1);
}

// sat((k * w + 63) >> 7) over signed lanes w (16 bits wide in two halves).
inline __m128i Tap(__m128i wlo, __m128i whi, int k) {
    // The largest product, 27 * -128 = -3456, fits 16 bits with room to spare. A lane of 0 gives
    // 63 >> 7 = 0, so lanes masked out earlier do not change.
    const __m128i kk = _mm_set1_epi16((short)k), r = _mm_set1_epi16(63);
    const __m128i lo = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(wlo, kk), r), 7);
    const __m128i hi = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(whi, kk), r), 7);
    return _mm_packs_epi16(lo, hi);
}

void MacroblockLanes(Lanes& l, const FilterParams& fp) {
    const __m128i mask = NormalMask(l, fp.limit + 4, fp.interior);
    const __m128i hev = HevMask(l, fp.hevThresh);
    __m128i sp2 = ToSigned(l.p2), sp1 = ToSigned(l.p1), sp0 = ToSigned(l.p0);
    __m128i sq0 = ToSigned(l.q0), sq1 = ToSigned(l.q1), sq2 = ToSigned(l.q2);
    // Each lane of w goes to one of the two filters below, chosen by hev, and the other sees 0
    // there. Both can thus run over all lanes, one after the other, without disturbing each other.
    const __m128i w = _mm_and_si128(ThreeTimes(_mm_subs_epi8(sp1, sq1), sp0, sq0), mask);
    // High variance: the common adjustment of p0 and q0 only.
    AdjustEdge(_mm_and_si128(w, hev), &sp0, &sq0);
    // Otherwise 27/128, 18/128 and 9/128 of w to the three pixels either side.
    const __m128i wn = _mm_andnot_si128(hev, w);
    const __m128i wlo = _mm_srai_epi16(_mm_unpacklo_epi8(wn, wn), 8);
    const __m128i whi = _mm_srai_epi16(_mm_unpackhi_epi8(wn, wn), 8);
    const __m128i a0 = Tap(wlo, whi, 27), a1 = Tap(wlo, whi, 18), a2 = Tap(wlo, whi, 9);
    sq0 = _mm_subs_epi8(sq0, a0);
    sp0 = _mm_adds_epi8(sp0, a0);
    sq1 = _mm_subs_epi8(sq1, a1);
    sp1 = _mm_adds_epi8(sp1, a1);
    sq2 = _mm_subs_epi8(sq2, a2);
    sp2 = _mm_adds_epi8(sp2, a2);
    l.p2 = ToSigned(sp2);
    l.p1 = ToSigned(sp1);
    l.p0 = ToSigned(sp0);
    l.q0 = ToSigned(sq0);
    l.q1 = ToSigned(sq1);
    l.q2 = ToSigned(sq2);
}

// Rows of 16 pixels either side of a horizontal edge at p (or 8 of u and 8 of v).
inline void LoadRows(const uint8_t* p, int stride, Lanes& l) {
    l.p3 = _mm_loadu_si128((const __m128i*)(p - 4 * stride));
    l.p2 = _mm_loadu_si128((const __m128i*)(p - 3 * stride));
    l.p1 = _mm_loadu_si128((const __m128i*)(p - 2 * stride));
    l.p0 = _mm_loadu_si128((const __m128i*)(p - stride));
    l.q0 = _mm_loadu_si128((const __m128i*)(p));
    l.q1 = _mm_loadu_si128((const __m128i*)(p + stride));
    l.q2 = _mm_loadu_si128((const __m128i*)(p + 2 * stride));
    l.q3 = _mm_loadu_si128((const __m128i*)(p + 3 * stride));
}

inline void StoreRows(uint8_t* p, int stride, const Lanes& l) {
    // p3 and q3 are not written back, as no filter changes them.
    _mm_storeu_si128((__m128i*)(p - 3 * stride), l.p2);
    _mm_storeu_si128((__m128i*)(p - 2 * stride), l.p1);
    _mm_storeu_si128((__m128i*)(p - stride), l.p0);
    _mm_storeu_si128((__m128i*)(p), l.q0);
    _mm_storeu_si128((__m128i*)(p + stride), l.q1);
    _mm_storeu_si128((__m128i*)(p + 2 * stride), l.q2);
}

// U fills the lower eight lanes and V the upper eight, so that one pass filters both chroma planes
// with the same parameters.
inline __m128i Load8x2(const uint8_t* u, const uint8_t* v) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)u), _mm_loadl_epi64((const __m128i*)v));
}

inline void Store8x2(__m128i x, uint8_t* u, uint8_t* v) {
    _mm_storel_epi64((__m128i*)u, x);
    _mm_storel_epi64((__m128i*)v, _mm_unpackhi_epi64(x, x));
}

inline void LoadRowsUV(const uint8_t* u, const uint8_t* v, int stride, Lanes& l) {
    l.p3 = Load8x2(u - 4 * stride, v - 4 * stride);
    l.p2 = Load8x2(u - 3 * stride, v - 3 * stride);
    l.p1 = Load8x2(u - 2 * stride, v - 2 * stride);
    l.p0 = Load8x2(u - stride, v - stride);
    l.q0 = Load8x2(u, v);
    l.q1 = Load8x2(u + stride, v + stride);
    l.q2 = Load8x2(u + 2 * stride, v + 2 * stride);
    l.q3 = Load8x2(u + 3 * stride, v + 3 * stride);
}

inline void StoreRowsUV(uint8_t* u, uint8_t* v, int stride, const Lanes& l) {
    Store8x2(l.p2, u - 3 * stride, v - 3 * stride);
    Store8x2(l.p1, u - 2 * stride, v - 2 * stride);
    Store8x2(l.p0, u - stride, v - stride);
    Store8x2(l.q0, u, v);
    Store8x2(l.q1, u + stride, v + stride);
    Store8x2(l.q2, u + 2 * stride, v + 2 * stride);
}

// 16 rows of the 8 pixels around a vertical edge (rows 0-7 from a, 8-15 from b), turned into
// eight registers of 16 lanes, and back.
inline void LoadColumns(const uint8_t* a, const uint8_t* b, int stride, Lanes& l) {
    // A transpose by repeated interleaving: bytes, then pairs, then fours, then eights. Each step
    // doubles the run of rows that lie together, until every register holds one column of all 16
    // rows.
    __m128i t[8];
    for (int i = 0; i < 4; ++i) {
        t[i] = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(a + (2 * i) * stride - 4)),
                                 _mm_loadl_epi64((const __m128i*)(a + (2 * i + 1) * stride - 4)));
        t[4 + i] = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(b + (2 * i) * stride - 4)),
                                     _mm_loadl_epi64((const __m128i*)(b + (2 * i + 1) * stride - 4)));
    }
    // t[k]: rows 2k, 2k+1 interleaved, columns 0..7.
    const __m128i u0 = _mm_unpacklo_epi16(t[0], t[1]), u1 = _mm_unpackhi_epi16(t[0], t[1]);
    const __m128i u2 = _mm_unpacklo_epi16(t[2], t[3]), u3 = _mm_unpackhi_epi16(t[2], t[3]);
    const __m128i u4 = _mm_unpacklo_epi16(t[4], t[5]), u5 = _mm_unpackhi_epi16(t[4], t[5]);
    const __m128i u6 = _mm_unpacklo_epi16(t[6], t[7]), u7 = _mm_unpackhi_epi16(t[6], t[7]);
    const __m128i v0 = _mm_unpacklo_epi32(u0, u2), v1 = _mm_unpackhi_epi32(u0, u2);
    const __m128i v2 = _mm_unpacklo_epi32(u1, u3), v3 = _mm_unpackhi_epi32(u1, u3);
    const __m128i w0 = _mm_unpacklo_epi32(u4, u6), w1 = _mm_unpackhi_epi32(u4, u6);
    const __m128i w2 = _mm_unpacklo_epi32(u5, u7), w3 = _mm_unpackhi_epi32(u5, u7);
    l.p3 = _mm_unpacklo_epi64(v0, w0);
    l.p2 = _mm_unpackhi_epi64(v0, w0);
    l.p1 = _mm_unpacklo_epi64(v1, w1);
    l.p0 = _mm_unpackhi_epi64(v1, w1);
    l.q0 = _mm_unpacklo_epi64(v2, w2);
    l.q1 = _mm_unpackhi_epi64(v2, w2);
    l.q2 = _mm_unpacklo_epi64(v3, w3);
    l.q3 = _mm_unpackhi_epi64(v3, w3);
}

inline void StoreColumns(uint8_t* a, uint8_t* b, int stride, const Lanes& l) {
    // The same interleaving the other way round. All eight pixels of a row are written, including
    // p3 and q3 with the values they were loaded with.
    const __m128i a0 = _mm_unpacklo_epi8(l.p3, l.p2), a1 = _mm_unpackhi_epi8(l.p3, l.p2);
    const __m128i a2 = _mm_unpacklo_epi8(l.p1, l.p0), a3 = _mm_unpackhi_epi8(l.p1, l.p0);
    const __m128i a4 = _mm_unpacklo_epi8(l.q0, l.q1), a5 = _mm_unpackhi_epi8(l.q0, l.q1);
    const __m128i a6 = _mm_unpacklo_epi8(l.q2, l.q3), a7 = _mm_unpackhi_epi8(l.q2, l.q3);
    const __m128i b0 = _mm_unpacklo_epi16(a0, a2), b1 = _mm_unpackhi_epi16(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi16(a4, a6), b3 = _mm_unpackhi_epi16(a4, a6);
    const __m128i b4 = _mm_unpacklo_epi16(a1, a3), b5 = _mm_unpackhi_epi16(a1, a3);
    const __m128i b6 = _mm_unpacklo_epi16(a5, a7), b7 = _mm_unpackhi_epi16(a5, a7);
    const __m128i d[8] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
                          _mm_unpackhi_epi32(b1, b3), _mm_unpacklo_epi32(b4, b6), _mm_unpackhi_epi32(b4, b6),
                          _mm_unpacklo_epi32(b5, b7), _mm_unpackhi_epi32(b5, b7)};
    for (int i = 0; i < 4; ++i) {
        _mm_storel_epi64((__m128i*)(a + (2 * i) * stride - 4), d[i]);
        _mm_storel_epi64((__m128i*)(a + (2 * i + 1) * stride - 4), _mm_unpackhi_epi64(d[i], d[i]));
        _mm_storel_epi64((__m128i*)(b + (2 * i) * stride - 4), d[4 + i]);
        _mm_storel_epi64((__m128i*)(b + (2 * i + 1) * stride - 4), _mm_unpackhi_epi64(d[4 + i], d[4 + i]));
    }
}

void FilterMacroblockSse2(Decoder* d, const FilterParams& fp, bool inner, uint8_t* y, uint8_t* u, uint8_t* v,
                          bool left, bool top) {
    // Must give the same pixels as the plain path in FilterMacroblock, so the edges come in the
    // same order: left, inner vertical, top, inner horizontal. Each of them reads pixels that the
    // ones before have changed. `left` and `top` are false at the picture's border, where there is
    // nothing on the other side.
    const int ys = d->yStride, uvs = d->uvStride;
    Lanes l;
    if (d->filt.simple) {
        if (left) {
            LoadColumns(y, y + 8 * ys, ys, l);
            SimpleLanes(&l.p1, &l.p0, &l.q0, &l.q1, fp.limit + 4);
            StoreColumns(y, y + 8 * ys, ys, l);
        }
        if (inner)
            for (int i = 4; i < 16; i += 4) {
                LoadColumns(y + i, y + i + 8 * ys, ys, l);
                SimpleLanes(&l.p1, &l.p0, &l.q0, &l.q1, fp.limit);
                StoreColumns(y + i, y + i + 8 * ys, ys, l);
            }
        if (top) {
            LoadRows(y, ys, l);
            SimpleLanes(&l.p1, &l.p0, &l.q0, &l.q1, fp.limit + 4);
            StoreRows(y, ys, l);
        }
        if (inner)
            for (int i = 4; i < 16; i += 4) {
                LoadRows(y + i * ys, ys, l);
                SimpleLanes(&l.p1, &l.p0, &l.q0, &l.q1, fp.limit);
                StoreRows(y + i * ys, ys, l);
            }
        return;
    }
    if (left) {
        LoadColumns(y, y + 8 * ys, ys, l);
        MacroblockLanes(l, fp);
        StoreColumns(y, y + 8 * ys, ys, l);
        // One call covers both chroma planes: U gives rows 0-7 of the lanes and V rows 8-15.
        LoadColumns(u, v, uvs, l);
        MacroblockLanes(l, fp);
        StoreColumns(u, v, uvs, l);
    }
    if (inner) {
        for (int i = 4; i < 16; i += 4) {
            LoadColumns(y + i, y + i + 8 * ys, ys, l);
            SubblockLanes(l, fp);
            StoreColumns(y + i, y + i + 8 * ys, ys, l);
        }
        LoadColumns(u + 4, v + 4, uvs, l);
        SubblockLanes(l, fp);
        StoreColumns(u + 4, v + 4, uvs, l);
    }
    if (top) {
        LoadRows(y, ys, l);
        MacroblockLanes(l, fp);
        StoreRows(y, ys, l);
        LoadRowsUV(u, v, uvs, l);
        MacroblockLanes(l, fp);
        StoreRowsUV(u, v, uvs, l);
    }
    if (inner) {
        for (int i = 4; i < 16; i += 4) {
            LoadRows(y + i * ys, ys, l);
            SubblockLanes(l, fp);
            StoreRows(y + i * ys, ys, l);
        }
        LoadRowsUV(u + 4 * uvs, v + 4 * uvs, uvs, l);
        SubblockLanes(l, fp);
        StoreRowsUV(u + 4 * uvs, v + 4 * uvs, uvs, l);
    }
}
#endif

// Filters one macroblock of the current row in place, and with it up to three pixels of the
// macroblocks on the left and above. It must run from left to right, after the whole row is
// reconstructed. Prediction is not affected, as it takes its neighbours from the work area and the
// unfiltered top rows.
void FilterMacroblock(Decoder* d, int mbx, int mby) {
    const MacroblockInfo& mb = d->rowInfo[mbx];
    const FilterParams& fp = d->fparams[mb.segment][mb.is4x4];
    if (fp.level == 0) return;
    const int ys = d->yStride, uvs = d->uvStride;
    // The first 8 rows of the plane belong to the macroblock row above, so this row starts at row
    // 8. For the first macroblock row those 8 rows hold nothing, and the tests of mby keep the
    // filters from them.
    uint8_t* y = d->yPlane + (size_t)8 * ys + mbx * 16;
#if defined(__SSE2__)
    if (!d->plain) {
        FilterMacroblockSse2(d, fp, mb.inner, y, d->uPlane + (size_t)8 * uvs + mbx * 8,
                             d->vPlane + (size_t)8 * uvs + mbx * 8, mbx > 0, mby > 0);
        return;
    }
#endif
    // The simple filter leaves chroma as it is. Its edge limits are the same numbers as those of
    // the normal filter.
    if (d->filt.simple) {
        if (mbx > 0) SimpleFilter(y, 1, ys, fp.limit + 4);
        if (mb.inner)
            for (int i = 4; i < 16; i += 4) SimpleFilter(y + i, 1, ys, fp.limit);
        if (mby > 0) SimpleFilter(y, ys, 1, fp.limit + 4);
        if (mb.inner)
            for (int i = 4; i < 16; i += 4) SimpleFilter(y + i * ys, ys, 1, fp.limit);
        return;
    }
    uint8_t* u = d->uPlane + (size_t)8 * uvs + mbx * 8;
    uint8_t* v = d->vPlane + (size_t)8 * uvs + mbx * 8;
    if (mbx > 0) {
        MacroblockEdge(y, 1, ys, 16, fp);
        MacroblockEdge(u, 1, uvs, 8, fp);
        MacroblockEdge(v, 1, uvs, 8, fp);
    }
    if (mb.inner) {
        for (int i = 4; i < 16; i += 4) SubblockEdge(y + i, 1, ys, 16, fp);
        SubblockEdge(u + 4, 1, uvs, 8, fp);
        SubblockEdge(v + 4, 1, uvs, 8, fp);
    }
    if (mby > 0) {
        MacroblockEdge(y, ys, 1, 16, fp);
        MacroblockEdge(u, uvs, 1, 8, fp);
        MacroblockEdge(v, uvs, 1, 8, fp);
    }
    if (mb.inner) {
        for (int i = 4; i < 16; i += 4) SubblockEdge(y + i * ys, ys, 1, 16, fp);
        SubblockEdge(u + 4 * uvs, uvs, 1, 8, fp);
        SubblockEdge(v + 4 * uvs, uvs, 1, 8, fp);
    }
}

// ---------------------------------------------------------------------------------------------
// One macroblock: modes from the first partition, tokens from its token partition, then
// prediction and residue in the work area, copied to the planes.

int ReadBMode(BoolReader& br, const uint8_t* p) {
    // Walks the tree of the ten subblock modes, where each decision has its own one of the nine
    // probabilities in p. The caller picks p by the modes above and on the left.
    if (!br.Bit(p[0])) return kBDc;
    if (!br.Bit(p[1])) return kBTm;
    if (!br.Bit(p[2])) return kBVe;
    if (!br.Bit(p[3])) {
        if (!br.Bit(p[4])) return kBHe;
        return br.Bit(p[5]) ? kBVr : kBRd;
    }
    if (!br.Bit(p[6])) return kBLd;
    if (!br.Bit(p[7])) return kBVl;
    return br.Bit(p[8]) ? kBHu : kBHd;
}

// The modes of this macroblock come from the header partition and its coefficients from `tokens`,
// and both readers must see the macroblocks in picture order. It leaves the contexts for the
// neighbours on the right and below, the info for the loop filter, and the pixels in the planes.
void DecodeMacroblock(Decoder* d, BoolReader& tokens, int mbx, int mby, Contexts& leftNz, uint8_t leftModes[4]) {
    BoolReader& br = d->header;
    MacroblockInfo& info = d->rowInfo[mbx];
    // Modes.
    int segment = 0;
    if (d->seg.updateMap)
        segment = !br.Bit(d->seg.probs[0]) ? br.Bit(d->seg.probs[1]) : 2 + br.Bit(d->seg.probs[2]);
    const bool skip = d->useSkip ? br.Bit(d->skipProb) : false;
    uint8_t* topModes = d->topModes + 4 * mbx;
    uint8_t bmodes[16];
    int ymode;
    if (!br.Bit(145)) {
        ymode = kBPred;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                // The modes above and on the left come from this macroblock where it has them,
                // otherwise from what the neighbours left behind. At the picture's edges those are
                // the DC mode, value 0.
                const int above = r == 0 ? topModes[c] : bmodes[4 * (r - 1) + c];
                const int left = c == 0 ? leftModes[r] : bmodes[4 * r + c - 1];
                bmodes[4 * r + c] = (uint8_t)ReadBMode(br, kVp8BModeProb[above][left]);
            }
            // After each row its last mode becomes the left context for the next macroblock; the
            // bottom row of modes below serves the macroblock underneath.
            leftModes[r] = bmodes[4 * r + 3];
        }
        std::memcpy(topModes, bmodes + 12, 4);
    } else {
        ymode = br.Bit(156) ? (br.Bit(128) ? kTmPred : kHPred) : (br.Bit(163) ? kVPred : kDcPred);
        static const uint8_t kImplied[4] = {kBDc, kBVe, kBHe, kBTm};
        // A macroblock predicted as a whole still has to give its neighbours a context for their
        // subblock modes, so it counts as four subblocks of the mode that matches its own.
        std::memset(topModes, kImplied[ymode], 4);
        std::memset(leftModes, kImplied[ymode], 4);
    }
    const int uvmode = !br.Bit(142) ? kDcPred : !br.Bit(114) ? kVPred : br.Bit(183) ? kTmPred : kHPred;

    // Tokens.
    int16_t* coeffs = d->coeffs;
    uint8_t nz[25];  // what ReadCoeffs gave for each block, 16 Y, 4 U, 4 V, Y2
    std::memset(nz, 0, sizeof(nz));
    Contexts& top = d->topNz[mbx];
    bool any = false;
    if (!skip) {
        const Dequant& dq = d->dq[segment];
        int first = 0;
        int ytype = 3;
        if (ymode != kBPred) {
            int16_t dc[16];
            std::memset(dc, 0, sizeof(dc));
            // The Y2 block carries the DC of all 16 luma blocks, which is why those then start at
            // position 1 and use block type 0 in place of 3.
            const int n = ReadCoeffs(&tokens, d->bandProb[1], top.dc + leftNz.dc, 0, dq.y2, dc);
            top.dc = leftNz.dc = n > 0;
            if (n > 0) {
                InverseWht(dc, coeffs);
                any = true;
                // A transformed DC can be zero even when Y2 had tokens, so each block is tested by
                // its own value.
                for (int i = 0; i < 16; ++i) nz[i] = coeffs[16 * i] != 0;
            }
            first = 1;
            ytype = 0;
        }
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                const int b = 4 * r + c;
                const int n = ReadCoeffs(&tokens, d->bandProb[ytype], top.y[c] + leftNz.y[r], first, dq.y1,
                                         coeffs + 16 * b);
                // The context records whether the block had tokens of its own. A DC that came from
                // Y2 does not count, hence the comparison with `first` and not with 0.
                top.y[c] = leftNz.y[r] = n > first;
                if (n > first) any = true;
                if (n > nz[b]) nz[b] = (uint8_t)n;
            }
        }
        for (int plane = 0; plane < 2; ++plane) {
            uint8_t* t = plane ? top.v : top.u;
            uint8_t* l = plane ? leftNz.v : leftNz.u;
            for (int r = 0; r < 2; ++r) {
                for (int c = 0; c < 2; ++c) {
                    const int b = 16 + 4 * plane + 2 * r + c;
                    const int n = ReadCoeffs(&tokens, d->bandProb[2], t[c] + l[r], 0, dq.uv, coeffs + 16 * b);
                    // The flags are updated block by block, so the next block already sees this
                    // one as its neighbour.
                    t[c] = l[r] = n > 0;
                    if (n > 0) any = true;
                    nz[b] = (uint8_t)n;
                }
            }
        }
    } else {
        std::memset(top.y, 0, 4);
        std::memset(top.u, 0, 2);
        std::memset(top.v, 0, 2);
        std::memset(leftNz.y, 0, 4);
        std::memset(leftNz.u, 0, 2);
        std::memset(leftNz.v, 0, 2);
        // A macroblock with 4x4 prediction has no Y2 block, so it leaves the Y2 flags as the last
        // macroblock that had one set them, whether it is skipped or not.
        if (ymode != kBPred) top.dc = leftNz.dc = 0;
    }
    info.segment = (uint8_t)segment;
    info.is4x4 = ymode == kBPred;
    if (Vp8Stats* st = d->stats) {
        ++st->ymodes[ymode];
        ++st->uvmodes[uvmode];
        ++st->segments[segment];
        st->skipped += skip;
        if (ymode == kBPred)
            for (int b = 0; b < 16; ++b) ++st->bmodes[bmodes[b]];
    }
    // Without residue a macroblock predicted as a whole has no seams inside, so its inner edges
    // need no filtering.
    info.inner = ymode == kBPred || any;

    // The neighbours: left column from the previous macroblock, the row above from the
    // unfiltered copy.
    uint8_t* w = d->work;
    uint8_t* ydst = w + kYOffset;
    uint8_t* udst = w + kUOffset;
    uint8_t* vdst = w + kVOffset;
    if (mbx > 0) {
        // Starts at row -1 to carry the corner pixel along, and has to come before the new row
        // above is copied in, since that overwrites the previous macroblock's row.
        for (int r = -1; r < 16; ++r) ydst[r * kBps - 1] = ydst[r * kBps + 15];
        for (int r = -1; r < 8; ++r) {
            udst[r * kBps - 1] = udst[r * kBps + 7];
            vdst[r * kBps - 1] = vdst[r * kBps + 7];
        }
    } else {
        // The format fixes the missing neighbours: 129 on the left and 127 above. The corner is
        // 129 in the left column of the picture, except in the first row, where it belongs to the
        // row above and is 127.
        for (int r = 0; r < 16; ++r) ydst[r * kBps - 1] = 129;
        for (int r = 0; r < 8; ++r) udst[r * kBps - 1] = vdst[r * kBps - 1] = 129;
        const uint8_t corner = mby > 0 ? 129 : 127;
        ydst[-kBps - 1] = udst[-kBps - 1] = vdst[-kBps - 1] = corner;
    }
    // 20 bytes: the 16 above and the 4 above right. The latter still come from the macroblock row
    // above, because yTop is overwritten one macroblock at a time and the next one has not been
    // decoded yet.
    std::memcpy(ydst - kBps, d->yTop + 16 * mbx, 20);
    std::memcpy(udst - kBps, d->uTop + 8 * mbx, 8);
    std::memcpy(vdst - kBps, d->vTop + 8 * mbx, 8);

    const bool hasTop = mby > 0, hasLeft = mbx > 0;
    if (ymode == kBPred) {
        // The right column's subblocks take the pixels above right of the macroblock.
        for (int r = 3; r < 15; r += 4) std::memcpy(ydst + r * kBps + 16, ydst - kBps + 16, 4);
        for (int b = 0; b < 16; ++b) {
            uint8_t* dst = ydst + (b >> 2) * 4 * kBps + (b & 3) * 4;
            // Prediction and residue alternate block by block, because each subblock is predicted
            // from the finished pixels of those before it. Predicting all 16 first would give
            // wrong pixels.
            PredictSubblock(dst, bmodes[b]);
            AddResidue(coeffs + 16 * b, skip ? 0 : nz[b], dst, d->plain);
        }
    } else {
        // Here the neighbours lie outside the macroblock, so the whole area can be predicted first
        // and the residue added afterwards.
        PredictBlock(ydst, 16, ymode, hasTop, hasLeft);
        if (!skip)
            for (int b = 0; b < 16; ++b)
                AddResidue(coeffs + 16 * b, nz[b], ydst + (b >> 2) * 4 * kBps + (b & 3) * 4, d->plain);
    }
    PredictBlock(udst, 8, uvmode, hasTop, hasLeft);
    PredictBlock(vdst, 8, uvmode, hasTop, hasLeft);
    if (!skip) {
        for (int b = 0; b < 4; ++b) {
            const int off = (b >> 1) * 4 * kBps + (b & 1) * 4;
            AddResidue(coeffs + 16 * (16 + b), nz[16 + b], udst + off, d->plain);
            AddResidue(coeffs + 16 * (20 + b), nz[20 + b], vdst + off, d->plain);
        }
    }

    // To the planes, and the last rows for the macroblock row below. The corner above left
    // of the next macroblock is still in the work area's row above.
    uint8_t* yp = d->yPlane + (size_t)8 * d->yStride + 16 * mbx;
    for (int r = 0; r < 16; ++r) std::memcpy(yp + (size_t)r * d->yStride, ydst + r * kBps, 16);
    uint8_t* up = d->uPlane + (size_t)8 * d->uvStride + 8 * mbx;
    uint8_t* vp = d->vPlane + (size_t)8 * d->uvStride + 8 * mbx;
    for (int r = 0; r < 8; ++r) {
        std::memcpy(up + (size_t)r * d->uvStride, udst + r * kBps, 8);
        std::memcpy(vp + (size_t)r * d->uvStride, vdst + r * kBps, 8);
    }
    // Saved before the loop filter runs, because the macroblock row below must be predicted from
    // unfiltered pixels.
    std::memcpy(d->yTop + 16 * mbx, ydst + 15 * kBps, 16);
    std::memcpy(d->uTop + 8 * mbx, udst + 7 * kBps, 8);
    std::memcpy(d->vTop + 8 * mbx, vdst + 7 * kBps, 8);
}

// ---------------------------------------------------------------------------------------------
// Output: chroma upsampled by (9, 3, 3, 1) / 16 from the four nearest samples, edges repeated,
// then video-range YCbCr to blue, green, red.

// Video range BT.601 in the arithmetic of 16-bit lanes: each product keeps its top bits
// (x * c >> 8 with 14-bit coefficients), offsets fold in -16, -128 and the rounding, and
// 6 more bits are dropped at the end.
inline int MulHi(int v, int c) { return (v * c) >> 8; }

inline uint8_t Clip6(int v) {
    // The shift comes first and is arithmetic, so negative sums stay negative and are clipped to
    // 0.
    v >>= 6;
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline void YuvToBgr(int y, int u, int v, uint8_t* o) {
    // For neutral chroma (128), luma 16 gives sums of 32, 31 and 32 for blue, green and red, which
    // are all 0 after the shift. Luma 235 gives 16352, 16351 and 16352, which are all 255. The
    // range 16..235 is thus stretched to 0..255.
    const int yy = MulHi(y, 19077);
    o[0] = Clip6(yy + MulHi(u, 33050) - 17685);
    o[1] = Clip6(yy - MulHi(u, 6419) - MulHi(v, 13320) + 8708);
    o[2] = Clip6(yy + MulHi(v, 26149) - 14234);
}

// t[i] = 3 * near[i] + far[i] for the cw chroma samples, the ends repeated in t[-1] and t[cw].
void BlendRows(const uint8_t* nearRow, const uint8_t* farRow, int cw, uint16_t* t, bool plain) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i z = _mm_setzero_si128();
    for (; !plain && i + 8 <= cw; i += 8) {
        // Widened to 16 bits, as 3 * 255 + 255 = 1020 does not fit a byte. The groups of eight
        // stop at the last full one and the plain loop does the rest.
        const __m128i n = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(nearRow + i)), z);
        const __m128i f = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(farRow + i)), z);
        _mm_storeu_si128((__m128i*)(t + i), _mm_add_epi16(_mm_add_epi16(n, n), _mm_add_epi16(n, f)));
    }
#endif
    (void)plain;
    for (; i < cw; ++i) t[i] = (uint16_t)(3 * nearRow[i] + farRow[i]);
    // The ends are repeated so that ConvertRow can read a neighbour on either side of each sample
    // without a test. t must therefore have room for one value before and one after the row.
    t[-1] = t[0];
    t[cw] = t[cw - 1];
}

#if defined(__SSE2__)
// The input holds the sample in its upper byte, so the upper half of the product is (x * 256 * c)
// >> 16, the same as x * c >> 8 in MulHi. The multiplication is unsigned, which lets 33050 pass
// through the cast to short.
inline __m128i MulHi16(__m128i shifted, int c) { return _mm_mulhi_epu16(shifted, _mm_set1_epi16((short)c)); }

// Eight pixels: luma (already in the high bytes), chroma as 16-bit values.
inline void YuvToBgr8(__m128i y8, __m128i u, __m128i v, __m128i* b, __m128i* g, __m128i* r) {
    // The sums fit 16 unsigned bits: for blue at most 19002 + 32920. The saturating subtractions
    // turn negative results into 0, and values above 255 are cut when the caller packs them to
    // bytes. For green the constant is added first, so that the sum cannot saturate too early.
    const __m128i yy = MulHi16(y8, 19077);
    u = _mm_slli_epi16(u, 8);
    v = _mm_slli_epi16(v, 8);
    *b = _mm_srli_epi16(_mm_subs_epu16(_mm_add_epi16(yy, MulHi16(u, 33050)), _mm_set1_epi16(17685)), 6);
    *g = _mm_srli_epi16(
        _mm_subs_epu16(_mm_subs_epu16(_mm_add_epi16(yy, _mm_set1_epi16(8708)), MulHi16(u, 6419)), MulHi16(v, 13320)),
        6);
    *r = _mm_srli_epi16(_mm_subs_epu16(_mm_add_epi16(yy, MulHi16(v, 26149)), _mm_set1_epi16(14234)), 6);
}

// Chroma of 16 pixels from t[i - 1 .. i + 8]: lo for the first eight, hi for the rest.
inline void Upsample16(const uint16_t* t, __m128i* lo, __m128i* hi) {
    const __m128i c = _mm_loadu_si128((const __m128i*)t);
    const __m128i l = _mm_loadu_si128((const __m128i*)(t - 1));
    const __m128i r = _mm_loadu_si128((const __m128i*)(t + 1));
    // Three times the nearer sample plus the rounding of 8. The even pixel takes its fourth part
    // from the sample on the left and the odd one from the right; interleaving the two puts them
    // in picture order.
    const __m128i c3 = _mm_add_epi16(_mm_add_epi16(c, c), _mm_add_epi16(c, _mm_set1_epi16(8)));
    const __m128i even = _mm_srli_epi16(_mm_add_epi16(c3, l), 4);
    const __m128i odd = _mm_srli_epi16(_mm_add_epi16(c3, r), 4);
    *lo = _mm_unpacklo_epi16(even, odd);
    *hi = _mm_unpackhi_epi16(even, odd);
}

// 16 pixels of blue, green, red bytes to 48 bytes at o; 4 bytes after them are written too.
inline void StoreBgr16(__m128i b, __m128i g, __m128i r, uint8_t* o) {
    const __m128i z = _mm_setzero_si128();
    const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
    const __m128i rLo = _mm_unpacklo_epi8(r, z), rHi = _mm_unpackhi_epi8(r, z);
    const __m128i px[4] = {_mm_unpacklo_epi16(bgLo, rLo), _mm_unpackhi_epi16(bgLo, rLo), _mm_unpacklo_epi16(bgHi, rHi),
                           _mm_unpackhi_epi16(bgHi, rHi)};
    // Works on pixels of four bytes with the last one zero. `first` keeps the first pixel of each
    // 64-bit half, and `second` takes the other one after a shift by one byte, which moves it to
    // bytes 3 to 5.
    const __m128i first = _mm_set_epi32(0, 0x00ffffff, 0, 0x00ffffff);
    const __m128i second = _mm_set_epi32(0x0000ffff, (int)0xff000000, 0x0000ffff, (int)0xff000000);
    const __m128i lane0 = _mm_set_epi32(0, 0, -1, -1);
    for (int k = 0; k < 4; ++k) {
        // Each 64-bit half: two 3-byte pixels side by side; then the halves side by side.
        const __m128i x =
            _mm_or_si128(_mm_and_si128(px[k], first), _mm_and_si128(_mm_srli_epi64(px[k], 8), second));
        const __m128i packed = _mm_or_si128(_mm_and_si128(x, lane0), _mm_srli_si128(_mm_andnot_si128(lane0, x), 2));
        // Each store writes 16 bytes, of which 12 count, and the next store overwrites the
        // surplus. After the last one 4 bytes remain beyond the 48, which the caller has to allow
        // for.
        _mm_storeu_si128((__m128i*)(o + 12 * k), packed);
    }
}
#endif

void ConvertRow(const uint8_t* y, const uint16_t* tu, const uint16_t* tv, int w, uint8_t* o, bool plain) {
    (void)plain;
    int x = 0;
#if defined(__SSE2__)
    const __m128i z = _mm_setzero_si128();
    // 18 and not 16, because StoreBgr16 writes 52 bytes and two further pixels of the row must be
    // there to take the surplus. These are written properly by a later round or by the plain loop.
    // The steps of 16 keep x even, as Upsample16 needs.
    for (; !plain && x + 18 <= w; x += 16) {
        __m128i uLo, uHi, vLo, vHi;
        Upsample16(tu + x / 2, &uLo, &uHi);
        Upsample16(tv + x / 2, &vLo, &vHi);
        const __m128i y16 = _mm_loadu_si128((const __m128i*)(y + x));
        __m128i b0, g0, r0, b1, g1, r1;
        YuvToBgr8(_mm_unpacklo_epi8(z, y16), uLo, vLo, &b0, &g0, &r0);
        YuvToBgr8(_mm_unpackhi_epi8(z, y16), uHi, vHi, &b1, &g1, &r1);
        StoreBgr16(_mm_packus_epi16(b0, b1), _mm_packus_epi16(g0, g1), _mm_packus_epi16(r0, r1), o + 3 * x);
    }
#endif
    for (; x < w; ++x) {
        // An even pixel lies nearer to the chroma sample on its left and an odd one nearer to that
        // on its right. With 100 in the near row and 60 in the far one, t is 360, and in a flat
        // row the result is (3 * 360 + 360 + 8) >> 4 = 90.
        const int i = x >> 1, side = (x & 1) ? i + 1 : i - 1;
        const int u = (3 * tu[i] + tu[side] + 8) >> 4;
        const int v = (3 * tv[i] + tv[side] + 8) >> 4;
        YuvToBgr(y[x], u, v, o + 3 * x);
    }
}

// Rows from..to of the picture, reading chroma rows below `ch` only. tmp holds 2 * cw + 32.
void ConvertRows(const Decoder* d, int from, int to, int ch, uint8_t* rows, int32_t stride, uint16_t* tmp) {
    const int w = d->width;
    const int cw = (w + 1) / 2;
    // The offset of 8 leaves room for tu[-1], and the gap of 16 keeps tu[cw] and tv[-1] apart.
    uint16_t* tu = tmp + 8;
    uint16_t* tv = tu + cw + 16;
    for (int r = from; r < to; ++r) {
        const int cy = r >> 1;
        // The second chroma row is the one on the other side of the pixel: row 4 blends chroma
        // rows 2 and 1, row 5 blends rows 2 and 3. At the top and at `ch` the nearest row is used
        // twice.
        int fy = (r & 1) ? cy + 1 : cy - 1;
        if (fy < 0) fy = 0;
        if (fy >= ch) fy = ch - 1;
        // The planes hold just a window of the picture, so picture rows are turned into plane rows
        // by subtracting the base. The caller must ask for rows that are still in that window.
        const size_t nearOff = (size_t)(cy - d->uvBase) * d->uvStride, farOff = (size_t)(fy - d->uvBase) * d->uvStride;
        BlendRows(d->uPlane + nearOff, d->uPlane + farOff, cw, tu, d->plain);
        BlendRows(d->vPlane + nearOff, d->vPlane + farOff, cw, tv, d->plain);
        ConvertRow(d->yPlane + (size_t)(r - d->yBase) * d->yStride, tu, tv, w, rows + (ptrdiff_t)r * stride, d->plain);
    }
}

}  // namespace

// Keeps the former setting and puts it back in the destructor, so scopes can be nested.
Vp8PlainLoops::Vp8PlainLoops() : was_(gPlainLoops) { gPlainLoops = true; }
Vp8PlainLoops::~Vp8PlainLoops() { gPlainLoops = was_; }

// Checks the 10 bytes that every key frame starts with: 3 bytes of flags and first partition size,
// 3 of start code, 2 each for width and height. `info` may be null when just the check is wanted,
// and it is left as it was on failure.
bool Vp8ReadHeader(const uint8_t* data, uint32_t size, Vp8Info* info) {
    if (!data || size < 10) return Fail();
    const uint32_t bits = data[0] | (data[1] << 8) | (data[2] << 16);
    // A cleared lowest bit marks a key frame. Other frames need a previous picture, which a single
    // image does not have.
    const bool keyFrame = !(bits & 1);
    const int version = (bits >> 1) & 7;
    if (!keyFrame || version > 3) return Fail();
    if (data[3] != 0x9d || data[4] != 0x01 || data[5] != 0x2a) return Fail();
    // The size is in the lower 14 bits; the upper two are a scaling hint and are dropped.
    const int32_t w = (data[6] | (data[7] << 8)) & 0x3fff;
    const int32_t h = (data[8] | (data[9] << 8)) & 0x3fff;
    if (w == 0 || h == 0) return Fail();
    if (info) {
        info->width = w;
        info->height = h;
    }
    return true;
}

bool Vp8Decode(const uint8_t* data, uint32_t size, uint8_t* rows, int32_t stride, ProgressWindow* progress) {
    return Vp8DecodeCounting(data, size, rows, stride, progress, nullptr);
}

bool Vp8DecodeCounting(const uint8_t* data, uint32_t size, uint8_t* rows, int32_t stride, ProgressWindow* progress,
                       Vp8Stats* stats) {
    // Cleared before the header check, so the counters are defined even when the function returns
    // early.
    if (stats) std::memset(stats, 0, sizeof(*stats));
    Vp8Info vi;
    if (!Vp8ReadHeader(data, size, &vi)) return false;  // nothing known to clear
    Decoder* d = OrStop(new (std::nothrow) Decoder);
    d->stats = stats;
    d->plain = gPlainLoops;
    d->width = vi.width;
    d->height = vi.height;
    d->mbw = (vi.width + 15) / 16;
    d->mbh = (vi.height + 15) / 16;
    // stats and the size are set before this, as the parser already counts probability updates.
    // Damage is noted in d->damaged, so the return value is not needed.
    ParseHeaders(d, data, size);
    if (stats) {
        stats->partitions = (uint32_t)d->numParts;
        stats->simpleFilter = d->filt.simple;
        stats->filterLevel = (uint8_t)d->filt.level;
        stats->sharpness = (uint8_t)d->filt.sharpness;
        stats->segmentMap = d->seg.updateMap;
    }

    d->yStride = 16 * d->mbw;
    d->uvStride = 8 * d->mbw;
    // 24 rows of luma are the 8 kept from above and the 16 of the current row; chroma has 8 and 8.
    // Both strides are multiples of the macroblock size, so pixels beyond the picture's right edge
    // have a place too.
    const uint64_t ySize = (uint64_t)d->yStride * 24;
    const uint64_t uvSize = (uint64_t)d->uvStride * 16;
    d->yPlane = static_cast<uint8_t*>(AllocOrStop(ySize));
    d->uPlane = static_cast<uint8_t*>(AllocOrStop(uvSize));
    d->vPlane = static_cast<uint8_t*>(AllocOrStop(uvSize));
    d->yTop = static_cast<uint8_t*>(AllocOrStop((uint64_t)d->yStride + 4));
    d->uTop = static_cast<uint8_t*>(AllocOrStop((uint64_t)d->uvStride));
    d->vTop = static_cast<uint8_t*>(AllocOrStop((uint64_t)d->uvStride));
    d->topModes = static_cast<uint8_t*>(AllocZeroedOrStop(4 * (uint64_t)d->mbw));
    d->topNz = static_cast<Contexts*>(AllocZeroedOrStop(sizeof(Contexts) * (uint64_t)d->mbw));
    d->rowInfo = static_cast<MacroblockInfo*>(AllocZeroedOrStop(sizeof(MacroblockInfo) * (uint64_t)d->mbw));
    // Above the first row the format takes every pixel as 127, including the four above right of
    // the last macroblock.
    std::memset(d->yTop, 127, (size_t)d->yStride + 4);
    std::memset(d->uTop, 127, (size_t)d->uvStride);
    std::memset(d->vTop, 127, (size_t)d->uvStride);
    std::memset(d->work, 0, sizeof(d->work));
    std::memset(d->coeffs, 0, sizeof(d->coeffs));  // each block is cleared again after use

    const int w = d->width, h = d->height;
    uint16_t* tmp = static_cast<uint16_t*>(AllocOrStop(2 * (2 * (uint64_t)(w + 1) / 2 + 32)));

    int done = 0;     // output rows written
    int decoded = 0;  // luma rows reconstructed
    // A partition cut short makes the result a failure even if every row could be decoded from
    // what there was. The rows are written all the same.
    bool ok = !d->damaged;
    for (int mby = 0; mby < d->mbh; ++mby) {
        if (mby > 0) {
            // The last 8 rows of the row above (filtered again at this row's top edge, and
            // not yet all converted) move up; this row goes below them.
            std::memmove(d->yPlane, d->yPlane + (size_t)16 * d->yStride, (size_t)8 * d->yStride);
            std::memmove(d->uPlane, d->uPlane + (size_t)8 * d->uvStride, (size_t)8 * d->uvStride);
            std::memmove(d->vPlane, d->vPlane + (size_t)8 * d->uvStride, (size_t)8 * d->uvStride);
            d->yBase = 16 * mby - 8;
            d->uvBase = 8 * mby - 8;
        }
        // numParts is a power of two, so the mask is a remainder: with 4 partitions row 5 reads
        // from partition 1.
        BoolReader& tokens = d->parts[mby & (d->numParts - 1)];
        Contexts leftNz;
        // The left contexts start afresh in each row, whereas those above live in the decoder and
        // pass from row to row.
        std::memset(&leftNz, 0, sizeof(leftNz));
        uint8_t leftModes[4] = {kBDc, kBDc, kBDc, kBDc};
        for (int mbx = 0; mbx < d->mbw; ++mbx) DecodeMacroblock(d, tokens, mbx, mby, leftNz, leftModes);
        // Checked once the row is complete. A row that ran into the end was filled up from zeros,
        // so it is dropped as a whole, before it is filtered or counted in `decoded`.
        if (d->header.eof || tokens.eof) {
            ok = false;  // this row read past its data
            break;
        }
        decoded = 16 * (mby + 1);
        // The row above right of the last macroblock repeats its last pixel.
        std::memset(d->yTop + d->yStride, d->yTop[d->yStride - 1], 4);
        if (d->filt.level > 0)
            for (int mbx = 0; mbx < d->mbw; ++mbx) FilterMacroblock(d, mbx, mby);
        // Rows that the next macroblock row's filtering and upsampling leave alone.
        int ready = mby == d->mbh - 1 ? h : 16 * mby + 8;
        // The next row's filter changes at most three rows above its edge. For mby = 0 that is
        // chroma rows 5 to 7, so chroma row 4 is final, and luma row 7, which blends chroma rows 3
        // and 4, is the last one converted now. The last macroblock row has nothing below it and
        // releases everything down to h.
        if (ready > h) ready = h;
        if (ready > done) {
            // The rows not converted yet begin exactly where the window starts after the next
            // shift: for mby = 0 rows 8 to 15 remain, and yBase becomes 8.
            ConvertRows(d, done, ready, (h + 1) / 2, rows, stride, tmp);
            done = ready;
        }
        if (progress) progress->SetPos(mby + 1, d->mbh);
    }
    if (done < h) {
        // Damage: the rows of the whole macroblock rows before it, then cleared rows.
        if (decoded > h) decoded = h;
        // The 8 rows held back are still in the planes, and `ch` stops the upsampling at the last
        // intact chroma row, so that nothing of the damaged macroblock row gets in. If the first
        // row failed, both counts are 0 and the whole picture is cleared.
        if (decoded > done) ConvertRows(d, done, decoded, (decoded + 1) / 2, rows, stride, tmp);
        for (int r = decoded; r < h; ++r) std::memset(rows + (ptrdiff_t)r * stride, 0, (size_t)w * 3);
    }
    std::free(tmp);
    delete d;
    // The error is raised at the end, when the rows are complete and everything is freed, so a
    // caller can still show the picture after a false.
    return ok ? true : Fail();
}
