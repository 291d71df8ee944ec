#include <gtest/gtest.h>

#include <string>

#include "formats/formats.h"
#include "test_support.h"

using V = std::vector<uint8_t>;

namespace {

// A picture with something in every row: a black left margin, stripes, a last row apart.
V MacBits() {
    V bits(72 * 720);
    for (size_t i = 0; i < bits.size(); ++i) {
        size_t y = i / 72, x = i % 72;
        bits[i] = x == 0 ? 0x80 : (uint8_t)((y * 13 + x * 7) & 0xFF);
    }
    for (size_t x = 0; x < 72; ++x) bits[719 * 72 + x] = 0x01;
    return bits;
}

void ExpectMacPixels(const Decoded& d, const V& bits, int rows = 720) {
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 576; ++x)
            ASSERT_EQ(d.at(x, y), (bits[(size_t)y * 72 + x / 8] >> (7 - x % 8)) & 1) << x << "," << y;
}

Opened Header(HeaderRoutine header, const V& file) { return Opened(file, header); }

}  // namespace

TEST(MacPaint, BareAndBehindATransferHeader) {
    const V bits = MacBits();
    for (uint32_t prefix : {0u, 128u, 896u}) {
        SCOPED_TRACE("prefix " + std::to_string(prefix));
        auto d = Decode(MakeMacPaint(bits, prefix), "a.mac");
        ASSERT_TRUE(d.loaded) << ErrorPair();
        EXPECT_EQ(d.ihi->width, 576);
        EXPECT_EQ(d.ihi->height, 720);
        EXPECT_EQ(d.ihi->bitsPerPixel, 1);
        EXPECT_STREQ(d.ihi->compression, "RLE");
        EXPECT_STREQ(d.ihi->description, "MacPaint");
        // Set bits show black: index 1 is black, 0 white.
        EXPECT_EQ(V(d.ihi->palette, d.ihi->palette + 6), V({255, 255, 255, 0, 0, 0}));
        ExpectMacPixels(d, bits);
    }
}

TEST(MacPaint, Refusals) {
    V good = MakeMacPaint(MacBits());
    V v1 = MakeMacPaint(MacBits(), 0, 1), v3 = MakeMacPaint(MacBits(), 0, 3);
    V far = MakeMacPaint(MacBits(), 1024);   // no candidate at 1024 or beyond
    V tiny(good.begin(), good.begin() + 639);  // too short to hold a header and a picture
    V justEnough(good.begin(), good.begin() + 640);
    for (const V* f : {&v1, &v3, &far, &tiny}) {
        auto ihi = Header(bti_MAC, *f);
        EXPECT_FALSE(ihi->recognised);
        EXPECT_EQ(ErrorPair(), "bti_MAC: Not a Macpaint file");
    }
    EXPECT_TRUE(Header(bti_MAC, justEnough)->recognised);
    // A candidate is taken only while 640 bytes remain from it.
    V prefixed = MakeMacPaint(MacBits(), 256);
    prefixed.resize(256 + 639);
    EXPECT_FALSE(Header(bti_MAC, prefixed)->recognised);
}

TEST(MacPaint, VersionZeroReadsAsTwo) {
    const V bits = MacBits();
    for (uint32_t prefix : {0u, 128u}) {
        V file = MakeMacPaint(bits, prefix, 0);
        if (prefix) file[0] = 0, file[1] = 5;  // a transfer header: a 5-character name
        auto d = Decode(file, "a.mac");
        ASSERT_TRUE(d.loaded) << prefix << " " << ErrorPair();
        EXPECT_EQ(d.ihi->width, 576);
        EXPECT_EQ(d.ihi->height, 720);
        ExpectMacPixels(d, bits);
    }
    // Zeros elsewhere are not a version 0 header: not inside the header of version 1, nor
    // behind a prefix that is no transfer header.
    V v1 = MakeMacPaint(bits, 0, 1);
    EXPECT_FALSE(Header(bti_MAC, v1)->recognised);
    V plain = MakeMacPaint(bits, 128, 0);
    EXPECT_FALSE(Header(bti_MAC, plain)->recognised);
    // Nor four zero bytes before anything but a whole picture of rows packed one by one:
    // zeros, a picture cut short, runs across rows.
    V cut = MakeMacPaint(bits, 0, 0);
    cut.resize(cut.size() - 1);
    V across(512, 0);
    for (int i = 0; i < 51840 / 128; ++i) across.insert(across.end(), {0x81, 0xFF});
    for (const V* f : {&cut, &across}) EXPECT_FALSE(Header(bti_MAC, *f)->recognised);
    for (size_t size : {(size_t)700, (size_t)128 + 32000}) EXPECT_FALSE(Header(bti_MAC, V(size, 0))->recognised) << size;
    auto probed = Open(V(700, 0), "zeros.dat");
    EXPECT_FALSE(probed->recognised);
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): Not a supported image format");
    // Version 2 behind a transfer header of zeros is found first, not taken for version 0.
    V zeros = MakeMacPaint(bits, 128);
    std::fill(zeros.begin(), zeros.begin() + 128, 0);
    auto z = Decode(zeros, "a.mac");
    ASSERT_TRUE(z.loaded) << ErrorPair();
    ExpectMacPixels(z, bits);
}

