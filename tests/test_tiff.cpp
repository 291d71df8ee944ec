#include <gtest/gtest.h>

#include <random>
#include <string>

#include "colour/colour.h"
#include "formats/formats.h"
#include "formats/tiff_lzw.h"
#include "settings/settings.h"
#include "test_support.h"

namespace {

using V = std::vector<uint8_t>;

constexpr uint16_t kShort = 3, kLong = 4;

// The textbook decoder: strings held whole, codes read one bit at a time. Runs to the end
// code (or to the last whole code of the data) and gives all it spelled out.
struct Reference {
    V out;
    uint32_t end;
};
Reference ReferenceDecode(const V& data, uint32_t pos) {
    std::vector<V> table(4096);
    const uint64_t avail = pos < data.size() ? data.size() - pos : 0;
    uint64_t bit = 0;
    int width = 9;
    uint32_t next = 258;
    V prev, out;
    bool fresh = true;
    for (;;) {
        if (bit + width > avail * 8) break;
        uint32_t code = 0;
        for (int i = 0; i < width; ++i, ++bit) code = code << 1 | ((data[pos + bit / 8] >> (7 - bit % 8)) & 1);
        if (code == 257) break;
        if (code == 256) {
            width = 9;
            next = 258;
            fresh = true;
            continue;
        }
        V s;
        if (fresh)
            s = {(uint8_t)code};
        else if (code < 256)
            s = {(uint8_t)code};
        else if (code < next)
            s = table[code];
        else {
            s = prev;
            s.push_back(prev[0]);
        }
        if (!fresh && next < 4096) {
            V e = prev;
            e.push_back(s[0]);
            table[next++] = e;
            if (next == (1u << width) - 1 && width < 12) ++width;
        }
        fresh = false;
        out.insert(out.end(), s.begin(), s.end());
        prev = s;
    }
    const uint64_t used = (bit + 7) / 8 < avail ? (bit + 7) / 8 : avail;
    return {out, (uint32_t)(pos + used)};
}

struct Fast {
    V out;
    uint32_t end;
};
// Ours into a buffer with guard bytes past the limit, which must stay untouched.
Fast FastDecode(const V& data, size_t limit, bool toEnd, uint32_t pos = 0) {
    V buf(limit + 32, 0xEE);
    TiffLzwTable table;
    TiffLzwResult r = TiffLzwDecode(table, buf.data(), limit, data.data(), (uint32_t)data.size(), pos, toEnd);
    for (size_t i = limit; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << "written past the limit at " << i;
    buf.resize(r.produced);
    return {buf, r.end};
}

V Runs(size_t n, int seed, int levels = 256) {
    std::mt19937 rng(seed);
    V p(n);
    for (size_t i = 0; i < n;) {
        uint8_t v = (uint8_t)(rng() % levels);
        for (size_t run = 1 + rng() % 12; run-- && i < n; ++i) p[i] = v;
    }
    return p;
}

V Slice(const V& v, size_t from, size_t n) { return V(v.begin() + from, v.begin() + from + n); }

// The bytes of one Image row the picture owns: width, or three times as many.
V Row(const Decoded& d, int y) {
    const size_t n = (size_t)d.image->width * (d.ihi->palette ? 1 : 3);
    const uint8_t* p = d.image->pixels + (size_t)y * d.image->rowStride;
    return V(p, p + n);
}

void ExpectEveryRowWritten(const Decoded& d) {
    for (int y = 0; y < d.image->height; ++y)
        for (uint8_t b : Row(d, y)) ASSERT_NE(b, kUnwritten) << "row " << y;
}

// Red, green, blue rows as stored, and the blue, green, red rows an Image holds.
V ToBgr(V rgb) {
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
    return rgb;
}

// Header routine alone, on a record as the framework hands it over.
struct HeaderResult {
    bool ok;
    bool recognised;
    std::string error;
};
HeaderResult Header(const V& file) {
    ImageHeaderInfo ihi;
    ihi.data = file.data();
    ihi.size = (uint32_t)file.size();
    bool ok = bti_TIF(&ihi);
    return {ok, ihi.recognised != 0, ok ? "" : ErrorPair()};
}

}  // namespace

TEST(TiffLzw, SpelledOutCodeStreams) {
    // Clear, 65, then 258 before it is made: 65 65 65.
    EXPECT_EQ(FastDecode(TiffPackCodes({{256, 9}, {65, 9}, {258, 9}, {257, 9}}), 100, false).out, (V{65, 65, 65}));
    // Entries 258 "AB", 259 "BA"; 258 and 259 spell them.
    EXPECT_EQ(FastDecode(TiffPackCodes({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {259, 9}, {257, 9}}), 100, false).out,
              (V{65, 66, 65, 66, 66, 65}));
    // No clear code first: the strip starts as if after one.
    EXPECT_EQ(FastDecode(TiffPackCodes({{7, 9}, {258, 9}, {257, 9}}), 100, false).out, (V{7, 7, 7}));
    // After a clear, a code above 255 is taken as its low byte and stands for that byte.
    EXPECT_EQ(FastDecode(TiffPackCodes({{256, 9}, {300, 9}, {258, 9}, {257, 9}}), 100, false).out,
              (V{44, 44, 44}));
    // A code past the next free one spells what the next free one would, and names that string.
    EXPECT_EQ(FastDecode(TiffPackCodes({{256, 9}, {5, 9}, {400, 9}, {258, 9}, {257, 9}}), 100, false).out,
              (V{5, 5, 5, 5, 5}));
}

TEST(TiffLzw, CodeWidthGrowsOneCodeEarlierThanGif) {
    // After a clear, 254 codes make entries 258 to 510: the next free code is then 511,
    // the 9-bit mask, and the 255th code is already 10 bits wide (GIF would widen after 512).
    std::vector<std::pair<int, int>> codes = {{256, 9}};
    V want;
    for (int i = 0; i < 254; ++i) {
        codes.push_back({i, 9});
        want.push_back((uint8_t)i);
    }
    codes.push_back({259, 10});  // entry 259: "1 2"
    codes.push_back({257, 10});
    want.push_back(1);
    want.push_back(2);
    V stream = TiffPackCodes(codes);
    EXPECT_EQ(FastDecode(stream, 1000, false).out, want);
    EXPECT_EQ(ReferenceDecode(stream, 0).out, want);
    // The same codes at the GIF's moment (255th still 9 bits) read otherwise.
    codes[255].second = 9;
    codes[256].second = 9;
    EXPECT_NE(FastDecode(TiffPackCodes(codes), 1000, false).out, want);
}

TEST(TiffLzw, LimitEndAndTheEndOfTheData) {
    V s = TiffPackCodes({{256, 9}, {65, 9}, {258, 9}, {259, 9}, {257, 9}, {66, 9}});
    // The output stops at the limit; nothing is written past it (FastDecode's guard).
    Fast cut = FastDecode(s, 4, false);
    EXPECT_EQ(cut.out, (V{65, 65, 65, 65}));
    // Read to the end: the position just after the end code, rounded up to a byte
    // (five codes of 9 bits: 45 bits, 6 bytes).
    Fast whole = FastDecode(s, 4, true);
    EXPECT_EQ(whole.out, (V{65, 65, 65, 65}));
    EXPECT_EQ(whole.end, 6u);
    EXPECT_EQ(FastDecode(s, 100, true).end, 6u);
    EXPECT_EQ(FastDecode(s, 100, true).out.size(), 6u);
    // From a later position of the data, positions count from the data's start.
    V shifted(5, 0xFF);
    for (uint8_t b : s) shifted.push_back(b);
    EXPECT_EQ(FastDecode(shifted, 100, true, 5).end, 11u);
    // Data that ends inside a code: decoding stops at the last whole code.
    V partial = Slice(s, 0, 3);  // 24 bits: two whole codes
    Fast p = FastDecode(partial, 100, true);
    EXPECT_EQ(p.out, (V{65}));
    EXPECT_EQ(p.end, 3u);
    // A start at or past the end gives nothing.
    EXPECT_EQ(FastDecode(s, 100, true, (uint32_t)s.size()).out.size(), 0u);
}

TEST(TiffLzw, MatchesTheTextbookDecoder) {
    for (int seed = 0; seed < 30; ++seed) {
        const int levels = seed % 3 == 0 ? 256 : seed % 3 == 1 ? 4 : 1;
        V px = Runs(1 + (size_t)seed * 3001 % 40000, seed, levels);
        // The usual clear before the table is full, clears early, and a table kept full.
        for (int clearAt : {4094, 300, 0}) {
            V data = TiffLzwEncode(px, clearAt);
            Reference ref = ReferenceDecode(data, 0);
            EXPECT_EQ(ref.out, px) << seed << " " << clearAt;
            EXPECT_EQ(ref.end, data.size());
            Fast fast = FastDecode(data, px.size(), true);
            EXPECT_EQ(fast.out, px) << seed << " " << clearAt;
            EXPECT_EQ(fast.end, data.size());
        }
    }
}

TEST(TiffLzw, RandomCodeStreamsAgreeWithTheTextbookDecoder) {
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
        V data(1 + rng() % 3000);
        for (auto& b : data) b = (uint8_t)rng();
        if (rng() % 2) {  // often a clear code first
            data[0] = 0x80;
            data[1] &= 0x7F;
        }
        Reference ref = ReferenceDecode(data, 0);
        const size_t limit = 1 + rng() % 8000;
        Fast toEnd = FastDecode(data, limit, true);
        V want = ref.out.size() > limit ? Slice(ref.out, 0, limit) : ref.out;
        EXPECT_EQ(toEnd.out, want) << round;
        EXPECT_EQ(toEnd.end, ref.end) << round;
        EXPECT_EQ(FastDecode(data, limit, false).out, want) << round;
    }
}

