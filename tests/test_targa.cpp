#include <gtest/gtest.h>

#include "formats/formats.h"
#include "settings/settings.h"
#include "test_support.h"

namespace {

using V = std::vector<uint8_t>;

TgaLayout Tga(int type, int w, int h, int depth, int descriptor = 0x20) {
    TgaLayout L;
    L.imageType = type;
    L.width = w;
    L.height = h;
    L.depth = depth;
    L.descriptor = descriptor;
    return L;
}

TgaLayout Mapped(int type, int w, int h, int entries, int mapBits, int descriptor = 0x20) {
    TgaLayout L = Tga(type, w, h, 8, descriptor);
    L.mapType = 1;
    L.mapLength = entries;
    L.mapBits = mapBits;
    return L;
}

// Every byte of every row, w × bytes a row.
V Rows(const Decoded& d, int bytesPerPixel) {
    V all;
    for (int y = 0; y < d.image->height; ++y)
        for (int x = 0; x < d.image->width * bytesPerPixel; ++x) all.push_back(d.at(x, y));
    return all;
}

}  // namespace

TEST(Targa, RowOrderAndDepths) {
    // Stored bottom-up (descriptor 0x00) and top-down (0x20): the same picture.
    V top = {1, 2, 3, 4, 5, 6}, bottom = {7, 8, 9, 10, 11, 12}, middle = {13, 14, 15, 16, 17, 18};
    V down = top, up = bottom;
    down.insert(down.end(), middle.begin(), middle.end());
    down.insert(down.end(), bottom.begin(), bottom.end());
    up.insert(up.end(), middle.begin(), middle.end());
    up.insert(up.end(), top.begin(), top.end());
    auto td = Decode(MakeTga(Tga(2, 2, 3, 24, 0x20), {}, down), "a.tga");
    auto bu = Decode(MakeTga(Tga(2, 2, 3, 24, 0x00), {}, up), "a.tga", 4);
    ASSERT_TRUE(td.loaded && bu.loaded) << ErrorPair();
    EXPECT_STREQ(td.ihi->description, "Truevision TARGA");
    EXPECT_STREQ(td.ihi->compression, "Raw");
    EXPECT_EQ(Rows(td, 3), down);
    EXPECT_EQ(Rows(bu, 3), down);
    // The same bottom-up picture run-length encoded, with odd row counts.
    auto bur = Decode(MakeTga(Tga(10, 2, 3, 24, 0x00), {}, TgaRleEncode(up, 3)), "a.tga");
    ASSERT_TRUE(bur.loaded);
    EXPECT_STREQ(bur.ihi->compression, "RLE");
    EXPECT_EQ(Rows(bur, 3), down);

    // 16-bit pixels: 5 bits a primary, times 8 plus 2; bit 15 ignored.
    V hi = {0xFF, 0x7F, 0x00, 0x7C, 0xE0, 0x83, 0x1F, 0x00};
    for (int type : {2, 10}) {
        auto d = Decode(MakeTga(Tga(type, 4, 1, 16), {}, type == 2 ? hi : TgaRleEncode(hi, 2)), "a.tga");
        ASSERT_TRUE(d.loaded) << ErrorPair();
        EXPECT_EQ(d.ihi->bitsPerPixel, 16);
        EXPECT_EQ(Rows(d, 3), V({250, 250, 250, 2, 2, 250, 2, 250, 2, 250, 2, 2}));
    }
    // 32 bits whose descriptor gives no alpha bits: the fourth byte is not alpha.
    V rgba = {1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 9};
    for (int type : {2, 10}) {
        auto d = Decode(MakeTga(Tga(type, 3, 1, 32, 0x20), {}, type == 2 ? rgba : TgaRleEncode(rgba, 4)), "a.tga");
        ASSERT_TRUE(d.loaded) << ErrorPair();
        EXPECT_EQ(Rows(d, 3), V({1, 2, 3, 5, 6, 7, 5, 6, 7}));
    }
}

