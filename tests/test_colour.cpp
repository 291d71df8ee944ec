/*
 * Runs the colour reduction, dithering, depth conversion and bicubic resampling routines on small
 * pictures built in memory, and compares pixels, palettes and error texts with expected values.
 * Sources are built pixel by pixel, and 8-bit destinations start with a marked palette so that
 * unwritten entries show. Palettes are ordered red, green, blue, but 24-bit pixels are stored blue
 * first, which the helpers and the byte comparisons rely on. Where an expected picture is hard to
 * write down, one route is checked against another, such as an 8-bit source against its own 24-bit
 * expansion. Refusals are checked by a false result and then by the text from ErrorPair.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "colour/colour.h"
#include "colour/diffusion.h"
#include "index/layout.h"
#include "test_support.h"

namespace {

using V = std::vector<uint8_t>;

// A 24-bit picture from red, green, blue triples, row by row.
std::unique_ptr<Image> TrueColour(int w, int h, const std::vector<std::array<int, 3>>& rgb) {
    std::unique_ptr<Image> img(new Image(w, h, 3 * w, h, nullptr, 0));
    for (int i = 0; i < w * h; ++i) {
        // The row start comes from rowStride, not from the width, so the helper still works if
        // rows carry padding. With w = 4, i = 5 is row 1, column 1: one stride plus 3 bytes.
        uint8_t* p = img->pixels + (size_t)(i / w) * img->rowStride + 3 * (i % w);
        // The triple is red, green, blue and the memory order is the reverse, so element 2 goes
        // first.
        p[0] = (uint8_t)rgb[i][2];
        p[1] = (uint8_t)rgb[i][1];
        p[2] = (uint8_t)rgb[i][0];
    }
    return img;
}

std::unique_ptr<Image> Solid(int w, int h, int r, int g, int b) {
    return TrueColour(w, h, std::vector<std::array<int, 3>>((size_t)w * h, {r, g, b}));
}

// A palette whose every byte is 0x77, to see which entries a routine writes.
struct Marked {
    uint8_t bytes[kPaletteBytes];
    Marked() { std::memset(bytes, 0x77, sizeof bytes); }
};
const Marked kMarkedPalette;
const uint8_t* const kMarked = kMarkedPalette.bytes;

std::unique_ptr<Image> EightBit(int w, int h) { return std::unique_ptr<Image>(new Image(w, h, w, h, kMarked, 8)); }

// For a palette picture this gives the index and ignores c. Otherwise c counts in memory order: 0
// is blue, 1 green, 2 red.
uint8_t Px(const Image& img, int x, int y, int c = 0) {
    return img.pixels[(size_t)y * img.rowStride + (img.palette ? x : 3 * x + c)];
}

}  // namespace

TEST(ColourTables, RangeAndErrorLimits) {
    struct Case { int index; int expected; } range[] = {{-256, 0}, {-1, 0}, {0, 0}, {77, 77}, {255, 255}, {256, 255}, {639, 255}};
    // Negative indexes are legal in both tables. Here anything below 0 reads 0 and anything above
    // 255 reads 255, up to index 639.
    for (auto& c : range) EXPECT_EQ(RangeLimit[c.index], c.expected) << c.index;
    // Slope 1 up to 16, 1/2 up to 47, flat at 32 from 48.
    struct Case2 { int e; int expected; } error[] = {{0, 0},   {16, 16},  {17, 16},  {20, 18},   {47, 31},  {48, 32},
                                                     {100, 32}, {255, 32}, {-17, -16}, {-20, -18}, {-100, -32}, {-255, -32}};
    // Between 16 and 47 the limit is 16 + (e - 16) / 2 with the half dropped: 17 gives 16, 20
    // gives 18, 47 gives 31. Negative errors give the same sizes with the sign turned.
    for (auto& c : error) EXPECT_EQ(ErrorLimit[c.e], c.expected) << c.e;
}

TEST(ColourTables, CubicWeights) {
    struct Case { int f; int32_t w[4]; } cases[] = {
        {0, {0, 65536, 0, 0}}, {64, {-9216, 58368, 19456, -3072}}, {128, {-8192, 40960, 40960, -8192}}};
    for (auto& c : cases)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(CubicWeight(k, c.f), c.w[k]) << c.f << " tap " << k;
    // The weights are fractions of 65536. Unless they add up to exactly that for each f, a flat
    // area would change its shade when resampled. For f = 64: -9216 + 58368 + 19456 - 3072 =
    // 65536.
    for (int f = 0; f < 256; ++f)
        EXPECT_EQ(CubicWeight(0, f) + CubicWeight(1, f) + CubicWeight(2, f) + CubicWeight(3, f), 65536) << f;
}

TEST(ColourTables, BuiltInColoursHaveCellsOfTheirOwn) {
    for (auto [pal, n] : {std::pair<const uint8_t*, int>{kPalette2, 2}, {kPalette16, 16}, {kPalette256, 256}}) {
        std::vector<uint32_t> cells;
        for (int i = 0; i < n; ++i) cells.push_back(ColourCell(pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]));
        std::sort(cells.begin(), cells.end());
        // After sorting, equal cells are neighbours, so unique returns the end only when no two
        // entries share a cell. Two entries in one cell would get one index, and the test that
        // maps each built-in colour to its own index could not hold.
        EXPECT_EQ(std::unique(cells.begin(), cells.end()), cells.end()) << n;
    }
    // Offset 3 * i is the red of entry i and 3 * i + 2 its blue, so these pin single entries to
    // their places in the tables.
    EXPECT_EQ(kPalette256[3 * 233], 165);
    EXPECT_EQ(kPalette256[3 * 255 + 2], 255);
    EXPECT_EQ(kPalette16[3 * 7], 192);
}

TEST(Xto8bit, Refusals) {
    auto src = Solid(4, 3, 1, 2, 3);
    auto dst = EightBit(4, 3);
    std::unique_ptr<Image> trueDst(new Image(4, 3, 12, 3, nullptr, 0));
    auto other = EightBit(4, 2);
    // The last case breaks two rules at once, a count of 300 and a destination without a palette.
    // The count is the error reported, so it has to be tested first.
    struct Case { Image* dst; int colours; const char* error; } cases[] = {
        {dst.get(), 1, "iWantColors not in [2..256]"}, {dst.get(), 257, "iWantColors not in [2..256]"},
        {trueDst.get(), 16, "pimDst not 8bit"},       {other.get(), 16, "Src vs Dst image size missmatch"},
        {trueDst.get(), 300, "iWantColors not in [2..256]"}};
    for (auto& c : cases) {
        EXPECT_FALSE(clr_Xto8bit(c.dst, src.get(), c.colours, false, false, nullptr));
        EXPECT_EQ(ErrorPair(), std::string("clr_Xto8bit: ") + c.error);
    }
    EXPECT_EQ(dst->palette[0], 0x77) << "nothing changed";
    // The ends of the range are themselves accepted.
    for (int n : {2, 256}) EXPECT_TRUE(clr_Xto8bit(dst.get(), src.get(), n, false, false, nullptr)) << n;
}

TEST(Xto8bit, OptimisedPaletteFromFewColours) {
    // One colour: one entry; white reads 252 from its six-bit cell; the rest stays.
    auto white = Solid(300, 300, 255, 255, 255);  // more than 65535 pixels of one colour
    auto dst = EightBit(300, 300);
    ASSERT_TRUE(clr_Xto8bit(dst.get(), white.get(), 256, false, false, nullptr));
    EXPECT_EQ(V(dst->palette, dst->palette + 6), (V{252, 252, 252, 0x77, 0x77, 0x77}));
    EXPECT_EQ(Px(*dst, 299, 299), 0);
    // Three cells, 256 wanted: three entries; colours that differ in their two low bits
    // share a cell and an index.
    auto three = TrueColour(4, 1, {{0, 0, 0}, {3, 2, 1}, {200, 0, 0}, {0, 0, 200}});
    auto d3 = EightBit(4, 1);
    ASSERT_TRUE(clr_Xto8bit(d3.get(), three.get(), 256, false, false, nullptr));
    // 3, 2 and 1 all become 0 when their two low bits are cleared, so pixel 1 lands in black's
    // cell. Which index a cell gets is left open; the checks ask only which pixels are equal and
    // which differ.
    EXPECT_EQ(Px(*d3, 0, 0), Px(*d3, 1, 0));
    EXPECT_NE(Px(*d3, 0, 0), Px(*d3, 2, 0));
    EXPECT_NE(Px(*d3, 2, 0), Px(*d3, 3, 0));
    // Byte 9 is the red of entry 3, the first entry after the three that were needed.
    EXPECT_EQ(d3->palette[9], 0x77);
    for (int x = 0; x < 4; ++x) EXPECT_LT(Px(*d3, x, 0), 3);
}

TEST(Xto8bit, FixedPaletteChosenByCount) {
    // The pairs sit on both sides of each switch: 15 still gives two colours and 16 gives sixteen.
    // From 128 on the whole 256-colour palette is used, which can be more than was asked for.
    struct Case { int wanted; int size; const uint8_t* palette; } cases[] = {
        {2, 2, kPalette2}, {15, 2, kPalette2}, {16, 16, kPalette16}, {127, 16, kPalette16}, {128, 256, kPalette256}, {256, 256, kPalette256}};
    auto src = Solid(3, 2, 90, 10, 200);
    for (auto& c : cases) {
        auto dst = EightBit(3, 2);
        ASSERT_TRUE(clr_Xto8bit(dst.get(), src.get(), c.wanted, false, true, nullptr));
        EXPECT_EQ(0, std::memcmp(dst->palette, c.palette, 3 * c.size)) << c.wanted;
        // With 256 entries there is no entry after the last one to look at.
        if (c.size < 256) EXPECT_EQ(dst->palette[3 * c.size], 0x77) << c.wanted;
    }
}

TEST(Xto8bit, BuiltInColoursMapToTheirOwnIndexes) {
    for (bool dither : {false, true}) {
        std::vector<std::array<int, 3>> rgb;
        for (int i = 0; i < 256; ++i) rgb.push_back({kPalette256[3 * i], kPalette256[3 * i + 1], kPalette256[3 * i + 2]});
        auto src = TrueColour(16, 16, rgb);
        auto dst = EightBit(16, 16);
        ASSERT_TRUE(clr_Xto8bit(dst.get(), src.get(), 256, dither, true, nullptr));
        // A colour found exactly in the palette leaves no error to hand on, so dithering must give
        // the same indexes as plain matching.
        for (int i = 0; i < 256; ++i) EXPECT_EQ(Px(*dst, i % 16, i / 16), i) << i << (dither ? " dithered" : "");
    }
}

TEST(Xto8bit, EightAndTwentyFourBitSourcesAgree) {
    std::mt19937 rng(3);
    uint8_t pal[kPaletteBytes];
    for (auto& b : pal) b = (uint8_t)rng();
    // Rows here take 40 bytes for 37 pixels, while the 24-bit copy has no spare bytes. A routine
    // that stepped by width instead of rowStride would make the two results differ.
    std::unique_ptr<Image> eight(new Image(37, 21, 40, 21, pal, 8));
    std::unique_ptr<Image> deep(new Image(37, 21, 37 * 3, 21, nullptr, 0));
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x) eight->pixels[y * 40 + x] = (uint8_t)(rng() % 200);
    ASSERT_TRUE(clr_8to24bit(deep.get(), eight.get(), nullptr));
    for (bool fixed : {false, true})
        for (bool dither : {false, true})
            for (int n : {2, 16, 100, 256}) {
                auto a = EightBit(37, 21), b = EightBit(37, 21);
                ASSERT_TRUE(clr_Xto8bit(a.get(), eight.get(), n, dither, fixed, nullptr));
                ASSERT_TRUE(clr_Xto8bit(b.get(), deep.get(), n, dither, fixed, nullptr));
                // The whole palette can be compared, unwritten entries too, because both
                // destinations start with the same 0x77 bytes.
                EXPECT_EQ(0, std::memcmp(a->palette, b->palette, kPaletteBytes)) << n;
                EXPECT_EQ(0, std::memcmp(a->pixels, b->pixels, 37 * 21)) << n << fixed << dither;
            }
}

TEST(Xto8bit, PaletteIsCompleteBeforeThePixelsAreWritten) {
    struct Watching : Image {
        Watching() : Image(2, 2, 2, 2, kMarked, 8) {}
        // Called from inside clr_Xto8bit. It keeps what the palette and the first pixel held at
        // that moment, which cannot be told once the routine has returned.
        void PaletteChanged() override {
            ++calls;
            paletteAtCall = palette[0];
            pixelAtCall = pixels[0];
        }
        int calls = 0;
        uint8_t paletteAtCall = 0, pixelAtCall = 0;
    } dst;
    // Six bytes are the two rows of two pixels and the spare row below them.
    std::memset(dst.pixels, 0xEE, 6);
    auto src = Solid(2, 2, 40, 40, 40);
    ASSERT_TRUE(clr_Xto8bit(&dst, src.get(), 8, false, false, nullptr));
    // At the single call entry 0 already holds 40, a multiple of four that its six-bit cell keeps
    // exactly, while the pixel still holds the 0xEE filler. Only afterwards does the pixel become
    // index 0.
    EXPECT_EQ(dst.calls, 1);
    EXPECT_EQ(dst.paletteAtCall, 40);
    EXPECT_EQ(dst.pixelAtCall, 0xEE);
    EXPECT_EQ(dst.pixels[0], 0);
}

TEST(Diffusion, RowsRunSerpentine) {
    // Diffuse needs no base class for its two ends: a source with Row and Get and a destination
    // with Row and Put are enough.
    struct Flat {
        void Row(int32_t) {}
        void Get(int32_t, int* rgb) const { rgb[0] = rgb[1] = rgb[2] = 8; }
    } src;
    struct Recorder {
        std::vector<std::pair<int, int>> order;
        int y = 0;
        // Put receives only x, so the row has to be remembered from the Row call that comes before
        // it.
        void Row(int32_t row) { y = row; }
        void Put(int32_t x, const int* v, int* out) {
            order.emplace_back(x, y);
            // Handing back the wanted value as the chosen colour leaves no error to spread, so
            // nothing but the visiting order is under test.
            for (int c = 0; c < 3; ++c) out[c] = v[c];
        }
    } dst;
    ASSERT_TRUE(Diffuse(3, 3, src, dst, nullptr));
    std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}, {0, 2}, {1, 2}, {2, 2}};
    EXPECT_EQ(dst.order, expected);
}

TEST(Dither15, ChannelsBecomeMultiplesOfEight) {
    // 96, 8 and 248 are multiples of eight already, so the output must equal the input byte for
    // byte.
    auto exact = Solid(9, 4, 96, 8, 248);
    std::unique_ptr<Image> out(new Image(9, 4, 27, 4, nullptr, 0));
    ASSERT_TRUE(clr_Dither24to15bit(out.get(), exact.get(), nullptr));
    EXPECT_EQ(0, std::memcmp(out->pixels, exact->pixels, 27 * 4));

    auto hundred = Solid(16, 6, 100, 100, 100);
    std::unique_ptr<Image> o2(new Image(16, 6, 48, 6, nullptr, 0));
    ASSERT_TRUE(clr_Dither24to15bit(o2.get(), hundred.get(), nullptr));
    // 100 lies between 96 and 104. The first row has no row above it to receive error from, and
    // all of it stays at the lower value.
    for (int x = 0; x < 16; ++x) EXPECT_EQ(Px(*o2, x, 0, 2), 96) << x;
    int seen96 = 0, seen104 = 0;
    for (int y = 1; y < 6; ++y)
        for (int x = 0; x < 16; ++x) {
            int v = Px(*o2, x, y, 1);
            EXPECT_TRUE(v == 96 || v == 104) << v;
            (v == 96 ? seen96 : seen104)++;
        }
    // Both values have to turn up below the first row. If 96 alone appeared, the 4 lost at each
    // pixel would not be carried on.
    EXPECT_GT(seen96, 0);
    EXPECT_GT(seen104, 0);
}

TEST(DepthConversion, Refusals) {
    auto deep = Solid(4, 4, 1, 2, 3);
    auto small = Solid(3, 4, 1, 2, 3);
    auto eight = EightBit(4, 4);
    auto eightOther = EightBit(2, 2);
    // Some cases break two rules and so fix the order of the checks. clr_Dither24to15bit reports
    // the size before it looks at the destination's depth, and clr_8to24bit reports a source that
    // is not 8-bit before a size that differs.
    struct Case { bool (*routine)(Image*, const Image*, ProgressWindow*); Image* dst; const Image* src; const char* error; } cases[] = {
        {clr_Dither24to15bit, eightOther.get(), deep.get(), "clr_Dither24to15bit: Src Dst image size missmatch"},
        {clr_Dither24to15bit, eight.get(), deep.get(), "clr_Dither24to15bit: Dst not 24bit"},
        {clr_Dither24to15bit, deep.get(), eight.get(), "clr_Dither24to15bit: Src not 24bit"},
        {clr_8to24bit, deep.get(), small.get(), "clr_8to24bit(): Source not 8bit"},
        {clr_8to24bit, small.get(), eight.get(), "clr_8to24bit(): Src-Dst image size missmatch"},
        {clr_8to24bit, eightOther.get(), eightOther.get(), "clr_8to24bit(): Dst not 24bit"},
        {ResampleBicubic, eight.get(), deep.get(), "ResampleBicubic(): Dst not 24bit"},
    };
    for (auto& c : cases) {
        EXPECT_FALSE(c.routine(c.dst, c.src, nullptr)) << c.error;
        EXPECT_EQ(ErrorPair(), c.error);
    }
}

TEST(DepthConversion, EightToTwentyFour) {
    uint8_t pal[kPaletteBytes] = {};
    // Bytes 15 to 17 are entry 5: red 10, green 20, blue 30. The one pixel holds index 5 and must
    // come out blue first, as 30, 20, 10.
    pal[15] = 10;
    pal[16] = 20;
    pal[17] = 30;
    std::unique_ptr<Image> src(new Image(1, 1, 1, 1, pal, 8));
    src->pixels[0] = 5;
    std::unique_ptr<Image> dst(new Image(1, 1, 3, 1, nullptr, 0));
    ASSERT_TRUE(clr_8to24bit(dst.get(), src.get(), nullptr));
    EXPECT_EQ(V(dst->pixels, dst->pixels + 3), (V{30, 20, 10}));
}

TEST(Resample, FirstRowTapsAndSpans) {
    // 4 x 5 source whose rows are flat greys: row r is 10 + 40 r.
    std::unique_ptr<Image> src(new Image(4, 5, 12, 5, nullptr, 0));
    for (int y = 0; y < 5; ++y) std::memset(src->pixels + 12 * y, 10 + 40 * y, 12);
    std::unique_ptr<Image> dst(new Image(4, 5, 12, 5, nullptr, 0));
    ASSERT_TRUE(ResampleBicubic(dst.get(), src.get(), nullptr));
    // Row 0 lies half-way between rows 0 and 1: rows 0, 0, 1, 2 at -8192, 40960, 40960, -8192.
    int first = (10 * -8192 + 10 * 40960 + 50 * 40960 + 90 * -8192) >> 16;
    // The sum is 1638400, which shifted by 16 is 25. Half-way between 10 and 50 would be 30; the
    // value is lower because row 0 stands in for the missing row above it.
    EXPECT_EQ(Px(*dst, 0, 0), first);
    EXPECT_EQ(Px(*dst, 3, 0, 2), first);
    // The same size is not the same picture: the span is height - 2 rows from row 0.5.
    EXPECT_NE(Px(*dst, 0, 4), 170);

    // Enlarging 10 rows to 40: the lowest rows take their lowest taps from row 9.
    std::unique_ptr<Image> tall(new Image(1, 10, 3, 10, nullptr, 0));
    for (int y = 0; y < 10; ++y) std::memset(tall->pixels + 3 * y, y < 9 ? 0 : 200, 3);
    std::unique_ptr<Image> big(new Image(1, 40, 3, 40, nullptr, 0));
    ASSERT_TRUE(ResampleBicubic(big.get(), tall.get(), nullptr));
    // Row 9 is the only one that is not black, so a value above 0 proves that it was reached.
    // Destination row 10 lies near source row 2.5, and its four taps must all be black.
    EXPECT_GT(Px(*big, 0, 39), 0);
    EXPECT_EQ(Px(*big, 0, 10), 0);
}

TEST(Resample, NarrowSourcesAndEmptyDestinations) {
    // Sources of 1, 2 and 3 pixels: step 0, every pixel is source pixel 1 (0 for one pixel).
    for (int w : {1, 2, 3}) {
        std::vector<std::array<int, 3>> rgb;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < w; ++x) rgb.push_back({x * 100, x * 100, x * 100});
        auto src = TrueColour(w, 3, rgb);
        std::unique_ptr<Image> dst(new Image(7, 3, 21, 3, nullptr, 0));
        ASSERT_TRUE(ResampleBicubic(dst.get(), src.get(), nullptr));
        // Source pixel x is grey x * 100, so 100 means pixel 1 was used and not pixel 2 with its
        // 200. The rows are alike, so the vertical weights change nothing.
        for (int x = 0; x < 7; ++x) EXPECT_EQ(Px(*dst, x, 0), w == 1 ? 0 : 100) << w;
    }
    auto src = Solid(5, 5, 1, 2, 3);
    std::unique_ptr<Image> none(new Image(0, 4, 0, 4, nullptr, 0));
    // A destination without pixels leaves nothing to do and counts as success. An empty source is
    // an error when there are pixels to fill, since it has none to read.
    EXPECT_TRUE(ResampleBicubic(none.get(), src.get(), nullptr));
    std::unique_ptr<Image> empty(new Image(0, 0, 0, 0, nullptr, 0));
    std::unique_ptr<Image> dst(new Image(3, 3, 9, 3, nullptr, 0));
    EXPECT_FALSE(ResampleBicubic(dst.get(), empty.get(), nullptr));
    EXPECT_EQ(ErrorPair(), "ResampleBicubic(): Src image is empty");
}

// Neighbouring palette indexes need not be similar colours, so the colours must be looked up
// before they are weighted. Averaging the indexes would fail this comparison.
TEST(Resample, EightBitSourceIsItsExpansionResampled) {
    std::mt19937 rng(9);
    uint8_t pal[kPaletteBytes];
    for (auto& b : pal) b = (uint8_t)rng();
    std::unique_ptr<Image> eight(new Image(23, 17, 24, 17, pal, 8));
    for (int i = 0; i < 24 * 17; ++i) eight->pixels[i] = (uint8_t)rng();
    std::unique_ptr<Image> deep(new Image(23, 17, 69, 17, nullptr, 0));
    ASSERT_TRUE(clr_8to24bit(deep.get(), eight.get(), nullptr));
    // Going from 23 x 17 to 11 x 31 shrinks the columns and enlarges the rows in one call.
    std::unique_ptr<Image> a(new Image(11, 31, 33, 31, nullptr, 0)), b(new Image(11, 31, 33, 31, nullptr, 0));
    ASSERT_TRUE(ResampleBicubic(a.get(), eight.get(), nullptr));
    ASSERT_TRUE(ResampleBicubic(b.get(), deep.get(), nullptr));
    EXPECT_EQ(0, std::memcmp(a->pixels, b->pixels, 33 * 31));
}

// Every routine over random sizes from 1 x 1 to odd widths, with guard bytes in the row
// padding and the spare row: nothing is written outside the picture's rows.
TEST(Colour, RandomSizesStayInsideTheRows) {
    std::mt19937 rng(11);
    const uint8_t kGuard = 0xC3;
    auto make = [&](int w, int h, bool pal) {
        int bpp = pal ? 1 : 3;
        // Up to four spare bytes a row, and sometimes none, so strides need not be multiples of
        // four.
        int stride = bpp * w + (int)(rng() % 5);
        uint8_t palette[kPaletteBytes];
        for (auto& b : palette) b = (uint8_t)rng();
        std::unique_ptr<Image> img(new Image(w, h, stride, h, pal ? palette : nullptr, 8 * bpp));
        // The guard goes over all rows and the spare one first; the loop below then overwrites
        // just the pixels. In the other order the guard would wipe out the picture.
        std::memset(img->pixels, kGuard, (size_t)(h + 1) * stride);
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < bpp * w; ++i) img->pixels[(size_t)y * stride + i] = (uint8_t)rng();
        return img;
    };
    auto guardsIntact = [&](const Image& img) {
        int bytes = img.palette ? img.width : 3 * img.width;
        // The loop runs one row past the picture. Real rows are checked from the end of their
        // pixels, the spare row from its first byte.
        for (int y = 0; y <= img.height; ++y)
            for (int i = (y < img.height ? bytes : 0); i < img.rowStride; ++i)
                if (img.pixels[(size_t)y * img.rowStride + i] != kGuard) return false;
        return true;
    };
    for (int round = 0; round < 200; ++round) {
        // The first 20 rounds keep both sides within 1 to 3, where edge handling matters in each
        // row and column. Later rounds go up to 61 x 23.
        int w = 1 + (int)(rng() % (round < 20 ? 3 : 61)), h = 1 + (int)(rng() % (round < 20 ? 3 : 23));
        bool pal = rng() % 2;
        auto src = make(w, h, pal);
        auto dst8 = make(w, h, true);
        // 2 + rng() % 255 covers 2 to 256, the whole range of counts that is accepted.
        ASSERT_TRUE(clr_Xto8bit(dst8.get(), src.get(), 2 + (int)(rng() % 255), rng() % 2, rng() % 2, nullptr));
        EXPECT_TRUE(guardsIntact(*dst8)) << w << "x" << h;
        auto dst24 = make(w, h, false);
        ASSERT_EQ(pal ? clr_8to24bit(dst24.get(), src.get(), nullptr) : clr_Dither24to15bit(dst24.get(), src.get(), nullptr), true);
        EXPECT_TRUE(guardsIntact(*dst24)) << w << "x" << h;
        auto scaled = make(1 + (int)(rng() % 40), 1 + (int)(rng() % 40), false);
        ASSERT_TRUE(ResampleBicubic(scaled.get(), src.get(), nullptr));
        EXPECT_TRUE(guardsIntact(*scaled)) << w << "x" << h << " to " << scaled->width << "x" << scaled->height;
        // The source is checked last, after all the routines of this round have read from it.
        EXPECT_TRUE(guardsIntact(*src));
    }
}

TEST(Load, ReducedDecodeIsTheFullDecodeResampled) {
    GifLayout s;
    s.screenW = 9;
    s.screenH = 7;
    s.globalBits = 8;
    std::vector<uint8_t> px(63);
    for (int i = 0; i < 63; ++i) px[i] = (uint8_t)(i * 4);
    auto ihi = Open(MakeGif(s, px), "a.gif");
    ASSERT_TRUE(ihi->recognised);
    std::unique_ptr<Image> thumb(new Image(4, 3, 12, 3, nullptr, 0));
    // With true as the last argument the picture is fitted to the size of the destination, here 9
    // x 7 into 4 x 3. The plain decode below gets its destination from NewImageFor instead.
    ASSERT_TRUE(Load(ihi.get(), thumb.get(), nullptr, true)) << ErrorPair();
    std::unique_ptr<Image> full(NewImageFor(ihi.get())), expected(new Image(4, 3, 12, 3, nullptr, 0));
    ASSERT_TRUE(Load(ihi.get(), full.get(), nullptr, false));
    ASSERT_TRUE(ResampleBicubic(expected.get(), full.get(), nullptr));
    EXPECT_EQ(0, std::memcmp(thumb->pixels, expected->pixels, 36));
    // A palette destination cannot take the resampled picture.
    std::unique_ptr<Image> eight(new Image(4, 3, 4, 3, kMarked, 8));
    EXPECT_FALSE(Load(ihi.get(), eight.get(), nullptr, true));
    EXPECT_EQ(ErrorPair(), "ResampleBicubic(): Dst not 24bit");
}

TEST(Thumbnail, FitsTheBoxKeepingProportions) {
    // The picture is scaled until one side fills the box, even when that enlarges it: 16 x 16
    // becomes 64 x 64. For 1000 x 1 the height would be 0.064, and it is held at 1.
    struct Case { int w, h, tw, th; } cases[] = {{640, 480, 64, 48}, {100, 400, 16, 64}, {16, 16, 64, 64}, {1000, 1, 64, 1}};
    for (auto& c : cases) {
        int32_t tw, th;
        FitThumbnail(64, 64, c.w, c.h, &tw, &th);
        EXPECT_EQ(tw, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(th, c.th) << c.w << "x" << c.h;
    }
    int32_t tw, th;
    // A width of 2000000000 multiplied by a side of the box no longer fits in 32 bits, so this
    // also guards the arithmetic of the proportions.
    FitThumbnail(88, 66, 2000000000, 3, &tw, &th);  // a sliver keeps a pixel
    EXPECT_EQ(tw, 88);
    EXPECT_EQ(th, 1);
}