TEST(TiffLzw, ExpansionBoundHoldsForTheDensestData) {
    EXPECT_EQ(TiffLzwMaxBytes(0), 0u);
    EXPECT_EQ(TiffLzwMaxBytes(9), 8u * 9 / 2);  // eight codes of 9 bits: 1 + 2 + ... + 8
    uint64_t prev = 0;
    for (uint64_t bytes : {1ull, 100ull, 4608ull, 4609ull, 1ull << 20, 0xFFFFFFFFull}) {
        EXPECT_GE(TiffLzwMaxBytes(bytes), prev) << bytes;
        prev = TiffLzwMaxBytes(bytes);
    }
    // A constant picture is the densest a real encoder writes.
    for (size_t n : {1, 300, 32131, 100000, 3000000}) {
        V data = TiffLzwEncode(V(n, 9));
        EXPECT_GE(TiffLzwMaxBytes(data.size()), n) << n;
    }
}

TEST(Tiff, ByteOrdersDecodeAlike) {
    V grey = Runs(6 * 7, 1);
    V rgb = Runs(5 * 4 * 3, 2);
    V diff = TiffDifference(rgb, 5, 3);
    std::vector<uint32_t> map(48);
    for (int i = 0; i < 48; ++i) map[i] = (uint32_t)(i * 0x531);
    TiffLayout shortArray = TiffPicture(6, 7, 8, 1, 1, 1, {Slice(grey, 0, 18), Slice(grey, 18, 18), Slice(grey, 36, 6)}, 3);
    shortArray.offsetsType = kShort;
    TiffLayout lzw = TiffPicture(5, 4, 8, 3, 2, 5, {TiffLzwEncode(Slice(diff, 0, 30)), TiffLzwEncode(Slice(diff, 30, 30))}, 2);
    lzw.Set(317, kShort, {2});
    TiffLayout pal = TiffPicture(5, 3, 4, 1, 3, 32773, {PackBitsEncode({0x01, 0x23, 0x40, 0x55, 0x55, 0x50, 0xFE, 0xDC, 0xB0})});
    pal.Set(320, kShort, map);
    TiffLayout bilevel = TiffPicture(10, 3, 1, 1, 0, 1, {{0xF0, 0x40, 0x0F, 0x80}, {0xAA, 0xC0}}, 2);
    bilevel.offsetsType = kShort;
    TiffLayout planes = TiffPicture(4, 3, 8, 3, 2, 1, {Runs(12, 3), Runs(12, 4), Runs(12, 5)});
    planes.Set(284, kShort, {2});
    for (TiffLayout* t : {&shortArray, &lzw, &pal, &bilevel, &planes}) {
        t->bigEndian = false;
        Decoded ii = Decode(MakeTiff(*t), "a.tif");
        t->bigEndian = true;
        V mmFile = MakeTiff(*t);
        EXPECT_EQ(V(mmFile.begin(), mmFile.begin() + 4), (V{'M', 'M', 0, 42}));
        Decoded mm = Decode(mmFile, "a.tif");
        ASSERT_TRUE(ii.loaded && mm.loaded) << ErrorPair();
        ExpectEveryRowWritten(ii);
        EXPECT_EQ(ii.ihi->width, mm.ihi->width);
        EXPECT_EQ(ii.ihi->height, mm.ihi->height);
        EXPECT_EQ(ii.ihi->bitsPerPixel, mm.ihi->bitsPerPixel);
        EXPECT_STREQ(ii.ihi->compression, mm.ihi->compression);
        ASSERT_EQ(ii.ihi->palette != nullptr, mm.ihi->palette != nullptr);
        if (ii.ihi->palette) EXPECT_EQ(V(ii.ihi->palette, ii.ihi->palette + 768), V(mm.ihi->palette, mm.ihi->palette + 768));
        for (int y = 0; y < ii.image->height; ++y) EXPECT_EQ(Row(ii, y), Row(mm, y)) << y;
    }
    // And what they decode to.
    Decoded g = Decode(MakeTiff(shortArray), "a.tif");
    for (int y = 0; y < 7; ++y) EXPECT_EQ(Row(g, y), Slice(grey, 6 * y, 6)) << y;
    Decoded c = Decode(MakeTiff(lzw), "a.tif");
    EXPECT_STREQ(c.ihi->compression, "LZW");
    for (int y = 0; y < 4; ++y) EXPECT_EQ(Row(c, y), ToBgr(Slice(rgb, 15 * y, 15))) << y;
}

TEST(Tiff, OneStripWhateverRowsPerStripSays) {
    V px = Runs(3 * 100, 7);
    struct Case { const char* what; uint16_t type; int64_t rows; } cases[] = {
        {"absent", 0, -1}, {"zero", kLong, 0}, {"all ones", kLong, 0xFFFFFFFF}, {"the height", kShort, 100},
        {"above the height", kShort, 250},
    };
    for (auto& c : cases) {
        TiffLayout t = TiffPicture(3, 100, 8, 1, 1, 1, {px});
        if (c.type) t.Set(278, c.type, {(uint32_t)c.rows});
        t.offsetsType = kLong;  // one strip: the offset sits in the value field
        Decoded d = Decode(MakeTiff(t), "a.tif");
        ASSERT_TRUE(d.loaded) << c.what << " " << ErrorPair();
        for (int y = 0; y < 100; ++y) ASSERT_EQ(Row(d, y), Slice(px, 3 * y, 3)) << c.what << " " << y;
    }
}

