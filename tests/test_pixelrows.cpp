/*
 * Runs the row-level pixel helpers on small hand-made buffers and compares whole results byte by
 * byte. Destinations are often pre-filled with 0xEE, so a byte the helper left alone differs from
 * one it wrote as zero. Several helpers are also run with source and destination in the same
 * buffer, where the order of reads and writes decides the result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "import/pixelrows.h"

using V = std::vector<uint8_t>;

TEST(PackBits, Packets) {
    // 0xFE repeats the next byte 257 - 254 = 3 times and 0x02 copies three literals. With a count
    // of 4 the literal run is cut to one output byte, yet its whole packet is consumed, hence 6.
    // 0x80 yields nothing and is stepped over; a count of 0 reads nothing.
    struct Case { V src; uint32_t count; V out; size_t consumed; } cases[] = {
        {{0xFE, 0x41, 0x02, 0x61, 0x62, 0x63}, 3, {0x41, 0x41, 0x41}, 2},
        {{0xFE, 0x41, 0x02, 0x61, 0x62, 0x63}, 4, {0x41, 0x41, 0x41, 0x61}, 6},
        {{0x80, 0x00, 0x41}, 1, {0x41}, 3},
        {{0x81, 0x7A}, 128, V(128, 0x7A), 2},
        {{0x81, 0x7A}, 0, {}, 0},
    };
    for (auto& c : cases) {
        V dst(c.count + 8, 0xEE);
        const uint8_t* end = DecodePackBits(dst.data(), c.src.data(), c.src.data() + c.src.size(), c.count);
        EXPECT_EQ((size_t)(end - c.src.data()), c.consumed);
        EXPECT_EQ(V(dst.begin(), dst.begin() + c.count), c.out);
        EXPECT_EQ(dst[c.count], 0xEE) << "wrote past count";
    }
}

TEST(PackBits, StopsAtTheEndOfTheSource) {
    V src = {0x05, 1, 2};  // a literal run of 6 with only 2 bytes left
    V dst(10, 0xEE);
    const uint8_t* end = DecodePackBits(dst.data(), src.data(), src.data() + src.size(), 10);
    EXPECT_EQ(end, src.data() + src.size());
    EXPECT_EQ(dst, (V{1, 2, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    V rep = {0xFD};  // replicate run without its byte
    EXPECT_EQ(DecodePackBits(dst.data(), rep.data(), rep.data() + 1, 4), rep.data() + 1);
}

TEST(CopyRows, InPlaceWidensFromTheLastRow) {
    V buf(24);
    for (int i = 0; i < 18; ++i) buf[i] = (uint8_t)(i + 1);
    // Row 1 moves from offset 6 to 8 and row 2 from 12 to 16. Going upwards, row 1 would land on
    // bytes 8 to 13 and destroy the first two bytes of row 2 before they were moved.
    CopyRows(buf.data(), buf.data(), 8, 6, 3);
    EXPECT_EQ(V(buf.begin(), buf.begin() + 6), (V{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(V(buf.begin() + 8, buf.begin() + 14), (V{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(V(buf.begin() + 16, buf.begin() + 22), (V{13, 14, 15, 16, 17, 18}));
    V a = {1, 2, 3, 4, 5, 6}, b(4, 0);
    CopyRows(b.data(), a.data(), 2, 3, 2);  // separate buffers: the shorter stride per row
    EXPECT_EQ(b, (V{1, 2, 4, 5}));
}

TEST(RowHelpers, SwapInterleavePlanesUnpack) {
    V s = {1, 2, 3, 4, 5, 6};
    SwapRedBlue(s.data(), 2, 1, 6);
    EXPECT_EQ(s, (V{3, 2, 1, 6, 5, 4}));

    V planes = {10, 11, 20, 21, 30, 31}, px(6);
    InterleavePlanes(px.data(), planes.data(), 2, 2);
    EXPECT_EQ(px, (V{30, 20, 10, 31, 21, 11}));

    // The first plane holds the low bit: 101 and 011 give 1, 2, 3. Output comes in whole groups of
    // eight, so a row of 3 still needs room for 8.
    V bp = {0xA0, 0x60}, idx(8, 0xEE);
    PlanesToBytes(idx.data(), bp.data(), 3, 2);
    EXPECT_EQ(idx, (V{1, 2, 3, 0, 0, 0, 0, 0}));

    V eight(16), src1 = {0x81, 0x7E};
    Unpack1Bit(eight.data(), src1.data(), 2);
    EXPECT_EQ(eight, (V{1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0}));
    V four(4), two(2);
    uint8_t b2 = 0x1B, b4 = 0xA5;
    Unpack2Bit(four.data(), &b2, 1);
    Unpack4Bit(two.data(), &b4, 1);
    EXPECT_EQ(four, (V{0, 1, 2, 3}));
    EXPECT_EQ(two, (V{10, 5}));
}

TEST(RowHelpers, PlanesToBytesEightPlanes) {
    // Pixel k of a 9-pixel row takes value k through 8 planes of 2 bytes each.
    V src(16, 0);
    // Pixel 8 sets only plane 3, in that plane's second byte: src[7] = 0x80.
    for (int k = 0; k < 9; ++k)
        for (int p = 0; p < 8; ++p)
            if ((k >> p) & 1) src[p * 2 + k / 8] |= (uint8_t)(0x80 >> (k % 8));
    V dst(16, 0xEE);
    PlanesToBytes(dst.data(), src.data(), 9, 8);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(dst[k], k);
    for (int k = 9; k < 16; ++k) EXPECT_EQ(dst[k], 0);
}

TEST(RowHelpers, BlendOverBackgroundRoundsToNearest) {
    // Every colour, background and alpha against the rounded quotient; both forms agree.
    uint8_t bg[3];
    uint8_t px[4], out[3];
    int wrong = 0;
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
            for (int b = 0; b < 256; b += 5) {
                bg[0] = bg[1] = bg[2] = (uint8_t)b;
                px[0] = (uint8_t)c, px[1] = (uint8_t)(255 - c), px[2] = (uint8_t)c, px[3] = (uint8_t)a;
                BlendOverBackground(out, px, 1, bg);
                // Adding 127 rounds to nearest: over 0, c = 1 gives 255 / 255 = 1 at alpha 128,
                // but 254 / 255 = 0 at alpha 127.
                int want = (c * a + b * (255 - a) + 127) / 255;
                int want1 = ((255 - c) * a + b * (255 - a) + 127) / 255;
                if (out[0] != want || out[1] != want1 || out[2] != want) ++wrong;
                uint8_t inPlace[3] = {px[0], px[1], px[2]};
                BlendAlphaOverBackground(inPlace, &px[3], 1, bg);
                if (std::memcmp(inPlace, out, 3) != 0) ++wrong;
            }
    EXPECT_EQ(wrong, 0);
    // In place, a row of two: opaque kept, clear takes the background.
    uint8_t row[8] = {1, 2, 3, 255, 9, 9, 9, 0};
    const uint8_t red[3] = {0, 0, 255};
    BlendOverBackground(row, row, 2, red);
    EXPECT_EQ(V(row, row + 6), (V{1, 2, 3, 0, 0, 255}));
}
