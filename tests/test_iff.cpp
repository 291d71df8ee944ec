#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/formats.h"
#include "test_support.h"

using V = std::vector<uint8_t>;
using P = std::vector<uint32_t>;

namespace {

P Ramp(size_t n, uint32_t mul, uint32_t mod) {
    P p(n);
    for (size_t i = 0; i < n; ++i) p[i] = (uint32_t)(i * mul + i / 5) % mod;
    return p;
}

// Every pixel of the picture against the indexes it was made from.
void ExpectIndexes(const Decoded& d, const P& pixels) {
    for (int y = 0; y < d.image->height; ++y)
        for (int x = 0; x < d.image->width; ++x)
            ASSERT_EQ(d.at(x, y), pixels[(size_t)y * d.image->width + x]) << x << "," << y;
}

void ExpectColours(const Decoded& d, const P& rgb) {
    for (int y = 0; y < d.image->height; ++y)
        for (int x = 0; x < d.image->width; ++x) {
            uint32_t c = rgb[(size_t)y * d.image->width + x];
            ASSERT_EQ(d.at(3 * x, y), (c >> 16) & 255) << x << "," << y;  // blue
            ASSERT_EQ(d.at(3 * x + 1, y), (c >> 8) & 255) << x << "," << y;
            ASSERT_EQ(d.at(3 * x + 2, y), c & 255) << x << "," << y;
        }
}

// Where the last chunk `id` begins.
size_t ChunkAt(const V& file, const char* id) {
    for (size_t i = file.size() - 4; i-- > 12;)
        if (std::memcmp(file.data() + i, id, 4) == 0) return i;
    return 0;
}

// The file with its BODY (the last chunk) replaced by `body`, its size field `size`.
V WithBody(V file, const V& body, uint32_t size) {
    file.resize(ChunkAt(file, "BODY"));
    file.insert(file.end(), {'B', 'O', 'D', 'Y', (uint8_t)(size >> 24), (uint8_t)(size >> 16), (uint8_t)(size >> 8),
                             (uint8_t)size});
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

IffLayout Ilbm(int w, int h, int planes, int masking = 0, int compression = 0) {
    IffLayout s;
    s.width = w;
    s.height = h;
    s.planes = planes;
    s.masking = masking;
    s.compression = compression;
    return s;
}

}  // namespace

TEST(Iff, StoredRowsWithAndWithoutTheMask) {
    struct Case { IffLayout layout; size_t bodyBytes; int32_t stride; } cases[] = {
        {Ilbm(20, 3, 4), 3 * 16, 32},     // 4 planes of 32 pixels: 16 bytes a row
        {Ilbm(20, 3, 4, 1), 3 * 20, 32},  // and the mask plane: 20
        {Ilbm(16, 2, 1), 2 * 2, 16},
        {Ilbm(17, 2, 8, 1), 2 * 36, 32},
    };
    for (auto& c : cases) {
        for (int compression : {0, 1}) {
            IffLayout s = c.layout;
            s.compression = compression;
            SCOPED_TRACE(std::to_string(s.width) + " wide, " + std::to_string(s.planes) + " planes, masking " +
                         std::to_string(s.masking) + ", compression " + std::to_string(compression));
            P px = Ramp((size_t)s.width * s.height, 7, 1u << s.planes);
            if (compression == 0) EXPECT_EQ(IffBody(s, px).size(), c.bodyBytes);
            auto d = Decode(MakeIff(s, px), "a.iff");
            ASSERT_TRUE(d.loaded) << ErrorPair();
            EXPECT_EQ(d.ihi->rowStride, c.stride);
            EXPECT_EQ(d.ihi->bitsPerPixel, s.planes);
            EXPECT_STREQ(d.ihi->compression, compression ? "RLE" : "Raw");
            ExpectIndexes(d, px);
            // The padding of the stored row is written too, as index 0; the mask never shows.
            for (int y = 0; y < s.height; ++y)
                for (int x = s.width; x < c.stride; ++x) ASSERT_EQ(d.at(x, y), 0) << x << "," << y;
        }
    }
}

TEST(Iff, PaletteFromCmap) {
    // 3 planes: 8 entries, entry i (3i + 1, 5i + 2, 7i + 3).
    auto d = Decode(MakeIff(Ilbm(4, 1, 3), {0, 7, 2, 5}), "a.lbm");
    ASSERT_TRUE(d.loaded) << ErrorPair();
    EXPECT_STREQ(d.ihi->description, "Electronic Arts DP BitMap");
    EXPECT_EQ(d.ihi->palette[3 * 7], 22);
    EXPECT_EQ(d.ihi->palette[3 * 7 + 1], 37);
    EXPECT_EQ(d.ihi->palette[3 * 7 + 2], 52);
    EXPECT_EQ(d.ihi->palette[3 * 8], 0);  // only 2^planes entries are taken

    // A CMAP before the BMHD is ignored: without another one there is no colour map.
    IffLayout first = Ilbm(4, 1, 3);
    first.cmapFirst = true;
    auto none = Open(MakeIff(first, {0, 1, 2, 3}), "a.iff");
    EXPECT_FALSE(none->recognised);
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): No colormap in file");
    // With a second CMAP after the BMHD, that one is the palette.
    V file = MakeIff(first, {0, 1, 2, 3});
    V late = {'C', 'M', 'A', 'P', 0, 0, 0, 3, 9, 8, 7, 0};  // odd size, padded
    file.insert(file.begin() + ChunkAt(file, "BODY"), late.begin(), late.end());
    auto second = Decode(file, "a.iff");
    ASSERT_TRUE(second.loaded) << ErrorPair();
    EXPECT_EQ(V(second.ihi->palette, second.ihi->palette + 6), V({9, 8, 7, 0, 0, 0}));