TEST(Tiff, StripsAndTheirOffsets) {
    V px = Runs(5 * 10, 8);
    struct Case { const char* what; uint16_t type; std::vector<size_t> rows; uint32_t rowsPerStrip; } cases[] = {
        {"three strips of 4, the last 2", kLong, {4, 4, 2}, 4},
        {"three SHORT strips from an array", kShort, {4, 4, 2}, 4},
        {"two SHORT strips in the value field", kShort, {5, 5}, 5},
        {"two LONG strips from an array", kLong, {5, 5}, 5},
        {"one strip a row", kLong, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1},
    };
    for (auto& c : cases) {
        std::vector<V> strips;
        size_t row = 0;
        for (size_t n : c.rows) {
            strips.push_back(Slice(px, 5 * row, 5 * n));
            row += n;
        }
        // The strips stored last first, so only their offsets can put them in order.
        std::vector<V> stored(strips.rbegin(), strips.rend());
        TiffLayout t = TiffPicture(5, 10, 8, 1, 1, 1, stored, c.rowsPerStrip);
        std::vector<uint32_t> offsets;
        uint32_t at = 8;
        for (auto& s : stored) {
            offsets.insert(offsets.begin(), at);
            at += (uint32_t)s.size();
        }
        t.offsets = offsets;
        t.offsetsType = c.type;
        Decoded d = Decode(MakeTiff(t), "a.tif");
        ASSERT_TRUE(d.loaded) << c.what << " " << ErrorPair();
        for (int y = 0; y < 10; ++y) EXPECT_EQ(Row(d, y), Slice(px, 5 * y, 5)) << c.what << " " << y;
    }
}

TEST(Tiff, InvalidStripOffsetReadsTheStripsOneAfterAnother) {
    // Strip data stored from offset 8 on in order; the table's second LONG offset lies
    // beyond the file. With each compression every strip follows the previous one's data
    // (LZW: the byte after its end code).
    V px = Runs(4 * 6, 9);
    struct Case { int compression; V (*encode)(const V&); } cases[] = {
        {1, [](const V& v) { return v; }},
        {5, [](const V& v) { return TiffLzwEncode(v); }},
        {32773, [](const V& v) { return PackBitsEncode(v); }},
    };
    for (auto& c : cases) {
        CapturedMessages msgs;
        TiffLayout t = TiffPicture(4, 6, 8, 1, 1, c.compression,
                                   {c.encode(Slice(px, 0, 8)), c.encode(Slice(px, 8, 8)), c.encode(Slice(px, 16, 8))}, 2);
        t.offsets = {20, 0xFFFFFF00, 30};
        Decoded d = Decode(MakeTiff(t), "a.tif");
        ASSERT_TRUE(d.loaded) << ErrorPair();
        for (int y = 0; y < 6; ++y) EXPECT_EQ(Row(d, y), Slice(px, 4 * y, 4)) << c.compression << " " << y;
        ASSERT_EQ(msgs.list().size(), 1u) << c.compression;
        EXPECT_EQ(msgs.list()[0].first, "Attention!");
        EXPECT_EQ(msgs.list()[0].second, "Warning! Invalid strip offset in file - will try to fix it but may crash...");
    }
    // An LZW strip that spells more than its rows: the next one still follows its end code.
    {
        CapturedMessages msgs;
        V longer = Runs(40, 10);
        TiffLayout t = TiffPicture(4, 4, 8, 1, 1, 5, {TiffLzwEncode(longer), TiffLzwEncode(Slice(px, 8, 8))}, 2);
        t.offsets = {8, 0xFFFFFFFF};
        Decoded d = Decode(MakeTiff(t), "a.tif");
        ASSERT_TRUE(d.loaded) << ErrorPair();
        EXPECT_EQ(Row(d, 1), Slice(longer, 4, 4));
        EXPECT_EQ(Row(d, 2), Slice(px, 8, 4));
        EXPECT_EQ(msgs.list().size(), 1u);
    }
    // Offsets within the file are taken as they are, however odd: no warning.
    CapturedMessages quiet;
    TiffLayout same = TiffPicture(4, 6, 8, 1, 1, 1, {Slice(px, 0, 8)}, 2);
    same.offsets = {8, 8, 8};
    Decoded d = Decode(MakeTiff(same), "a.tif");
    ASSERT_TRUE(d.loaded);
    EXPECT_EQ(Row(d, 5), Slice(px, 4, 4));
    EXPECT_TRUE(quiet.list().empty());
}

TEST(Tiff, Photometric) {
    // 0 on a 1-bit picture: zero bits are white.
    Decoded white = Decode(MakeTiff(TiffPicture(8, 1, 1, 1, 0, 1, {{0x0F}})), "a.tif");
    ASSERT_TRUE(white.loaded) << ErrorPair();
    EXPECT_EQ(white.at(0, 0), 0);
    EXPECT_EQ(white.at(7, 0), 1);
    EXPECT_EQ(white.ihi->palette[0], 255);
    EXPECT_EQ(white.ihi->palette[3], 0);
    // 1 and 4: black is zero.
    for (int photometric : {1, 4}) {
        Decoded black = Decode(MakeTiff(TiffPicture(8, 1, 1, 1, photometric, 1, {{0x0F}})), "a.tif");
        ASSERT_TRUE(black.loaded);
        EXPECT_EQ(black.ihi->palette[0], 0);
        EXPECT_EQ(black.ihi->palette[3], 255);
    }
    // 5 (separated) is refused by the framework.
    auto cmyk = Open(MakeTiff(TiffPicture(2, 1, 8, 1, 5, 1, {{1, 2}})), "a.tif");
    EXPECT_FALSE(cmyk->recognised);
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): Unsupported colorspace - can't handle it!");
    // 8: a warning, and the picture stays greyscale.
    {
        CapturedMessages msgs;
        Decoded lab = Decode(MakeTiff(TiffPicture(2, 1, 8, 1, 8, 1, {{0, 255}})), "a.tif");
        ASSERT_TRUE(lab.loaded) << ErrorPair();
        EXPECT_EQ(lab.ihi->palette[3 * 255], 255);
        EXPECT_EQ(lab.at(1, 0), 255);
        ASSERT_EQ(msgs.list().size(), 1u);
        EXPECT_EQ(msgs.list()[0], std::make_pair(std::string("Attention!"), std::string("Warning! Unknown photometeric interpretation")));
    }
    // 3: the palette comes from ColorMap; 2 on one sample has none.
    TiffLayout pal = TiffPicture(2, 1, 8, 1, 3, 1, {{0, 1}});
    pal.Set(320, kShort, std::vector<uint32_t>(768, 0x7F00));
    Decoded p = Decode(MakeTiff(pal), "a.tif");
    ASSERT_TRUE(p.loaded);
    EXPECT_EQ(p.ihi->palette[3], 0x7F);
    auto none = Open(MakeTiff(TiffPicture(2, 1, 8, 1, 2, 1, {{0, 1}})), "a.tif");
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): No colormap in file");
}

TEST(Tiff, YCbCrReachesTheConversionInItsOwnOrder) {
    // Y, Cb, Cr stay in bytes 0, 1, 2 for the framework's conversion (no red/blue exchange).
    V ycc = {100, 128, 200, 30, 90, 140};
    V want = ycc;
    clr_YCbCrtoRGB(want.data(), 6, 2, 1);
    for (int planar : {1, 2}) {
        V stored = planar == 1 ? ycc : V{100, 30, 128, 90, 200, 140};
        TiffLayout t = TiffPicture(2, 1, 8, 3, 6, 1, {stored});
        t.Set(284, kShort, {(uint32_t)planar});
        Decoded d = Decode(MakeTiff(t), "a.tif");
        ASSERT_TRUE(d.loaded) << ErrorPair();
        EXPECT_EQ(d.ihi->colourModel, kModelYCbCr);
        EXPECT_EQ(Row(d, 0), want) << planar;
    }
}

