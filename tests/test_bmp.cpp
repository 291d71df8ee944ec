#include <gtest/gtest.h>

#include "formats/formats.h"
#include "settings/settings.h"
#include "test_support.h"

using V = std::vector<uint8_t>;

TEST(Bmp, UncompressedDepths) {
    // 4 bits, 9 wide: stored rows of 8 bytes; rows stored bottom-up.
    V p4 = {0x01, 0x23, 0x45, 0x67, 0x80, 0, 0, 0, /*top*/ 0xFE, 0xDC, 0xBA, 0x98, 0x70, 0, 0, 0};
    auto d4 = Decode(MakeBmp(9, 2, 4, 0, p4), "a.bmp");
    ASSERT_TRUE(d4.loaded) << ErrorPair();
    EXPECT_EQ(d4.ihi->rowStride, 16);
    for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(d4.at(x, 1), x);
        EXPECT_EQ(d4.at(x, 0), 15 - x);
    }
    EXPECT_EQ(d4.ihi->palette[3 * 5], 52);  // red of entry 5 (file order blue, green, red)
    EXPECT_EQ(d4.ihi->palette[3 * 5 + 2], 50);

    // 1 bit, 33 wide: also 8 bytes a row.
    V p1 = {0x80, 0, 0, 0, 0x80, 0, 0, 0};
    auto d1 = Decode(MakeBmp(33, 1, 1, 0, p1), "a.bmp");
    ASSERT_TRUE(d1.loaded);
    EXPECT_EQ(d1.at(0, 0), 1);
    EXPECT_EQ(d1.at(31, 0), 0);
    EXPECT_EQ(d1.at(32, 0), 1);

    // 8 bits, 3 wide: stored rows of 4 bytes, Image stride 3.
    auto d8 = Decode(MakeBmp(3, 2, 8, 0, {7, 8, 9, 0, 1, 2, 3, 0}), "a.bmp");
    ASSERT_TRUE(d8.loaded);
    EXPECT_EQ(d8.ihi->rowStride, 3);
    EXPECT_EQ(d8.at(0, 0), 1);
    EXPECT_EQ(d8.at(2, 1), 9);

    // 24 bits keep blue, green, red; the widened stride of a display image is honoured.
    auto d24 = Decode(MakeBmp(1, 2, 24, 0, {1, 2, 3, 0, 4, 5, 6, 0}), "a.bmp", 8);
    ASSERT_TRUE(d24.loaded);
    EXPECT_EQ(d24.at(0, 0), 4);
    EXPECT_EQ(d24.at(2, 1), 3);
    EXPECT_EQ(d24.ihi->palette, nullptr);
}

TEST(Bmp, HeaderKinds) {
    // 12-byte core header with 3-byte colour entries.
    auto core = Decode(MakeBmp(2, 1, 8, 0, {1, 0, 0, 0}, true), "a.bmp");
    ASSERT_TRUE(core.loaded) << ErrorPair();
    EXPECT_EQ(core.ihi->palette[3], 12);
    EXPECT_EQ(core.at(0, 0), 1);

    // Bitmap array: the first bitmap; the pixel offset counts from the start of the file.
    V inner = MakeBmp(2, 1, 8, 0, {3, 4, 0, 0});
    Bytes ba;
    ba.str("BA").fill(12, 0);
    V body(inner.begin() + 14, inner.end());
    ba.str("BM").le32(0).le32(0).le32(14 + 54 + 1024).add(body);
    auto arr = Decode(ba.v, "a.bmp");
    ASSERT_TRUE(arr.loaded) << ErrorPair();
    EXPECT_EQ(arr.at(0, 0), 3);
    EXPECT_EQ(arr.at(1, 0), 4);

    // Negative height: rows stored top-down.
    auto td = Decode(MakeBmp(1, -2, 8, 0, {5, 0, 0, 0, 6, 0, 0, 0}), "a.bmp");
    ASSERT_TRUE(td.loaded) << ErrorPair();
    EXPECT_EQ(td.ihi->height, 2);
    EXPECT_EQ(td.at(0, 0), 5);
    EXPECT_EQ(td.at(0, 1), 6);
}