    // A CMAP shorter than 2^planes (HAM6: 16 entries for 6 planes) gives the entries it
    // holds and black for the rest; the indexes show raw.
    IffLayout ham = Ilbm(3, 1, 6);
    ham.cmapEntries = 16;
    auto h = Decode(MakeIff(ham, {63, 15, 16}), "a.bbm");
    ASSERT_TRUE(h.loaded) << ErrorPair();
    EXPECT_STREQ(h.ihi->description, "Electronic Arts DP Brush");
    EXPECT_EQ(h.ihi->palette[3 * 15 + 2], 108);
    EXPECT_EQ(h.ihi->palette[3 * 16], 0);
    EXPECT_EQ(h.ihi->palette[3 * 63 + 2], 0);
    EXPECT_EQ(V({h.at(0, 0), h.at(1, 0), h.at(2, 0)}), V({63, 15, 16}));
}

TEST(Iff, OddChunksArePadded) {
    // Odd-sized chunks before and between the ones read, each followed by one pad byte.
    IffLayout s = Ilbm(5, 2, 2, 0, 1);
    s.extra = {{"ANNO", {'a'}}, {"CAMG", {0, 0, 0x08, 0x00}}, {"CRNG", {1, 2, 3, 4, 5}}};
    P px = {0, 1, 2, 3, 0, 3, 2, 1, 0, 3};
    auto d = Decode(MakeIff(s, px), "a.iff");
    ASSERT_TRUE(d.loaded) << ErrorPair();
    ExpectIndexes(d, px);
    // Without its pad byte the walk would miss the BODY.
    V file = MakeIff(s, px);
    const size_t anno = 12 + 8 + 20 + 8 + 12;  // FORM header, BMHD, CMAP of 4 entries
    ASSERT_EQ(std::memcmp(file.data() + anno, "ANNO", 4), 0);
    file.erase(file.begin() + anno + 9);
    auto bad = Open(file, "a.iff");
    EXPECT_EQ(ErrorPair(), "bti_IFF: No BODY found");
}

