/*
 * Checks how Sun raster files held in memory are opened, unpacked and refused. MakeSunRaster
 * builds the bytes, and Decode opens them, fills a fresh Image with kUnwritten and loads the
 * pixels, which the tests read back through Row while taking palette and stride from the header
 * record. The refusal test instead hands a bare record to bti_RAS and then sends the same bytes
 * through Open. ErrorPair reads shared error text, so it has to be read before another open can
 * replace it.
 */
#include <gtest/gtest.h>

#include "formats/formats.h"
#include "test_support.h"

using V = std::vector<uint8_t>;

namespace {

}  // namespace

TEST(SunRaster, DepthsAndStoredRows) {
    // 1 bit, 20 wide: stored rows of 4 bytes, Image stride 32; black on white.
    auto mono = Decode(MakeSunRaster(20, 2, 1, {0xF0, 0x0F, 0xA0, 0x00, 0x80, 0x01, 0x50, 0x00}), "a.ras");
    // Decode leaves the image null when a file is not recognised, and Row would read through it,
    // so a failure must end the test here.
    ASSERT_TRUE(mono.loaded) << ErrorPair();
    EXPECT_EQ(mono.ihi->rowStride, 32);
    EXPECT_EQ(mono.ihi->bitsPerPixel, 1);
    // Row gives one byte a pixel, high bit first: 0xF0, 0x0F and the top half of 0xA0 make the 20
    // values, and the fourth stored byte is padding.
    EXPECT_EQ(Row(mono, 0, 20), V({1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0}));
    EXPECT_EQ(Row(mono, 1, 20), V({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(mono.ihi->palette[0], 255);
    EXPECT_EQ(mono.ihi->palette[3], 0);

    // 8 bits, 3 wide, no colour map: rows of 4 bytes, greyscale.
    auto grey = Decode(MakeSunRaster(3, 2, 8, {0, 128, 255, 99, 1, 2, 3, 99}), "a.sun");
    ASSERT_TRUE(grey.loaded) << ErrorPair();
    EXPECT_STREQ(grey.ihi->description, "Sun Raster");
    EXPECT_EQ(Row(grey, 0, 3), V({0, 128, 255}));
    EXPECT_EQ(Row(grey, 1, 3), V({1, 2, 3}));
    EXPECT_EQ(grey.ihi->rowStride, 9);  // the true-colour default: its palette comes later
    EXPECT_EQ(grey.ihi->palette[3 * 128 + 1], 128);

    // 24 bits, 5 wide: rows of 16 bytes, blue, green, red kept.
    V px;
    // Two stored rows of 16 bytes: 15 of pixels and one of padding, so row 1 starts at px[16] and
    // the value 15 must not appear.
    for (int i = 0; i < 32; ++i) px.push_back((uint8_t)i);
    auto rgb = Decode(MakeSunRaster(5, 2, 24, px), "a.ras", 8);
    ASSERT_TRUE(rgb.loaded) << ErrorPair();
    EXPECT_EQ(rgb.ihi->palette, nullptr);
    EXPECT_EQ(Row(rgb, 0, 15), V(px.begin(), px.begin() + 15));
    EXPECT_EQ(Row(rgb, 1, 15), V(px.begin() + 16, px.begin() + 31));
}

TEST(SunRaster, ColourMaps) {
    // 768 bytes: 256 entries from the three planes; the pixels follow the map.
    auto full = Decode(MakeSunRaster(3, 1, 8, {0, 100, 255, 0}, 768), "a.ras");
    ASSERT_TRUE(full.loaded) << ErrorPair();
    EXPECT_EQ(Row(full, 0, 3), V({0, 100, 255}));
    for (int i : {0, 100, 255}) {
        // The casts wrap modulo 256: entry 100 is 300, 501, 702, kept as 44, 245, 190.
        EXPECT_EQ(full.ihi->palette[3 * i], (uint8_t)(3 * i));
        EXPECT_EQ(full.ihi->palette[3 * i + 1], (uint8_t)(5 * i + 1));
        EXPECT_EQ(full.ihi->palette[3 * i + 2], (uint8_t)(7 * i + 2));
    }
    // A 1-bit raster with a two-entry map shows the map's colours.
    auto mono = Decode(MakeSunRaster(3, 1, 1, {0xA0, 0}, 6), "a.ras");
    ASSERT_TRUE(mono.loaded);
    EXPECT_EQ(Row(mono, 0, 3), V({1, 0, 1}));
    EXPECT_EQ(V(mono.ihi->palette, mono.ihi->palette + 6), V({0, 1, 2, 3, 6, 9}));
    // A length that is not a multiple of 3: the data begins after the whole entries.
    auto odd = Decode(MakeSunRaster(2, 1, 8, {0, 7, 1, 0}, 7), "a.ras");
    ASSERT_TRUE(odd.loaded);
    // Seven map bytes hold two entries, six bytes, so the seventh is read as the first pixel.
    // Skipping all seven would give 0, 7 instead.
    EXPECT_EQ(Row(odd, 0, 2), V({0, 0}));
    EXPECT_EQ(odd.ihi->palette[3 * 1], 3);
    // A 24-bit raster's map is passed over: the Image stays three bytes a pixel.
    auto deep = Decode(MakeSunRaster(1, 2, 24, {1, 2, 3, 0, 4, 5, 6, 0}, 9), "a.ras");
    ASSERT_TRUE(deep.loaded) << ErrorPair();
    EXPECT_EQ(deep.ihi->palette, nullptr);
    EXPECT_EQ(deep.ihi->rowStride, 3);
    EXPECT_EQ(Row(deep, 0, 3), V({1, 2, 3}));
    EXPECT_EQ(Row(deep, 1, 3), V({4, 5, 6}));
}

TEST(SunRaster, Refusals) {
    struct Case { V file; const char* error; bool recognised; } cases[] = {
        {MakeSunRaster(2, 2, 8, V(8), 0, 2), "bti_RAS: Can't handle non-standard encoding", true},
        {MakeSunRaster(2, 2, 8, V(8), 0, 0), "bti_RAS: Can't handle non-standard encoding", true},
        {MakeSunRaster(2, 2, 24, V(16), 0, 3), "bti_RAS: Can't handle non-standard encoding", true},
        {MakeSunRaster(2, 2, 4, V(4)), "bti_RAS: Unsupported bitdepth", true},
        {MakeSunRaster(2, 2, 32, V(16)), "bti_RAS: Unsupported bitdepth", true},
        {MakeSunRaster(2, 2, 8, V(4), 771), "bti_RAS: Too large colormap", true},
        {MakeSunRaster(0x80000000u, 1, 8, V(4)), "ImageImpFile(): Image too large", true},
        {MakeSunRaster(0x7FFFFFF9u, 1, 1, V(4)), "ImageImpFile(): Image too large", true},
        {MakeSunRaster(0x7FFFFFFFu, 1, 24, V(4)), "ImageImpFile(): Image too large", true},
        {{0x59, 0xA6, 0x6A}, "bti_RAS: Not a sun raster file", false},
        {{0x95, 0x6A, 0xA6, 0x59, 0, 0, 0, 1}, "bti_RAS: Not a sun raster file", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.error);
        ImageHeaderInfo ihi;
        ihi.data = c.file.data();
        ihi.size = (uint32_t)c.file.size();
        bool ok = bti_RAS(&ihi);
        EXPECT_EQ(ihi.recognised != 0, c.recognised);
        // When bti_RAS accepts the header there is no error of its own to compare; the text is
        // then checked after Open below.
        if (!ok) EXPECT_EQ(ErrorPair(), c.error);
        auto opened = Open(c.file, "a.ras", false);
        // The opened record ends up unrecognised even where the bare one stayed recognised.
        EXPECT_FALSE(opened->recognised);
        if (c.recognised) EXPECT_EQ(ErrorPair(), c.error);
    }
    auto zero = Open(MakeSunRaster(0, 5, 8, {}), "a.ras");
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): Image size is zero!");
}

TEST(SunRaster, ShortDataShowsWhatItHolds) {
    struct Case { V file; int rowBytes; std::vector<V> rows; } cases[] = {
        {MakeSunRaster(4, 3, 8, {9, 8, 7, 6, 5}), 4, {{9, 8, 7, 6}, {5, 0, 0, 0}, {0, 0, 0, 0}}},
        {MakeSunRaster(3, 2, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 11}), 9, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {11, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {MakeSunRaster(17, 2, 1, {0xFF, 0xFF, 0x80}), 32, {V(17, 1), V(32, 0)}},
        {MakeSunRaster(2, 2, 8, {}, 768), 2, {{0, 0}, {0, 0}}},
    };
    for (auto& c : cases) {
        auto d = Decode(c.file, "a.ras", 4);
        ASSERT_TRUE(d.loaded) << ErrorPair();
        for (int y = 0; y < d.ihi->height; ++y) {
            // The Image stride can exceed rowBytes: 9 bytes a row are raised to 12 by the
            // alignment of 4, and those last three are not examined.
            V row = Row(d, y, c.rowBytes);
            for (uint8_t b : row) EXPECT_NE(b, kUnwritten) << "row " << y;
            // Only the listed values are compared. The 17-pixel row lists 17 of its 32 bytes; the
            // other 15 need only have been written.
            EXPECT_EQ(V(row.begin(), row.begin() + c.rows[y].size()), c.rows[y]) << y;
        }
    }
    // A colour map cut short reads as black.
    V cut = MakeSunRaster(1, 1, 8, {}, 768);
    // After the 32-byte header, 300 map bytes hold the whole red plane and 44 greens, so entry 1
    // keeps its red while the green of entry 255 is missing.
    cut.resize(32 + 300);
    auto d = Decode(cut, "a.ras");
    ASSERT_TRUE(d.loaded);
    EXPECT_EQ(d.ihi->palette[3 * 255 + 1], 0);
    EXPECT_EQ(d.ihi->palette[3 * 1], 3);
}