TEST(Bmp, Refusals) {
    struct Case { V file; const char* error; bool recognised; } cases[] = {
        {MakeBmp(2, 2, 15, 0, V(8)), "16bit .bmp-bitmaps not supported", true},
        {MakeBmp(2, 2, 16, 1, V(8)), "16bit .bmp-bitmaps not supported", true},  // no RLE above 8 bits
        {MakeBmp(2, 2, 32, 2, V(16)), "32bit .bmp-bitmaps not supported", true},
        {MakeBmp(2, 2, 48, 0, V(16)), "32bit .bmp-bitmaps not supported", true},
        {MakeBmpHeader(64, 2, 2, 16, 3, {}, V(8)), "16bit .bmp-bitmaps not supported", true},  // OS/2 Huffman
        {MakeBmpHeader(40, 2, 2, 16, 3, {0x0F0F, 0xF0, 0}, V(8)), "Unsupported compression scheme", true},
        {MakeBmpHeader(40, 2, 2, 8, 3, {0x0F00, 0xF0, 0xF}, V(8)), "Unsupported compression scheme", true},
        {MakeBmp(2, 2, 8, 0, V(8), false, 2), "Unsupported plane number", true},
        {MakeBmp(2, 2, 8, 3, V(8)), "Unsupported compression scheme", true},
        {MakeBmp(-2, 2, 8, 0, V(8)), "Negative bitmap width", true},
        {{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0}, "Unknown DIB header type!", false},
        {{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0}, "Unknown DIB header type!", false},
        {{'P', 'K', 3, 4}, "Not a BMP file", false},
        {MakeIcon({{16, 16, 8}}, 3), "Not an icon/cursor file", false},
        {{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 8, 0, 40, 0, 0, 0, 22, 0, 0, 0}, "Not a valid Icon/Cursor file", false},
    };
    for (auto& c : cases) {
        ImageHeaderInfo ihi;
        ihi.data = c.file.data();
        ihi.size = (uint32_t)c.file.size();
        EXPECT_FALSE(bti_BMP(&ihi)) << c.error;
        EXPECT_EQ(ErrorPair(), std::string("bti_BMP/DIB: ") + c.error);
        EXPECT_EQ(ihi.recognised != 0, c.recognised) << c.error;
    }
    // A zero-sized bitmap passes the reader and is refused by the framework.
    auto zero = Open(MakeBmp(0, 2, 8, 0, {}), "z.bmp");
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): Image size is zero!");
    // Sizes whose pixel memory would pass 2 GB.
    auto huge = Open(MakeBmp(0x7FFFFFFF, 2, 24, 0, {}), "h.bmp");
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): Image too large");
    auto tall = Open(MakeBmp(60000, 60000, 8, 0, {}), "t.bmp");
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): Image too large");
}

TEST(Bmp, OddDepthsAndShortFiles) {
    // A 2-bit bitmap is accepted and decodes to no pixels (left at index 0).
    auto two = Decode(MakeBmp(4, 1, 2, 0, {0xFF, 0, 0, 0}), "a.bmp");
    ASSERT_TRUE(two.loaded) << ErrorPair();
    EXPECT_EQ(two.ihi->bitsPerPixel, 2);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(two.at(x, 0), 0);
    // Rows beyond the end of the file stay at index 0; the partial row keeps what it has.
    V file = MakeBmp(4, 3, 8, 0, {1, 2, 3, 4, 5, 6});
    auto shortFile = Decode(file, "a.bmp");
    ASSERT_TRUE(shortFile.loaded);
    EXPECT_EQ(shortFile.at(3, 2), 4);
    EXPECT_EQ(shortFile.at(1, 1), 6);
    EXPECT_EQ(shortFile.at(2, 1), 0);
    EXPECT_EQ(shortFile.at(0, 0), 0);
    // A colour table cut short reads as black.
    V cut = MakeBmp(1, 1, 8, 0, {});
    cut.resize(14 + 40 + 8);
    auto noRows = Decode(cut, "a.bmp");
    ASSERT_TRUE(noRows.loaded);
    EXPECT_EQ(noRows.ihi->palette[3 * 1], 12);
    EXPECT_EQ(noRows.ihi->palette[3 * 2], 0);
}