TEST(Targa, ColourMapsAndGrey) {
    // 16-bit map entries: times 8, no + 2 (0x7FFF is 248 248 248); the ID field is skipped.
    TgaLayout m16 = Mapped(1, 3, 1, 3, 16);
    m16.idLength = 5;
    auto d16 = Decode(MakeTga(m16, {0xFF, 0x7F, 0x00, 0x7C, 0x1F, 0x00}, {0, 1, 2}), "a.tga");
    ASSERT_TRUE(d16.loaded) << ErrorPair();
    EXPECT_EQ(V(d16.ihi->palette, d16.ihi->palette + 9), V({248, 248, 248, 248, 0, 0, 0, 0, 248}));
    EXPECT_EQ(Rows(d16, 1), V({0, 1, 2}));
    // 24- and 32-bit entries: blue, green, red (and a skipped fourth byte).
    auto d24 = Decode(MakeTga(Mapped(1, 1, 1, 2, 24), {1, 2, 3, 4, 5, 6}, {1}), "a.tga");
    ASSERT_TRUE(d24.loaded);
    EXPECT_EQ(V(d24.ihi->palette, d24.ihi->palette + 6), V({3, 2, 1, 6, 5, 4}));
    auto d32 = Decode(MakeTga(Mapped(1, 1, 1, 2, 32), {1, 2, 3, 99, 4, 5, 6, 99}, {1}), "a.tga");
    ASSERT_TRUE(d32.loaded);
    EXPECT_EQ(V(d32.ihi->palette + 3, d32.ihi->palette + 6), V({6, 5, 4}));
    EXPECT_EQ(Rows(d32, 1), V({1}));

    // Greyscale: the framework's 256 levels.
    auto grey = Decode(MakeTga(Tga(3, 2, 1, 8), {}, {0, 200}), "a.tga");
    ASSERT_TRUE(grey.loaded) << ErrorPair();
    EXPECT_EQ(V(grey.ihi->palette + 3 * 200, grey.ihi->palette + 3 * 201), V({200, 200, 200}));
    EXPECT_EQ(V(grey.ihi->palette + 3 * 255, grey.ihi->palette + 3 * 256), V({255, 255, 255}));
    EXPECT_EQ(Rows(grey, 1), V({0, 200}));

    // A true-colour file that carries a map: the map is skipped, the pixels stay 24-bit.
    TgaLayout withMap = Tga(2, 2, 1, 24);
    withMap.mapLength = 2;
    withMap.mapBits = 24;
    auto tc = Decode(MakeTga(withMap, V(6, 0xEE), {1, 2, 3, 4, 5, 6}), "a.tga");
    ASSERT_TRUE(tc.loaded) << ErrorPair();
    EXPECT_EQ(tc.ihi->palette, nullptr);
    EXPECT_EQ(tc.ihi->rowStride, 6);
    EXPECT_EQ(Rows(tc, 3), V({1, 2, 3, 4, 5, 6}));
}

TEST(Targa, RunLengthPackets) {
    // 0x82 0x05: three 5s; 0x01 0x07 0x08: two raw pixels. One row of 5.
    auto one = Decode(MakeTga(Tga(11, 5, 1, 8), {}, {0x82, 0x05, 0x01, 0x07, 0x08}), "a.tga");
    ASSERT_TRUE(one.loaded) << ErrorPair();
    EXPECT_EQ(Rows(one, 1), V({5, 5, 5, 7, 8}));

    struct Case { const char* what; int depth; V data; V want; } cases[] = {
        // Packets carry over from one row into the next (rows of 3, stored bottom-up).
        {"run over a row end", 8, {0x84, 9, 0x00, 1}, {9, 9, 1, 9, 9, 9}},
        {"raw over a row end", 8, {0x05, 1, 2, 3, 4, 5, 6}, {4, 5, 6, 1, 2, 3}},
        // Packets past the last pixel stop there.
        {"run past the end", 8, {0xFF, 4, 0xFF, 5}, {4, 4, 4, 4, 4, 4}},
        {"raw past the end", 8, {0x7F, 1, 2, 3, 4, 5, 6, 7, 8}, {4, 5, 6, 1, 2, 3}},
        // Data that ends early: the rest is 0.
        {"run without its value", 8, {0x81, 3, 0x83}, {0, 0, 0, 3, 3, 0}},
        {"raw cut short", 8, {0x05, 1, 2, 3, 4}, {4, 0, 0, 1, 2, 3}},
        {"no data", 8, {}, V(6, 0)},
        {"24-bit run cut", 24, {0x80, 1, 2}, V(18, 0)},
        {"24-bit raw cut in a pixel", 24, {0x01, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0}},
    };
    for (auto& c : cases) {
        auto d = Decode(MakeTga(Tga(c.depth == 8 ? 11 : 10, 3, 2, c.depth, 0x00), {}, c.data), "a.tga");
        ASSERT_TRUE(d.loaded) << c.what;
        EXPECT_EQ(Rows(d, c.depth / 8), c.want) << c.what;
    }
    // 16- and 32-bit data cut short: the missing values are 0 (2 2 2 once converted).
    auto hi = Decode(MakeTga(Tga(10, 2, 1, 16), {}, {0x81, 0xFF}), "a.tga");
    ASSERT_TRUE(hi.loaded);
    EXPECT_EQ(Rows(hi, 3), V(6, 2));
    auto raw32 = Decode(MakeTga(Tga(2, 2, 1, 32), {}, {1, 2, 3, 4, 5, 6}), "a.tga");  // cut inside pixel 1
    ASSERT_TRUE(raw32.loaded);
    EXPECT_EQ(Rows(raw32, 3), V({1, 2, 3, 5, 6, 0}));
    auto raw8 = Decode(MakeTga(Tga(3, 2, 2, 8, 0x00), {}, {1, 2, 3}), "a.tga");
    ASSERT_TRUE(raw8.loaded);
    EXPECT_EQ(Rows(raw8, 1), V({3, 0, 1, 2}));
}

