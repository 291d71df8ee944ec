// The VP8 decoder: its header routine, the committed fixtures against the hashes of the
// reference decoder's output, every row written on damage, and (where cwebp and dwebp are
// installed, natively) frames made at test time over the encoder's settings compared with
// dwebp's decode pixel by pixel, counting that they reach every mode, filter and segment map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "error/import_error.h"
#include "formats/webp/vp8.h"
#include "formats/webp/vp8_stats.h"
#include "formats/webp/vp8_tables.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The payload of the "VP8 " chunk of a simple lossy file (what cwebp makes of an opaque
// picture), as offset and size within the file.
bool FindPayload(const Bytes& file, size_t* offset, uint32_t* size) {
    // Twenty bytes cover the 12-byte file header and one 8-byte chunk header, so the comparison at
    // file[8] stays in range.
    if (file.size() < 20 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(&file[8], "WEBP", 4) != 0)
        return false;
    size_t pos = 12;
    while (pos + 8 <= file.size()) {
        // The top byte is widened to unsigned first, because a promoted int shifted left by 24
        // could reach the sign bit.
        const uint32_t len = file[pos + 4] | (file[pos + 5] << 8) | (file[pos + 6] << 16) | ((uint32_t)file[pos + 7] << 24);
        if (std::memcmp(&file[pos], "VP8 ", 4) == 0) {
            // The loop condition guarantees pos + 8 <= file.size(), so this subtraction can't
            // wrap, whereas a sum of pos and a hostile len could where size_t has 32 bits.
            if (len > file.size() - pos - 8) return false;
            *offset = pos + 8;
            *size = len;
            return true;
        }
        // RIFF chunks are padded to an even length that the size field leaves out: a 5-byte chunk
        // advances pos by 8 + 5 + 1 = 14.
        pos += 8 + (size_t)len + (len & 1);
    }
    return false;
}

// A file without the chunk gives an empty payload. DecodePayload then hands a size of 0 to the
// header routine, so a missing fixture shows up as a frame that is not ok.
Bytes Payload(const Bytes& file) {
    size_t offset = 0;
    uint32_t size = 0;
    if (!FindPayload(file, &offset, &size)) return {};
    return Bytes(file.begin() + (ptrdiff_t)offset, file.begin() + (ptrdiff_t)(offset + size));
}

Bytes Fixture(const std::string& name) { return ReadFileBytes(std::string(BRANTOR_TEST_DATA) + "/webp/" + name); }

// The result of one decode. A refused header leaves the size at zero and bgr empty; a decode that
// fails after a good header has ok false but still a full set of rows, which the damage tests
// compare.
struct Frame {
    bool ok = false;
    int32_t width = 0, height = 0;
    Bytes bgr;  // width * 3 bytes a row, no padding
    Vp8Stats stats{};
};

constexpr int32_t kPad = 5;  // bytes after each row that the decoder must leave alone

// Decodes into rows of 3 * width + kPad bytes, every byte `fill` beforehand; checks the pads.
Frame DecodePayload(const Bytes& payload, uint8_t fill = 0xA5) {
    Frame f;
    Vp8Info info{};
    // Without a size there is no buffer to lay out, so the default Frame goes back with ok false.
    if (!Vp8ReadHeader(payload.data(), (uint32_t)payload.size(), &info)) return f;
    f.width = info.width;
    f.height = info.height;
    // For the 33 pixel wide fixture this is 99 + 5 = 104 bytes, so a decoder that assumed tightly
    // packed rows would write into the pads.
    const int32_t stride = 3 * info.width + kPad;
    Bytes rows((size_t)stride * info.height, fill);
    // The outcome is stored rather than asserted, and the rows below are copied either way, so
    // that callers can examine what a failed decode left behind.
    f.ok = Vp8DecodeCounting(payload.data(), (uint32_t)payload.size(), rows.data(), stride, nullptr, &f.stats);
    for (int32_t y = 0; y < info.height; ++y) {
        const uint8_t* row = rows.data() + (size_t)y * stride;
        for (int32_t i = 3 * info.width; i < stride; ++i) EXPECT_EQ(row[i], fill) << "pad of row " << y;
        // The pads are dropped here, which lets bgr be hashed or compared directly with a tightly
        // packed reference picture.
        f.bgr.insert(f.bgr.end(), row, row + 3 * info.width);
    }
    return f;
}

// A valid header to vary: the fixture's first ten bytes.
Bytes HeaderOf(const std::string& fixture) {
    // A short or absent fixture yields fewer than ten bytes instead of reading past the end; the
    // header test asserts the length before it indexes.
    const Bytes p = Payload(Fixture(fixture));
    return Bytes(p.begin(), p.begin() + (p.size() >= 10 ? 10 : (ptrdiff_t)p.size()));
}

// ---------------------------------------------------------------------------------------------
// A key-frame writer of random content for the features cwebp never writes (several token
// partitions, loop filter deltas, absolute segment values): random modes and coefficients
// under chosen headers, so that every part of the syntax is reached.

struct Rng {
    // The whole state of a linear congruential generator modulo 2^32. A seed fixes the sequence,
    // so adding, removing or reordering draws in SyntheticFrame changes the frames and makes their
    // recorded hashes stale.
    uint32_t s;
    uint32_t Next() {
        s = s * 1664525u + 1013904223u;
        // The low bits of such a generator repeat with short periods, so they are dropped before
        // Below takes a remainder.
        return s >> 8;
    }
    // Gives 0 to n - 1; n must be positive.
    int Below(int n) { return (int)(Next() % (uint32_t)n); }
    // One draw is used whatever the percentage, even for 0 (false for all draws) and 100 (true for
    // all draws).
    bool Chance(int percent) { return Below(100) < percent; }
};

// The boolean encoder: the decoder's arithmetic run forwards.
struct BoolWriter {
    Bytes out;
    // The current interval: its width, 128 to 255 between calls, and its low end, whose upper bits
    // are still waiting to leave as bytes.
    uint32_t range = 255, bottom = 0;
    // Starts at 24 because the first byte must travel from bits 0..7 of bottom up to bits 24..31;
    // after that a byte leaves for each 8 shifts.
    int count = 24;  // bits until the next byte leaves