TEST(Bmp, IconChoice) {
    struct Case { std::vector<std::tuple<int, int, int>> entries; int w, h, bits; uint8_t fill; } cases[] = {
        {{{16, 16, 4}, {32, 32, 4}, {32, 32, 8}}, 32, 32, 8, 3},
        {{{32, 32, 4}, {16, 16, 8}}, 32, 32, 4, 1},
        {{{16, 16, 4}, {16, 16, 4}}, 16, 16, 4, 2},  // the last of equals wins
        {{{8, 8, 1}, {8, 8, 1}, {8, 8, 1}, {8, 8, 1}, {8, 8, 1}, {8, 8, 1}, {8, 8, 1}, {8, 8, 1}, {32, 32, 8}}, 8, 8, 1, 8},
    };
    for (auto& c : cases) {
        auto d = Decode(MakeIcon(c.entries), "a.ico");
        ASSERT_TRUE(d.loaded) << ErrorPair();
        EXPECT_EQ(d.ihi->width, c.w);
        EXPECT_EQ(d.ihi->height, c.h);  // the directory's height, not the header's 2 x h
        EXPECT_EQ(d.ihi->bitsPerPixel, c.bits);
        EXPECT_STREQ(d.ihi->description, "Microsoft Windows Icon");
        uint8_t first = c.bits == 8 ? c.fill : c.bits == 4 ? (c.fill >> 4) : (c.fill >> 7);
        uint8_t last = c.bits == 8 ? c.fill : c.bits == 4 ? (c.fill & 15) : (c.fill & 1);
        EXPECT_EQ(d.at(0, 0), first);
        EXPECT_EQ(d.at(c.w - 1, c.h - 1), last);
    }
    auto cur = Decode(MakeIcon({{16, 16, 8}}, 2), "a.cur");
    ASSERT_TRUE(cur.loaded);
    EXPECT_STREQ(cur.ihi->description, "Microsoft Windows Cursor");
}