TEST(Tiff, ThreeSamplesAreTrueColourWhateverTheTagsSay) {
    // A greyscale model or a ColorMap would give the picture a palette, one byte a pixel,
    // under rows of three.
    V rgb = {10, 20, 30, 40, 50, 60};
    TiffLayout noPhotometric = TiffPicture(2, 1, 8, 3, 1, 1, {rgb});
    noPhotometric.Drop(262);
    TiffLayout grey = TiffPicture(2, 1, 8, 3, 1, 1, {rgb});
    TiffLayout white = TiffPicture(2, 1, 8, 3, 0, 1, {rgb});
    TiffLayout withMap = TiffPicture(2, 1, 8, 3, 2, 1, {rgb});
    withMap.Set(320, kShort, std::vector<uint32_t>(768, 0x1200));
    for (TiffLayout* t : {&noPhotometric, &grey, &white, &withMap}) {
        Decoded d = Decode(MakeTiff(*t), "a.tif");
        ASSERT_TRUE(d.loaded) << ErrorPair();
        EXPECT_EQ(d.ihi->palette, nullptr);
        EXPECT_EQ(d.image->palette, nullptr);
        EXPECT_EQ(Row(d, 0), ToBgr(rgb));
    }
    // YCbCr on one sample would be converted as three bytes a pixel: it stays greyscale.
    TiffLayout one = TiffPicture(4, 2, 8, 1, 6, 1, {{1, 2, 3, 4, 5, 6, 7, 8}});
    one.Set(320, kShort, std::vector<uint32_t>(768, 0x1200));
    Decoded d = Decode(MakeTiff(one), "a.tif");
    ASSERT_TRUE(d.loaded) << ErrorPair();
    EXPECT_EQ(d.ihi->colourModel, kModelGrey);
    EXPECT_EQ(d.at(3, 1), 8);
    EXPECT_EQ(d.ihi->palette[3 * 8], 8);
}

TEST(Tiff, SubByteGreys) {
    struct Case { int bits; uint32_t width; V stored; V pixels; } cases[] = {
        {2, 4, {0x1B}, {0, 1, 2, 3}},
        {2, 6, {0xE4, 0x90}, {3, 2, 1, 0, 2, 1}},
        {4, 3, {0xA5, 0x3F}, {10, 5, 3}},
        {1, 11, {0x81, 0x60}, {1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1}},
    };
    for (auto& c : cases) {
        // Two rows, each padded to a whole byte, in one strip.
        V both = c.stored;
        both.insert(both.end(), c.stored.begin(), c.stored.end());
        Decoded d = Decode(MakeTiff(TiffPicture(c.width, 2, c.bits, 1, 1, 1, {both})), "a.tif");
        ASSERT_TRUE(d.loaded) << ErrorPair();
        EXPECT_EQ(d.ihi->bitsPerPixel, c.bits);
        EXPECT_EQ(d.ihi->rowStride % (8 / c.bits), 0);
        for (int y = 0; y < 2; ++y) EXPECT_EQ(Row(d, y), c.pixels) << c.bits << " " << y;
    }
}

TEST(Tiff, PredictorUndoneAfterLzwOnly) {
    // The red/blue exchange comes first: stored 30 20 10, 1 1 1, 2 2 2 is the decoded row
    // 10 20 30, 1 1 1, 2 2 2, which the running sums make 10 20 30, 11 21 31, 13 23 33.
    TiffLayout t = TiffPicture(3, 1, 8, 3, 2, 5, {TiffLzwEncode({30, 20, 10, 1, 1, 1, 2, 2, 2})});
    t.Set(317, kShort, {2});
    Decoded d = Decode(MakeTiff(t), "a.tif");
    ASSERT_TRUE(d.loaded) << ErrorPair();
    EXPECT_EQ(Row(d, 0), (V{10, 20, 30, 11, 21, 31, 13, 23, 33}));
    // One sample: each row's running sum modulo 256, from 0 at the left edge.
    TiffLayout g = TiffPicture(4, 2, 8, 1, 1, 5, {TiffLzwEncode({200, 100, 1, 1, 5, 5, 5, 5})});
    g.Set(317, kShort, {2});
    Decoded gd = Decode(MakeTiff(g), "a.tif");
    ASSERT_TRUE(gd.loaded);
    EXPECT_EQ(Row(gd, 0), (V{200, 44, 45, 46}));
    EXPECT_EQ(Row(gd, 1), (V{5, 10, 15, 20}));
    // Uncompressed and PackBits data keep their bytes.
    for (int compression : {1, 32773}) {
        V stored = {200, 100, 1, 1, 5, 5, 5, 5};
        TiffLayout u = TiffPicture(4, 2, 8, 1, 1, compression, {compression == 1 ? stored : PackBitsEncode(stored)});
        u.Set(317, kShort, {2});
        Decoded ud = Decode(MakeTiff(u), "a.tif");
        ASSERT_TRUE(ud.loaded);
        EXPECT_EQ(Row(ud, 0), (V{200, 100, 1, 1})) << compression;
    }
    // Above 2: a warning, and the data is taken as it is.
    CapturedMessages msgs;
    TiffLayout p3 = TiffPicture(4, 1, 8, 1, 1, 5, {TiffLzwEncode({1, 2, 3, 4})});
    p3.Set(317, kShort, {3});
    Decoded pd = Decode(MakeTiff(p3), "a.tif");
    ASSERT_TRUE(pd.loaded);
    EXPECT_EQ(Row(pd, 0), (V{1, 2, 3, 4}));
    ASSERT_EQ(msgs.list().size(), 1u);
    EXPECT_EQ(msgs.list()[0], std::make_pair(std::string("Attention!"), std::string("Warning! Unknown predictor!")));
}

TEST(Tiff, ColorMap) {
    // Count 48 on a 4-bit picture: 16 entries, red, then green, then blue values; the high
    // byte of each.
    std::vector<uint32_t> map(48);
    for (int i = 0; i < 16; ++i) {
        map[i] = i == 3 ? 0xFF00 : (uint32_t)(i << 8 | 0xFF);
        map[16 + i] = (uint32_t)(i + 100) << 8;
        map[32 + i] = (uint32_t)(i + 200) << 8;
    }
    TiffLayout t = TiffPicture(2, 1, 4, 1, 3, 1, {{0x3F}});
    t.Set(320, kShort, map);
    Decoded d = Decode(MakeTiff(t), "a.tif");
    ASSERT_TRUE(d.loaded) << ErrorPair();
    EXPECT_EQ(d.ihi->palette[3 * 3], 255);
    EXPECT_EQ(d.ihi->palette[3 * 3 + 1], 103);
    EXPECT_EQ(d.ihi->palette[3 * 15], 15);
    EXPECT_EQ(d.ihi->palette[3 * 15 + 2], 215);
    EXPECT_EQ(d.ihi->palette[3 * 16], 0);  // no 17th entry
    EXPECT_EQ(d.at(0, 0), 3);
    EXPECT_EQ(d.at(1, 0), 15);
    // More than 768 values: 256 entries, the colours still a third of the count apart.
    std::vector<uint32_t> big(900);
    for (int i = 0; i < 900; ++i) big[i] = (uint32_t)(i / 300 + 1) << 8;
    t.Set(320, kShort, big);
    Decoded b = Decode(MakeTiff(t), "a.tif");
    ASSERT_TRUE(b.loaded);
    EXPECT_EQ(V(b.ihi->palette + 3 * 255, b.ihi->palette + 768), (V{1, 2, 3}));
    // Values beyond the end of the file read as 0 (the field's two SHORTs make the offset
    // 0xFFFFFF00).
    t.Set(320, kShort, {0xFF00, 0xFFFF}, 48);
    Decoded o = Decode(MakeTiff(t), "a.tif");
    ASSERT_TRUE(o.loaded);
    EXPECT_EQ(V(o.ihi->palette, o.ihi->palette + 48), V(48, 0));
}