TEST(MacPaint, ShortPictureAndRunsAcrossRows) {
    // Cut after the packets of the first 100 rows: those decode, the rest is white.
    const V bits = MacBits();
    size_t packed = 0;
    for (size_t y = 0; y < 100; ++y) packed += PackBitsEncode(V(bits.begin() + 72 * y, bits.begin() + 72 * (y + 1))).size();
    V file = MakeMacPaint(bits);
    file.resize(512 + packed);
    auto d = Decode(file, "a.mac");
    ASSERT_TRUE(d.loaded) << ErrorPair();
    ExpectMacPixels(d, bits, 100);
    for (int y = 100; y < 720; ++y)
        for (int x = 0; x < 576; ++x) ASSERT_EQ(d.at(x, y), 0) << x << "," << y;

    // One run over the whole picture: the stream does not stop at row ends.
    V flat(512, 0);
    flat[3] = 2;
    for (int i = 0; i < 51840 / 128; ++i) flat.insert(flat.end(), {0x81, 0xFF});
    auto black = Decode(flat, "a.mac");
    ASSERT_TRUE(black.loaded) << ErrorPair();
    EXPECT_EQ(black.at(0, 0), 1);
    EXPECT_EQ(black.at(575, 719), 1);
}

TEST(MacPaint, Progress) {
    auto ihi = Open(MakeMacPaint(MacBits()), "a.mac");
    std::unique_ptr<Image> img(NewImageFor(ihi.get()));
    RecordingProgress progress;
    ASSERT_TRUE(Load(ihi.get(), img.get(), &progress, false));
    EXPECT_EQ(progress.calls, std::vector<std::string>({"Decoding 0/100", "pos 50/100", "pos 100/100"}));
}

TEST(Neochrome, PaletteNibbles) {
    // Each nibble in the STE order: bit 3 is the lowest of the four-bit level.
    struct Case { uint16_t word; uint8_t red, green, blue; } cases[] = {
        {0x0F00, 240, 0, 0}, {0x0800, 16, 0, 0}, {0x0100, 32, 0, 0}, {0x0070, 0, 224, 0},
        {0x0008, 0, 0, 16}, {0x0FFF, 240, 240, 240}, {0xF123, 32, 64, 96},
    };
    std::vector<uint16_t> pal;
    for (auto& c : cases) pal.push_back(c.word);
    auto d = Decode(MakeNeochrome(16, 1, 4, pal, V(16, 0)), "a.neo");
    ASSERT_TRUE(d.loaded) << ErrorPair();
    EXPECT_STREQ(d.ihi->description, "Atari Neochrome");
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(d.ihi->palette[3 * i], cases[i].red) << i;
        EXPECT_EQ(d.ihi->palette[3 * i + 1], cases[i].green) << i;
        EXPECT_EQ(d.ihi->palette[3 * i + 2], cases[i].blue) << i;
    }
    // Only 2^planes entries are converted.
    auto two = Decode(MakeNeochrome(16, 1, 1, {0x0F00, 0x00F0, 0x000F}, V(16, 0)), "a.neo");
    ASSERT_TRUE(two.loaded) << ErrorPair();
    EXPECT_EQ(two.ihi->palette[3 * 1 + 1], 240);
    EXPECT_EQ(two.ihi->palette[3 * 2 + 2], 0);
}