TEST(Bmp, RunLengthEncoded) {
    // RLE8 on 3 x 2: bottom row 7 7 7, top row 1 2 3 (pad byte after the odd absolute run).
    auto r8 = Decode(MakeBmp(3, 2, 8, 1, {0x03, 0x07, 0x00, 0x00, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x01}), "a.rle");
    ASSERT_TRUE(r8.loaded) << ErrorPair();
    EXPECT_STREQ(r8.ihi->compression, "RLE");
    EXPECT_EQ(V({r8.at(0, 1), r8.at(1, 1), r8.at(2, 1)}), V({7, 7, 7}));
    EXPECT_EQ(V({r8.at(0, 0), r8.at(1, 0), r8.at(2, 0)}), V({1, 2, 3}));

    // RLE4: an encoded run alternates nibbles; an absolute run of 5 takes 3 bytes and a pad.
    auto r4 = Decode(MakeBmp(5, 2, 4, 2, {0x05, 0x12, 0x00, 0x00, 0x00, 0x05, 0xAB, 0xCD, 0xE0, 0x00, 0x00, 0x01}), "a.bmp");
    ASSERT_TRUE(r4.loaded);
    EXPECT_EQ(V({r4.at(0, 1), r4.at(1, 1), r4.at(2, 1), r4.at(3, 1), r4.at(4, 1)}), V({1, 2, 1, 2, 1}));
    EXPECT_EQ(V({r4.at(0, 0), r4.at(1, 0), r4.at(2, 0), r4.at(3, 0), r4.at(4, 0)}), V({10, 11, 12, 13, 14}));

    // Delta dx 2, dy 1 from column 1 lands on column 3 of the row above; unreached pixels are 0.
    auto dl = Decode(MakeBmp(5, 2, 8, 1, {0x01, 0x09, 0x00, 0x02, 0x02, 0x01, 0x01, 0x05, 0x00, 0x01}), "a.bmp");
    ASSERT_TRUE(dl.loaded);
    EXPECT_EQ(dl.at(0, 1), 9);
    EXPECT_EQ(dl.at(3, 0), 5);
    EXPECT_EQ(dl.at(1, 1), 0);
    EXPECT_EQ(dl.at(2, 0), 0);

    // Runs past the row's end, deltas out of the picture and data without an end code are
    // clipped to the picture.
    auto wild = Decode(MakeBmp(2, 2, 8, 1, {0xFF, 0x04, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0xFF, 0x05}), "a.bmp");
    ASSERT_TRUE(wild.loaded);
    EXPECT_EQ(wild.at(0, 1), 4);
    EXPECT_EQ(wild.at(1, 1), 4);
    EXPECT_EQ(wild.at(0, 0), 0);

    // Absolute runs cut by the row's end or by the end of the file.
    auto cut4 = Decode(MakeBmp(3, 1, 4, 2, {0x00, 0x05, 0x12, 0x34, 0x50, 0x00}), "a.bmp");
    ASSERT_TRUE(cut4.loaded);
    EXPECT_EQ(V({cut4.at(0, 0), cut4.at(1, 0), cut4.at(2, 0)}), V({1, 2, 3}));
    auto short8 = Decode(MakeBmp(4, 1, 8, 1, {0x00, 0x04, 0x09, 0x08}), "a.bmp");
    ASSERT_TRUE(short8.loaded);
    EXPECT_EQ(V({short8.at(0, 0), short8.at(1, 0), short8.at(2, 0), short8.at(3, 0)}), V({9, 8, 0, 0}));
}

TEST(Bmp, RunLengthRowsAreWholeAndInTheirOrder) {
    const V rle8 = {0x03, 0x07, 0x00, 0x00, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x01};
    // Negative height: the first stored line is the top row, as for uncompressed rows.
    auto td = Decode(MakeBmp(3, -2, 8, 1, rle8), "a.bmp");
    ASSERT_TRUE(td.loaded) << ErrorPair();
    EXPECT_EQ(V({td.at(0, 0), td.at(1, 0), td.at(2, 0)}), V({7, 7, 7}));
    EXPECT_EQ(V({td.at(0, 1), td.at(1, 1), td.at(2, 1)}), V({1, 2, 3}));

    // A 24-bit picture with RLE8 data: every byte of its three-byte rows is written.
    auto deep = Decode(MakeBmp(3, 2, 24, 1, rle8), "a.bmp");
    ASSERT_TRUE(deep.loaded) << ErrorPair();
    ASSERT_EQ(deep.image->rowStride, 9);
    for (int y = 0; y < 2; ++y)
        for (int b = 0; b < 9; ++b) EXPECT_NE(deep.at(b, y), kUnwritten) << y << " " << b;
    EXPECT_EQ(deep.at(0, 1), 7);
    EXPECT_EQ(deep.at(8, 1), 0);
}

namespace {

// Blue, green, red, alpha over the background blue, green, red, rounded.
V Composite(const V& bgra, const uint8_t bg[3]) {
    V out;
    for (size_t i = 0; i < bgra.size(); i += 4)
        for (int c = 0; c < 3; ++c) out.push_back((uint8_t)((bgra[i + c] * bgra[i + 3] + bg[c] * (255 - bgra[i + 3]) + 127) / 255));
    return out;
}

struct BackgroundScope {
    explicit BackgroundScope(uint32_t rgb) {
        UseDefaultSettings();
        settings->view.iBackground = rgb;
    }
    ~BackgroundScope() { settings->view.iBackground = 0xFFFFFF; }
};

}  // namespace

