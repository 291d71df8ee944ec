#include <gtest/gtest.h>

#include <random>

#include "formats/gif_lzw.h"
#include "test_support.h"

namespace {

using V = std::vector<uint8_t>;

V Pixels(int w, int h, int bits, int seed) {
    std::mt19937 rng(seed);
    V p((size_t)w * h);
    // Runs of random length, so that the table fills with long strings as in real pictures.
    for (size_t i = 0; i < p.size();) {
        uint8_t v = (uint8_t)(rng() & ((1u << bits) - 1));
        size_t run = 1 + rng() % 9;
        for (; run-- && i < p.size(); ++i) p[i] = v;
    }
    return p;
}

// The textbook decoder, strings held whole: what the fast decoder must produce.
V ReferenceDecode(const V& data, int bits, size_t limit) {
    size_t pos = 0;
    int m = data[pos++];
    int clear = 1 << m, end = clear + 1;
    uint8_t mask = (uint8_t)((1 << bits) - 1);
    std::vector<V> table(4096);
    int next = clear + 2, size = m + 1;
    V out, prev{0};
    bool afterClear = false;
    uint32_t acc = 0;
    int n = 0, left = 0;
    for (;;) {
        while (n < size) {
            if (left == 0) {
                if (pos >= data.size() || data[pos] == 0) return out;
                left = data[pos++];
            }
            if (pos >= data.size()) return out;
            acc |= (uint32_t)data[pos++] << n;
            n += 8;
            --left;
        }
        int code = acc & ((1 << size) - 1);
        acc >>= size;
        n -= size;
        if (code == clear) {
            next = clear + 2;
            size = m + 1;
            afterClear = true;
            continue;
        }
        if (code == end) break;
        V s;
        if (afterClear || code < clear)
            s = {(uint8_t)(code & mask)};
        else if (code < next)
            s = table[code];
        else {
            s = prev;
            s.push_back(prev[0]);
        }
        if (!afterClear && next < 4096) {
            V e = prev;
            e.push_back(s[0]);
            table[next++] = e;
            if (next > (1 << size) - 1 && size < 12) ++size;
        }
        afterClear = false;
        out.insert(out.end(), s.begin(), s.end());
        prev = s;
        if (out.size() >= limit) break;
    }
    if (out.size() > limit) out.resize(limit);
    return out;
}

V FastDecode(const V& data, int bits, size_t limit, size_t capacity) {
    V out(capacity, 0xEE);
    size_t got = GifLzwDecode(out.data(), limit, capacity, data.data(), (uint32_t)data.size(), 0, bits);
    out.resize(got);
    return out;
}

}  // namespace

TEST(GifLzw, SpelledOutCodeStreams) {
    // Minimum code size 8: 256, 65, 258, 257 gives 65 65 65.
    V a = GifPackCodes(8, {{256, 9}, {65, 9}, {258, 9}, {257, 9}});
    EXPECT_EQ(FastDecode(a, 8, 100, 200), (V{65, 65, 65}));
    // Minimum code size 2: 3-bit codes until entry 7 is added, then 4 bits.
    // clear, 1, 2 (adds 6), 3 (adds 7 -> 4 bits), 6 (4 bits), end (4 bits).
    V b = GifPackCodes(2, {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {6, 4}, {5, 4}});
    EXPECT_EQ(FastDecode(b, 2, 100, 200), (V{1, 2, 3, 1, 2}));
    // Codes between the pixel mask and the clear code are single masked pixels.
    V c = GifPackCodes(2, {{4, 3}, {3, 3}, {2, 3}, {5, 3}});
    EXPECT_EQ(FastDecode(c, 1, 100, 200), (V{1, 0}));
    // No clear code first: the table starts from the string "0".
    V d = GifPackCodes(2, {{1, 3}, {6, 3}, {5, 4}});
    EXPECT_EQ(FastDecode(d, 2, 100, 200), (V{1, 0, 1}));
    // Output stops at the limit; nothing is written at or past the capacity.
    V e = GifPackCodes(8, {{256, 9}, {65, 9}, {258, 9}, {259, 9}, {257, 9}});
    V out(4, 0xEE);
    EXPECT_EQ(GifLzwDecode(out.data(), 4, 4, e.data(), (uint32_t)e.size(), 0, 8), 4u);
    EXPECT_EQ(out, (V{65, 65, 65, 65}));
}

