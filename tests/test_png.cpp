#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "formats/formats.h"
#include "settings/settings.h"
#include "test_support.h"

namespace {

using V = std::vector<uint8_t>;

V RandomRows(const PngLayout& L, uint32_t seed) {
    std::mt19937 rng(seed);
    size_t row = ((size_t)L.w * PngRawBits(L.colourType, L.depth) + 7) / 8;
    V raw(row * L.h);
    for (uint8_t& b : raw) b = (uint8_t)rng();
    // Palette indexes stay below the 2^depth entries the fixtures' PLTE has.
    return raw;
}

// The sample of pixel x of a packed row at `bits` per sample (bits < 8) or its first
// byte (8 and 16).
int Sample(const uint8_t* row, size_t index, int bits) {
    if (bits >= 8) return row[index * (bits / 8)];
    int perByte = 8 / bits;
    return (row[index / perByte] >> (8 - bits * (int)(index % perByte + 1))) & ((1 << bits) - 1);
}

// c over b at alpha a, rounded to nearest.
int Over(int c, int b, int a) { return (c * a + b * (255 - a) + 127) / 255; }

// What the picture must show, pixel by pixel, straight from its samples: an index for
// grey and palette types, else blue, green, red of the high bytes; an alpha sample
// composited over `bg` (blue, green, red; grey pictures over a grey one).
V Expected(const PngLayout& L, const V& raw, const int bg[3] = nullptr) {
    static const int kWhite[3] = {255, 255, 255};
    if (!bg) bg = kWhite;
    const int t = L.colourType, d = L.depth;
    const size_t rowBytes = ((size_t)L.w * PngRawBits(t, d) + 7) / 8;
    const int samples = PngRawBits(t, d) / d;
    const int out = (t == 2 || t == 6) ? 3 : 1;
    V px((size_t)L.w * L.h * out);
    for (uint32_t y = 0; y < L.h; ++y)
        for (uint32_t x = 0; x < L.w; ++x) {
            const uint8_t* row = raw.data() + y * rowBytes;
            uint8_t* o = &px[((size_t)y * L.w + x) * out];
            const int a = t == 4 || t == 6 ? Sample(row, (size_t)x * samples + samples - 1, d) : 255;
            if (out == 1) {
                o[0] = (uint8_t)Over(Sample(row, (size_t)x * samples, d), bg[0], a);
            } else {
                for (int c = 0; c < 3; ++c) o[2 - c] = (uint8_t)Over(Sample(row, (size_t)x * samples + c, d), bg[2 - c], a);
            }
        }
    return px;
}

V Rows(const Decoded& d) {
    int out = d.image->palette ? 1 : 3;
    V px;
    for (int y = 0; y < d.image->height; ++y) {
        const uint8_t* row = d.image->pixels + (size_t)y * d.image->rowStride;
        px.insert(px.end(), row, row + (size_t)d.image->width * out);
    }
    return px;
}

// Undoes a whole stream the plain way: every row of every pass from one buffer, then
// the pixels converted and scattered. What the reader gives for a stream cut short
// (the rest taken as zeros).
V PlainDecode(const PngLayout& L, V stream) {
    static const int adam7[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                    {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
    static const int plain[4] = {0, 1, 0, 1};
    const int bits = PngRawBits(L.colourType, L.depth), unit = (bits + 7) / 8;
    const size_t fullRow = ((size_t)L.w * bits + 7) / 8;
    V raw(fullRow * L.h, 0);
    size_t at = 0;
    for (int p = 0; p < (L.interlace ? 7 : 1); ++p) {
        const int* a = L.interlace ? adam7[p] : plain;
        size_t pw = L.w > (uint32_t)a[0] ? (L.w - a[0] + a[1] - 1) / a[1] : 0;
        size_t ph = L.h > (uint32_t)a[2] ? (L.h - a[2] + a[3] - 1) / a[3] : 0;
        if (!pw) continue;
        size_t len = (pw * bits + 7) / 8;
        if (stream.size() < at + (len + 1) * ph) stream.resize(at + (len + 1) * ph, 0);
        for (size_t j = 0; j < ph; ++j, at += len + 1) {
            uint8_t f = stream[at];
            uint8_t* r = &stream[at + 1];
            const uint8_t* up = j ? r - len - 1 : nullptr;
            for (size_t x = 0; x < len; ++x) {
                int a_ = x >= (size_t)unit ? r[x - unit] : 0, b = up ? up[x] : 0;
                int c = up && x >= (size_t)unit ? up[x - unit] : 0;
                int p_ = a_ + b - c, pa = std::abs(p_ - a_), pb = std::abs(p_ - b), pc = std::abs(p_ - c);
                int pred = f == 1 ? a_ : f == 2 ? b : f == 3 ? (a_ + b) / 2
                         : f == 4 ? (pa <= pb && pa <= pc ? a_ : pb <= pc ? b : c) : 0;
                r[x] = (uint8_t)(r[x] + pred);
            }
            // Put the pass row's pixels back at their places in the full rows.
            uint8_t* dst = raw.data() + (a[2] + j * a[3]) * fullRow;
            for (size_t i = 0; i < pw; ++i) {
                size_t x = a[0] + i * a[1];
                if (bits >= 8) {
                    std::memcpy(dst + x * (bits / 8), r + i * (bits / 8), (size_t)bits / 8);
                } else {
                    int perByte = 8 / bits, v = Sample(r, i, bits);
                    dst[x / perByte] = (uint8_t)(dst[x / perByte] | v << (8 - bits * (int)(x % perByte + 1)));
                }
            }
        }
    }
    return Expected(L, raw);
}

struct Kind {
    int type, depth;
};
const Kind kKinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 2},
                       {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

PngLayout LayoutOf(Kind k, uint32_t w, uint32_t h, int interlace) {
    PngLayout L;
    L.w = w;
    L.h = h;
    L.colourType = k.type;
    L.depth = k.depth;
    L.interlace = interlace;
    L.filters = {0, 1, 2, 3, 4, 4, 3, 5, 2};
    if (k.type == 3) L.paletteEntries = 1 << k.depth;
    return L;
}

}  // namespace

// Every colour type and depth, plain and Adam7, sizes where passes are empty, every
// filter (and 5) in turn, at both strides: the pixels are the samples' own.
TEST(Png, EveryKindSizeAndFilterDecodesToItsSamples) {
    const uint32_t sizes[][2] = {{1, 1}, {1, 9}, {2, 2}, {7, 3}, {9, 10}, {33, 5}, {300, 3}};
    uint32_t seed = 1;
    for (Kind k : kKinds)
        for (auto& s : sizes)
            for (int interlace : {0, 1}) {
                PngLayout L = LayoutOf(k, s[0], s[1], interlace);
                V raw = RandomRows(L, seed++);
                V file = MakePng(L, raw);
                for (int align : {1, 4}) {
                    SCOPED_TRACE(std::to_string(k.type) + "/" + std::to_string(k.depth) + " " + std::to_string(s[0]) +
                                 "x" + std::to_string(s[1]) + " i" + std::to_string(interlace) + " a" +
                                 std::to_string(align));
                    Decoded d = Decode(file, "t.png", align);
                    ASSERT_TRUE(d.loaded) << ErrorPair();
                    EXPECT_EQ(d.ihi->bitsPerPixel, (k.type == 2 || k.type == 6) ? 3 * k.depth : k.depth);
                    EXPECT_EQ(Rows(d), Expected(L, raw));
                }
            }
}

// The stream in pieces of any size, cut short anywhere: the same pixels as one buffer
// of the whole stream undone afterwards, with zeros where the stream did not reach.
TEST(Png, SplitAndShortStreamsGiveThePlainDecode) {
    std::mt19937 rng(7);
    const Kind kinds[] = {{2, 8}, {6, 16}, {3, 2}, {0, 16}, {4, 8}};
    for (Kind k : kinds)
        for (int interlace : {0, 1}) {
            PngLayout L = LayoutOf(k, 2000, 40, interlace);  // rows over many windows
            V raw = RandomRows(L, (uint32_t)rng());
            V stream = PngFilteredStream(L, raw);
            for (size_t cut : {stream.size(), stream.size() / 3, (size_t)1, (size_t)0, stream.size() - 1}) {
                for (size_t piece : {(size_t)0, (size_t)1, (size_t)997}) {
                    if (piece == 1 && cut > 20000) continue;  // one-byte chunks: a short stream is enough
                    V part(stream.begin(), stream.begin() + cut);
                    V z = ZlibCompress(part, 9);
                    std::vector<V> chunks = {PngHeader(L.w, L.h, L.depth, L.colourType, interlace)};
                    if (L.paletteEntries) chunks.push_back(PngChunk("PLTE", V(3 * L.paletteEntries, 9)));
                    size_t step = piece ? piece : z.size();
                    for (size_t at = 0; at < z.size(); at += step)
                        chunks.push_back(PngChunk("IDAT", V(z.begin() + at, z.begin() + std::min(z.size(), at + step))));
                    chunks.push_back(PngChunk("IEND", {}));
                    SCOPED_TRACE(std::to_string(k.type) + "/" + std::to_string(k.depth) + " i" +
                                 std::to_string(interlace) + " cut " + std::to_string(cut) + " piece " +
                                 std::to_string(piece));
                    Decoded d = Decode(PngFile(chunks), "t.png", 4);
                    ASSERT_TRUE(d.loaded) << ErrorPair();
                    EXPECT_EQ(Rows(d), PlainDecode(L, part));
                }
            }
        }
}

namespace {

V Idat(const V& stream) { return PngChunk("IDAT", ZlibCompress(stream)); }
V Iend() { return PngChunk("IEND", {}); }
V Grey8(uint32_t w, uint32_t h) { return PngHeader(w, h, 8, 0); }

}  // namespace

// The header walk and the framework's checks after it: the exact refusal, or success.
TEST(Png, RefusalsAndTheirMessages) {
    V ok = Idat({0, 7});
    V longChunk = Grey8(1, 1);
    longChunk.push_back(0);  // a CRC one byte short
    longChunk.resize(longChunk.size() - 2);
    V huge = {0xFF, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'};
    struct Case {
        const char* what;
        V file;
        const char* error;  // empty: decodes
    } cases[] = {
        {"signature only", PngFile({}), "ImageImpFile(): Image size is zero!"},
        {"no IHDR", PngFile({ok, Iend()}), "ImageImpFile(): Image size is zero!"},
        {"zero width", PngFile({Grey8(0, 1), ok, Iend()}), "ImageImpFile(): Image size is zero!"},
        {"short CRC", PngFile({longChunk}), "bti_PNG: Corrupted file - Chunk length exceeds eof!"},
        {"length of 4 GB", PngFile({Grey8(1, 1), huge}), "bti_PNG: Corrupted file - Chunk length exceeds eof!"},
        {"cut inside a length", PngFile({Grey8(1, 1), V{0, 0}}), "bti_PNG: Corrupted file - Chunk length exceeds eof!"},
        {"digit in a type", PngFile({Grey8(1, 1), PngChunk("ID4T", {}), Iend()}),
         "bti_PNG: Corrupted file - Chunk type not ascii letters!"},
        {"colour type 1", PngFile({PngHeader(1, 1, 8, 1)}), "bti_PNG: Unknown color type"},
        {"colour type 5", PngFile({PngHeader(1, 1, 8, 5)}), "bti_PNG: Unknown color type"},
        {"colour type 7", PngFile({PngHeader(1, 1, 8, 7)}), "bti_PNG: Unknown color type"},
        {"grey alpha 4", PngFile({PngHeader(1, 1, 4, 4)}), "bti_PNG: Unsupported colortype/bitdepth combination"},
        {"RGB 4", PngFile({PngHeader(1, 1, 4, 2)}), "bti_PNG: Unsupported colortype/bitdepth combination"},
        {"palette 16", PngFile({PngHeader(1, 1, 16, 3)}), "bti_PNG: Unsupported colortype/bitdepth combination"},
        {"grey 3", PngFile({PngHeader(1, 1, 3, 0)}), "bti_PNG: Unsupported colortype/bitdepth combination"},
        {"compression 1", PngFile({PngHeader(1, 1, 8, 0, 0, 1)}), "bti_PNG: Unknown compression type"},
        {"filter 1", PngFile({PngHeader(1, 1, 8, 0, 0, 0, 1)}), "bti_PNG: Unknown filter method"},
        {"interlace 2", PngFile({PngHeader(1, 1, 8, 0, 2), ok, Iend()}), "bti_PNG: Unknown interlace method"},
        {"palette without PLTE", PngFile({PngHeader(1, 1, 8, 3), ok, Iend()}), "ImageImpFile(): No colormap in file"},
        {"PLTE before IHDR", PngFile({PngChunk("PLTE", V(6, 1)), PngHeader(1, 1, 8, 3), ok, Iend()}),
         "ImageImpFile(): No colormap in file"},
        {"zero IDAT before the end", PngFile({Grey8(1, 2), PngChunk("IDAT", {}), Idat({0, 1, 0, 2}), Iend()}),
         "bti_PNG: Inflate: Buffer error"},
        {"zero IDAT after the end", PngFile({Grey8(1, 1), ok, PngChunk("IDAT", {}), Iend()}), ""},
        {"corrupt deflate", PngFile({Grey8(1, 1), PngChunk("IDAT", {0x78, 0x9C, 0xFF, 0xFF, 0xFF}), Iend()}),
         "bti_PNG: Inflate: Corrupted data"},
        {"preset dictionary", PngFile({Grey8(1, 1), PngChunk("IDAT", {0x78, 0xBB, 0, 0, 0, 1, 3, 0}), Iend()}),
         "bti_PNG: Inflate: Missing dictionary"},
        // More stream than the picture: the first piece fills it, the next finds no room.
        {"stream longer than the picture",
         [] {
             V z = ZlibCompress(V(64, 0));
             return PngFile({Grey8(1, 1), PngChunk("IDAT", V(z.begin(), z.end() - 4)),
                             PngChunk("IDAT", V(z.end() - 4, z.end())), Iend()});
         }(),
         "bti_PNG: Inflate: Buffer error"},
        {"chunks after IEND", PngFile({Grey8(1, 1), ok, Iend(), V{0xFF, 0xFF, 0xFF, 0xFF, '1', '2', '3', '4'}}), ""},
        {"no IEND", PngFile({Grey8(1, 1), ok}), ""},
        {"no IDAT", PngFile({Grey8(1, 1), Iend()}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedMessages quiet;
        Decoded d = Decode(c.file, "t.png");
        if (*c.error) {
            EXPECT_FALSE(d.loaded);
            EXPECT_EQ(ErrorPair(), c.error);
        } else {
            EXPECT_TRUE(d.loaded) << ErrorPair();
        }
        EXPECT_TRUE(quiet.list().empty());
    }
    // Seven bytes of the signature do not claim the file.
    V seven = {0x89, 'P', 'N', 'G', 13, 10, 26};
    ImageHeaderInfo rec;
    rec.data = seven.data();
    rec.size = (uint32_t)seven.size();
    EXPECT_FALSE(bti_PNG(&rec));
    EXPECT_FALSE(rec.recognised);
    EXPECT_EQ(ErrorPair(), "bti_PNG: Not a PNG file");
}

TEST(Png, ShortHeaderChunkTakesWhatFollowsAndZerosPastTheEnd) {
    // IHDR of 8 bytes (width and height) at the end of the file: depth, colour type,
    // compression and filter come from its CRC (8, 0, 0, 0), the interlace byte from
    // past the end.
    Bytes f;
    f.add(PngFile({})).u8(0).u8(0).u8(0).u8(8).str("IHDR").u8(0).u8(0).u8(0).u8(2).u8(0).u8(0).u8(0).u8(1);
    f.u8(8).u8(0).u8(0).u8(0);
    Decoded d = Decode(f.v, "t.png");
    ASSERT_TRUE(d.loaded) << ErrorPair();
    EXPECT_EQ(d.image->width, 2);
    EXPECT_EQ(d.image->height, 1);
    EXPECT_EQ(d.at(0, 0), 0);
    EXPECT_EQ(d.at(1, 0), 0);
}

TEST(Png, ChunksOtherThanTheFourAreSkippedAndOnlyCriticalOnesWarn) {
    V idat = Idat({0, 200});
    struct Case {
        V extra;
        size_t messages;
    } cases[] = {{PngChunk("tEXt", V(5, 'a')), 0}, {PngChunk("gAMA", V(4, 0)), 0}, {PngChunk("ABCD", V(3, 1)), 1}};
    for (const Case& c : cases) {
        CapturedMessages seen;
        Decoded d = Decode(PngFile({Grey8(1, 1), c.extra, idat, c.extra, Iend()}), "t.png");
        ASSERT_TRUE(d.loaded) << ErrorPair();
        EXPECT_EQ(d.at(0, 0), 200);
        ASSERT_EQ(seen.list().size(), 2 * c.messages);  // once for each such chunk
        for (const auto& m : seen.list()) {
            EXPECT_EQ(m.first, "Attention!");
            EXPECT_EQ(m.second,
                      "Warning! Unrecognized critical chunk encountered - Will probably not display image correctly");
        }
    }
}

TEST(Png, PaletteRules) {
    Bytes big;
    for (int i = 0; i < 300; ++i) big.u8(i).u8(i + 1).u8(i + 2);
    V idat = Idat({0, 255});
    // 300 entries: the first 256 count.
    Decoded d = Decode(PngFile({PngHeader(1, 1, 8, 3), PngChunk("PLTE", big.v), idat, Iend()}), "t.png");
    ASSERT_TRUE(d.loaded) << ErrorPair();
    EXPECT_EQ(d.image->palette[3 * 255], 255);
    EXPECT_EQ(d.image->palette[3 * 255 + 1], 0);
    EXPECT_EQ(d.image->palette[3 * 255 + 2], 1);
    // A later PLTE replaces an earlier one; entries past its count are black.
    d = Decode(PngFile({PngHeader(1, 1, 8, 3), PngChunk("PLTE", V(9, 50)), PngChunk("PLTE", {1, 2, 3, 4, 5}), idat, Iend()}),
               "t.png");
    ASSERT_TRUE(d.loaded) << ErrorPair();
    EXPECT_EQ(V(d.image->palette, d.image->palette + 6), (V{1, 2, 3, 0, 0, 0}));
    // A second IHDR of another colour type takes the palette away with it, so an RGB
    // picture never gets one byte a pixel.
    V rgb = Idat({0, 1, 2, 3});
    d = Decode(PngFile({PngHeader(1, 1, 8, 3), PngChunk("PLTE", V(3, 1)), PngHeader(1, 1, 8, 2), rgb, Iend()}), "t.png");
    ASSERT_TRUE(d.loaded) << ErrorPair();
    EXPECT_EQ(d.image->palette, nullptr);
    EXPECT_EQ(Rows(d), (V{3, 2, 1}));
}

TEST(Png, GreyLevelsAndHighBytes) {
    // Depth 2 samples 0..3 show the levels 0, 85, 170, 255.
    Decoded d = Decode(PngFile({PngHeader(4, 1, 2, 0), Idat({0, 0x1B}), Iend()}), "t.png");
    ASSERT_TRUE(d.loaded) << ErrorPair();
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(d.at(x, 0), x);
        EXPECT_EQ(d.image->palette[3 * x], 85 * x);
    }
    // A 16-bit sample 0x12AB is level 0x12.
    d = Decode(PngFile({PngHeader(1, 1, 16, 0), Idat({0, 0x12, 0xAB}), Iend()}), "t.png");
    ASSERT_TRUE(d.loaded) << ErrorPair();
    EXPECT_EQ(d.at(0, 0), 0x12);
    EXPECT_EQ(d.image->palette[3 * 0x12], 0x12);
}

TEST(Png, ProgressLabelsInOrder) {
    struct Recorder : ProgressWindow {
        std::vector<std::string> labels;
        void SetLabel(const char* label, int32_t done, int32_t) override {
            labels.push_back(std::string(label) + " " + std::to_string(done));
        }
        void SetPos(int32_t, int32_t) override {}
    } rec;
    V file = PngFile({Grey8(1, 1), Idat({0, 9}), Iend()});
    auto ihi = Open(file, "t.png");
    ASSERT_TRUE(ihi->recognised);
    std::unique_ptr<Image> img(NewImageFor(ihi.get()));
    ASSERT_TRUE(Load(ihi.get(), img.get(), &rec, false));
    EXPECT_EQ(rec.labels, (std::vector<std::string>{"Decompressing 0", "De-filtering 50", "Converting 75",
                                                    "De-interlacing 90"}));
}

// Rows of a gigabyte (a 300-megapixel line of 16-bit grey with alpha) are refused before
// any memory is taken for them.
TEST(Png, RowsTooLongForTheWindowAreRefused) {
    V file = PngFile({PngHeader(300000000, 1, 16, 4), Idat({0}), Iend()});
    auto ihi = Open(file, "t.png");
    ASSERT_TRUE(ihi->recognised) << ErrorPair();
    struct Shell : Image {
        Shell() : Image(NoPixels{}, 300000000, 1, 300000000, nullptr, 16) {}
    } shell;
    EXPECT_FALSE(ihi->decode(ihi.get(), &shell, nullptr));
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): Image too large");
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

// Blue, green, red of what pixel (x, 0) shows, through the palette when there is one.
V Shown(const Decoded& d, int x) {
    if (!d.image->palette) return V(d.image->pixels + 3 * x, d.image->pixels + 3 * x + 3);
    const uint8_t* e = d.image->palette + 3 * d.at(x, 0);
    return {e[2], e[1], e[0]};
}

}  // namespace

// Alpha 0, 128 and 255 from every source of transparency, over white, a colour and a
// grey: blended and rounded; grey pictures stay one byte a pixel over a grey background.
TEST(Png, TransparencyIsCompositedOverTheBackground) {
    const V palette = {10, 20, 30, 10, 20, 30, 10, 20, 30, 40, 50, 60};
    struct Case {
        const char* name;
        int depth, type;
        V stream;             // one row of three pixels, filter byte first
        V trns;               // a tRNS chunk, when not empty
        int colour[3][3];     // red, green, blue of each pixel as stored
        int alpha[3];
    } cases[] = {
        {"rgba8", 8, 6, {0, 10, 20, 30, 0, 10, 20, 30, 128, 10, 20, 30, 255}, {}, {{10, 20, 30}, {10, 20, 30}, {10, 20, 30}}, {0, 128, 255}},
        {"rgba16", 16, 6, {0, 10, 1, 20, 2, 30, 3, 0, 255, 10, 9, 20, 8, 30, 7, 128, 99, 10, 0, 20, 0, 30, 0, 255, 0},
         {}, {{10, 20, 30}, {10, 20, 30}, {10, 20, 30}}, {0, 128, 255}},
        {"grey alpha 8", 8, 4, {0, 100, 0, 100, 128, 100, 255}, {}, {{100, 100, 100}, {100, 100, 100}, {100, 100, 100}}, {0, 128, 255}},
        {"grey alpha 16", 16, 4, {0, 100, 5, 0, 5, 100, 5, 128, 5, 100, 5, 255, 5}, {}, {{100, 100, 100}, {100, 100, 100}, {100, 100, 100}}, {0, 128, 255}},
        {"palette", 8, 3, {0, 0, 1, 3}, {0, 128}, {{10, 20, 30}, {10, 20, 30}, {40, 50, 60}}, {0, 128, 255}},
        {"grey key 8", 8, 0, {0, 100, 101, 100}, {0, 100}, {{100, 100, 100}, {101, 101, 101}, {100, 100, 100}}, {0, 255, 0}},
        {"grey key 2", 2, 0, {0, 0x64}, {0, 1}, {{85, 85, 85}, {170, 170, 170}, {85, 85, 85}}, {0, 255, 0}},
        {"grey key 16", 16, 0, {0, 100, 7, 100, 8, 101, 7}, {0x64, 7}, {{100, 100, 100}, {100, 100, 100}, {101, 101, 101}}, {0, 255, 255}},
        {"rgb key 8", 8, 2, {0, 10, 20, 30, 10, 20, 31, 10, 20, 30}, {0, 10, 0, 20, 0, 30}, {{10, 20, 30}, {10, 20, 31}, {10, 20, 30}}, {0, 255, 0}},
        {"rgb key 16", 16, 2, {0, 10, 1, 20, 2, 30, 3, 10, 1, 20, 2, 30, 4, 10, 1, 20, 2, 30, 3}, {10, 1, 20, 2, 30, 3},
         {{10, 20, 30}, {10, 20, 30}, {10, 20, 30}}, {0, 255, 0}},
    };
    for (uint32_t bgRgb : {0xFFFFFFu, 0x336699u, 0x404040u}) {
        Background background(bgRgb);
        const int bg[3] = {(int)(bgRgb & 255), (int)(bgRgb >> 8 & 255), (int)(bgRgb >> 16)};  // blue, green, red
        const bool greyBg = bg[0] == bg[1] && bg[1] == bg[2];
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " over " + std::to_string(bgRgb));
            std::vector<V> chunks = {PngHeader(3, 1, c.depth, c.type)};
            if (c.type == 3) chunks.push_back(PngChunk("PLTE", palette));
            if (!c.trns.empty()) chunks.push_back(PngChunk("tRNS", c.trns));
            chunks.push_back(Idat(c.stream));
            chunks.push_back(Iend());
            Decoded d = Decode(PngFile(chunks), "t.png");
            ASSERT_TRUE(d.loaded) << ErrorPair();
            const bool grey = c.type == 0 || c.type == 4;
            // Palette pictures keep their indexes, grey ones their byte over a grey background.
            const bool oneByte = c.type == 3 || (grey && (greyBg || c.depth < 16 && c.type == 0));
            EXPECT_EQ(d.image->palette != nullptr, oneByte);
            EXPECT_EQ(d.ihi->bitsPerPixel, grey ? (oneByte ? c.depth : 24) : c.type == 3 ? 8 : 3 * c.depth);
            for (int x = 0; x < 3; ++x) {
                V want(3);
                for (int k = 0; k < 3; ++k) want[k] = (uint8_t)Over(c.colour[x][2 - k], bg[k], c.alpha[x]);
                EXPECT_EQ(Shown(d, x), want) << x;
            }
        }
    }
}

// The palette's tRNS may come before PLTE; entries past its end are opaque. An IHDR
// without a tRNS decodes as before, whatever the background.
TEST(Png, TransparencyChunkOrderAndOpaquePictures) {
    Background background(0x336699);
    const V palette = {10, 20, 30, 40, 50, 60};
    Decoded early = Decode(PngFile({PngHeader(2, 1, 8, 3), PngChunk("tRNS", {0}), PngChunk("PLTE", palette),
                                    Idat({0, 0, 1}), Iend()}), "t.png");
    ASSERT_TRUE(early.loaded) << ErrorPair();
    EXPECT_EQ(Shown(early, 0), (V{0x99, 0x66, 0x33}));  // blue, green, red
    EXPECT_EQ(Shown(early, 1), (V{60, 50, 40}));
    Decoded grey = Decode(PngFile({PngHeader(2, 1, 8, 0), Idat({0, 7, 200}), Iend()}), "t.png");
    ASSERT_TRUE(grey.loaded) << ErrorPair();
    EXPECT_EQ(grey.ihi->bitsPerPixel, 8);
    EXPECT_EQ(Row(grey, 0, 2), (V{7, 200}));
    EXPECT_EQ(grey.image->palette[3 * 200], 200);
    // A tRNS without an IHDR before the end: refused for the size, as without the tRNS.
    Decoded headless = Decode(PngFile({PngChunk("tRNS", {0, 0}), Idat({0, 1}), Iend()}), "t.png");
    EXPECT_FALSE(headless.loaded);
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): Image size is zero!");
}