    // Codes one bit, where prob is the chance of a 0 in 256ths. With range 255 and prob 128, split
    // is 1 + (254 * 128 >> 8) = 128: a 0 leaves range at 128 with no shift, a 1 adds 128 to bottom
    // and leaves 127, which one shift doubles to 254. Writer and decoder must use the same prob
    // for a bit, or everything after it is misread.
    void Put(int bit, int prob) {
        const uint32_t split = 1 + (((range - 1) * (uint32_t)prob) >> 8);
        if (bit) {
            bottom += split;
            range -= split;
        } else {
            range = split;
        }
        while (range < 128) {
            range <<= 1;
            // The top bit is about to be shifted out, and it belongs to the last byte written.
            // Bytes of 0xff turn to 0 and pass it on: 12 ff ff becomes 13 00 00.
            if (bottom & (1u << 31)) {  // carry into the bytes already written
                size_t i = out.size();
                while (i > 0 && out[i - 1] == 0xff) out[--i] = 0;
                if (i > 0) ++out[i - 1];
            }
            bottom <<= 1;
            if (--count == 0) {
                out.push_back((uint8_t)(bottom >> 24));
                // The byte just written is removed, so that a later overflow into bit 31 can be
                // recognised as a carry.
                bottom &= (1u << 24) - 1;
                count = 8;
            }
        }
    }
    // Writes n bits, highest first, at even odds: Literal(5, 3) puts 1, 0, 1.
    void Literal(uint32_t v, int n) {
        while (n-- > 0) Put((v >> n) & 1, 128);
    }
    // Magnitude first, then the sign: -5 in 4 bits is 0101 followed by 1. The magnitude must fit
    // in n bits.
    void Signed(int v, int n) {
        Literal((uint32_t)std::abs(v), n);
        Put(v < 0, 128);
    }
    // A zero costs a single 0 flag and has neither magnitude nor sign.
    void OptionalSigned(int v, int n) {
        Put(v != 0, 128);
        if (v) Signed(v, n);
    }
    // The 32 extra zero bits push what is still held in bottom out as whole bytes. To be called
    // once, after the last Put.
    Bytes Finish() {
        for (int i = 0; i < 32; ++i) Put(0, 128);
        return out;
    }
};

// Describes one synthetic frame. The header fields go out in fixed widths, so they must fit:
// log2Parts 0..3, level 0..63, sharpness 0..7, qIndex 0..127.
struct SyntheticRecipe {
    const char* name;
    int width, height;
    int log2Parts;
    int segments;  // 0: off; 1: delta values; 2: absolute values
    bool simple;
    int level, sharpness;
    bool deltas;
    // When set, about 30 percent of the macroblocks are marked as skipped and carry no tokens.
    bool useSkip;
    int updatePercent;  // token probabilities replaced
    int coeffPercent;   // blocks with coefficients
    int qIndex;
    uint32_t seed;
    int cap = 0;  // largest coefficient magnitude; 0: what keeps the transforms within 16 bits
    bool extreme = false;  // every coefficient of every block at the cap, all of one sign
};

// Maps a coefficient's scan position to the band that selects its token probabilities.
const uint8_t kBands16[16] = {0, 1, 2, 3, 6, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7};
// Probabilities of the extra bits of the four largest token categories, ended by 0. Their counts
// of 3, 4, 5 and 11 bits go with the base values 11, 19, 35 and 67 in PutBlock, so the largest
// magnitude that can be written is 67 + 2047 = 2114.
const uint8_t kCatBits[4][12] = {{173, 148, 140, 0}, {176, 155, 140, 135, 0}, {180, 157, 141, 134, 130, 0},
                                 {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129, 0}};

// One block's tokens for coefficients c[first..15] (in scan order); gives whether it had any.
bool PutBlock(BoolWriter& w, const uint8_t (*probs)[3][11], int ctx, int first, const int* c) {
    int last = -1;
    for (int n = first; n < 16; ++n)
        if (c[n]) last = n;
    // At the start of a block ctx is the number of neighbours, above and left, that had
    // coefficients: 0, 1 or 2.
    const uint8_t* p = probs[kBands16[first]][ctx];
    // An empty block is just the end-of-block bit.
    if (last < 0) {
        w.Put(0, p[0]);
        return false;
    }
    // After a zero the block can't end, so the decoder doesn't read an end-of-block bit there and
    // none may be written. For 3, 0, 1 the "goes on" bit precedes the 3 and the 0 but not the 1.
    bool afterZero = false;
    for (int n = first; n <= last; ++n) {
        p = probs[kBands16[n]][ctx];
        if (!afterZero) w.Put(1, p[0]);
        const int v = std::abs(c[n]);
        if (v == 0) {
            w.Put(0, p[1]);
            afterZero = true;
            // Within the block the context comes from the token before: 0 after a zero, 1 after a
            // magnitude of one, 2 after anything larger.
            ctx = 0;
            continue;
        }
        afterZero = false;
        w.Put(1, p[1]);
        if (v == 1) {
            w.Put(0, p[2]);
        } else {
            w.Put(1, p[2]);
            if (v <= 4) {
                w.Put(0, p[3]);
                if (v == 2) {
                    w.Put(0, p[4]);
                } else {
                    w.Put(1, p[4]);
                    w.Put(v == 4, p[5]);
                }
            } else if (v <= 10) {
                w.Put(1, p[3]);
                w.Put(0, p[6]);
                if (v <= 6) {
                    w.Put(0, p[7]);
                    // Magnitudes 5 and 6 share a token and are told apart by one extra bit; 7 to
                    // 10 below take two, so 9 gives 9 - 7 = 2, bits 1 and 0.
                    w.Put(v - 5, 159);
                } else {
                    w.Put(1, p[7]);
                    w.Put((v - 7) >> 1, 165);
                    w.Put((v - 7) & 1, 145);
                }
            } else {
                w.Put(1, p[3]);
                w.Put(1, p[6]);
                // For v = 40 the category is 2, the base 35 and the remainder 5, written in five
                // bits as 00101.
                const int cat = v <= 18 ? 0 : v <= 34 ? 1 : v <= 66 ? 2 : 3;
                const int base[4] = {11, 19, 35, 67};
                w.Put(cat >> 1, p[8]);
                w.Put(cat & 1, p[9 + (cat >> 1)]);
                int bits = 0;
                while (kCatBits[cat][bits]) ++bits;
                const int extra = v - base[cat];
                for (int b = 0; b < bits; ++b) w.Put((extra >> (bits - 1 - b)) & 1, kCatBits[cat][b]);
            }
        }
        w.Put(c[n] < 0, 128);
        ctx = v == 1 ? 1 : 2;
    }
    // The loop ends on a nonzero coefficient, so an end-of-block bit is allowed here; it uses the
    // band of the next position. A block filled up to position 15 ends by itself and gets none.
    if (last < 15) w.Put(0, probs[kBands16[last + 1]][ctx][0]);
    return true;
}