TEST(Bmp, HeaderSizesAndMasks) {
    // One row of three pixels each; `bgra` is what each pixel means before compositing.
    struct Case { uint32_t header; int bits, compression; std::vector<uint32_t> masks; V row, bgra; } cases[] = {
        // 5-5-5 without masks; a level v of 31 becomes v * 255 / 31 rounded.
        {40, 16, 0, {}, {0x00, 0x7C, 0x01, 0x00, 0xE0, 0x03, 0, 0}, {0, 0, 255, 255, 8, 0, 0, 255, 0, 255, 0, 255}},
        // 5-6-5 bit fields after a 40-byte header.
        {40, 16, 3, {0xF800, 0x07E0, 0x001F}, {0x00, 0xF8, 0x20, 0x00, 0x1F, 0x00, 0, 0}, {0, 0, 255, 255, 0, 4, 0, 255, 255, 0, 0, 255}},
        // 10-10-10 fields inside a 52-byte header.
        {52, 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF}, {0, 0, 0xF0, 0x3F, 0x00, 0x02, 0, 0, 1, 0, 0, 0},
         {0, 0, 255, 255, 128, 0, 0, 255, 0, 0, 0, 255}},
        // An alpha mask in a 56-byte header: alpha 0, 128 and 255.
        {56, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {10, 20, 30, 0, 10, 20, 30, 128, 10, 20, 30, 255},
         {10, 20, 30, 0, 10, 20, 30, 128, 10, 20, 30, 255}},
        // 4-4-4-4 in a 108-byte header.
        {108, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, {0x23, 0xF1, 0x00, 0x8F, 0xFF, 0x0F, 0, 0},
         {51, 34, 17, 255, 0, 0, 255, 136, 255, 255, 255, 0}},
        // Uncompressed 32 bits whose alpha bytes are all 0: x8, opaque (124-byte header).
        {124, 32, 0, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0},
         {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}},
        // ... and with one alpha byte set, alpha throughout.
        {40, 32, 0, {}, {1, 2, 3, 0, 4, 5, 6, 64, 7, 8, 9, 255}, {1, 2, 3, 0, 4, 5, 6, 64, 7, 8, 9, 255}},
        // An alpha mask whose field is 0 in every pixel: opaque, as such writers mean it.
        {124, 32, 3, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}, {0, 30, 20, 10, 0, 60, 50, 40, 0, 90, 80, 70},
         {30, 20, 10, 255, 60, 50, 40, 255, 90, 80, 70, 255}},
        // Four masks after a 40-byte header (compression 6), red in the low byte.
        {40, 32, 6, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {200, 100, 50, 255, 0, 0, 0, 0, 255, 255, 255, 128},
         {50, 100, 200, 255, 0, 0, 0, 0, 255, 255, 255, 128}},
        // Uncompressed 16 bits ignore the masks of a 108-byte header.
        {108, 16, 0, {0xF800, 0x07E0, 0x001F}, {0x00, 0x7C, 0x00, 0x00, 0x00, 0x00, 0, 0}, {0, 0, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255}},
        // The 64-byte OS/2 header reads as the 40-byte one.
        {64, 24, 0, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}},
    };
    const uint8_t white[3] = {255, 255, 255}, other[3] = {0x60, 0x40, 0x20};
    for (auto& c : cases) {
        for (uint32_t rgb : {0xFFFFFFu, 0x204060u}) {
            BackgroundScope scope(rgb);
            auto d = Decode(MakeBmpHeader(c.header, 3, 1, c.bits, c.compression, c.masks, c.row), "a.bmp");
            ASSERT_TRUE(d.loaded) << c.header << " " << c.bits << " " << ErrorPair();
            EXPECT_EQ(d.ihi->bitsPerPixel, 24);
            EXPECT_EQ(d.ihi->palette, nullptr);
            EXPECT_EQ(Row(d, 0, 9), Composite(c.bgra, rgb == 0xFFFFFFu ? white : other))
                << c.header << " " << c.bits << " " << c.compression << " " << std::hex << rgb;
        }
    }
}