TEST(Tiff, PlanarConfigurationTwo) {
    // Planes as the standard stores them: every strip of red, then of green, then of blue.
    V r = Runs(4 * 3, 1), g = Runs(4 * 3, 2), b = Runs(4 * 3, 3);
    TiffLayout t = TiffPicture(4, 3, 8, 3, 2, 5,
                               {TiffLzwEncode(Slice(r, 0, 8)), TiffLzwEncode(Slice(r, 8, 4)), TiffLzwEncode(Slice(g, 0, 8)),
                                TiffLzwEncode(Slice(g, 8, 4)), TiffLzwEncode(Slice(b, 0, 8)), TiffLzwEncode(Slice(b, 8, 4))},
                               2);
    t.Set(284, kShort, {2});
    Decoded d = Decode(MakeTiff(t), "a.tif");
    ASSERT_TRUE(d.loaded) << ErrorPair();
    for (int y = 0; y < 3; ++y) {
        V want;
        for (int x = 0; x < 4; ++x)
            for (const V* plane : {&b, &g, &r}) want.push_back((*plane)[4 * y + x]);
        EXPECT_EQ(Row(d, y), want) << y;
    }
    // One set of strips: each row is a row of red, one of green and one of blue.
    V rows;
    for (int y = 0; y < 3; ++y)
        for (const V* plane : {&r, &g, &b}) rows.insert(rows.end(), plane->begin() + 4 * y, plane->begin() + 4 * y + 4);
    TiffLayout one = TiffPicture(4, 3, 8, 3, 2, 1, {Slice(rows, 0, 24), Slice(rows, 24, 12)}, 2);
    one.Set(284, kShort, {2});
    Decoded o = Decode(MakeTiff(one), "a.tif");
    ASSERT_TRUE(o.loaded) << ErrorPair();
    for (int y = 0; y < 3; ++y) EXPECT_EQ(Row(o, y), Row(d, y)) << y;
    // The predictor runs along each colour.
    TiffLayout p = TiffPicture(3, 1, 8, 3, 2, 5,
                               {TiffLzwEncode({30, 1, 2}), TiffLzwEncode({20, 1, 2}), TiffLzwEncode({10, 1, 2})});
    p.Set(284, kShort, {2}).Set(317, kShort, {2});
    Decoded pd = Decode(MakeTiff(p), "a.tif");
    ASSERT_TRUE(pd.loaded) << ErrorPair();
    EXPECT_EQ(Row(pd, 0), (V{10, 20, 30, 11, 21, 31, 13, 23, 33}));
}

TEST(Tiff, DamagedDataStaysInsideAndLeavesNoRowUnwritten) {
    V px = Runs(4 * 4, 5);
    {  // The second strip (SHORT offsets in the value field) lies beyond the file.
        TiffLayout t = TiffPicture(4, 4, 8, 1, 1, 1, {Slice(px, 0, 8)}, 2);
        t.offsetsType = kShort;
        t.offsets = {8, 60000};
        Decoded d = Decode(MakeTiff(t), "a.tif");
        ASSERT_TRUE(d.loaded) << ErrorPair();
        ExpectEveryRowWritten(d);
        EXPECT_EQ(Row(d, 1), Slice(px, 4, 4));
        EXPECT_EQ(Row(d, 2), V(4, 0));
    }
    {  // LZW strips that spell more than their rows: each keeps to its own.
        TiffLayout t = TiffPicture(4, 4, 8, 1, 1, 5, {TiffLzwEncode(Runs(100, 6)), TiffLzwEncode(Slice(px, 8, 8))}, 2);
        Decoded d = Decode(MakeTiff(t), "a.tif");
        ASSERT_TRUE(d.loaded) << ErrorPair();
        EXPECT_EQ(Row(d, 1), Slice(Runs(100, 6), 4, 4));
        EXPECT_EQ(Row(d, 2), Slice(px, 8, 4));
        EXPECT_EQ(Row(d, 3), Slice(px, 12, 4));
    }
    // Strips whose data runs into the end of the file, each compression and depth: what
    // the data reaches is there, the rest is 0. The strip's offset is set to the file's
    // last bytes after a first build.
    struct Case { int compression; int bits; int samples; V data; } cases[] = {
        {1, 8, 1, px}, {1, 8, 3, Runs(48, 7)}, {1, 1, 1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {5, 8, 1, TiffLzwEncode(px)}, {5, 4, 1, TiffLzwEncode(Runs(8, 8))}, {5, 8, 3, TiffLzwEncode(Runs(48, 9))},
        {32773, 8, 1, PackBitsEncode(px)}, {32773, 2, 1, {0x03, 1, 2, 3, 4}},
    };
    for (auto& c : cases) {
        for (size_t keep : {0, 1, 2, 3, 5}) {
            TiffLayout t = TiffPicture(4, 4, c.bits, c.samples, c.samples == 3 ? 2 : 1, c.compression, {c.data});
            t.entries.push_back({700, 1, std::vector<uint32_t>(64, 0)});  // room for the bound on uncompressed data
            V file = MakeTiff(t);
            t.offsets = {(uint32_t)(file.size() - keep)};
            file = MakeTiff(t);
            Decoded d = Decode(file, "a.tif");
            ASSERT_TRUE(d.loaded) << c.compression << " " << ErrorPair();
            ExpectEveryRowWritten(d);
        }
    }
}

TEST(Tiff, RefusesWhatTheFileCouldNeverHold) {
    // Pictures far larger than a small file expands to, by its compression.
    for (int compression : {1, 5, 32773}) {
        V file = MakeTiff(TiffPicture(60000, 30000, 8, 1, 1, compression, {{0x80, 0x00}}));
        HeaderResult h = Header(file);
        EXPECT_FALSE(h.ok);
        EXPECT_TRUE(h.recognised);
        EXPECT_EQ(h.error, "bti_TIF: Corrupted TIFF file") << compression;
    }
    // The densest real data still passes: constant pictures, LZW and PackBits.
    for (uint32_t w : {7u, 640u, 2000u}) {
        const uint32_t hgt = w * 3 / 4 + 1;
        V flat((size_t)w * hgt, 17);
        for (int compression : {5, 32773}) {
            V strip = compression == 5 ? TiffLzwEncode(flat) : PackBitsEncode(flat);
            Decoded d = Decode(MakeTiff(TiffPicture(w, hgt, 8, 1, 1, compression, {strip})), "a.tif");
            ASSERT_TRUE(d.loaded) << w << " " << compression << " " << ErrorPair();
            EXPECT_EQ(d.at(w - 1, hgt - 1), 17);
        }
    }
    // A width beyond 31 bits.
    auto wide = Open(MakeTiff(TiffPicture(0x80000000u, 1, 8, 1, 1, 1, {{0}})), "a.tif");
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): Image too large");
    // Width 0 passes the reader and is refused by the framework.
    auto zero = Open(MakeTiff(TiffPicture(0, 4, 8, 1, 1, 1, {{0}})), "a.tif");
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): Image size is zero!");
}