TEST(Targa, Refusals) {
    TgaLayout big = Mapped(1, 2, 2, 300, 24);
    TgaLayout m15 = Mapped(1, 2, 2, 4, 15);
    TgaLayout huge = Mapped(1, 2, 2, 3073, 24);
    TgaLayout wideMap = Mapped(1, 2, 2, 4, 33);
    TgaLayout noMap = Mapped(1, 2, 2, 0, 24);
    TgaLayout cmap2 = Mapped(1, 2, 2, 4, 24);
    cmap2.mapType = 2;
    TgaLayout mappedNoType = Tga(1, 2, 2, 8);
    mappedNoType.mapLength = 2;
    mappedNoType.mapBits = 24;
    TgaLayout mapped16 = Mapped(1, 2, 2, 4, 24);
    mapped16.depth = 16;
    struct Case { TgaLayout layout; const char* error; bool recognised; } cases[] = {
        {Tga(2, 2, 2, 24, 0x10), "Not a targa file", false},  // right to left
        {Tga(2, 2, 2, 12), "Not a targa file", false},
        {Tga(2, 2, 2, 40), "Not a targa file", false},
        {Tga(4, 2, 2, 24), "Not a targa file", false},
        {Tga(15, 2, 2, 24), "Not a targa file", false},
        {huge, "Not a targa file", false},
        {wideMap, "Not a targa file", false},
        {Tga(2, 2, 2, 24, 0x40), "Can't handle interleaved images", true},
        {Tga(2, 2, 2, 24, 0x80), "Can't handle interleaved images", true},
        {cmap2, "Can't handle cmap type", true},
        {big, "Colormap too large", true},
        {m15, "Unsupported colormap depth", true},
        {noMap, "Nonexisting colormap", true},
        {Tga(0, 2, 2, 24), "No image in file", true},
        {Tga(8, 2, 2, 24), "No image in file", true},
        {Tga(2, 2, 2, 15), "Invalid format", true},
        {Tga(2, 2, 2, 8), "Invalid format", true},
        {Tga(3, 2, 2, 16), "Invalid format", true},
        {Tga(11, 2, 2, 24), "Invalid format", true},
        {mappedNoType, "Invalid format", true},
        {mapped16, "Invalid format", true},
    };
    for (auto& c : cases) {
        V file = MakeTga(c.layout, V(64, 0), V(16, 0));
        ImageHeaderInfo ihi;
        ihi.data = file.data();
        ihi.size = (uint32_t)file.size();
        EXPECT_FALSE(bti_TGA(&ihi)) << c.error;
        EXPECT_EQ(ErrorPair(), std::string("bti_TGA: ") + c.error);
        EXPECT_EQ(ihi.recognised != 0, c.recognised) << c.error;
    }
}