TEST(GifLzw, MatchesTheTextbookDecoder) {
    for (int seed = 0; seed < 40; ++seed) {
        int bits = 1 + seed % 8;
        int w = 1 + seed * 37 % 300, h = 1 + seed * 11 % 90;
        V px = Pixels(w, h, bits, seed);
        V data = GifLzwEncode(px, bits < 2 ? 2 : bits);
        size_t limit = px.size();
        EXPECT_EQ(FastDecode(data, bits, limit, limit + kGifLzwSlack), px) << seed;
        EXPECT_EQ(ReferenceDecode(data, bits, limit), px) << seed;
        // The buffer exactly as large as the picture: no slack for block copies.
        EXPECT_EQ(FastDecode(data, bits, limit, limit), px) << seed;
    }
}

TEST(GifLzw, RandomCodeStreamsAgreeWithTheTextbookDecoder) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        int m = 2 + rng() % 7;
        int bits = 1 + rng() % 8;
        V raw(1 + rng() % 600);
        for (auto& b : raw) b = (uint8_t)rng();
        if (rng() % 2) raw[0] = (uint8_t)(1 << m);  // often start with a clear code
        V data{(uint8_t)m};
        for (size_t i = 0; i < raw.size(); i += 255) {
            size_t n = std::min<size_t>(255, raw.size() - i);
            data.push_back((uint8_t)n);
            data.insert(data.end(), raw.begin() + i, raw.begin() + i + n);
        }
        size_t limit = 1 + rng() % 5000;
        EXPECT_EQ(FastDecode(data, bits, limit, limit + (rng() % 2) * kGifLzwSlack), ReferenceDecode(data, bits, limit))
            << round;
    }
}

TEST(GifLzw, ExpansionBoundGrowsWithoutWrapping) {
    EXPECT_EQ(GifLzwMaxPixels(0), 0u);
    EXPECT_EQ(GifLzwMaxPixels(1), 8u * 11 / 2);          // 8 codes of one bit each
    EXPECT_EQ(GifLzwMaxPixels(2000), 16000ull * 4097);   // long strings dominate
    // Past 512 MB of data the triangular bound used to wrap to a small number.
    uint64_t prev = 0;
    for (uint64_t bytes : {1ull << 20, 600ull << 20, 1ull << 32, 1ull << 60, ~0ull}) {
        uint64_t n = GifLzwMaxPixels(bytes);
        EXPECT_GE(n, prev) << bytes;
        prev = n;
    }
    EXPECT_EQ(GifLzwMaxPixels(600ull << 20), (600ull << 23) * 4097);
    EXPECT_EQ(GifLzwMaxPixels(~0ull), ~0ull);
}

TEST(Gif, HeaderFields) {
    GifLayout s;
    s.screenW = 4;
    s.screenH = 3;
    s.globalBits = 1;
    auto g = Decode(MakeGif(s, {0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1}), "a.gif");
    ASSERT_TRUE(g.loaded) << ErrorPair();
    EXPECT_EQ(g.ihi->bitsPerPixel, 1);
    EXPECT_STREQ(g.ihi->compression, "LZW");
    EXPECT_EQ(g.at(1, 0), 1);
    EXPECT_EQ(g.at(0, 1), 1);
    EXPECT_EQ(g.at(3, 2), 1);
    EXPECT_EQ(g.ihi->palette[3], 3);

    // A local table of 16 entries: 4 bits, entries 0 to 15 replaced only.
    s.globalBits = 5;
    s.localBits = 4;
    s.imageW = 2;
    s.imageH = 0;  // height 0 keeps the screen height
    V px(6, 15);
    V file = MakeGif(s, px);
    // Mark the local table so it differs from the global one.
    size_t local = 13 + 3 * 32 + 10;
    for (int i = 0; i < 48; ++i) file[local + i] = 200;
    auto l = Decode(file, "a.gif");
    ASSERT_TRUE(l.loaded) << ErrorPair();
    EXPECT_EQ(l.ihi->bitsPerPixel, 4);
    EXPECT_EQ(l.ihi->width, 2);
    EXPECT_EQ(l.ihi->height, 3);
    EXPECT_EQ(l.ihi->palette[3 * 15], 200);
    EXPECT_EQ(l.ihi->palette[3 * 16], 48);  // global entry 16: 16 * 3
}