TEST(Iff, TwentyFourPlanes) {
    // Planes 0 to 7 are red, 8 to 15 green, 16 to 23 blue, the first of each the lowest bit.
    P rgb = {0x000001, 0x000100, 0x010000, 0x000080, 0xFFFFFF, 0x123456, 0x800000, 0xA5C3E1, 0, 0x0F0F0F,
             0x654321, 0x00FF00, 0x3C3C3C, 0x112233, 0x445566, 0x778899, 0xAABBCC};
    for (int compression : {0, 1})
        for (int masking : {0, 1}) {
            SCOPED_TRACE("compression " + std::to_string(compression) + " masking " + std::to_string(masking));
            auto d = Decode(MakeIff(Ilbm(17, 1, 24, masking, compression), rgb), "a.iff", 4);
            ASSERT_TRUE(d.loaded) << ErrorPair();
            EXPECT_EQ(d.ihi->palette, nullptr);
            EXPECT_EQ(d.ihi->rowStride, 32 * 3);
            EXPECT_EQ(d.at(2, 0), 1);  // plane 0 alone: red 1
            EXPECT_EQ(d.at(3 + 1, 0), 1);
            EXPECT_EQ(d.at(6 + 0, 0), 1);
            ExpectColours(d, rgb);
        }
    // A CMAP in a true-colour file does not make its pixels indexes.
    IffLayout withMap = Ilbm(2, 1, 24);
    withMap.cmapEntries = 4;
    auto m = Decode(MakeIff(withMap, {0x0000FF, 0x00FF00}), "a.iff");
    ASSERT_TRUE(m.loaded) << ErrorPair();
    EXPECT_EQ(m.ihi->palette, nullptr);
    EXPECT_EQ(m.at(2, 0), 255);
    EXPECT_EQ(m.at(4, 0), 255);
}

