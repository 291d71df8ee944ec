// The installed inverse DCTs (16-bit lanes where a block fits them, the 32-bit forms for
// the rest; SSE2 and, where the processor has it, AVX2) against the plain 32-bit ones,
// byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "jpeg/decoder.h"

namespace {

struct Forms {
    std::string name;
    IdctRoutine plain, installed;
};

// Each form with each instruction set there is.
std::vector<Forms> AllForms() {
    std::vector<Forms> forms;
    for (bool avx2 : {false, true}) {
        if (!JpegUseIdctAvx2(avx2)) continue;
        const std::string set = avx2 ? " AVX2" : " SSE2";
        forms.push_back({"accurate" + set, JpegAccurateIdctPlain(), JpegAccurateIdctInstalled()});
        forms.push_back({"fast" + set, JpegFastIdctPlain(), JpegFastIdctInstalled()});
    }
    JpegUseIdctAvx2(JpegHasIdctAvx2());
    return forms;
}

// Both routines write into a 24-byte-stride buffer (the bytes between rows must stay);
// the installed one also from the block in full, which must give the same samples.
::testing::AssertionResult SameSamples(const Forms& f, const int32_t* full, const int32_t* entries) {
    JpegIdctTable table;
    std::memcpy(table.q, entries, sizeof table.q);
    JpegPrepareIdctTable(&table);
    bool fits = true;
    int16_t coef[64];
    for (int i = 0; i < 64; ++i) {
        coef[i] = (int16_t)full[i];
        fits = fits && coef[i] == full[i];
    }
    uint8_t a[8 * 24], b[8 * 24];
    std::memset(a, 0xEE, sizeof a);
    std::memset(b, 0xEE, sizeof b);
    f.plain(a, 24, coef, fits ? nullptr : full, &table);
    f.installed(b, 24, coef, fits ? nullptr : full, &table);
    if (std::memcmp(a, b, sizeof a) != 0) return ::testing::AssertionFailure() << f.name << " 16-bit";
    if (fits) {
        std::memset(b, 0xEE, sizeof b);
        f.installed(b, 24, coef, full, &table);
        if (std::memcmp(a, b, sizeof a) != 0) return ::testing::AssertionFailure() << f.name << " in full";
    }
    return ::testing::AssertionSuccess();
}

// The fast form's twin of Jpeg.InstalledIdctIsThePlainOne, and photo-like blocks for
// both forms: those fall off with frequency, most within the top left 4 x 4 and most
// fitting 16 bits. Random ones of every size, up to a damaged file's wrapping values, and
// prescaled tables of 8-bit and 16-bit quantisers.
TEST(JpegIdct, InstalledIdctsAreThePlainOnes) {
    const std::vector<Forms> forms = AllForms();
    std::mt19937 rng(11);
    for (int round = 0; round < 6000; ++round) {
        int32_t full[64] = {}, table[64];
        const int kind = round % 5;
        if (kind == 0) {
            const int last = round % 2 ? 10 : 64;  // zig-zag positions 0-9 are the 4 x 4
            for (int z = 0; z < last; ++z) {
                const int range = z == 0 ? 1024 : 1 + 400 / (z * z);
                if (z == 0 || rng() % 3 == 0) full[kJpegNatural[z]] = (int32_t)(rng() % (2u * range + 1)) - range;
            }
        } else {
            const int range = kind == 1 ? 64 : kind == 2 ? 2048 : kind == 3 ? 32768 : 1 << 30;
            const int nonzero = 1 + (int)(rng() % 64);
            for (int i = 0; i < nonzero; ++i) full[rng() % 64] = (int32_t)(rng() % (2u * (uint32_t)range)) - range;
        }
        if (round % 7 == 0) std::fill(full + 1, full + 64, 0);
        const uint32_t top = round % 3 == 0 ? 2000 : round % 3 == 1 ? 65535 : 1u << 19;
        for (int32_t& q : table) q = 1 + (int32_t)(rng() % (kind == 0 ? 600 : top));
        for (const Forms& f : forms)
            if (kind == 0 || f.name.compare(0, 4, "fast") == 0) ASSERT_TRUE(SameSamples(f, full, table)) << round;
    }
}

// Blocks at the edges of what the 16-bit lanes hold: coefficients at the 16-bit limits,
// table entries of 1 and 65535 and either side of 32767, dequantised values either
// side of 32767, and column results just inside and just over 16 bits.
TEST(JpegIdct, BlocksAtTheSixteenBitLimits) {
    const std::vector<Forms> forms = AllForms();
    struct Case {
        const char* what;
        int32_t q;                    // every table entry
        int32_t dc, second, at;       // coefficient 0, and `second` at natural index `at`
    } cases[] = {
        {"extremes, table 1", 1, 32767, -32768, 9},
        {"extremes, table 1, low", 1, -32768, 32767, 63},
        {"table 65535", 65535, 1, -1, 1},
        {"table 32767", 32767, 1, 1, 8},
        {"table 32766", 32766, -1, 1, 2},
        {"table 32768", 32768, 1, 1, 1},
        {"product 32766", 2, 16383, 1, 27},
        {"product 32768", 2, 16384, 1, 27},
        {"product -32768", 2, -16384, -1, 27},
        {"product -32770", 2, -16385, -1, 27},
        {"product 65541, 5 in 16 bits", 21847, 1, 3, 9},
        // Column 0 of d0 and d4: the accurate form's column results are 4 (d0 +- d4), the
        // fast form's d0 +- d4.
        {"accurate columns at 32764", 1, 8190, 1, 32},
        {"accurate columns at 32768", 1, 8191, 1, 32},
        {"accurate columns at -32772", 1, -8192, -1, 32},
        {"fast columns at 32767", 1, 32766, 1, 32},
        {"fast columns at 32768", 1, 32767, 1, 32},
        {"fast columns at -32769", 1, -32768, -1, 32},
        {"odd column over", 1, 0, 32767, 8},
        {"odd row over", 1, 0, 32767, 1},
    };
    for (const Case& c : cases) {
        for (int32_t shift = -2; shift <= 2; ++shift) {
            int32_t full[64] = {}, table[64];
            for (int32_t& q : table) q = c.q;
            full[0] = std::max(-32768, std::min(32767, c.dc + shift));
            if (c.at) full[c.at] = c.second;
            for (const Forms& f : forms) EXPECT_TRUE(SameSamples(f, full, table)) << c.what << " " << shift;
        }
    }
    // A second coefficient at each position: the largest that fits, a product just over
    // 16 bits (2 x 16384) and just inside (2 x -16384), each lane of each register.
    for (int at = 1; at < 64; ++at) {
        for (const int32_t q : {1, 2}) {
            for (const int32_t v : {32767, 16384, -16384}) {
                int32_t full[64] = {}, table[64];
                for (int32_t& e : table) e = q;
                full[0] = 3;
                full[at] = v;
                for (const Forms& f : forms) EXPECT_TRUE(SameSamples(f, full, table)) << at << " " << q << " " << v;
            }
        }
    }
    // Every column and row busy (or those of the top left 4 x 4), scaled up until the
    // column results pass 16 bits.
    std::mt19937 rng(3);
    for (int scale = 1; scale <= 128; ++scale) {
        int32_t full[64], table[64];
        for (int i = 0; i < 64; ++i) {
            const bool quarter = i < 32 && (i & 7) < 4;
            full[i] = scale % 2 && !quarter ? 0 : ((int32_t)(rng() % 61) - 30) * (scale / 2 + 1) * 16;
            table[i] = 1;
        }
        for (const Forms& f : forms) EXPECT_TRUE(SameSamples(f, full, table)) << scale;
    }
}

}  // namespace