TEST(Gif, CommentsAndVersions) {
    CapturedMessages msgs;
    GifLayout s;
    s.screenW = s.screenH = 1;
    s.globalBits = 1;
    s.comments = {std::string(100, 'c') + "", "second"};
    for (int i = 0; i < 100; ++i) s.comments[0][i] = (char)('a' + i % 26);
    for (const char* v : {"87a", "89a"}) {
        s.version = v;
        auto g = Decode(MakeGif(s, {1}), "a.gif");
        ASSERT_TRUE(g.loaded);
        EXPECT_EQ(std::string(g.image->comment), s.comments[0].substr(0, 80));
    }
    EXPECT_TRUE(msgs.list().empty());
    // An empty first comment is the comment: the second one stays ignored.
    s.version = "89a";
    s.comments = {"", "second"};
    auto empty = Decode(MakeGif(s, {1}), "a.gif");
    ASSERT_TRUE(empty.loaded);
    EXPECT_STREQ(empty.image->comment, "");
    s.version = "90a";
    auto g = Decode(MakeGif(s, {1}), "a.gif");
    EXPECT_TRUE(g.loaded);
    ASSERT_EQ(msgs.list().size(), 1u);
    EXPECT_EQ(msgs.list()[0].first, "Attention!");
    EXPECT_EQ(msgs.list()[0].second, "Warning! unexpected GIF version number");
}

TEST(Gif, Interlaced) {
    for (int h : {1, 2, 3, 5, 8, 9, 17}) {
        GifLayout s;
        s.screenW = 3;
        s.screenH = h;
        s.globalBits = 8;
        s.interlaced = true;
        V px(3 * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 3; ++x) px[3 * y + x] = (uint8_t)(y * 10 + x);
        auto g = Decode(MakeGif(s, px), "a.gif", 4);
        ASSERT_TRUE(g.loaded);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(g.at(x, y), y * 10 + x) << h << " " << y;
    }
}

TEST(Gif, StrideAndTruncation) {
    GifLayout s;
    s.screenW = 5;
    s.screenH = 4;
    s.globalBits = 8;
    V px(20);
    for (int i = 0; i < 20; ++i) px[i] = (uint8_t)(i + 1);
    V file = MakeGif(s, px);
    auto wide = Decode(file, "a.gif", 4);  // a display image's wider rows
    ASSERT_TRUE(wide.loaded);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(wide.at(i % 5, i / 5), i + 1);

    // Cut inside the image data: what is there shows, the rest is index 0.
    V cut(file.begin(), file.end() - 12);
    auto part = Decode(cut, "a.gif");
    ASSERT_TRUE(part.loaded) << ErrorPair();
    EXPECT_EQ(part.at(0, 0), 1);
    EXPECT_EQ(part.at(4, 3), 0);
}