TEST(Tiff, Refusals) {
    auto picture = [] { return TiffPicture(2, 2, 8, 1, 1, 1, {{1, 2, 3, 4}}); };
    auto with = [&](uint16_t tag, uint16_t type, std::vector<uint32_t> values, int64_t count = -1) {
        return MakeTiff(picture().Set(tag, type, std::move(values), count));
    };
    TiffLayout noStrips = picture();
    noStrips.offsetsType = 0;
    V beyond = MakeTiff(picture());
    beyond[4] = (uint8_t)beyond.size();
    beyond[5] = (uint8_t)(beyond.size() >> 8);
    struct Case { V file; const char* error; bool recognised; } cases[] = {
        {{'I', 'M', 42, 0, 8, 0, 0, 0}, "bti_TIF: Not a TIFF file!", false},
        {{'M', 'I', 0, 42, 0, 0, 0, 8}, "bti_TIF: Not a TIFF file!", false},
        {{'I', 'I', 43, 0, 8, 0, 0, 0}, "bti_TIF: Unknown TIFF version!", false},
        {{'M', 'M', 42, 0, 0, 0, 0, 8}, "bti_TIF: Unknown TIFF version!", false},
        {{'I', 'I', 42, 0, 0xFF, 0, 0, 0}, "bti_TIF: Corrupted TIFF file", true},
        {beyond, "bti_TIF: Corrupted TIFF file", true},
        {MakeTiff(noStrips), "bti_TIF: No image found in this file!", true},
        {with(284, kShort, {2}), "bti_TIF: Unsupported planar configuration", true},
        {MakeTiff(TiffPicture(2, 2, 8, 3, 2, 1, {V(12)}).Set(284, kShort, {3})), "bti_TIF: Unsupported planar configuration", true},
        {with(258, kShort, {3}), "bti_TIF: Unsupported bitdepth for monoplanar image", true},
        {MakeTiff(picture().Set(277, kShort, {2}).Set(258, kShort, {4, 4})), "bti_TIF: Unsupported bitdepth for monoplanar image", true},
        {with(277, kShort, {0}), "bti_TIF: Unsupported number of image planes", true},
        // One 16-bit sample without a ColorMap or a grey model: no palette for its byte.
        {MakeTiff(TiffPicture(2, 2, 16, 1, 2, 1, {V(8)})), "ImageImpFile(): No colormap in file", true},
        {MakeTiff(TiffPicture(2, 2, 16, 1, 3, 1, {V(8)}).Set(277, kShort, {2}).Set(258, kShort, {16, 16})), "ImageImpFile(): No colormap in file", true},
        {MakeTiff(TiffPicture(2, 2, 12, 3, 2, 1, {V(24)})), "bti_TIF: Unsupported bitdepth for triplanar image", true},
        {with(258, kShort, {8, 16}), "tif_ReadIFD: Can't handle different bits per pixel per color component", true},
        {with(258, kShort, {8, 8, 8, 16}), "tif_ReadIFD: Can't handle different bits per pixel per color component", true},
        {with(259, kShort, {9}), "tif_ReadIFD: Unknown compression scheme", true},
        {MakeTiff(TiffPicture(2, 2, 8, 3, 2, 1, {V(12)}).Set(258, kShort, {4})), "bti_TIF: Unsupported bitdepth for triplanar image", true},
        {with(256, kShort, {2, 2}), "tif_ReadIFD: Bad TIFF Tag", true},
        {with(257, kLong, {2}, 0), "tif_ReadIFD: Bad TIFF Tag", true},
        {with(259, kShort, {1, 1}), "tif_ReadIFD: Bad TIFF Tag", true},
        {with(262, kShort, {1, 1}), "tif_ReadIFD: Bad TIFF Tag", true},
        {with(277, kShort, {1}, 3), "tif_ReadIFD: Bad TIFF Tag", true},
        {with(278, kLong, {1, 1}), "tif_ReadIFD: Bad TIFF Tag", true},
        {with(284, kShort, {1}, 2), "tif_ReadIFD: Bad TIFF Tag", true},
        {with(258, kLong, {8}), "tif_ReadIFD: Bad TIFF Tag", true},
        {with(320, kLong, std::vector<uint32_t>(768)), "tif_ReadIFD: Bad TIFF Tag", true},
        {MakeTiff([&] { TiffLayout t = picture(); t.offsetsType = 1; return t; }()), "tif_ReadIFD: Bad TIFF Tag", true},
        {with(279, 5, {4}), "tif_ReadIFD: Bad TIFF Tag", true},
        {with(258, kShort, {8, 8, 16}), "tif_ReadIFD: Can't handle different bits per pixel per color component", true},
        {with(258, kShort, {8, 4, 8}), "tif_ReadIFD: Can't handle different bits per pixel per color component", true},
        {with(259, kShort, {2}), "tif_ReadIFD: CCITT fax compression(s) not supported", true},
        {with(259, kShort, {3}), "tif_ReadIFD: CCITT fax compression(s) not supported", true},
        {with(259, kShort, {4}), "tif_ReadIFD: CCITT fax compression(s) not supported", true},
        {with(259, kShort, {6}), "tif_ReadIFD: JPEG-IN-A-TIFF not supported", true},
        {with(259, kShort, {7}), "tif_ReadIFD: Unknown compression scheme", true},
    };
    for (auto& c : cases) {
        HeaderResult h = Header(c.file);
        EXPECT_FALSE(h.ok) << c.error;
        EXPECT_EQ(h.error, c.error);
        EXPECT_EQ(h.recognised, c.recognised) << c.error;
        // Through the framework the reader's pair stays, and no other reader is asked.
        auto ihi = Open(c.file, "a.tif");
        EXPECT_FALSE(ihi->recognised);
        EXPECT_EQ(ErrorPair(), c.recognised ? c.error : "ImageImpFile(): Not a supported image format");
    }
    // Bits per sample whose second and third add up to 0 are taken.
    Decoded zeros = Decode(with(258, kShort, {8, 0, 0}), "a.tif");
    EXPECT_TRUE(zeros.loaded) << ErrorPair();
}

TEST(Tiff, HeaderFieldsLabelsAndProgress) {
    struct Case { int compression; const char* label; } cases[] = {{1, "Raw"}, {5, "LZW"}, {32773, "RLE"}};
    for (auto& c : cases) {
        V stored = {1, 2, 3, 4, 5, 6};
        V strip = c.compression == 5 ? TiffLzwEncode(stored) : c.compression == 32773 ? PackBitsEncode(stored) : stored;
        auto ihi = Open(MakeTiff(TiffPicture(2, 1, 8, 3, 2, c.compression, {strip})), "photo.TIFF");
        ASSERT_TRUE(ihi->recognised) << ErrorPair();
        EXPECT_STREQ(ihi->compression, c.label);
        EXPECT_STREQ(ihi->description, "Tag Image File Format");
        EXPECT_EQ(ihi->bitsPerPixel, 24);
        EXPECT_EQ(ihi->rowStride, 6);
    }
    // 16 LZW strips of three samples with the predictor: the position after every eighth.
    V px = Runs(2 * 16 * 3, 4);
    std::vector<V> strips;
    for (int i = 0; i < 16; ++i) strips.push_back(TiffLzwEncode(Slice(px, 6 * i, 6)));
    TiffLayout t = TiffPicture(2, 16, 8, 3, 2, 5, strips, 1);
    t.Set(317, kShort, {2});
    auto ihi = Open(MakeTiff(t), "a.tif");
    ASSERT_TRUE(ihi->recognised);
    std::unique_ptr<Image> img(NewImageFor(ihi.get()));
    RecordingProgress progress;
    ASSERT_TRUE(Load(ihi.get(), img.get(), &progress, false));
    EXPECT_EQ(progress.calls, (std::vector<std::string>{"Decompressing 0/100", "pos 7/15", "pos 15/15", "Converting 0/100",
                                                         "De-predicting 0/100", "pos 100/100"}));
    // Uncompressed one-sample pictures show no labels of their own.
    auto raw = Open(MakeTiff(TiffPicture(2, 1, 8, 1, 1, 1, {{1, 2}})), "a.tif");
    std::unique_ptr<Image> rimg(NewImageFor(raw.get()));
    RecordingProgress quiet;
    ASSERT_TRUE(Load(raw.get(), rimg.get(), &quiet, false));
    EXPECT_EQ(quiet.calls, (std::vector<std::string>{"pos 100/100"}));
}