TEST(Bmp, MaskedRowsInTheirOrderAndShort) {
    // Two rows of one 16-bit pixel, bottom up; top-down with a negative height.
    const V rows = {0x00, 0x7C, 0, 0, 0x1F, 0x00, 0, 0};
    auto up = Decode(MakeBmpHeader(40, 1, 2, 16, 0, {}, rows), "a.bmp");
    ASSERT_TRUE(up.loaded) << ErrorPair();
    EXPECT_EQ(Row(up, 0, 3), V({255, 0, 0}));
    EXPECT_EQ(Row(up, 1, 3), V({0, 0, 255}));
    auto down = Decode(MakeBmpHeader(40, 1, -2, 16, 0, {}, rows), "a.bmp");
    ASSERT_TRUE(down.loaded) << ErrorPair();
    EXPECT_EQ(Row(down, 0, 3), V({0, 0, 255}));
    EXPECT_EQ(Row(down, 1, 3), V({255, 0, 0}));
    // A file cut inside a pixel: the whole picture is written, the missing pixels black.
    auto cut = Decode(MakeBmpHeader(40, 3, 1, 32, 3, {0xFF0000, 0xFF00, 0xFF}, {1, 2, 3, 0, 4, 5}), "a.bmp");
    ASSERT_TRUE(cut.loaded) << ErrorPair();
    EXPECT_EQ(Row(cut, 0, 9), V({1, 2, 3, 0, 0, 0, 0, 0, 0}));
}

TEST(Bmp, IconsWithAlphaAndPng) {
    // A 32-bit icon: alpha 0, 128 and 255 composited, the AND mask (all set) not consulted.
    const V bgra = {10, 20, 30, 0, 10, 20, 30, 128, 10, 20, 30, 255, 90, 80, 70, 255};
    const uint8_t other[3] = {0x60, 0x40, 0x20};
    for (uint32_t rgb : {0xFFFFFFu, 0x204060u}) {
        BackgroundScope scope(rgb);
        auto d = Decode(MakeIconOf({{2, 2, 32, Icon32Image(2, 2, bgra)}}), "a.ico");
        ASSERT_TRUE(d.loaded) << ErrorPair();
        EXPECT_EQ(d.ihi->width, 2);
        EXPECT_EQ(d.ihi->height, 2);
        const uint8_t white[3] = {255, 255, 255};
        V want = Composite(bgra, rgb == 0xFFFFFFu ? white : other);
        EXPECT_EQ(Row(d, 0, 6), V(want.begin(), want.begin() + 6));
        EXPECT_EQ(Row(d, 1, 6), V(want.begin() + 6, want.end()));
    }
    // A PNG entry, the largest, decodes through the PNG reader over its own bytes.
    PngLayout layout;
    layout.w = 2;
    layout.colourType = 2;
    V png = MakePng(layout, {1, 2, 3, 4, 5, 6});
    V smaller = Icon32Image(1, 1, {9, 9, 9, 255});
    auto p = Decode(MakeIconOf({{1, 1, 32, smaller}, {2, 1, 32, png}, {1, 1, 32, smaller}}), "a.ico");
    ASSERT_TRUE(p.loaded) << ErrorPair();
    EXPECT_EQ(p.ihi->width, 2);
    EXPECT_EQ(p.ihi->height, 1);
    EXPECT_STREQ(p.ihi->description, "Microsoft Windows Icon");
    EXPECT_EQ(Row(p, 0, 6), V({3, 2, 1, 6, 5, 4}));
    // A PNG entry cut short by its directory size fails as a PNG would.
    V cut = MakeIconOf({{2, 1, 32, V(png.begin(), png.begin() + 20)}});
    cut.resize(cut.size() + 40, 0);
    auto bad = Open(cut, "a.ico", false);
    EXPECT_EQ(ErrorPair().rfind("bti_PNG: ", 0), 0u) << ErrorPair();
}