TEST(Gif, Refusals) {
    struct Case { V file; const char* error; } cases[] = {
        {{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 1, 0, 0x3B},
         "bti_GIF: No color table found"},
        {{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 9, 9, 9, 0x3B}, "bti_GIF: No image found"},
        {{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 9, 9, 9, 0x99}, "bti_GIF: Corrupt file"},
        {{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 9, 9, 9}, "bti_GIF: Corrupt file"},
        // A 40-byte file cannot expand to 65535 x 30000 pixels.
        {{'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0x30, 0x75, 0x80, 0, 0, 0, 0, 0, 9, 9, 9, 0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          2, 2, 0x4C, 1, 0, 0x3B},
         "bti_GIF: Corrupt file"},
        // A minimum code size of 12 needs codes beyond 12 bits.
        {{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 9, 9, 9, 0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 1, 0, 0, 0x3B},
         "bti_GIF: Corrupt file"},
        {{'G', 'I', 'X', '8', '9', 'a'}, "ImageImpFile(): Not a supported image format"},
    };
    for (auto& c : cases) {
        auto ihi = Open(c.file, "a.gif", false);
        EXPECT_FALSE(ihi->recognised);
        EXPECT_EQ(ErrorPair(), c.error);
    }
}

// The code stream cut into sub-blocks of every length, damaged and cut short: the bits
// straddle block boundaries at every offset, size bytes may claim more than the file
// holds, and encoded pictures are mixed with random codes so that long strings, full
// tables and undefined codes all meet the limit and the buffer's end.
TEST(GifLzw, DamagedStreamsInAnySubBlocksAgreeWithTheTextbookDecoder) {
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
        int bits = 1 + rng() % 8;
        V stream;
        if (round % 2) {
            V px = Pixels(1 + rng() % 200, 1 + rng() % 60, bits, round);
            stream = GifLzwEncode(px, bits < 2 ? 2 : bits);
            // Unpack the encoder's sub-blocks into the raw code bytes.
            V raw;
            for (size_t i = 1; i < stream.size() && stream[i];) {
                size_t n = stream[i++];
                raw.insert(raw.end(), stream.begin() + i, stream.begin() + i + n);
                i += n;
            }
            for (int k = rng() % 4; k-- && !raw.empty();) raw[rng() % raw.size()] ^= (uint8_t)(1 << rng() % 8);
            stream.assign(1, stream[0]);
            stream.insert(stream.end(), raw.begin(), raw.end());
        } else {
            int m = rng() % 12;  // 0 and 1 too: the first free code is past the first mask
            stream.assign(1, (uint8_t)m);
            for (size_t n = 1 + rng() % 3000; n--;) stream.push_back((uint8_t)rng());
        }
        V data{stream[0]};
        for (size_t i = 1; i < stream.size();) {
            size_t n = std::min<size_t>(1 + rng() % 255, stream.size() - i);
            data.push_back((uint8_t)n);
            data.insert(data.end(), stream.begin() + i, stream.begin() + i + n);
            i += n;
        }
        switch (rng() % 3) {
            case 0: data.push_back(0); break;                               // ends properly
            case 1: data.resize(1 + rng() % data.size()); break;            // the file ends mid-block
            default: data.insert(data.end() - 1, (uint8_t)0); break;        // a zero block cuts it short
        }
        size_t limit = 1 + rng() % 20000;
        size_t slack = rng() % 3 == 0 ? 0 : rng() % 40;
        EXPECT_EQ(FastDecode(data, bits, limit, limit + slack), ReferenceDecode(data, bits, limit)) << round;
    }
}

TEST(Gif, InterlacedRowsOfIconWidths) {
    // Rows from 16 to 64 pixels go in 16-byte steps; none may spill into its neighbour.
    for (int w : {15, 16, 17, 31, 33, 64, 65}) {
        GifLayout s;
        s.screenW = w;
        s.screenH = 11;
        s.globalBits = 8;
        s.interlaced = true;
        V px((size_t)w * 11);
        for (size_t i = 0; i < px.size(); ++i) px[i] = (uint8_t)(i * 7 + i / w);
        auto g = Decode(MakeGif(s, px), "a.gif", 1);
        ASSERT_TRUE(g.loaded);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(g.at(x, y), px[(size_t)y * w + x]) << w << " " << x << "," << y;
    }
}
