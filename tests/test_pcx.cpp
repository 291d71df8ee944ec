#include <gtest/gtest.h>

#include "formats/formats.h"
#include "test_support.h"

namespace {

using V = std::vector<uint8_t>;

PcxLayout Pcx(int w, int h, int depthByte, int planes, int bytesPerLine, int version = 5, int encoding = 1) {
    PcxLayout L;
    L.xMax = w - 1;
    L.yMax = h - 1;
    L.depthByte = depthByte;
    L.planes = planes;
    L.bytesPerLine = bytesPerLine;
    L.version = version;
    L.encoding = encoding;
    return L;
}

V Entry(const ImageHeaderInfo* ihi, int i) { return V(ihi->palette + 3 * i, ihi->palette + 3 * i + 3); }

std::vector<std::string> LoadCalls(const V& file, const char* name) {
    auto ihi = Open(file, name);
    RecordingProgress progress;
    if (!ihi->recognised) return {ErrorPair()};
    std::unique_ptr<Image> img(NewImageFor(ihi.get()));
    Load(ihi.get(), img.get(), &progress, false);
    return progress.calls;
}

}  // namespace

TEST(Pcx, PaletteByVersion) {
    // Two rows of data but three in the picture: the extended palette must not be read
    // as the third row.
    PcxLayout L = Pcx(4, 3, 8, 1, 4);
    L.extendedPalette = true;
    const V data = {1, 2, 3, 4, 200, 201, 202, 203};
    auto v5 = Decode(MakePcx(L, data), "a.pcx");
    ASSERT_TRUE(v5.loaded) << ErrorPair();
    EXPECT_STREQ(v5.ihi->description, "ZSoft/PC Paintbrush");
    EXPECT_STREQ(v5.ihi->compression, "RLE");
    EXPECT_EQ(v5.ihi->bitsPerPixel, 8);
    EXPECT_EQ(Entry(v5.ihi.get(), 3), V({3, 252, 1}));
    EXPECT_EQ(Entry(v5.ihi.get(), 255), V({255, 0, 127}));
    EXPECT_EQ(Row(v5, 1, 4), V({200, 201, 202, 203}));
    EXPECT_EQ(Row(v5, 2, 4), V({0, 0, 0, 0}));

    // The same file as version 4: the header palette, the rest of the 256 black.
    L.version = 4;
    auto v4 = Decode(MakePcx(L, data), "a.pcx");
    ASSERT_TRUE(v4.loaded) << ErrorPair();
    EXPECT_EQ(Entry(v4.ihi.get(), 3), V({48, 49, 50}));
    EXPECT_EQ(Entry(v4.ihi.get(), 15), V({240, 241, 242}));
    EXPECT_EQ(Entry(v4.ihi.get(), 16), V({0, 0, 0}));

    // Version 5 without the 0x0C byte in its place: the header palette.
    L.version = 5;
    L.extendedPalette = false;
    auto noMark = Decode(MakePcx(L, data), "a.pcx");
    ASSERT_TRUE(noMark.loaded);
    EXPECT_EQ(Entry(noMark.ihi.get(), 1), V({16, 17, 18}));

    // Versions 0 and 1 take the built-in palette: a one-plane bitmap is black and white.
    for (int version : {0, 1}) {
        auto mono = Decode(MakePcx(Pcx(10, 2, 1, 1, 2, version), {0xA0, 0x40, 0, 0}), "a.pcx");
        ASSERT_TRUE(mono.loaded) << ErrorPair();
        EXPECT_EQ(mono.ihi->rowStride, 16);
        EXPECT_EQ(Row(mono, 0, 10), V({1, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
        EXPECT_EQ(Entry(mono.ihi.get(), 0), V({0, 0, 0}));
        EXPECT_EQ(Entry(mono.ihi.get(), 1), V({255, 255, 255}));
        EXPECT_EQ(Entry(mono.ihi.get(), 9), V({85, 85, 255}));
    }
}

TEST(Pcx, PlaneLayouts) {
    // Version 0 with 4 at offset 3: four planes of one bit, plane 0 the lowest bit.
    PcxLayout v0 = Pcx(8, 2, 4, 1, 1, 0, 0);
    auto sixteen = Decode(MakePcx(v0, {0xF0, 0xCC, 0xAA, 0x01, 0, 0, 0, 0}), "a.pcx");
    ASSERT_TRUE(sixteen.loaded) << ErrorPair();
    EXPECT_EQ(sixteen.ihi->bitsPerPixel, 4);
    EXPECT_STREQ(sixteen.ihi->compression, "Raw");
    EXPECT_EQ(Row(sixteen, 0, 8), V({7, 3, 5, 1, 6, 2, 4, 8}));
    EXPECT_EQ(Entry(sixteen.ihi.get(), 12), V({255, 85, 85}));

    // 24 bits, 5 wide, 6 bytes a plane line: red from byte x, green from 6 + x, blue
    // from 12 + x; the display image's wider stride is honoured.
    V line(18);
    for (int i = 0; i < 18; ++i) line[i] = (uint8_t)(10 * i);
    V two = line;
    for (int i = 0; i < 18; ++i) two.push_back((uint8_t)(line[i] + 1));
    auto rgb = Decode(MakePcx(Pcx(5, 2, 8, 3, 6), two), "a.pcx", 4);
    ASSERT_TRUE(rgb.loaded) << ErrorPair();
    EXPECT_EQ(rgb.ihi->rowStride, 15);
    EXPECT_EQ(rgb.ihi->palette, nullptr);
    EXPECT_EQ(Row(rgb, 0, 6), V({120, 60, 0, 130, 70, 10}));
    EXPECT_EQ(V({rgb.at(12, 1), rgb.at(13, 1), rgb.at(14, 1)}), V({161, 101, 41}));

    // One 8-bit plane: odd widths get an even stride.
    auto odd = Decode(MakePcx(Pcx(3, 2, 8, 1, 4), {1, 2, 3, 0, 4, 5, 6, 0}), "a.pcx");
    ASSERT_TRUE(odd.loaded);
    EXPECT_EQ(odd.ihi->rowStride, 4);
    EXPECT_EQ(Row(odd, 1, 3), V({4, 5, 6}));

    // Bytes per line 0: worked out from the width, (9 + 7) / 8 a plane for two planes.
    auto derived = Decode(MakePcx(Pcx(9, 2, 1, 2, 0, 5, 0), {0xFF, 0x80, 0x0F, 0x80}), "a.pcx");
    ASSERT_TRUE(derived.loaded) << ErrorPair();
    EXPECT_EQ(Row(derived, 0, 9), V({1, 1, 1, 1, 3, 3, 3, 3, 3}));
}

TEST(Pcx, RunLength) {
    // 0xC3 0x07 writes 7 7 7; a plain byte writes itself; 0xC0 writes nothing. The run of
    // five crosses the end of the first scan line into the second.
    PcxLayout asGiven = Pcx(4, 2, 8, 1, 4);
    asGiven.encodeData = false;
    auto runs = Decode(MakePcx(asGiven, {0xC3, 0x07, 0x41, 0xC0, 0x09, 0xC5, 0x02}), "a.pcx");
    ASSERT_TRUE(runs.loaded) << ErrorPair();
    EXPECT_EQ(Row(runs, 0, 4), V({7, 7, 7, 0x41}));
    EXPECT_EQ(Row(runs, 1, 4), V({2, 2, 2, 2}));  // 0xC0 0x09: an empty run

    // Runs across planes, and a whole picture encoded as one stream.
    V px(2 * 3 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = (uint8_t)(i < 10 ? 200 : i);
    PcxLayout L = Pcx(4, 2, 8, 3, 4);
    auto planes = Decode(MakePcx(L, px), "a.pcx");
    ASSERT_TRUE(planes.loaded);
    EXPECT_EQ(Row(planes, 0, 3), V({200, 200, 200}));
    EXPECT_EQ(Row(planes, 1, 12), V({20, 16, 12, 21, 17, 13, 22, 18, 14, 23, 19, 15}));
}

TEST(Pcx, DamagedData) {
    PcxLayout raw = Pcx(4, 3, 8, 1, 4);
    raw.encodeData = false;
    struct Case { const char* what; V stream; V rows; } cases[] = {
        // A run far longer than the picture stops at its last pixel.
        {"long run", {0xFF, 0x05, 0xFF, 0x06}, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
        // A run marker without its value byte at the end of the data.
        {"trailing marker", {1, 2, 3, 4, 5, 0xC4}, {1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0}},
        // Data that ends early: the rest of the picture is 0.
        {"short", {0xC6, 0x08}, {8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0}},
        {"empty", {}, V(12, 0)},
    };
    for (auto& c : cases) {
        auto d = Decode(MakePcx(raw, c.stream), "a.pcx");
        ASSERT_TRUE(d.loaded) << c.what;
        V got;
        for (int y = 0; y < 3; ++y) {
            V r = Row(d, y, 4);
            got.insert(got.end(), r.begin(), r.end());
        }
        EXPECT_EQ(got, c.rows) << c.what;
    }

    // Uncompressed rows cut by the end of the file.
    auto cut = Decode(MakePcx(Pcx(3, 2, 8, 1, 3, 5, 0), {1, 2, 3, 4}), "a.pcx");
    ASSERT_TRUE(cut.loaded);
    EXPECT_EQ(Row(cut, 1, 3), V({4, 0, 0}));
    // A file shorter than its header: no pixel data at all.
    V header = MakePcx(Pcx(3, 2, 8, 1, 3, 5, 0), {});
    header.resize(70);
    auto bare = Decode(header, "a.pcx");
    ASSERT_TRUE(bare.loaded) << ErrorPair();
    EXPECT_EQ(bare.ihi->size, 0u);
    EXPECT_EQ(Row(bare, 1, 3), V({0, 0, 0}));

    // Plane lines narrower than the picture leave the rest of each row 0.
    auto narrow = Decode(MakePcx(Pcx(5, 2, 8, 1, 2, 5, 0), {9, 9, 0, 0}), "a.pcx");
    ASSERT_TRUE(narrow.loaded);
    EXPECT_EQ(Row(narrow, 0, 5), V({9, 9, 0, 0, 0}));
    auto narrow24 = Decode(MakePcx(Pcx(3, 2, 8, 3, 1, 5, 0), {1, 2, 3, 0, 0, 0}), "a.pcx");
    ASSERT_TRUE(narrow24.loaded);
    EXPECT_EQ(Row(narrow24, 0, 9), V({3, 2, 1, 0, 0, 0, 0, 0, 0}));
    // Plane lines wider than the picture: each line's tail is passed over, raw or encoded
    // (a run may start in the tail and carry on into the next line).
    auto wide = Decode(MakePcx(Pcx(3, 2, 1, 1, 4, 5, 0), {0xA0, 0xFF, 0xFF, 0xFF, 0x40, 0xFF, 0, 0}), "a.pcx");
    ASSERT_TRUE(wide.loaded);
    EXPECT_EQ(Row(wide, 0, 3), V({1, 0, 1}));
    EXPECT_EQ(Row(wide, 1, 3), V({0, 1, 0}));
    PcxLayout tail = Pcx(2, 3, 8, 1, 4);
    tail.encodeData = false;
    auto skipped = Decode(MakePcx(tail, {1, 2, 0xC4, 9, 3, 4, 0xC3, 5, 6, 7}), "a.pcx");
    ASSERT_TRUE(skipped.loaded);
    EXPECT_EQ(Row(skipped, 0, 2), V({1, 2}));
    EXPECT_EQ(Row(skipped, 1, 2), V({9, 9}));
    EXPECT_EQ(Row(skipped, 2, 2), V({5, 5}));
}

TEST(Pcx, Refusals) {
    struct Case { PcxLayout layout; const char* error; bool recognised; } cases[] = {
        {Pcx(1, 4, 8, 1, 2), "Not a PC-Paintbrush file", false},  // Xmin = Xmax
        {Pcx(4, 1, 8, 1, 4), "Not a PC-Paintbrush file", false},  // Ymin = Ymax
        {Pcx(4, 4, 8, 1, 4, 5, 2), "Not a PC-Paintbrush file", false},
        {Pcx(4, 4, 0, 1, 4), "Not a PC-Paintbrush file", false},
        {Pcx(4, 4, 8, 4, 4), "Not a PC-Paintbrush file", false},  // 32 bits
        {Pcx(4, 4, 25, 0, 4, 0), "Not a PC-Paintbrush file", false},  // version 0: 25 planes
        {Pcx(4, 4, 2, 1, 4), "Unsupported planar mode", true},
        {Pcx(4, 4, 4, 1, 4), "Unsupported planar mode", true},
        {Pcx(4, 4, 8, 2, 4), "Unsupported planar mode", true},
        {Pcx(4, 4, 4, 2, 4), "Unsupported planar mode", true},
        {Pcx(4, 4, 1, 9, 4), "Unsupported planar mode", true},
        {Pcx(4, 4, 12, 0, 4, 0), "Unsupported planar mode", true},  // version 0: 12 planes
    };
    for (auto& c : cases) {
        V file = MakePcx(c.layout, V(16, 0));
        ImageHeaderInfo ihi;
        ihi.data = file.data();
        ihi.size = (uint32_t)file.size();
        EXPECT_FALSE(bti_PCX(&ihi)) << c.error;
        EXPECT_EQ(ErrorPair(), std::string("bti_PCX: ") + c.error);
        EXPECT_EQ(ihi.recognised != 0, c.recognised) << c.layout.depthByte << " " << c.layout.planes;
    }
    // Xmin above Xmax is no picture either, and nobody else claims the file.
    PcxLayout back = Pcx(4, 4, 8, 1, 4);
    back.xMin = 9;
    auto none = Open(MakePcx(back, V(16, 0)), "a.pcx");
    EXPECT_FALSE(none->recognised);
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): Not a supported image format");
}

TEST(Pictor, BlockEncoding) {
    // Marker 0xAA: 1, a run of three 5s, a run of 0x0104 = 260 9s.
    const V enc = {0x01, 0xAA, 0x03, 0x05, 0xAA, 0x00, 0x04, 0x01, 0x09};
    auto d = Decode(MakePictor(264, 1, 8, 0, V(768, 0), 1, PictorBlock(264, 0xAA, enc)), "a.pic");
    ASSERT_TRUE(d.loaded) << ErrorPair();
    EXPECT_STREQ(d.ihi->description, "Pictor/PC Paint");
    EXPECT_EQ(Row(d, 0, 5), V({1, 5, 5, 5, 9}));
    for (int x = 4; x < 264; ++x) ASSERT_EQ(d.at(x, 0), 9) << x;

    // Blocks fill the picture from its end: the first block holds the last bytes.
    V blocks = PictorBlock(3, 0xAA, {7, 8, 9});
    V second = PictorBlock(3, 0xAA, {1, 2, 3});
    blocks.insert(blocks.end(), second.begin(), second.end());
    auto order = Decode(MakePictor(3, 2, 8, 0, V(768, 0), 2, blocks), "a.pic", 4);
    ASSERT_TRUE(order.loaded) << ErrorPair();
    EXPECT_EQ(order.image->rowStride, 4);
    EXPECT_EQ(Row(order, 0, 3), V({1, 2, 3}));
    EXPECT_EQ(Row(order, 1, 3), V({7, 8, 9}));

    // The builder's own blocks, of every size, give the picture back.
    V target(40 * 7);
    for (size_t i = 0; i < target.size(); ++i) target[i] = (uint8_t)(i / 9 % 3 == 0 ? 0xAA : i * 7);
    for (size_t blockBytes : {1, 13, 100, 280}) {
        auto all = Decode(MakePictor(40, 7, 8, 0, V(768, 0), (int)((target.size() + blockBytes - 1) / blockBytes),
                                     PictorBlocks(target, blockBytes)), "a.pic", 8);
        ASSERT_TRUE(all.loaded);
        for (int y = 0; y < 7; ++y)
            ASSERT_EQ(Row(all, y, 40), V(target.begin() + 40 * y, target.begin() + 40 * (y + 1))) << blockBytes;
    }
}

TEST(Pictor, Palettes) {
    // 48 bytes: 16 entries of red, green, blue, each times 4 (63 becomes 252).
    V pal48(48);
    for (int i = 0; i < 48; ++i) pal48[i] = (uint8_t)(i == 5 ? 63 : i);
    auto p48 = Decode(MakePictor(2, 1, 4, 0xFF, pal48, 1, PictorBlock(1, 0xAA, {0x1F})), "a.pic");
    ASSERT_TRUE(p48.loaded) << ErrorPair();
    EXPECT_EQ(Entry(p48.ihi.get(), 1), V({12, 16, 252}));
    EXPECT_EQ(Entry(p48.ihi.get(), 15), V({180, 184, 188}));
    EXPECT_EQ(Entry(p48.ihi.get(), 16), V({0, 0, 0}));
    EXPECT_EQ(Row(p48, 0, 2), V({1, 15}));

    // 16 bytes: two bits a primary, times 32.
    V pal16(16, 0);
    pal16[0] = 0x39;
    pal16[1] = 0x3F;
    auto p16 = Decode(MakePictor(2, 1, 4, 0xFF, pal16, 1, PictorBlock(1, 0xAA, {0x23})), "a.pic");
    ASSERT_TRUE(p16.loaded) << ErrorPair();
    EXPECT_EQ(Entry(p16.ihi.get(), 0), V({32, 64, 96}));
    EXPECT_EQ(Entry(p16.ihi.get(), 1), V({96, 96, 96}));
    EXPECT_EQ(Row(p16, 0, 2), V({2, 3}));

    // A size that is no multiple of 3: the whole entries only, and the data right after them.
    V pal7 = {1, 2, 3, 4, 5, 6};
    auto p7 = Decode(MakePictor(2, 1, 8, 0, pal7, 1, PictorBlock(2, 0xAA, {1, 0}), 7), "a.pic");
    ASSERT_TRUE(p7.loaded) << ErrorPair();
    EXPECT_EQ(Entry(p7.ihi.get(), 1), V({16, 20, 24}));
    EXPECT_EQ(Row(p7, 0, 2), V({1, 0}));

    // No palette: grey levels of the depth.
    auto grey1 = Decode(MakePictor(9, 1, 1, 0, {}, 1, PictorBlock(2, 0xAA, {0x80, 0x80})), "a.pic");
    ASSERT_TRUE(grey1.loaded) << ErrorPair();
    EXPECT_EQ(Entry(grey1.ihi.get(), 1), V({255, 255, 255}));
    EXPECT_EQ(Row(grey1, 0, 9), V({1, 0, 0, 0, 0, 0, 0, 0, 1}));
    auto grey4 = Decode(MakePictor(2, 1, 4, 0xFF, {}, 1, PictorBlock(1, 0xAA, {0x2F})), "a.pic");
    ASSERT_TRUE(grey4.loaded);
    EXPECT_EQ(Entry(grey4.ihi.get(), 2), V({34, 34, 34}));
}

TEST(Pictor, Depths) {
    // 1 bit, 10 wide: 2 bytes a row, stride 16.
    auto mono = Decode(MakePictor(10, 2, 1, 0, V(6, 20), 1, PictorBlocks({0xC0, 0x40, 0x01, 0x80}, 100)), "a.pic");
    ASSERT_TRUE(mono.loaded) << ErrorPair();
    EXPECT_EQ(mono.ihi->rowStride, 16);
    EXPECT_EQ(Row(mono, 0, 10), V({1, 1, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(Row(mono, 1, 10), V({0, 0, 0, 0, 0, 0, 0, 1, 1, 0}));

    // 4 bits packed two to a byte (palette flag 0xFF), 3 wide: 2 bytes a row.
    auto packed = Decode(MakePictor(3, 2, 4, 0xFF, V(48, 1), 1, PictorBlocks({0x12, 0x30, 0x45, 0x60}, 100)), "a.pic");
    ASSERT_TRUE(packed.loaded) << ErrorPair();
    EXPECT_EQ(packed.ihi->rowStride, 4);
    EXPECT_EQ(Row(packed, 0, 3), V({1, 2, 3}));
    EXPECT_EQ(Row(packed, 1, 3), V({4, 5, 6}));

    // 4 bits in planes: each row holds its four planes one after another, plane 0 the
    // lowest bit. 16 wide: 8 bytes a row, 2 a plane; the high nibble of the plane byte is
    // not read.
    V planes = {0xFF, 0x00, 0xF0, 0x00, 0xCC, 0x00, 0xAA, 0x01};
    auto planar = Decode(MakePictor(16, 1, 0x34, 0, V(48, 1), 1, PictorBlocks(planes, 100)), "a.pic");
    ASSERT_TRUE(planar.loaded) << ErrorPair();
    EXPECT_EQ(planar.ihi->bitsPerPixel, 4);
    EXPECT_EQ(Row(planar, 0, 16), V({15, 7, 11, 3, 13, 5, 9, 1, 0, 0, 0, 0, 0, 0, 0, 8}));
    // 3 wide: the planes of a row of 2 bytes reach past it; the row holds 3 pixels.
    auto narrow = Decode(MakePictor(3, 1, 4, 0, V(48, 1), 1, PictorBlocks({0xE0, 0x40}, 100)), "a.pic", 1);
    ASSERT_TRUE(narrow.loaded);
    EXPECT_EQ(Row(narrow, 0, 3), V({1, 3, 1}));
}

TEST(Pictor, DamagedBlocks) {
    const V pal(768, 0);
    auto rows = [](const Decoded& d) {
        V all;
        for (int y = 0; y < d.image->height; ++y) {
            V r = Row(d, y, d.image->width);
            all.insert(all.end(), r.begin(), r.end());
        }
        return all;
    };
    // A block larger than the picture keeps its last bytes; later blocks write nothing.
    V big = PictorBlock(6, 0xAA, {1, 2, 3, 4, 5, 6});
    V more = PictorBlock(2, 0xAA, {7, 7});
    big.insert(big.end(), more.begin(), more.end());
    auto over = Decode(MakePictor(2, 2, 8, 0, pal, 2, big), "a.pic");
    ASSERT_TRUE(over.loaded);
    EXPECT_EQ(rows(over), V({3, 4, 5, 6}));
    // A block that expands past its unpacked size is cut at it; one that falls short, and
    // the part of the picture no block reaches, are 0.
    V two = PictorBlock(2, 0xAA, {0xAA, 9, 8});
    V shortBlock = PictorBlock(2, 0xAA, {5});
    two.insert(two.end(), shortBlock.begin(), shortBlock.end());
    auto cut = Decode(MakePictor(3, 2, 8, 0, pal, 2, two), "a.pic");
    ASSERT_TRUE(cut.loaded);
    EXPECT_EQ(rows(cut), V({0, 0, 5, 0, 8, 8}));
    struct Case { const char* what; V blocks; int count; V want; } cases[] = {
        {"no blocks", {}, 0, V(4, 0)},
        {"count beyond the data", PictorBlock(2, 0xAA, {1, 2}), 9, {0, 0, 1, 2}},
        {"run without its value", PictorBlock(4, 0xAA, {3, 0xAA, 0x02}), 1, {3, 0, 0, 0}},
        {"16-bit count cut", PictorBlock(4, 0xAA, {0xAA, 0x00, 0x04}), 1, V(4, 0)},
        {"block size under its head", {2, 0, 4, 0, 0xAA, 1, 2, 3, 4, 0, 0}, 2, V(4, 0)},
        {"block size past the file", {50, 0, 4, 0, 0xAA, 1, 0xAA, 3, 2}, 1, {1, 2, 2, 2}},
    };
    for (auto& c : cases) {
        auto d = Decode(MakePictor(2, 2, 8, 0, pal, c.count, c.blocks), "a.pic");
        ASSERT_TRUE(d.loaded) << c.what;
        EXPECT_EQ(rows(d), c.want) << c.what;
    }
    // Unpacked rows of a 1-bit picture that no block fills.
    auto mono = Decode(MakePictor(8, 3, 1, 0, {}, 1, PictorBlock(1, 0xAA, {0xFF})), "a.pic");
    ASSERT_TRUE(mono.loaded);
    EXPECT_EQ(rows(mono), V({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(Pictor, Refusals) {
    struct Case { V file; const char* error; bool recognised; } cases[] = {
        {{0x12, 0x34, 1, 0, 1, 0}, "Not a Pictor/PC Paint file!", false},
        {{0x34}, "Not a Pictor/PC Paint file!", false},
        {MakePictor(2, 2, 2, 0, {}, 0, {}), "Unsupported bitdepth", true},
        {MakePictor(2, 2, 0x40, 0, {}, 0, {}), "Unsupported bitdepth", true},
        {MakePictor(2, 2, 12, 0, {}, 0, {}), "Unsupported bitdepth", true},
    };
    for (auto& c : cases) {
        ImageHeaderInfo ihi;
        ihi.data = c.file.data();
        ihi.size = (uint32_t)c.file.size();
        EXPECT_FALSE(bti_PIC(&ihi)) << c.error;
        EXPECT_EQ(ErrorPair(), std::string("bti_PIC: ") + c.error);
        EXPECT_EQ(ihi.recognised != 0, c.recognised) << c.error;
    }
    auto zero = Open(MakePictor(0, 2, 8, 0, V(3, 0), 0, {}), "a.pic");
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): Image size is zero!");
}

TEST(PcxAndPictor, Progress) {
    using L = std::vector<std::string>;
    EXPECT_EQ(LoadCalls(MakePcx(Pcx(2, 2, 8, 1, 2), {1, 2, 3, 4}), "a.pcx"), (L{"Decoding 0/100", "pos 50/100", "pos 100/100"}));
    EXPECT_EQ(LoadCalls(MakePictor(2, 1, 8, 0, V(3, 0), 1, PictorBlock(2, 0xAA, {1, 2})), "a.pic"),
              (L{"Decoding RLE 0/100", "pos 100/100"}));
    EXPECT_EQ(LoadCalls(MakePictor(2, 1, 4, 0xFF, V(3, 0), 1, PictorBlock(1, 0xAA, {0x12})), "a.pic"),
              (L{"Decoding RLE 0/100", "Converting 60/100", "pos 100/100"}));
}