TEST(Tiff, WiderImageRowsOfADisplayImage) {
    // The Image's own stride, wider than the record's, for the straight copy and the buffer.
    V px = Runs(5 * 3 * 3, 12);
    for (int compression : {1, 5}) {
        V strip = compression == 5 ? TiffLzwEncode(px) : px;
        Decoded d = Decode(MakeTiff(TiffPicture(5, 3, 8, 3, 2, compression, {strip})), "a.tif", 8);
        ASSERT_TRUE(d.loaded);
        ASSERT_EQ(d.image->rowStride, 16);
        for (int y = 0; y < 3; ++y) EXPECT_EQ(Row(d, y), ToBgr(Slice(px, 15 * y, 15))) << compression << " " << y;
    }
    Decoded g = Decode(MakeTiff(TiffPicture(3, 3, 8, 1, 1, 1, {{1, 2, 3, 4, 5, 6, 7, 8, 9}})), "a.tif", 4);
    ASSERT_TRUE(g.loaded);
    EXPECT_EQ(Row(g, 2), (V{7, 8, 9}));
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

V Compressed(const V& raw, int compression) {
    switch (compression) {
    case 1: return raw;
    case 5: return TiffLzwEncode(raw);
    case 32773: return PackBitsEncode(raw);
    default: return ZlibCompress(raw);  // 8 and 32946
    }
}

// Horizontal differences along rows of `pixels` pixels of `samples` samples of `bytes`
// bytes (16-bit ones as values, in the given byte order).
V Differenced(V raw, size_t pixels, int samples, int bytes, bool big) {
    const size_t row = pixels * samples * bytes;
    auto get = [&](size_t at) -> uint32_t {
        return bytes == 1 ? raw[at] : big ? raw[at] << 8 | raw[at + 1] : raw[at + 1] << 8 | raw[at];
    };
    for (size_t start = 0; start + row <= raw.size(); start += row) {
        for (size_t i = pixels * samples; i-- > (size_t)samples;) {
            const size_t at = start + i * bytes, left = at - (size_t)samples * bytes;
            const uint32_t d = (get(at) - get(left)) & (bytes == 1 ? 0xFF : 0xFFFF);
            if (bytes == 1) {
                raw[at] = (uint8_t)d;
            } else {
                raw[at + (big ? 0 : 1)] = (uint8_t)(d >> 8);
                raw[at + (big ? 1 : 0)] = (uint8_t)d;
            }
        }
    }
    return raw;
}

// Turns a layout's strips into tiles of tw x th: TileWidth, TileLength, TileOffsets and
// TileByteCounts in place of the strip entries.
TiffLayout Tiled(TiffLayout t, uint32_t tw, uint32_t th) {
    t.offsetsType = 0;
    t.Drop(278);
    std::vector<uint32_t> offsets, counts;
    uint32_t at = 8;
    for (const V& s : t.strips) {
        offsets.push_back(at);
        counts.push_back((uint32_t)s.size());
        at += (uint32_t)s.size();
    }
    return t.Set(322, kShort, {tw}).Set(323, kShort, {th}).Set(324, kLong, offsets).Set(325, kLong, counts);
}

struct Storage {
    int bits = 8;
    bool big = false;
    int compression = 1, predictor = 1;
    bool tiles = false;
    int planar = 1;
};

// A w x h picture of `samples` 8-bit samples a pixel (`px`) stored as asked: 16-bit
// samples carry it in their high byte over a low byte that varies; strips of two rows,
// or 4 x 4 tiles whose parts outside the picture hold other bytes.
V Stored(const V& px, uint32_t w, uint32_t h, int samples, int photometric, const Storage& s,
         const std::vector<TiffEntry>& extra = {}) {
    const int bytes = s.bits / 8, planes = s.planar == 2 ? samples : 1, per = s.planar == 2 ? 1 : samples;
    const uint32_t tw = s.tiles ? 4 : w, th = s.tiles ? 4 : 2;
    std::vector<V> segments;
    for (int p = 0; p < planes; ++p)
        for (uint32_t ty = 0; ty < h; ty += th)
            for (uint32_t tx = 0; tx < w; tx += tw) {
                V raw;
                for (uint32_t y = ty; y < ty + th && (s.tiles || y < h); ++y)
                    for (uint32_t x = tx; x < tx + tw; ++x)
                        for (int c = 0; c < per; ++c) {
                            const bool inside = x < w && y < h;
                            const uint8_t v = inside ? px[((size_t)y * w + x) * samples + (s.planar == 2 ? p : c)] : 0x5A;
                            const uint8_t low = (uint8_t)(raw.size() * 37 + 11);
                            if (bytes == 1) raw.push_back(v);
                            else if (s.big) raw.insert(raw.end(), {v, low});
                            else raw.insert(raw.end(), {low, v});
                        }
                if (s.predictor == 2) raw = Differenced(raw, tw, per, bytes, s.big);
                segments.push_back(Compressed(raw, s.compression));
            }
    TiffLayout t = TiffPicture(w, h, s.bits, samples == 1 ? 1 : 3, photometric, s.compression, segments, s.tiles ? 0 : 2);
    t.bigEndian = s.big;
    if (samples != 1 && samples != 3) t.Set(277, kShort, {(uint32_t)samples}).Set(258, kShort, std::vector<uint32_t>(samples, s.bits));
    if (s.planar == 2) t.Set(284, kShort, {2});
    if (s.predictor == 2) t.Set(317, kShort, {2});
    for (const TiffEntry& e : extra) t.Set(e.tag, e.type, e.values);
    return MakeTiff(s.tiles ? Tiled(t, tw, th) : t);
}

V RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    V v(n);
    for (uint8_t& b : v) b = (uint8_t)rng();
    return v;
}

// Every row's first `bytes` bytes, one after another.
V AllRows(const Decoded& d, int bytes) {
    V all;
    for (int y = 0; y < d.image->height; ++y) {
        const uint8_t* p = d.image->pixels + (size_t)y * d.image->rowStride;
        all.insert(all.end(), p, p + bytes);
    }
    return all;
}

}  // namespace

// One grey and one RGB picture through every storage: 8 and 16 bits in both byte orders,
// each compression with and without the predictor (Deflate of both codes), strips and
// cut edge tiles, samples side by side and in planes. All show the same pixels.
TEST(Tiff, EveryStorageOfDeflateWideSamplesAndTilesGivesThePicture) {
    const uint32_t w = 7, h = 5;
    for (int samples : {1, 3}) {
        const V px = RandomBytes((size_t)w * h * samples, 40 + samples);
        V want;  // blue, green, red, or grey
        for (size_t i = 0; i < (size_t)w * h; ++i)
            for (int c = samples - 1; c >= 0; --c) want.push_back(px[i * samples + c]);
        for (int bits : {8, 16})
            for (bool big : {false, true})
                for (int compression : {1, 5, 32773, 8, 32946})
                    for (int predictor : {1, 2})
                        for (bool tiles : {false, true})
                            for (int planar : {1, 2}) {
                                if (predictor == 2 && (compression == 1 || compression == 32773)) continue;
                                if (planar == 2 && samples == 1) continue;
                                Storage s{bits, big, compression, predictor, tiles, planar};
                                SCOPED_TRACE(std::to_string(samples) + " samples, " + std::to_string(bits) + " bits" +
                                             (big ? " MM" : " II") + " compression " + std::to_string(compression) +
                                             " predictor " + std::to_string(predictor) + (tiles ? " tiles" : " strips") +
                                             " planar " + std::to_string(planar));
                                Decoded d = Decode(Stored(px, w, h, samples, samples == 1 ? 1 : 2, s), "a.tif", 4);
                                ASSERT_TRUE(d.loaded) << ErrorPair();
                                EXPECT_EQ(d.ihi->bitsPerPixel, samples * bits);
                                EXPECT_EQ(AllRows(d, (int)w * samples), want);
                                if (compression == 8 || compression == 32946) EXPECT_STREQ(d.ihi->compression, "Deflate");
                            }
    }
}