TEST(Neochrome, GroupsOfPlanes) {
    // 320 wide, 4 planes: 20 groups of 8 bytes, 160 bytes a row.
    V px(320 * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = (uint8_t)((i * 7 + i / 320) % 16);
    V file = MakeNeochrome(320, 3, 4, {}, px, 0, false);
    EXPECT_EQ(file.size(), 128u + 3 * 160);
    file.resize(128 + 32000);
    auto d = Decode(file, "a.neo");
    ASSERT_TRUE(d.loaded) << ErrorPair();
    EXPECT_EQ(d.ihi->bitsPerPixel, 4);
    EXPECT_EQ(d.ihi->rowStride, 320);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(d.at(x, y), px[(size_t)y * 320 + x]) << x << "," << y;

    // Widths that are not whole groups: the stride rounds up, the padding pixels are
    // written (as index 0 here); 2 planes take 4 bytes a group.
    V narrow(17 * 2);
    for (size_t i = 0; i < narrow.size(); ++i) narrow[i] = (uint8_t)(i % 4);
    V f2 = MakeNeochrome(17, 2, 2, {}, narrow, 0, false);
    EXPECT_EQ(f2.size(), 128u + 2 * 2 * 4);
    f2.resize(128 + 32000);
    auto n = Decode(f2, "a.neo", 4);
    ASSERT_TRUE(n.loaded) << ErrorPair();
    EXPECT_EQ(n.ihi->rowStride, 32);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 17; ++x) ASSERT_EQ(n.at(x, y), narrow[(size_t)y * 17 + x]) << x << "," << y;
        for (int x = 17; x < 32; ++x) ASSERT_EQ(n.at(x, y), 0) << x << "," << y;
    }
}

TEST(Neochrome, RefusalsAndShortFiles) {
    V good = MakeNeochrome(16, 1, 4, {}, V(16, 1));
    V medium = MakeNeochrome(16, 1, 4, {}, V(16, 1), 1);
    V flagged = good, five = good;
    flagged[0] = 0x80;
    five[53] = 5;
    for (const V* f : {&medium, &flagged, &five}) {
        auto ihi = Header(bti_NEO, *f);
        EXPECT_FALSE(ihi->recognised);
        EXPECT_EQ(ErrorPair(), "bti_NEO: Not an Neochrome file");
    }
    EXPECT_FALSE(Header(bti_NEO, V({0, 0, 0}))->recognised);

    // A file that ends inside the pixels (of a picture taller than a screen): whole and
    // partial groups from the data, index 0 after.
    const int rows = 2002, cutRow = 2000;
    V px(32 * rows);
    for (size_t i = 0; i < px.size(); ++i) px[i] = (uint8_t)(15 - i % 16);
    V file = MakeNeochrome(32, rows, 4, {}, px);
    file.resize(128 + 16 * cutRow + 8 + 3);  // group 0 of the row, plane 0 and half of plane 1 of group 1
    auto d = Decode(file, "a.neo");
    ASSERT_TRUE(d.loaded) << ErrorPair();
    for (int x = 0; x < 32; ++x) ASSERT_EQ(d.at(x, cutRow - 1), px[32 * (cutRow - 1) + x]) << x;
    for (int x = 0; x < 16; ++x) ASSERT_EQ(d.at(x, cutRow), px[32 * cutRow + x]) << x;
    for (int x = 16; x < 32; ++x) ASSERT_EQ(d.at(x, cutRow), px[32 * cutRow + x] & (x < 24 ? 3 : 1)) << x;
    EXPECT_EQ(d.at(0, cutRow + 1), 0);
    EXPECT_EQ(d.at(31, cutRow + 1), 0);
}

TEST(Neochrome, WholeScreensOnly) {
    // Fewer bytes than a header and a 320 x 200 screen: not a Neochrome file, so four zero
    // bytes are not claimed while probing either.
    V good = MakeNeochrome(16, 1, 4, {}, V(16, 1));
    for (size_t size : {good.size() - 1, (size_t)64, (size_t)4}) {
        auto ihi = Header(bti_NEO, V(good.begin(), good.begin() + size));
        EXPECT_FALSE(ihi->recognised) << size;
        EXPECT_EQ(ErrorPair(), "bti_NEO: Not an Neochrome file") << size;
    }
    auto probed = Open(V(4, 0), "zeros.dat");
    EXPECT_FALSE(probed->recognised);
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): Not a supported image format");

    // A zero width, height or plane count: the usual screen of 320 x 200, 4 planes.
    V px(320 * 200);
    for (size_t i = 0; i < px.size(); ++i) px[i] = (uint8_t)((i * 3 + i / 320) % 16);
    const V screen = MakeNeochrome(320, 200, 4, {0x0F00}, px);
    for (int field : {52, 58, 60}) {
        V f = screen;
        f[field] = f[field + 1] = 0;
        auto n = Decode(f, "a.neo");
        ASSERT_TRUE(n.loaded) << field << " " << ErrorPair();
        EXPECT_EQ(n.ihi->width, 320);
        EXPECT_EQ(n.ihi->height, 200);
        EXPECT_EQ(n.ihi->bitsPerPixel, 4);
        EXPECT_EQ(n.ihi->palette[0], 240);
        for (int y : {0, 199})
            for (int x : {0, 17, 319}) EXPECT_EQ(n.at(x, y), px[(size_t)y * 320 + x]) << field << " " << x << "," << y;
    }
}