TEST(Iff, ChunkyPbm) {
    // 3 wide: rows of 4 bytes; a run crossing the row boundary goes on into the next row.
    IffLayout s;
    s.form = "PBM ";
    s.width = 3;
    s.height = 2;
    EXPECT_EQ(IffBody(s, {1, 2, 3, 4, 5, 6}).size(), 8u);
    auto raw = Decode(MakeIff(s, {1, 2, 3, 4, 5, 6}), "a.lbm");
    ASSERT_TRUE(raw.loaded) << ErrorPair();
    EXPECT_EQ(raw.ihi->rowStride, 4);
    EXPECT_EQ(V({raw.at(0, 0), raw.at(2, 0), raw.at(3, 0), raw.at(0, 1), raw.at(2, 1)}), V({1, 3, 0, 4, 6}));

    s.compression = 1;
    // 4 x 9 across the row's end, then 1 2 3; the last byte of the picture is not in the data.
    auto packed = Decode(WithBody(MakeIff(s, P(6)), {0xFD, 9, 0x02, 1, 2, 3}, 6), "a.lbm", 8);
    ASSERT_TRUE(packed.loaded) << ErrorPair();
    EXPECT_EQ(V({packed.at(0, 0), packed.at(1, 0), packed.at(2, 0), packed.at(3, 0)}), V({9, 9, 9, 9}));
    EXPECT_EQ(V({packed.at(0, 1), packed.at(1, 1), packed.at(2, 1), packed.at(3, 1)}), V({1, 2, 3, 0}));

    // 24 planes: red, green, blue bytes become blue, green, red.
    IffLayout deep = s;
    deep.planes = 24;
    deep.width = 2;
    for (int compression : {0, 1}) {
        deep.compression = compression;
        auto d = Decode(MakeIff(deep, {0x030201, 0x060504, 0x090807, 0x0C0B0A}), "a.iff");
        ASSERT_TRUE(d.loaded) << ErrorPair();
        EXPECT_EQ(d.ihi->palette, nullptr);
        EXPECT_EQ(V(d.image->pixels, d.image->pixels + 12), V({3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
    }
}

TEST(Iff, Refusals) {
    V good = MakeIff(Ilbm(2, 1, 1), {0, 1});
    auto with = [&](size_t at, const char* bytes) {
        V f = good;
        std::memcpy(f.data() + at, bytes, std::strlen(bytes));
        return f;
    };
    V noBody = good;
    noBody[ChunkAt(good, "BODY")] = 'X';
    V noBmhd = with(12, "BMHX");
    V nine = good, comp2 = good;
    nine[20 + 8] = 9;
    comp2[20 + 10] = 2;
    V deep16 = good;
    deep16[20 + 8] = 16;
    struct Case { V file; const char* error; bool recognised; } cases[] = {
        {with(0, "RIFF"), "Not an IFF style file", false},
        {{'F', 'O', 'R'}, "Not an IFF style file", false},
        {with(8, "ACBM"), "Not an ILBM ot PBM type IFF", false},
        {with(8, "PBM_"), "Not an ILBM ot PBM type IFF", false},
        {{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L'}, "Not an ILBM ot PBM type IFF", false},
        {nine, "Unsupported color depth", true},
        {deep16, "Unsupported color depth", true},
        {comp2, "Unknown compression scheme", true},
        {noBmhd, "No BMHD found", true},
        {noBody, "No BODY found", true},
    };
    for (auto& c : cases) {
        ImageHeaderInfo ihi;
        ihi.data = c.file.data();
        ihi.size = (uint32_t)c.file.size();
        EXPECT_FALSE(bti_IFF(&ihi)) << c.error;
        EXPECT_EQ(ErrorPair(), std::string("bti_IFF: ") + c.error);
        EXPECT_EQ(ihi.recognised != 0, c.recognised) << c.error;
    }
}

TEST(Iff, ShortAndDamagedBodies) {
    // Rows the BODY does not reach are index 0; the row it ends in keeps what it holds.
    P px = Ramp(32 * 4, 3, 16);
    const V raw = IffBody(Ilbm(32, 4, 4), px);  // 16 bytes a row
    const V row0(raw.begin(), raw.begin() + 16);
    for (int compression : {0, 1}) {
        SCOPED_TRACE("compression " + std::to_string(compression));
        // The first row, then 2 bytes of plane 0 of the second (its first 16 pixels); the
        // packed body ends inside a literal run of 16.
        V body = row0;
        if (compression) {
            body = PackBitsEncode(row0);
            body.push_back(15);
        }
        body.insert(body.end(), raw.begin() + 16, raw.begin() + 18);
        auto d = Decode(WithBody(MakeIff(Ilbm(32, 4, 4, 0, compression), px), body, 64), "a.iff");
        ASSERT_TRUE(d.loaded) << ErrorPair();
        for (int x = 0; x < 32; ++x) ASSERT_EQ(d.at(x, 0), px[x]) << x;
        for (int x = 0; x < 32; ++x) ASSERT_EQ(d.at(x, 1), x < 16 ? px[32 + x] & 1 : 0) << x;
        for (int y = 2; y < 4; ++y)
            for (int x = 0; x < 32; ++x) ASSERT_EQ(d.at(x, y), 0) << x << "," << y;
    }
    // A large picture from a few bytes: decoded as far as the data goes, the rest cleared.
    V big = MakeIff(Ilbm(4000, 1, 8, 0, 1), P(4000));
    big[20 + 2] = 3000 >> 8;
    big[20 + 3] = 3000 & 255;
    auto d = Decode(WithBody(big, {0x81, 0xFF, 0x81, 0xFF}, 0xFFFFF), "big.iff");  // 256 bytes of plane 0
    ASSERT_TRUE(d.loaded) << ErrorPair();
    EXPECT_EQ(d.image->height, 3000);
    EXPECT_EQ(d.at(0, 0), 1);
    EXPECT_EQ(d.at(2047, 0), 1);
    EXPECT_EQ(d.at(2048, 0), 0);
    EXPECT_EQ(d.at(0, 1), 0);
    EXPECT_EQ(d.at(3999, 2999), 0);
    // A chunk size that runs past the end of the file ends the walk.
    V cut = MakeIff(Ilbm(2, 1, 1), {0, 1});
    cut[12 + 4] = 0x7F;
    auto c = Open(cut, "a.iff");
    EXPECT_EQ(ErrorPair(), "bti_IFF: No BODY found");
}

TEST(Iff, ProgressLabels) {
    struct Case { IffLayout layout; std::vector<std::string> calls; } cases[] = {
        {Ilbm(2, 1, 1), {"Converting 60/100", "pos 100/100"}},
        {Ilbm(2, 1, 1, 0, 1), {"Decompressing 0/100", "Converting 60/100", "pos 100/100"}},
        {Ilbm(2, 1, 24, 0, 1), {"Decompressing 0/100", "Converting 60/100", "pos 100/100"}},
    };
    for (auto& c : cases) {
        auto ihi = Open(MakeIff(c.layout, {1, 0}), "a.iff");
        ASSERT_TRUE(ihi->recognised) << ErrorPair();
        std::unique_ptr<Image> img(NewImageFor(ihi.get()));
        RecordingProgress progress;
        ASSERT_TRUE(Load(ihi.get(), img.get(), &progress, false));
        EXPECT_EQ(progress.calls, c.calls);
    }
    IffLayout pbm;
    pbm.form = "PBM ";
    pbm.width = 2;
    pbm.compression = 1;
    auto ihi = Open(MakeIff(pbm, {1, 0}), "a.iff");
    std::unique_ptr<Image> img(NewImageFor(ihi.get()));
    RecordingProgress progress;
    ASSERT_TRUE(Load(ihi.get(), img.get(), &progress, false));
    EXPECT_EQ(progress.calls, std::vector<std::string>({"Decompressing 0/100", "pos 100/100"}));
}

namespace {

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

V CamgChunk(uint32_t mode) { return {(uint8_t)(mode >> 24), (uint8_t)(mode >> 16), (uint8_t)(mode >> 8), (uint8_t)mode}; }

}  // namespace

TEST(Iff, HoldAndModify) {
    // CMAP entry i is (3i + 1, 5i + 2, 7i + 3); each row starts from entry 0, (1, 2, 3). A
    // modified component takes the value into its high bits and keeps its low bits.
    struct Case { int planes; P pixels, rgb; } cases[] = {
        {6, {0x25, 0x1A, 0x3F, 0x03, /**/ 0x11, 0x20, 0x05, 0x30},
         {Rgb(81, 2, 3), Rgb(81, 2, 163), Rgb(81, 242, 163), Rgb(10, 17, 24),
          Rgb(1, 2, 19), Rgb(1, 2, 19), Rgb(16, 27, 38), Rgb(16, 11, 38)}},
        {8, {0x85, 0x6A, 0xFF, 0x03, /**/ 0x41, 0xBF, 0x07, 0xC1},
         {Rgb(21, 2, 3), Rgb(21, 2, 171), Rgb(21, 254, 171), Rgb(10, 17, 24),
          Rgb(1, 2, 7), Rgb(253, 2, 7), Rgb(22, 37, 52), Rgb(22, 5, 52)}},
    };
    for (auto& c : cases) {
        for (int masking : {0, 1}) {
            for (int compression : {0, 1}) {
                IffLayout s = Ilbm(4, 2, c.planes, masking, compression);
                s.cmapEntries = c.planes == 6 ? 16 : 64;  // as HAM pictures carry them
                s.extra = {{"CAMG", CamgChunk(0x800)}};
                auto d = Decode(MakeIff(s, c.pixels), "a.iff");
                ASSERT_TRUE(d.loaded) << c.planes << " " << ErrorPair();
                EXPECT_EQ(d.ihi->bitsPerPixel, 24);
                EXPECT_EQ(d.ihi->palette, nullptr);
                EXPECT_EQ(d.ihi->rowStride, 3 * 16);
                SCOPED_TRACE(c.planes);
                ExpectColours(d, c.rgb);
            }
        }
    }
    // Without the mode, or with other plane counts, the indexes stay as they are.
    IffLayout plain = Ilbm(4, 2, 6);
    auto raw = Decode(MakeIff(plain, cases[0].pixels), "a.iff");
    ASSERT_TRUE(raw.loaded) << ErrorPair();
    ExpectIndexes(raw, cases[0].pixels);
    IffLayout five = Ilbm(4, 2, 5);
    five.extra = {{"CAMG", CamgChunk(0x800)}};
    P small = {1, 2, 3, 4, 5, 6, 7, 8};
    auto notHam = Decode(MakeIff(five, small), "a.iff");
    ASSERT_TRUE(notHam.loaded) << ErrorPair();
    ExpectIndexes(notHam, small);
}

TEST(Iff, ExtraHalfBrite) {
    // Indexes 32 to 63 show the first 32 colours at half their brightness, whether the
    // CMAP holds 32 entries or 64.
    const P pixels = {0, 5, 31, 32, 37, 63};
    for (int entries : {32, 64}) {
        IffLayout s = Ilbm(6, 1, 6);
        s.cmapEntries = entries;
        s.extra = {{"CAMG", CamgChunk(0x80)}};
        auto d = Decode(MakeIff(s, pixels), "a.lbm");
        ASSERT_TRUE(d.loaded) << ErrorPair();
        EXPECT_EQ(d.ihi->bitsPerPixel, 6);
        ExpectIndexes(d, pixels);
        for (int i = 0; i < 64; ++i) {
            const int k = i % 32;
            const uint8_t want[3] = {(uint8_t)(3 * k + 1), (uint8_t)(5 * k + 2), (uint8_t)(7 * k + 3)};
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(d.image->palette[3 * i + c], i < 32 ? want[c] : want[c] >> 1) << entries << " " << i;
        }
    }
}