TEST(Targa, ExtensionComesFirst) {
    // Bytes 0 to 3 of a true-colour Targa with no ID and no map read as an icon
    // directory of type 2, a cursor; its first pixel bytes make a plausible image offset.
    V px(4 * 2 * 3, 0);
    px[20] = 77;
    V file = MakeTga(Tga(2, 4, 2, 24), {}, px);
    auto tga = Decode(file, "a.tga");
    ASSERT_TRUE(tga.loaded) << ErrorPair();
    EXPECT_STREQ(tga.ihi->description, "Truevision TARGA");
    EXPECT_EQ(tga.at(8, 1), 77);
    // By content alone the cursor reader, earlier in the table, claims it first.
    auto probed = Open(file, "a.dat");
    EXPECT_FALSE(probed->recognised);
    EXPECT_EQ(ErrorPair(), "bti_BMP/DIB: Unsupported plane number");
    auto cur = Open(file, "a.cur");
    EXPECT_EQ(ErrorPair(), "bti_BMP/DIB: Unsupported plane number");
}

TEST(Targa, Progress) {
    using L = std::vector<std::string>;
    struct Case { TgaLayout layout; V pixels; L calls; } cases[] = {
        {Tga(2, 1, 2, 24, 0x20), V(6, 1), {"Unpacking 0/100", "pos 100/100"}},
        {Tga(10, 1, 2, 24, 0x00), {0x81, 1, 2, 3}, {"Decoding RLE 0/100", "Flipping vertically 80/100", "pos 100/100"}},
    };
    for (auto& c : cases) {
        auto ihi = Open(MakeTga(c.layout, {}, c.pixels), "a.tga");
        ASSERT_TRUE(ihi->recognised);
        std::unique_ptr<Image> img(NewImageFor(ihi.get()));
        RecordingProgress progress;
        ASSERT_TRUE(Load(ihi.get(), img.get(), &progress, false));
        EXPECT_EQ(progress.calls, c.calls);
    }
}

namespace {

// The background colour for as long as it lives; white again afterwards.
struct Background {
    explicit Background(uint32_t rgb) {
        UseDefaultSettings();
        settings->view.iBackground = rgb;
    }
    ~Background() { settings->view.iBackground = 0xFFFFFF; }
};

}  // namespace

// 32-bit pixels with alpha bits: alpha 0, 128 and 255 over white and a colour, raw and
// run-length encoded, bottom-up; a picture whose alpha is 0 everywhere, or whose
// descriptor gives no alpha bits, is opaque.
TEST(Targa, AlphaIsCompositedOverTheBackground) {
    const V pixels = {10, 20, 30, 0, 10, 20, 30, 128, 10, 20, 30, 255};  // blue, green, red, alpha
    const V blank = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0};
    for (uint32_t bgRgb : {0xFFFFFFu, 0x336699u}) {
        Background background(bgRgb);
        const int bg[3] = {(int)(bgRgb & 255), (int)(bgRgb >> 8 & 255), (int)(bgRgb >> 16)};
        V want;
        for (int x = 0; x < 3; ++x)
            for (int k = 0; k < 3; ++k) {
                const int a = pixels[4 * x + 3];
                want.push_back((uint8_t)((pixels[4 * x + k] * a + bg[k] * (255 - a) + 127) / 255));
            }
        struct Case {
            int type, descriptor;
            const V& pixels;
            V shown;
        } cases[] = {
            {2, 0x28, pixels, want},
            {10, 0x08, pixels, want},  // bottom-up, one row
            {2, 0x28, blank, {10, 20, 30, 40, 50, 60, 70, 80, 90}},
            {10, 0x28, blank, {10, 20, 30, 40, 50, 60, 70, 80, 90}},
            {2, 0x20, pixels, {10, 20, 30, 10, 20, 30, 10, 20, 30}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(bgRgb) + " type " + std::to_string(c.type) + " descriptor " +
                         std::to_string(c.descriptor));
            const V stored = c.type == 2 ? c.pixels : TgaRleEncode(c.pixels, 4);
            auto d = Decode(MakeTga(Tga(c.type, 3, 1, 32, c.descriptor), {}, stored), "a.tga");
            ASSERT_TRUE(d.loaded) << ErrorPair();
            EXPECT_EQ(Rows(d, 3), c.shown);
        }
    }
    // Rows stay apart: a bottom-up picture's alpha goes with its own row.
    Background background(0x000000);
    auto d = Decode(MakeTga(Tga(2, 1, 2, 32, 0x08), {}, {100, 100, 100, 255, 100, 100, 100, 0}), "a.tga");
    ASSERT_TRUE(d.loaded) << ErrorPair();
    EXPECT_EQ(Rows(d, 3), V({0, 0, 0, 100, 100, 100}));
}