// A coefficient magnitude: mostly small, now and then of every token category.
int RandomCoeff(Rng& r, int cap) {
    // Of 100 draws about 55 give 1, 20 give 2..4, 13 give 5..18, 9 give 19..66 and 3 give 67 or
    // more. With a cap above 267 that last range reaches the cap itself, since 67 + (cap - 67) =
    // cap; otherwise it is 67..266, cut to the cap below.
    const int k = r.Below(100);
    int v = k < 55 ? 1 : k < 75 ? 2 + r.Below(3) : k < 88 ? 5 + r.Below(14) : k < 97 ? 19 + r.Below(48) : 67 + r.Below(cap > 267 ? cap - 66 : 200);
    if (v > cap) v = cap;
    return r.Chance(50) ? -v : v;
}

// A simple lossy WebP file holding the frame.
Bytes SyntheticFrame(const SyntheticRecipe& s) {
    Rng r{s.seed};
    // Holds the first partition: the frame header and then, from the macroblock loop, all segment
    // numbers, skip flags and prediction modes. Coefficient tokens go to separate writers. The
    // decoder reads the fields by position, so the order of the Puts is the format itself.
    BoolWriter h;
    h.Put(0, 128);  // colour space
    h.Put(0, 128);  // clamping needed
    int segQuant[4] = {0, 0, 0, 0}, segFilter[4] = {0, 0, 0, 0};
    uint8_t segProbs[3] = {255, 255, 255};
    h.Put(s.segments != 0, 128);
    if (s.segments) {
        h.Put(1, 128);  // map
        h.Put(1, 128);  // data
        h.Put(s.segments == 2, 128);
        for (int i = 0; i < 4; ++i) {
            // Absolute values span 0..127 and deltas -15..15; both fit the 7 bits plus sign.
            segQuant[i] = s.segments == 2 ? r.Below(128) : r.Below(31) - 15;
            h.OptionalSigned(segQuant[i], 7);
        }
        for (int i = 0; i < 4; ++i) {
            segFilter[i] = s.segments == 2 ? r.Below(64) : r.Below(31) - 15;
            h.OptionalSigned(segFilter[i], 6);
        }
        for (uint8_t& p : segProbs) {
            // Kept within 1..255, since 0 is not a usable probability in the split.
            p = (uint8_t)(1 + r.Below(255));
            h.Put(1, 128);
            h.Literal(p, 8);
        }
    }
    h.Put(s.simple, 128);
    h.Literal((uint32_t)s.level, 6);
    h.Literal((uint32_t)s.sharpness, 3);
    h.Put(s.deltas, 128);
    if (s.deltas) {
        h.Put(1, 128);
        // Four reference-frame deltas followed by four mode deltas, each from -63 to 63, the range
        // that 6 bits and a sign can hold.
        for (int i = 0; i < 8; ++i) h.OptionalSigned(r.Below(127) - 63, 6);
    }
    h.Literal((uint32_t)s.log2Parts, 2);
    h.Literal((uint32_t)s.qIndex, 7);
    // The five quantizer offsets that apply on top of qIndex; about half are left at 0, which
    // exercises the absent form too.
    for (int i = 0; i < 5; ++i) h.OptionalSigned(r.Chance(50) ? r.Below(31) - 15 : 0, 4);
    h.Put(0, 128);  // refresh entropy probabilities
    uint8_t probs[4][8][3][11];
    // The local table starts from the defaults and takes the same updates that go into the header,
    // so PutBlock codes with the probabilities the decoder will have.
    std::memcpy(probs, kVp8DefaultCoeffProb, sizeof(probs));
    for (int t = 0; t < 4; ++t)
        for (int b = 0; b < 8; ++b)
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 11; ++i) {
                    const bool update = r.Chance(s.updatePercent);
                    // The flag is written for all 4 * 8 * 3 * 11 entries, changed or not, because
                    // the decoder reads one for each.
                    h.Put(update, kVp8CoeffUpdateProb[t][b][c][i]);
                    if (update) {
                        probs[t][b][c][i] = (uint8_t)(1 + r.Below(255));
                        h.Literal(probs[t][b][c][i], 8);
                    }
                }
    const uint8_t skipProb = (uint8_t)(1 + r.Below(254));
    h.Put(s.useSkip, 128);
    if (s.useSkip) h.Literal(skipProb, 8);

    // Coefficients small enough that the transforms stay within 16 bits, as encoders keep
    // them: the reference decoder's 16-bit lanes differ from exact arithmetic past that.
    int cap = s.cap ? s.cap : 1500 / (kVp8AcQuant[s.qIndex] * 155 / 100 + 1);
    // With a cap of 1 all coefficients would be plus or minus one and the larger tokens would not
    // occur.
    if (cap < 2) cap = 2;
    // Rounded up to whole macroblocks: 37 x 70 pixels make 3 x 5.
    const int mbw = (s.width + 15) / 16, mbh = (s.height + 15) / 16;
    const int parts = 1 << s.log2Parts;
    std::vector<BoolWriter> tokens((size_t)parts);
    // For each macroblock column, the 4x4 modes along the bottom edge of the macroblock above.
    // They are the context for coding the next row's modes; 0, which is DC, stands for what lies
    // outside the frame.
    std::vector<uint8_t> topModes((size_t)mbw * 4, 0);
    struct Nz {
        // Flags of whether the bordering blocks had coefficients: four luma columns or rows, two
        // for each chroma plane, and one for the separate block of luma DCs. One copy is kept per
        // column for the row above and one for the macroblock to the left.
        uint8_t y[4], u[2], v[2], dc;
    };
    std::vector<Nz> topNz((size_t)mbw, Nz{});
    for (int mby = 0; mby < mbh; ++mby) {
        // Rows are dealt out to the partitions in turn: with 4 partitions, row 5 goes to partition
        // 1.
        BoolWriter& tw = tokens[(size_t)(mby % parts)];
        // The left contexts restart in each row, as nothing lies to the left of the first
        // macroblock.
        uint8_t leftModes[4] = {0, 0, 0, 0};
        Nz left{};
        for (int mbx = 0; mbx < mbw; ++mbx) {
            if (s.segments) {
                const int seg = r.Below(4);
                // A two-level tree: the high bit uses probability 0, the low bit probability 1 or
                // 2 depending on the high one. Segment 3 is a 1 with segProbs[0] and a 1 with
                // segProbs[2].
                h.Put(seg >> 1, segProbs[0]);
                h.Put(seg & 1, segProbs[1 + (seg >> 1)]);
            }
            const bool skip = s.useSkip && r.Chance(30);
            if (s.useSkip) h.Put(skip, skipProb);
            const int ymode = r.Below(5);  // DC, V, H, TM, B
            uint8_t* top = &topModes[(size_t)mbx * 4];
            if (ymode == 4) {
                h.Put(0, 145);
                uint8_t b[16];
                for (int i = 0; i < 16; ++i) {
                    // The top row of subblocks looks to the macroblock above and the left column
                    // to the one on the left; the others use modes already chosen in b. Both
                    // neighbours select the probabilities for this mode.
                    const int above = i < 4 ? top[i] : b[i - 4];
                    const int lft = (i & 3) == 0 ? leftModes[i >> 2] : b[i - 1];
                    const uint8_t* p = kVp8BModeProb[above][lft];
                    const int m = r.Below(10);
                    b[i] = (uint8_t)m;
                    // DC TM VE HE LD RD VR VL HD HU along the tree.
                    h.Put(m != 0, p[0]);
                    if (m == 0) continue;
                    h.Put(m != 1, p[1]);
                    if (m == 1) continue;
                    h.Put(m != 2, p[2]);
                    if (m == 2) continue;
                    // LD, VL, HD and HU hang on the right branch, HE, RD and VR on the left one.
                    // VR, number 6, therefore comes out as 1, 1, 1, 0, 1, 1 with p[0] to p[5].
                    const bool right = m == 4 || m >= 7;
                    h.Put(right, p[3]);
                    if (!right) {
                        h.Put(m != 3, p[4]);
                        if (m != 3) h.Put(m == 6, p[5]);
                    } else {
                        h.Put(m != 4, p[6]);
                        if (m == 4) continue;
                        h.Put(m != 7, p[7]);
                        if (m != 7) h.Put(m == 9, p[8]);
                    }
                }
                // Done after all sixteen modes, since the loop above still reads the neighbours'
                // values from these arrays.
                for (int i = 0; i < 4; ++i) {
                    top[i] = b[12 + i];
                    leftModes[i] = b[4 * i + 3];
                }
            } else {
                h.Put(1, 145);
                // The second bit separates DC and V from H and TM, the third picks within the
                // pair, with a probability that depends on the pair. H, for example, is 1, 1, 0.
                h.Put(ymode >= 2, 156);
                h.Put(ymode & 1, ymode >= 2 ? 128 : 163);
                // A macroblock predicted as a whole still serves as context for 4x4 modes around
                // it, so it is recorded as the matching subblock mode: DC as 0, V as VE (2), H as
                // HE (3), TM as TM (1).
                static const uint8_t kImplied[4] = {0, 2, 3, 1};
                std::memset(top, kImplied[ymode], 4);
                std::memset(leftModes, kImplied[ymode], 4);
            }
            // Coded as a chain that stops at the first 0: DC is 0, V is 10, H is 110 and TM is
            // 111.
            const int uv = r.Below(4);
            h.Put(uv != 0, 142);
            if (uv) {
                h.Put(uv != 1, 114);
                if (uv != 1) h.Put(uv == 3, 183);
            }
            Nz& t = topNz[(size_t)mbx];
            if (skip) {
                // A skipped macroblock has no tokens, so its neighbours must see it as empty.
                std::memset(t.y, 0, 4), std::memset(left.y, 0, 4);
                std::memset(t.u, 0, 2), std::memset(left.u, 0, 2);
                std::memset(t.v, 0, 2), std::memset(left.v, 0, 2);
                // Macroblocks with 4x4 modes have no separate DC block, so the flag of the last
                // macroblock that had one stays in place.
                if (ymode != 4) t.dc = left.dc = 0;
                continue;
            }
            // Writes one block and stores whether it had coefficients in both neighbour flags. The
            // sum a + l, taken before they are overwritten, is the context of 0 to 2.
            auto block = [&](int type, uint8_t& a, uint8_t& l, int first) {
                int c[16] = {0};
                if (s.extreme) {
                    for (int i = first; i < 16; ++i) c[i] = cap;
                } else if (r.Chance(s.coeffPercent)) {
                    const int n = 1 + r.Below(r.Chance(70) ? 3 : 16 - first);
                    // Positions may repeat, a later value replacing an earlier one, so a block can
                    // end up with fewer than n coefficients.
                    for (int i = 0; i < n; ++i) c[first + r.Below(16 - first)] = RandomCoeff(r, cap);
                }
                a = l = PutBlock(tw, probs[type], a + l, first, c);
            };
            // With a 16x16 mode the luma DCs travel in a block of their own (type 1), and the
            // sixteen luma blocks start at position 1 with type 0. With 4x4 modes they keep their
            // DC and use type 3.
            int first = 0, ytype = 3;
            if (ymode != 4) {
                block(1, t.dc, left.dc, 0);
                first = 1;
                ytype = 0;
            }
            // The blocks must go out as sixteen luma, four U, four V, each in raster order, as the
            // decoder takes them in that sequence.
            for (int i = 0; i < 16; ++i) block(ytype, t.y[i & 3], left.y[i >> 2], first);
            for (int i = 0; i < 4; ++i) block(2, t.u[i & 1], left.u[i >> 1], 0);
            for (int i = 0; i < 4; ++i) block(2, t.v[i & 1], left.v[i >> 1], 0);
        }
    }
    // Finished only now, because the macroblock loop was still adding modes to it.
    const Bytes first = h.Finish();
    Bytes payload;
    // The low bit is 0 for a key frame, bits 1..3 hold the version, bit 4 the show flag, and the
    // size of the first partition fills the 19 bits from bit 5 up.
    const uint32_t tag = (uint32_t)(first.size() << 5) | (1u << 4);  // key frame, version 0, shown
    payload = {(uint8_t)tag, (uint8_t)(tag >> 8), (uint8_t)(tag >> 16), 0x9d, 0x01, 0x2a, (uint8_t)s.width,
               (uint8_t)(s.width >> 8), (uint8_t)s.height, (uint8_t)(s.height >> 8)};
    payload.insert(payload.end(), first.begin(), first.end());
    std::vector<Bytes> done;
    for (BoolWriter& t : tokens) done.push_back(t.Finish());
    // The size table has an entry of three little-endian bytes for all partitions but the last,
    // which simply runs to the end of the payload. A single partition has no table.
    for (size_t i = 0; i + 1 < done.size(); ++i) {
        const uint32_t n = (uint32_t)done[i].size();
        payload.push_back((uint8_t)n), payload.push_back((uint8_t)(n >> 8)), payload.push_back((uint8_t)(n >> 16));
    }
    for (const Bytes& d : done) payload.insert(payload.end(), d.begin(), d.end());
    const uint32_t chunk = (uint32_t)payload.size();
    // The RIFF size counts what follows it: "WEBP", the chunk header, the payload and its pad
    // byte. A payload of 101 bytes gives 4 + 8 + 101 + 1 = 114.
    const uint32_t riff = 4 + 8 + chunk + (chunk & 1);
    Bytes file = {'R', 'I', 'F', 'F', (uint8_t)riff, (uint8_t)(riff >> 8), (uint8_t)(riff >> 16), (uint8_t)(riff >> 24),
                  'W', 'E', 'B', 'P', 'V', 'P', '8', ' ', (uint8_t)chunk, (uint8_t)(chunk >> 8), (uint8_t)(chunk >> 16),
                  (uint8_t)(chunk >> 24)};
    file.insert(file.end(), payload.begin(), payload.end());
    if (chunk & 1) file.push_back(0);
    return file;
}