// FillOrder 2 reverses the bits of every stored byte: bilevel rows, a Deflate strip and
// a tile show what their bit-reversed twins with FillOrder 1 show.
TEST(Tiff, FillOrderTwoReadsEachByteBackwards) {
    auto reversed = [](V v) {
        for (uint8_t& b : v) {
            uint8_t r = 0;
            for (int i = 0; i < 8; ++i) r = (uint8_t)(r | ((b >> i) & 1) << (7 - i));
            b = r;
        }
        return v;
    };
    const V bits = {0xF0, 0x40, 0x0F, 0x80, 0xAA, 0xC0};
    Decoded plain = Decode(MakeTiff(TiffPicture(10, 3, 1, 1, 0, 1, {bits})), "a.tif");
    Decoded flipped = Decode(MakeTiff(TiffPicture(10, 3, 1, 1, 0, 1, {reversed(bits)}).Set(266, kShort, {2})), "a.tif");
    ASSERT_TRUE(plain.loaded && flipped.loaded) << ErrorPair();
    EXPECT_EQ(AllRows(flipped, 10), AllRows(plain, 10));
    const V px = RandomBytes(5 * 3 * 3, 9);
    for (bool tiles : {false, true}) {
        SCOPED_TRACE(tiles);
        Storage s{8, false, 8, 2, tiles, 1};
        Decoded want = Decode(Stored(px, 5, 3, 3, 2, s), "a.tif");
        ASSERT_TRUE(want.loaded) << ErrorPair();
        const V raw = Differenced(px, 5, 3, 1, false);
        V flippedFile;  // the same picture, its stored bytes reversed
        if (!tiles) {
            TiffLayout t = TiffPicture(5, 3, 8, 3, 2, 8, {reversed(ZlibCompress(raw))}, 0);
            flippedFile = MakeTiff(t.Set(317, kShort, {2}).Set(266, kShort, {2}));
        } else {
            // One 8 x 4 tile holding the picture and padding.
            V tile(8 * 4 * 3, 0);
            for (int y = 0; y < 3; ++y) std::copy(px.begin() + y * 15, px.begin() + y * 15 + 15, tile.begin() + y * 24);
            TiffLayout t = TiffPicture(5, 3, 8, 3, 2, 8, {reversed(ZlibCompress(Differenced(tile, 8, 3, 1, false)))}, 0);
            flippedFile = MakeTiff(Tiled(t.Set(317, kShort, {2}).Set(266, kShort, {2}), 8, 4));
        }
        Decoded got = Decode(flippedFile, "a.tif");
        ASSERT_TRUE(got.loaded) << ErrorPair();
        EXPECT_EQ(AllRows(got, 15), AllRows(want, 15));
    }
}

// Extra samples: associated and unassociated alpha of 0, 128 and 255 over white, a colour
// and a grey, for RGB and grey (white-is-zero too) at 8 and 16 bits, in strips and tiles;
// an extra sample that is not alpha is ignored. Grey stays one byte over a grey background.
TEST(Tiff, ExtraSamplesOfAlphaAreCompositedOverTheBackground) {
    const int colour[3] = {10, 20, 30}, grey = 100, alphas[3] = {0, 128, 255};
    auto premultiplied = [](int c, int a) { return (c * a + 127) / 255; };
    struct Case {
        const char* name;
        int samples, photometric, extra, bits;
        bool tiles;
    } cases[] = {
        {"rgba unassociated", 4, 2, 2, 8, false}, {"rgba associated", 4, 2, 1, 8, false},
        {"rgba unspecified", 4, 2, 0, 8, false},  {"rgba16 tiles", 4, 2, 2, 16, true},
        {"rgb alpha and more", 5, 2, 1, 8, true}, {"grey alpha", 2, 1, 2, 8, false},
        {"grey alpha 16", 2, 1, 1, 16, true},     {"white-is-zero alpha", 2, 0, 2, 8, false},
    };
    for (uint32_t bgRgb : {0xFFFFFFu, 0x336699u, 0x404040u}) {
        Background background(bgRgb);
        const int bg[3] = {(int)(bgRgb & 255), (int)(bgRgb >> 8 & 255), (int)(bgRgb >> 16)};  // blue, green, red
        const bool greyBg = bg[0] == bg[1] && bg[1] == bg[2];
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " over " + std::to_string(bgRgb));
            const bool rgb = c.samples >= 4;
            V px;
            for (int a : alphas) {
                for (int k = 0; k < (rgb ? 3 : 1); ++k) {
                    int v = rgb ? colour[k] : grey;
                    if (c.extra == 1) v = premultiplied(v, a);
                    px.push_back((uint8_t)(c.photometric == 0 ? 255 - v : v));
                }
                px.push_back((uint8_t)a);
                if (c.samples == 5) px.push_back(77);
            }
            Storage s{c.bits, c.bits == 16, c.bits == 16 ? 8 : 1, c.bits == 16 ? 2 : 1, c.tiles, 1};
            std::vector<uint32_t> extra(c.samples - (rgb ? 3 : 1), 0);
            extra[0] = (uint32_t)c.extra;
            Decoded d = Decode(Stored(px, 3, 1, c.samples, c.photometric, s, {{338, kShort, extra}}), "a.tif");
            ASSERT_TRUE(d.loaded) << ErrorPair();
            const bool oneByte = !rgb && greyBg;
            EXPECT_EQ(d.image->palette != nullptr, oneByte);
            EXPECT_EQ(d.ihi->bitsPerPixel, oneByte ? c.bits : 24);
            for (int x = 0; x < 3; ++x) {
                const int a = c.extra ? alphas[x] : 255;
                V want(3), shown(3);
                for (int k = 0; k < 3; ++k) {
                    const int v = rgb ? colour[2 - k] : grey;
                    want[k] = (uint8_t)(c.extra == 1 ? std::min(255, premultiplied(v, a) + (bg[k] * (255 - a) + 127) / 255)
                                                     : (v * a + bg[k] * (255 - a) + 127) / 255);
                    if (c.extra == 0) want[k] = (uint8_t)v;
                    shown[k] = d.image->palette ? d.image->palette[3 * d.at(x, 0) + 2 - k] : d.at(3 * x + k, 0);
                }
                EXPECT_EQ(shown, want) << x;
            }
        }
    }
}

// YCbCr blocks of 2 x 2, 2 x 1 and 1 x 1 luma samples with their Cb and Cr: every pixel
// gets its own Y and its block's chroma, edge blocks cut, in strips and in a tile.
TEST(Tiff, SubsampledYCbCrSpreadsEachBlocksChroma) {
    const uint32_t w = 5, h = 3;
    for (uint32_t sh : {1u, 2u})
        for (uint32_t sv : {1u, 2u})
            for (bool tiles : {false, true}) {
                if (sv > sh) continue;
                SCOPED_TRACE(std::to_string(sh) + "x" + std::to_string(sv) + (tiles ? " tile" : " strips"));
                auto luma = [](uint32_t x, uint32_t y) { return (uint8_t)(10 + 20 * x + 50 * y); };
                auto cb = [&](uint32_t bx, uint32_t by) { return (uint8_t)(100 + 10 * bx + 5 * by); };
                auto cr = [&](uint32_t bx, uint32_t by) { return (uint8_t)(150 - 10 * bx + 3 * by); };
                // Strips of two block rows; one tile of 8 x 4.
                const uint32_t segW = tiles ? 8 : w, segH = tiles ? 4 : 2 * sv;
                std::vector<V> segments;
                for (uint32_t top = 0; top < h; top += segH) {
                    V seg;
                    const uint32_t rows = tiles ? segH : std::min(segH, h - top);
                    for (uint32_t by = 0; by < (rows + sv - 1) / sv; ++by)
                        for (uint32_t bx = 0; bx < (segW + sh - 1) / sh; ++bx) {
                            for (uint32_t j = 0; j < sv; ++j)
                                for (uint32_t i = 0; i < sh; ++i) seg.push_back(luma(bx * sh + i, top + by * sv + j));
                            seg.push_back(cb(bx, top / sv + by));
                            seg.push_back(cr(bx, top / sv + by));
                        }
                    segments.push_back(seg);
                }
                TiffLayout t = TiffPicture(w, h, 8, 3, 6, 1, segments, tiles ? 0 : segH);
                t.Set(530, kShort, {sh, sv});
                Decoded d = Decode(MakeTiff(tiles ? Tiled(t, segW, segH) : t), "a.tif");
                ASSERT_TRUE(d.loaded) << ErrorPair();
                V want;
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w; ++x)
                        want.insert(want.end(), {luma(x, y), cb(x / sh, y / sv), cr(x / sh, y / sv)});
                clr_YCbCrtoRGB(want.data(), 3 * w, w, h);
                EXPECT_EQ(AllRows(d, 3 * w), want);
            }
}