// The names are the keys of the recorded hashes, and two tests below pick entries by index, so the
// order matters too.
const SyntheticRecipe kSynthetic[] = {
    // name             w    h   parts seg simple lvl sh  deltas skip upd% coef% q    seed
    {"parts2_deltas", 40, 40, 1, 1, false, 30, 2, true, true, 5, 60, 40, 11},
    {"parts4_absolute", 37, 70, 2, 2, false, 20, 0, true, false, 10, 50, 10, 12},
    {"parts8_simple", 48, 150, 3, 1, true, 40, 5, true, true, 2, 40, 70, 13},
    {"parts8_sharp", 23, 131, 3, 2, false, 63, 7, false, true, 20, 80, 127, 14},
    {"one_mb_nofilter", 16, 16, 0, 0, false, 0, 0, false, false, 0, 90, 0, 15},
    {"tiny_simple_deltas", 3, 5, 2, 1, true, 10, 1, true, true, 50, 70, 100, 16},
};


TEST(Vp8, HeaderGivesTheSizeAndRefusesWhatIsNoKeyFrame) {
    const Bytes good = HeaderOf("sharp.webp");
    ASSERT_EQ(good.size(), 10u);
    Vp8Info info{};
    ASSERT_TRUE(Vp8ReadHeader(good.data(), 10, &info));
    EXPECT_EQ(info.width, 33);
    EXPECT_EQ(info.height, 19);
    struct Case {
        const char* what;
        int at;
        uint8_t value;  // replaces byte `at`, or with `at` -1 the header is cut to `value` bytes
        bool ok;
        int32_t width, height;
    };
    const Case cases[] = {
        {"an interframe", 0, (uint8_t)(good[0] | 1), false, 0, 0},
        {"version 4", 0, (uint8_t)((good[0] & ~0x0e) | (4 << 1)), false, 0, 0},
        {"version 3", 0, (uint8_t)((good[0] & ~0x0e) | (3 << 1)), true, 33, 19},
        {"start code 1", 3, 0x9c, false, 0, 0},
        {"start code 2", 4, 0x00, false, 0, 0},
        {"start code 3", 5, 0x2b, false, 0, 0},
        {"zero width", 6, 0x00, false, 0, 0},
        {"scale bits above the width", 7, 0xc0, true, 33, 19},
        {"the largest height", 8, 0xff, true, 33, 0x3fff},
        {"nine bytes", -1, 9, false, 0, 0},
        {"no bytes", -1, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        Bytes h = good;
        // The largest height needs both of its bytes: 0x3f here and 0xff from the table make
        // 0x3fff. The top two bits of the high byte are scale bits and stay clear.
        if (c.at == 8) h[9] = 0x3f;
        if (c.at >= 0)
            h[c.at] = c.value;
        else
            h.resize(c.value);
        // Cleared for each case, so that an error left by the one before can't satisfy the check.
        ImportErrorSource[0] = ImportErrorMessage[0] = 0;
        Vp8Info got{};
        EXPECT_EQ(Vp8ReadHeader(h.empty() ? nullptr : h.data(), (uint32_t)h.size(), &got), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(got.width, c.width) << c.what;
            EXPECT_EQ(got.height, c.height) << c.what;
        } else {
            EXPECT_EQ(ErrorPair(), "bti_WEBP: Corrupt VP8 frame") << c.what;
        }
    }
}

// The committed fixtures (tests/webp/make_vp8_fixtures.sh) decode to the hash of dwebp's
// decode, and between them reach both filters, no filter, sharpness, segment maps and 4x4
// prediction.
TEST(Vp8, FixturesDecodeAsTheReferenceDecoderDid) {
    std::ifstream in(std::string(BRANTOR_TEST_DATA) + "/webp/vp8_hashes.txt");
    std::string name;
    int32_t w = 0, h = 0;
    uint64_t hash = 0;
    int files = 0;
    Vp8Stats seen{};
    bool simple = false, normal = false, unfiltered = false, sharp = false, map = false;
    // std::hex stays set on the stream, so std::dec has to restore it before the next line's width
    // and height are read.
    while (in >> name >> w >> h >> std::hex >> hash >> std::dec) {
        ++files;
        const Frame f = DecodePayload(Payload(Fixture(name)));
        ASSERT_TRUE(f.ok) << name << " " << ErrorPair();
        EXPECT_EQ(f.width, w) << name;
        EXPECT_EQ(f.height, h) << name;
        EXPECT_EQ(Fnv(f.bgr), hash) << name;
        simple |= f.stats.filterLevel > 0 && f.stats.simpleFilter;
        normal |= f.stats.filterLevel > 0 && !f.stats.simpleFilter;
        unfiltered |= f.stats.filterLevel == 0;
        sharp |= f.stats.filterLevel > 0 && f.stats.sharpness > 0;
        map |= f.stats.segmentMap != 0;
        seen.ymodes[4] += f.stats.ymodes[4];
    }
    // Without this count a missing or unreadable list would run the loop zero times and leave the
    // comparisons untested.
    EXPECT_EQ(files, 6);
    EXPECT_TRUE(simple && normal && unfiltered && sharp && map);
    EXPECT_GT(seen.ymodes[4], 0u);
}

// The synthetic frames: every partition layout, filter deltas, both kinds of segment values.
// Their hashes are those of dwebp's decode (recorded by the test below, natively, with
// BRANTOR_WRITE_VP8_HASHES=FILE).
TEST(Vp8, SyntheticFramesDecodeToTheirRecordedHashes) {
    std::map<std::string, uint64_t> recorded;
    std::ifstream in(std::string(BRANTOR_TEST_DATA) + "/webp/vp8_synthetic_hashes.txt");
    std::string name;
    uint64_t hash = 0;
    while (in >> name >> std::hex >> hash >> std::dec) recorded[name] = hash;
    for (const SyntheticRecipe& recipe : kSynthetic) {
        const Frame f = DecodePayload(Payload(SyntheticFrame(recipe)));
        ASSERT_TRUE(f.ok) << recipe.name << " " << ErrorPair();
        EXPECT_EQ(f.width, recipe.width) << recipe.name;
        EXPECT_EQ(f.stats.partitions, 1u << recipe.log2Parts) << recipe.name;
        EXPECT_EQ(f.stats.segmentMap, recipe.segments != 0) << recipe.name;
        // Checked before the lookup, since operator[] would insert a hash of 0 for a name that
        // isn't recorded.
        ASSERT_EQ(recorded.count(recipe.name), 1u) << recipe.name;
        EXPECT_EQ(Fnv(f.bgr), recorded[recipe.name]) << recipe.name;
    }
}

// The SSE2 loops (filters, DC-only residue, upsampling, colour) give what the plain ones give.
TEST(Vp8, PlainLoopsGiveTheSamePictures) {
    std::vector<std::pair<std::string, Bytes>> frames;
    for (const char* name : {"bpred.webp", "simple.webp", "sharp.webp", "nofilter.webp", "enc30.webp"})
        frames.push_back({name, Payload(Fixture(name))});
    for (const SyntheticRecipe& recipe : kSynthetic) frames.push_back({recipe.name, Payload(SyntheticFrame(recipe))});
    for (const auto& f : frames) {
        const Frame fast = DecodePayload(f.second);
        Frame plain;
        {
            // The object lives just for this block, so the first decode is finished before it
            // exists and it is gone again before the next frame.
            Vp8PlainLoops scope;
            plain = DecodePayload(f.second);
        }
        ASSERT_TRUE(fast.ok && plain.ok) << f.first;
        EXPECT_TRUE(fast.bgr == plain.bgr) << f.first;
    }
}

// Coefficients far beyond what an encoder writes, at the largest steps: the transforms'
// 16-bit intermediates wrap rather than overflow (the sanitizer build checks that), and
// every row is still written.
TEST(Vp8, HugeCoefficientsKeepTheArithmeticDefined) {
    // The recipe with the highest qIndex, 127.
    SyntheticRecipe recipe = kSynthetic[3];
    // 2114 is the top of the last token category, 67 + 2047; a larger value would lose bits in
    // PutBlock.
    recipe.cap = 2048 + 66;
    recipe.extreme = true;
    const Bytes p = Payload(SyntheticFrame(recipe));
    // Equal pictures from two different fills show that no byte was left unwritten: such a byte
    // would read 0x00 in one and 0xff in the other.
    const Frame a = DecodePayload(p, 0x00), b = DecodePayload(p, 0xff);
    EXPECT_TRUE(a.ok && b.ok);
    EXPECT_TRUE(a.bgr == b.bgr);
}

TEST(Vp8, EveryByteOfEveryRowIsWritten) {
    for (const char* name : {"bpred.webp", "sharp.webp"}) {
        const Bytes p = Payload(Fixture(name));
        const Frame a = DecodePayload(p, 0x00), b = DecodePayload(p, 0xff);
        ASSERT_TRUE(a.ok && b.ok) << name;
        EXPECT_EQ(a.bgr, b.bgr) << name;
    }
}

// A cut or a damaged partition table: false with the error pair, every byte written (two
// fills agree), the rows of the macroblock rows before the damage as in the whole decode
// and the last row cleared.
TEST(Vp8, DamageGivesTheRowsBeforeItAndClearsTheRest) {
    const Bytes whole = Payload(SyntheticFrame(kSynthetic[2]));  // 8 partitions, 10 macroblock rows
    ASSERT_GT(whole.size(), 100u);
    const Frame full = DecodePayload(whole);
    ASSERT_TRUE(full.ok);
    // The partition size is read back from the frame tag, dropping its low five bits, to find the
    // places to cut.
    const uint32_t firstSize = (whole[0] | (whole[1] << 8) | (whole[2] << 16)) >> 5;
    // Ten header bytes, the first partition, then seven 3-byte sizes for eight partitions.
    const size_t tokens = 10 + firstSize + 3 * 7;  // the first token partition
    ASSERT_LT(tokens + 8, whole.size());
    struct Case {
        const char* what;
        size_t keep;          // bytes kept
        int sizeEntry;        // partition size entry raised past the end, or -1
        int32_t matchingRows; // rows that must equal the whole decode
    };
    // Partition 7 holds macroblock row 7 alone, since rows 8 and 9 go back to partitions 0 and 1.
    // A cut there leaves the earlier rows decodable; the table requires the first 16 pixel rows to
    // match. Finish adds at most four bytes, so cutting 8 goes beyond its padding.
    const Case cases[] = {
        {"cut after the frame header", 10, -1, 0},
        {"cut in the first partition", 10 + firstSize / 2, -1, 0},
        {"cut in the partition sizes", 10 + firstSize + 4, -1, 0},
        {"cut in the first token partition", tokens + 4, -1, 0},
        {"cut in the last token partition", whole.size() - 8, -1, 16},
        {"a partition longer than the frame", whole.size(), 2, 0},
    };
    for (const Case& c : cases) {
        Bytes p(whole.begin(), whole.begin() + (ptrdiff_t)c.keep);
        if (c.sizeEntry >= 0) {
            // The entry becomes 0x0fffff, or 1048575 bytes, far more than the payload holds.
            uint8_t* e = &p[10 + firstSize + 3 * c.sizeEntry];
            e[0] = e[1] = 0xff;
            e[2] = 0x0f;
        }
        ImportErrorSource[0] = ImportErrorMessage[0] = 0;
        const Frame a = DecodePayload(p, 0x11), b = DecodePayload(p, 0xee);
        EXPECT_FALSE(a.ok) << c.what;
        EXPECT_EQ(ErrorPair(), "bti_WEBP: Corrupt VP8 frame") << c.what;
        // Fatal, because the iterator arithmetic below needs a complete picture.
        ASSERT_EQ(a.bgr.size(), full.bgr.size()) << c.what;
        EXPECT_EQ(a.bgr, b.bgr) << c.what;
        const size_t rowBytes = 3 * (size_t)full.width;
        const Bytes last(a.bgr.end() - (ptrdiff_t)rowBytes, a.bgr.end());
        EXPECT_EQ(last, Bytes(rowBytes, 0)) << c.what;
        for (int32_t y = 0; y < c.matchingRows; ++y)
            EXPECT_TRUE(std::equal(a.bgr.begin() + (ptrdiff_t)(y * rowBytes), a.bgr.begin() + (ptrdiff_t)((y + 1) * rowBytes),
                                   full.bgr.begin() + (ptrdiff_t)(y * rowBytes)))
                << c.what << " row " << y;
    }
}

// Everything that is not the payload's first ten bytes may be anything: the decode still
// keeps to its rows and stops.
TEST(Vp8, NoiseAfterAValidHeaderDecodesWithinItsRows) {
    const Bytes header = HeaderOf("bpred.webp");
    uint32_t seed = 12345;
    // Zero leaves the bare header. Whether a decode succeeds is not checked, as noise may happen
    // to be readable; what must hold is that both fills agree and, through DecodePayload, that the
    // pads are untouched.
    for (int n : {0, 1, 7, 64, 700}) {
        Bytes p = header;
        for (int i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            p.push_back((uint8_t)(seed >> 16));
        }
        const Frame a = DecodePayload(p, 0x00), b = DecodePayload(p, 0xff);
        EXPECT_EQ(a.bgr, b.bgr) << n << " bytes of noise";
        EXPECT_EQ(a.bgr.size(), 48u * 40u * 3u);
    }
}

#ifndef _WIN32
// A picture with smooth and sharp parts, noise, flat areas and a disc.
Bytes TestPicturePpm(int w, int h, int seed) {
    std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes out(head.begin(), head.end());
    uint32_t rnd = (uint32_t)seed * 2654435761u;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            rnd = rnd * 1664525u + 1013904223u;
            // The top five bits give 0..31, shifted to -16..15.
            const int n = (int)(rnd >> 27) - 16;
            double r = 128 + 100 * std::sin(x / 9.0 + seed) * std::cos(y / 13.0);
            double g = (x * 255.0 / w + y * 255.0 / h) / 2;
            double b = ((x / 12 + y / 8) % 3 == 0) ? 230 : 40;
            if ((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < (w / 5) * (w / 5)) {
                // Red is derived from the gradient's green, so it has to be set before green is
                // replaced.
                r = 250 - g / 2;
                g = 30;
            }
            if (x < w / 4 && y < h / 4) r = g = b = 100;  // flat: skipped macroblocks
            if (x > 3 * w / 4 && y > 3 * h / 4) {
                // Fine stripes in every direction for the subblock modes.
                const int k = (x * (1 + (y / 8) % 3) + y * ((x / 8) % 4)) % 7;
                r = g = b = k < 3 ? 20 : 235;
            }
            const double v[3] = {r + n, g + n / 2, b - n};
            // Clamped before the cast, since converting a double outside the range of uint8_t is
            // undefined.
            for (double c : v) out.push_back((uint8_t)(c < 0 ? 0 : c > 255 ? 255 : c));
        }
    return out;
}

// The shell returns 0 only if both programs are found on the path.
bool HaveTools() { return std::system("command -v cwebp >/dev/null 2>&1 && command -v dwebp >/dev/null 2>&1") == 0; }

// dwebp's decode of a file as blue, green, red rows.
Bytes Reference(const std::string& webp, int32_t w, int32_t h) {
    const std::string ppm = webp + ".ppm";
    // Failure gives an empty picture, which the callers' size assertions turn into a test failure.
    if (std::system(("dwebp -quiet '" + webp + "' -ppm -o '" + ppm + "'").c_str()) != 0) return {};
    const Bytes f = ReadFileBytes(ppm);
    const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    // The header is compared byte for byte, so a picture of another size is rejected as well.
    if (f.size() != head.size() + 3 * (size_t)w * h || !std::equal(head.begin(), head.end(), f.begin())) return {};
    Bytes bgr(f.begin() + (ptrdiff_t)head.size(), f.end());
    // PPM stores red first, the decoder blue first.
    for (size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
    return bgr;
}

TEST(Vp8, MatchesTheReferenceDecoderAcrossEncoderSettings) {
    if (!HaveTools()) GTEST_SKIP() << "cwebp or dwebp missing";
    struct Size {
        int w, h;
    };
    // 211 x 157 and 17 x 9 end in partial macroblocks, 1 x 1 is the smallest frame possible, and
    // 64 x 48 fits the macroblock grid exactly.
    const Size sizes[] = {{211, 157}, {1, 1}, {17, 9}, {64, 48}};
    const char* const options[] = {
        "-q 75",
        "-q 5 -m 0",
        "-q 100 -m 6",
        "-q 50 -sns 0 -segments 1",
        "-q 50 -sns 100 -segments 4",
        "-q 60 -f 0",
        "-q 60 -f 100 -sharpness 7 -strong",
        "-q 60 -f 40 -sharpness 3 -nostrong",
        "-q 40 -f 70 -nostrong",
        "-q 30 -partition_limit 100",
        "-q 80 -af",
        "-q 90 -m 6 -segments 2",
    };
    Vp8Stats all{};
    bool simple = false, normal = false, unfiltered = false, sharp = false;
    int frames = 0;
    for (const Size& s : sizes) {
        const std::string src = TempPath("vp8_src_" + std::to_string(s.w) + ".ppm");
        WriteFileBytes(src, TestPicturePpm(s.w, s.h, s.w));
        for (const char* opt : options) {
            const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + " " + opt;
            const std::string webp = TempPath("vp8_t.webp");
            ASSERT_EQ(std::system(("cwebp -quiet " + std::string(opt) + " '" + src + "' -o '" + webp + "'").c_str()), 0)
                << what;
            const Frame ours = DecodePayload(Payload(ReadFileBytes(webp)));
            ASSERT_TRUE(ours.ok) << what << " " << ErrorPair();
            const Bytes ref = Reference(webp, ours.width, ours.height);
            // Must stop the test on a mismatch, because the loop below indexes both pictures by
            // ref's size.
            ASSERT_EQ(ref.size(), ours.bgr.size()) << what;
            double se = 0;
            int worst = 0;
            for (size_t i = 0; i < ref.size(); ++i) {
                const int d = std::abs((int)ref[i] - (int)ours.bgr[i]);
                se += (double)d * d;
                if (d > worst) worst = d;
            }
            // Identical pictures would divide by zero, hence the fixed 99. If all bytes differed
            // by 1, se would equal the byte count and the result would be about 48.1 dB.
            const double psnr = se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * (double)ref.size() / se);
            EXPECT_GE(psnr, 45.0) << what;
            EXPECT_LE(worst, 4) << what;
            // libwebp's arithmetic is matched throughout, upsampling and colour included.
            EXPECT_EQ(worst, 0) << what;
            ++frames;
            const Vp8Stats& st = ours.stats;
            for (int i = 0; i < 5; ++i) all.ymodes[i] += st.ymodes[i];
            for (int i = 0; i < 10; ++i) all.bmodes[i] += st.bmodes[i];
            for (int i = 0; i < 4; ++i) all.uvmodes[i] += st.uvmodes[i];
            for (int i = 0; i < 4; ++i) all.segments[i] += st.segments[i];
            all.skipped += st.skipped;
            all.probUpdates += st.probUpdates;
            simple |= st.filterLevel > 0 && st.simpleFilter;
            normal |= st.filterLevel > 0 && !st.simpleFilter;
            unfiltered |= st.filterLevel == 0;
            sharp |= st.filterLevel > 0 && st.sharpness > 0;
        }
    }
    // Four sizes times twelve option strings.
    EXPECT_EQ(frames, 48);
    // The frames compared reach every mode, segment and filter.
    const char* const ynames[] = {"DC", "V", "H", "TM", "B"};
    for (int i = 0; i < 5; ++i) EXPECT_GT(all.ymodes[i], 0u) << "16x16 mode " << ynames[i];
    const char* const bnames[] = {"DC", "TM", "VE", "HE", "LD", "RD", "VR", "VL", "HD", "HU"};
    for (int i = 0; i < 10; ++i) EXPECT_GT(all.bmodes[i], 0u) << "4x4 mode " << bnames[i];
    // The chroma modes follow the same order as the first four luma ones, so their names are
    // reused.
    for (int i = 0; i < 4; ++i) EXPECT_GT(all.uvmodes[i], 0u) << "chroma mode " << ynames[i];
    for (int i = 0; i < 4; ++i) EXPECT_GT(all.segments[i], 0u) << "segment " << i;
    EXPECT_GT(all.skipped, 0u);
    EXPECT_GT(all.probUpdates, 0u);
    EXPECT_TRUE(simple && normal && unfiltered && sharp);
}
TEST(Vp8, SyntheticFramesMatchTheReferenceDecoder) {
    if (!HaveTools()) GTEST_SKIP() << "dwebp missing";
    std::string hashes;
    for (const SyntheticRecipe& recipe : kSynthetic) {
        const Bytes file = SyntheticFrame(recipe);
        const std::string path = TempPath(std::string("vp8_") + recipe.name + ".webp");
        WriteFileBytes(path, file);
        const Frame ours = DecodePayload(Payload(file));
        ASSERT_TRUE(ours.ok) << recipe.name;
        const Bytes ref = Reference(path, recipe.width, recipe.height);
        ASSERT_EQ(ref.size(), ours.bgr.size()) << recipe.name;
        EXPECT_TRUE(ref == ours.bgr) << recipe.name;
        char line[96];
        // The format that the recorded-hash test reads back: a name, a space and the hash in
        // hexadecimal. The hash is taken from the reference picture, not from our own decode.
        std::snprintf(line, sizeof line, "%s %016llx\n", recipe.name, (unsigned long long)Fnv(ref));
        hashes += line;
    }
    // Written only on request, and only after the loop has passed its assertions for all recipes,
    // so a fatal failure leaves the file untouched.
    if (const char* out = std::getenv("BRANTOR_WRITE_VP8_HASHES")) std::ofstream(out) << hashes;
}
#endif

}  // namespace
