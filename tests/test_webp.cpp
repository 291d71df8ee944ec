/*
 * Builds WebP files and bare VP8L bit streams in memory, decodes them, and compares the pixels
 * with values worked out separately here. The format-level tests go through Decode, as a file on
 * disk would; transforms, colour cache and meta codes go straight to Vp8lDecode through
 * DecodeArgb, and alpha planes to AlphaDecode. Streams are written with chained Put calls whose
 * order is the order of the fields in the bitstream, so a call moved or dropped shifts everything
 * after it. The last two tests feed broken input and check the error text and that a picture, once
 * made, has no row left unwritten.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "error/import_error.h"
#include "formats/formats.h"
#include "formats/webp/alpha.h"
#include "formats/webp/vp8l.h"
#include "settings/settings.h"
#include "test_support.h"

namespace {

using V = std::vector<uint8_t>;
using Px = std::vector<uint32_t>;

// Plain per-channel forms of the format's arithmetic, to check the decoder's own.
int C(uint32_t p, int i) { return (int)((p >> (8 * i)) & 255); }
// Masking each channel makes sums and differences wrap modulo 256: -1 is stored as 255 and 256 as
// 0. Callers rely on this and pass unreduced values. c[0] is blue, in the low byte, and c[3]
// alpha.
uint32_t Pack(const int c[4]) {
    return (uint32_t)(c[0] & 255) | (uint32_t)(c[1] & 255) << 8 | (uint32_t)(c[2] & 255) << 16 |
           (uint32_t)(c[3] & 255) << 24;
}
// The channels are added apart, so no carry crosses into the next one: 0x01FF plus 0x0001 gives
// 0x0100, not 0x0200.
uint32_t AddPx(uint32_t a, uint32_t b) {
    int c[4];
    for (int i = 0; i < 4; ++i) c[i] = C(a, i) + C(b, i);
    return Pack(c);
}
// Halves round down in each channel: 3 and 4 give 3. Nested averages round at each level, so the
// order of nesting in Predict matters.
uint32_t Avg(uint32_t a, uint32_t b) {
    int c[4];
    for (int i = 0; i < 4; ++i) c[i] = (C(a, i) + C(b, i)) / 2;
    return Pack(c);
}
int Clip(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// Takes the left, top, top-right and top-left neighbours, already decoded. Modes 0 to 12 have a
// case of their own and 13 falls to the default; the caller passes nothing higher.
uint32_t Predict(int mode, uint32_t l, uint32_t t, uint32_t tr, uint32_t tl) {
    int c[4];
    switch (mode) {
    case 0: return 0xFF000000u;
    case 1: return l;
    case 2: return t;
    case 3: return tr;
    case 4: return tl;
    case 5: return Avg(Avg(l, tr), t);
    case 6: return Avg(l, tl);
    case 7: return Avg(l, t);
    case 8: return Avg(tl, t);
    case 9: return Avg(t, tr);
    case 10: return Avg(Avg(l, tl), Avg(t, tr));
    case 11: {
        int pl = 0, pt = 0;
        for (int i = 0; i < 4; ++i) {
            // p is the gradient estimate, and the neighbour closer to it, summed over the four
            // channels, wins. In one channel with l = 10, t = 20 and tl = 12, p is 18, 8 away from
            // l and 2 from t, so t is chosen. A tie also gives t.
            const int p = C(l, i) + C(t, i) - C(tl, i);
            pl += std::abs(p - C(l, i));
            pt += std::abs(p - C(t, i));
        }
        return pl < pt ? l : t;
    }
    case 12:
        // Here the result is clamped, not wrapped: 200 + 100 - 20 = 280 becomes 255. Packing it
        // without Clip would give 24.
        for (int i = 0; i < 4; ++i) c[i] = Clip(C(l, i) + C(t, i) - C(tl, i));
        return Pack(c);
    default: {
        const uint32_t a = Avg(l, t);
        // The division truncates toward zero, which a right shift would not do: an average of 10
        // with a top-left of 13 gives -3 / 2 = -1 and so 9, where a shift would give 8.
        for (int i = 0; i < 4; ++i) c[i] = Clip(C(a, i) + (C(a, i) - C(tl, i)) / 2);
        return Pack(c);
    }
    }
}

// A sub-image (transform data or meta codes): no cache, one group, literals.
void SubImage(Vp8lBits& b, const Px& px) {
    // The one bit says there is no colour cache. A sub-image has no meta-code bit after it, which
    // is the difference from the main image below.
    b.Put(0, 1);
    // The codes are made from the very pixels written afterwards, so each literal is sure to have
    // a code.
    const Vp8lGroup g = GroupFor(px);
    g.Write(b);
    for (uint32_t p : px) g.Literal(b, p);
}

// The main image after the transforms: no cache, no meta codes, literals.
void MainLiterals(Vp8lBits& b, const Px& px) {
    // The first bit turns the colour cache off, the second the meta prefix codes. The caller must
    // already have written the 0 bit that ends the list of transforms.
    b.Put(0, 1).Put(0, 1);
    const Vp8lGroup g = GroupFor(px);
    g.Write(b);
    for (uint32_t p : px) g.Literal(b, p);
}

// Decodes a bare VP8L payload (its header included) to ARGB words.
bool DecodeArgb(const V& payload, Px* out) {
    Vp8lHeader h;
    if (!Vp8lReadHeader(payload.data(), (uint32_t)payload.size(), &h)) return false;
    // The size comes from the stream's own header. The filler pattern makes a pixel the decoder
    // leaves untouched show up in the comparison instead of passing as zero.
    out->assign((size_t)h.width * h.height, 0x12345678u);
    return Vp8lDecode(payload.data(), (uint32_t)payload.size(), h.width, h.height, true, out->data(), nullptr);
}

// Comparing text makes a failed expectation print the pixels in hexadecimal. Eight digits, a space
// and the terminator take 10 of the 12 bytes.
std::string Hex(const Px& px) {
    std::string s;
    char buf[12];
    for (uint32_t p : px) {
        std::snprintf(buf, sizeof buf, "%08X ", p);
        s += buf;
    }
    return s;
}

// Blends with rounding to nearest, since (2n + 255) / 510 is n / 255 plus a half, cut down. For c
// = 101, a = 128 and bg = 0, n is 12928 and the result 51, where plain division gives 50. Alpha
// 255 returns c exactly and alpha 0 returns bg.
uint8_t Over(int c, int a, int bg) { return (uint8_t)((2 * (c * a + bg * (255 - a)) + 255) / 510); }

// Every row of the decoded picture, blue, green, red.
V Rows(const Decoded& d) {
    // Copies 3 * width bytes a row, so any padding at the end of a row stays out of the
    // comparison.
    V all;
    for (int y = 0; y < d.image->height; ++y)
        for (int x = 0; x < 3 * d.image->width; ++x) all.push_back(d.at(x, y));
    return all;
}

// What the picture of these ARGB pixels shows: over the background, or alpha dropped.
V Shown(const Px& px, bool alpha) {
    // The background is read from the same place the other tests use, in blue, green, red order,
    // which matches channels 0 to 2 of C.
    uint8_t bg[3];
    BackgroundBGR(bg);
    V out;
    for (uint32_t p : px)
        for (int i = 0; i < 3; ++i) out.push_back(alpha ? Over(C(p, i), C(p, 3), bg[i]) : (uint8_t)C(p, i));
    return out;
}

// Two opaque pixels, one half transparent and one fully transparent that still has a colour. The
// last two look different when alpha is blended and when it is dropped, so a wrong choice between
// the two cannot go unnoticed.
const Px kFour = {0xFF102030, 0xFF405060, 0x80708090, 0x00A0B0C0};

}  // namespace

TEST(WebP, SimpleAndExtendedLosslessFiles) {
    // Alpha counts where the file says it is used: the VP8L hint in a simple file, the
    // VP8X flag in an extended one.
    struct Case {
        const char* what;
        V file;
        bool alpha;
    } cases[] = {
        {"simple, no alpha", WebpFile({{"VP8L", Vp8lLiterals(2, 2, kFour, false)}}), false},
        {"simple, alpha", WebpFile({{"VP8L", Vp8lLiterals(2, 2, kFour, true)}}), true},
        {"extended, alpha", WebpFile({{"VP8X", WebpVp8x(0x10, 2, 2)}, {"VP8L", Vp8lLiterals(2, 2, kFour, true)}}), true},
        {"extended, flag clear", WebpFile({{"VP8X", WebpVp8x(0, 2, 2)}, {"VP8L", Vp8lLiterals(2, 2, kFour, true)}}),
         false},
        {"ICCP, EXIF and XMP skipped",
         WebpFile({{"VP8X", WebpVp8x(0x3C, 2, 2)}, {"ICCP", V(7, 1)}, {"EXIF", V(4, 2)}, {"XMP ", V(3, 3)},
                   {"VP8L", Vp8lLiterals(2, 2, kFour, true)}}),
         true},
    };
    // The flags 0x3C in the last case announce ICC profile, alpha, EXIF and XMP together. Its ICCP
    // and XMP payloads have odd lengths, 7 and 3, so reaching the VP8L chunk also means stepping
    // over their pad bytes.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = Decode(c.file, "a.webp", 4);
        ASSERT_TRUE(d.loaded) << ErrorPair();
        EXPECT_STREQ(d.ihi->description, "WebP");
        EXPECT_STREQ(d.ihi->compression, "VP8L");
        EXPECT_EQ(d.image->bitsPerPixel, 24);
        // In the "flag clear" case the VP8L hint says alpha but the VP8X flag does not, and the
        // colours are expected unblended: the container's flag wins.
        EXPECT_EQ(Rows(d), Shown(kFour, c.alpha));
    }
    // Found by its signature under another name, and by no other reader first.
    auto probed = Decode(WebpFile({{"VP8L", Vp8lLiterals(2, 2, kFour, false)}}), "a.bin");
    ASSERT_TRUE(probed.loaded) << ErrorPair();
    EXPECT_STREQ(probed.ihi->description, "WebP");
}

// The EXIF chunk's orientation turns the picture as the JPEG reader's does, with or without
// the "Exif" prefix some writers keep; a damaged block or a clear flag changes nothing.
TEST(WebP, ExifOrientationTurnsThePictureUpright) {
    // The EXIF chunk comes after the picture, so the reader has to look past the pixels to find
    // the orientation. Flag 0x10 is alpha and 0x08 EXIF, hence 0x18 for both.
    auto withExif = [](uint8_t flags, const V& exif) {
        return WebpFile({{"VP8X", WebpVp8x(flags, 4, 1)}, {"VP8L", Vp8lLiterals(4, 1, kFour, true)}, {"EXIF", exif}});
    };
    // Tag 0x0112 is the TIFF orientation, type 3 a 16-bit value, with a count of 1.
    auto tiff = [](int o) { return ExifTiff(o % 2 == 0, {{0x0112, 3, 1, (uint32_t)o}}); };
    V prefixed = {'E', 'x', 'i', 'f', 0, 0};
    const V six = tiff(6);
    prefixed.insert(prefixed.end(), six.begin(), six.end());
    V reversed = Shown(kFour, true), forward = reversed;
    // Swaps pixel 0 with 3 and 1 with 2. Going on to i = 3 would swap them back.
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 3; ++c) std::swap(reversed[3 * i + c], reversed[3 * (3 - i) + c]);
    struct Case {
        const char* what;
        V file;
        int width, height;
        // A reference to forward or reversed above, which must outlive the table. Orientation 6 is
        // a quarter turn clockwise, so the leftmost pixel ends on top and the 4 x 1 row reads
        // forward as a column; 8 turns the other way and reads reversed.
        const V& rows;
    } cases[] = {
        {"1", withExif(0x18, tiff(1)), 4, 1, forward},
        {"3", withExif(0x18, tiff(3)), 4, 1, reversed},
        {"6", withExif(0x18, tiff(6)), 1, 4, forward},
        {"8", withExif(0x18, tiff(8)), 1, 4, reversed},
        {"6 behind Exif", withExif(0x18, prefixed), 1, 4, forward},
        {"flag clear", withExif(0x10, tiff(6)), 4, 1, forward},
        {"damaged", withExif(0x18, V(six.begin(), six.begin() + 12)), 4, 1, forward},
    };
    // The damaged case keeps 12 bytes of the block, too few for the 8-byte TIFF header and a whole
    // 12-byte directory entry, and the picture must still load unturned.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = Decode(c.file, "a.webp");
        ASSERT_TRUE(d.loaded) << ErrorPair();
        EXPECT_EQ(d.image->width, c.width);
        EXPECT_EQ(d.image->height, c.height);
        EXPECT_EQ(Rows(d), c.rows);
    }
}

TEST(WebP, EachTransformOnASmallPicture) {
    const int w = 5, h = 3;
    Px residual;
    // The product is taken before the exclusive or. The values spread over all four channels and
    // go past 127 in places, so wrapping sums and signed reading are both put to use.
    for (int i = 0; i < w * h; ++i) residual.push_back(0x01020304u * (uint32_t)(i * 7 + 1) ^ 0x80402010u);
    // Subtract green: red and blue carry green's value taken away.
    {
        Vp8lBits b = Vp8lStart(w, h, true);
        // A 1 bit announces a transform, two bits give its type, 2 for subtract green, and the 0
        // bit ends the list. This type has no data of its own.
        b.Put(1, 1).Put(2, 2).Put(0, 1);
        MainLiterals(b, residual);
        Px got, want;
        ASSERT_TRUE(DecodeArgb(b.Done(), &got)) << ErrorPair();
        for (uint32_t p : residual) {
            // Green and alpha pass unchanged; the sums for blue and red may exceed 255 and are
            // wrapped by Pack.
            int c[4] = {C(p, 0) + C(p, 1), C(p, 1), C(p, 2) + C(p, 1), C(p, 3)};
            want.push_back(Pack(c));
        }
        EXPECT_EQ(Hex(got), Hex(want));
    }
    // Predictor: every mode, over blocks of 4 (two blocks a row: the mode and mode + 1).
    for (int mode = 0; mode < 14; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Vp8lBits b = Vp8lStart(w, h, true);
        b.Put(1, 1).Put(0, 2).Put(0, 3);  // predictor, 4-pixel blocks: 2 x 1 of them
        // The mode of a block sits in the green channel of its word, hence the shift by 8. The
        // second block takes the next mode, with 13 followed by 0.
        SubImage(b, {(uint32_t)mode << 8, (uint32_t)((mode + 1) % 14) << 8});
        b.Put(0, 1);
        MainLiterals(b, residual);
        Px got;
        ASSERT_TRUE(DecodeArgb(b.Done(), &got)) << ErrorPair();
        // Filled in reading order, because each prediction uses finished pixels of want and not
        // residuals.
        Px want(residual.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int i = y * w + x;
                // Only column 4 belongs to the second block, so its mode is tried exactly where
                // the top-right neighbour wraps to the next row.
                const int m = x < 4 ? mode : (mode + 1) % 14;
                uint32_t p;
                // The first pixel, the first row and the first column have fixed predictors,
                // whatever the block's mode says.
                if (i == 0)
                    p = 0xFF000000u;
                else if (y == 0)
                    p = want[i - 1];
                else if (x == 0)
                    p = want[i - w];
                else  // the last column's top-right is the row's own first pixel
                    p = Predict(m, want[i - 1], want[i - w], want[i - w + 1], want[i - w - 1]);
                want[i] = AddPx(residual[i], p);
            }
        EXPECT_EQ(Hex(got), Hex(want));
    }
    // Cross colour: red from green, blue from green and the new red, signed.
    {
        const uint32_t element = 0xFF000000u | 0xF3u << 16 | 0x25u << 8 | 0x9Cu;  // red to blue, green to blue, green to red
        Vp8lBits b = Vp8lStart(w, h, true);
        b.Put(1, 1).Put(1, 2).Put(1, 3);  // 8-pixel blocks: one
        SubImage(b, {element});
        b.Put(0, 1);
        MainLiterals(b, residual);
        Px got, want;
        ASSERT_TRUE(DecodeArgb(b.Done(), &got)) << ErrorPair();
        // Both bytes are read as signed and the shift rounds down: 0x9C is -100, and with a green
        // of 10 the product -1000 gives -32, not -31.
        auto delta = [](int t, int c) { return ((int)(int8_t)t * (int)(int8_t)c) >> 5; };
        for (uint32_t p : residual) {
            // Red has to be finished and wrapped before blue, which is computed from the new red
            // and not from the stored one.
            const int red = (C(p, 2) + delta(0x9C, C(p, 1))) & 255;
            const int blue = (C(p, 0) + delta(0x25, C(p, 1)) + delta(0xF3, red)) & 255;
            int c[4] = {blue, C(p, 1), red, C(p, 3)};
            want.push_back(Pack(c));
        }
        EXPECT_EQ(Hex(got), Hex(want));
    }
    // Colour indexing: tables of 2, 3, 11 and 20 colours pack 8, 4, 2 and 1 pixels in a
    // word; an index past the table gives transparent black.
    for (int colours : {2, 3, 11, 20}) {
        SCOPED_TRACE(std::to_string(colours) + " colours");
        const int bitsEach = colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
        // With 5 pixels a row, the packed width is 1, 2, 3 or 5 words for 1, 2, 4 or 8 bits each.
        // The coded image is then that narrow, while the header still gives 5.
        const int perWord = 8 / bitsEach, packed = (w + perWord - 1) / perWord;
        Px table, deltas;
        for (int i = 0; i < colours; ++i) table.push_back(0x7F000000u + 0x00372911u * (uint32_t)i);
        for (int i = 0; i < colours; ++i) {  // stored as each channel's difference from the entry before
            int c[4];
            // Differences are taken channel by channel and may be negative; Pack wraps them, and
            // adding them up modulo 256 restores the table.
            for (int k = 0; k < 4; ++k) c[k] = C(table[i], k) - (i ? C(table[i - 1], k) : 0);
            deltas.push_back(Pack(c));
        }
        std::vector<int> index(w * h);
        // Indices range over what their bits can hold, or up to 23 for 8 bits. Tables of 3, 11 and
        // 20 colours thus meet indices past their end, such as 3, 13 and 23; with 2 colours a
        // single bit cannot go past.
        for (int i = 0; i < w * h; ++i) index[i] = (i * 5 + 3) % (bitsEach < 8 ? 1 << bitsEach : 24);
        Px words((size_t)packed * h, 0xFF000000u);
        // The indices fill the green channel from its lowest bit, and each row starts a new word.
        // With 2 bits each, x = 3 goes to bits 14 and 15 and x = 4 opens the next word.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                words[(size_t)y * packed + x / perWord] |= (uint32_t)index[y * w + x] << (8 + (x % perWord) * bitsEach);
        Vp8lBits b = Vp8lStart(w, h, true);
        // Type 3 is colour indexing, and the table's size is stored less one in 8 bits, so 20
        // colours are written as 19.
        b.Put(1, 1).Put(3, 2).Put((uint32_t)colours - 1, 8);
        SubImage(b, deltas);
        b.Put(0, 1);
        MainLiterals(b, words);
        Px got, want;
        ASSERT_TRUE(DecodeArgb(b.Done(), &got)) << ErrorPair();
        for (int v : index) want.push_back(v < colours ? table[v] : 0);
        EXPECT_EQ(Hex(got), Hex(want));
    }
}

TEST(WebP, ColourCacheAndBackwardReferences) {
    // Three literals, a copy of 7 at distance 2 that overlaps its own output, a copy of a
    // row from the neighbourhood map (code 1: one row up), then cache hits of pixels the
    // copies put there.
    const int w = 3, cacheBits = 4;
    const Px lit = {0xFF0A0B0C, 0x80102030, 0xFF405060};
    // The cache slot is the top 4 bits of a 32-bit product that wraps, so it lies between 0 and
    // 15.
    auto slot = [&](uint32_t p) { return (int)((0x1E35A7BDu * p) >> (32 - cacheBits)); };
    // If two of the colours shared a slot, the later would push out the earlier and the hits below
    // would give another pixel than expected.
    ASSERT_TRUE(slot(lit[0]) != slot(lit[1]) && slot(lit[1]) != slot(lit[2]) && slot(lit[0]) != slot(lit[2]));
    Vp8lBits b = Vp8lStart(w, 6, true);
    // No transform, a cache of 4 bits, no meta codes. Unlike the other tests, the cache bit is 1
    // and followed by its size.
    b.Put(0, 1).Put(1, 1).Put(cacheBits, 4).Put(0, 1);
    // Distance codes above 120 stand for the distance less 120, so 122 means 2 pixels back. The
    // group must know each length, distance and slot used below, or there would be no code to
    // write for it.
    const Vp8lGroup g = GroupFor(lit, cacheBits, {7, 4}, {120 + 2, 1}, {slot(lit[0]), slot(lit[1]), slot(lit[2])});
    g.Write(b);
    for (uint32_t p : lit) g.Literal(b, p);
    g.Copy(b, 7, 120 + 2);
    g.Copy(b, 4, 1);
    for (uint32_t p : {lit[1], lit[2], lit[0], lit[1]}) g.Cached(b, slot(p));
    Px got;
    ASSERT_TRUE(DecodeArgb(b.Done(), &got)) << ErrorPair();
    // The steps give 3 + 7 + 4 + 4 = 18 pixels, exactly the 3 x 6 picture.
    Px want = lit;
    // Each step reads two from the current end, so after a b c come b c b c b c b. A block copy of
    // the old content could not give this, as only 2 of the 7 source pixels exist when the copy
    // begins.
    for (int i = 0; i < 7; ++i) want.push_back(want[want.size() - 2]);
    for (int i = 0; i < 4; ++i) want.push_back(want[want.size() - w]);
    for (uint32_t p : {lit[1], lit[2], lit[0], lit[1]}) want.push_back(p);
    EXPECT_EQ(Hex(got), Hex(want));
}

TEST(WebP, MetaPrefixCodes) {
    // 16 x 2 in blocks of 4: the meta image's groups 0, 1, 2, 1 a row. Each group codes
    // one colour with codes of a single symbol, so the pixels take no bits at all.
    const int w = 16, h = 2;
    const Px colours = {0xFF112233, 0x80445566, 0xFF778899};
    Vp8lBits b = Vp8lStart(w, h, true);
    // No transform, no cache, then meta codes present, with 0 in three bits for blocks of 4
    // pixels.
    b.Put(0, 1).Put(0, 1).Put(1, 1).Put(0, 3);
    // Two rows fit in one block row, so the meta image is 4 x 1. The group number is taken from
    // red and green together; numbers this small need green alone.
    SubImage(b, {0u << 8, 1u << 8, 2u << 8, 1u << 8});
    // The groups follow one another in the order of their numbers. The highest number in the meta
    // image is 2, so the decoder expects three.
    for (uint32_t c : colours) GroupFor({c}).Write(b);
    Px got;
    ASSERT_TRUE(DecodeArgb(b.Done(), &got)) << ErrorPair();
    Px want;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) want.push_back(colours[(size_t)(x / 4 == 3 ? 1 : x / 4)]);
    EXPECT_EQ(Hex(got), Hex(want));
}

TEST(WebP, AlphaPlaneOfEachCompressionAndFilter) {
    const int w = 5, h = 4;
    V alpha(w * h);
    for (int i = 0; i < w * h; ++i) alpha[i] = (uint8_t)(i * 37 + (i / w) * 91);
    for (int compression = 0; compression < 2; ++compression)
        for (int filter = 0; filter < 4; ++filter) {
            SCOPED_TRACE("compression " + std::to_string(compression) + " filter " + std::to_string(filter));
            // What the file holds is the alpha less its prediction, modulo 256. The prediction
            // uses the original neighbours, which the decoder has restored by the time it needs
            // them.
            V stored(w * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int l = x ? alpha[y * w + x - 1] : 0, t = y ? alpha[(y - 1) * w + x] : 0;
                    const int tl = x && y ? alpha[(y - 1) * w + x - 1] : 0;
                    int p = 0;
                    // The first pixel is stored as it is; the rest of the first row is predicted
                    // from the left and the first column from above, whichever filter is set.
                    // Worked for filter 3 at (1, 1): left 20, top 37 and top-left 0 predict 57,
                    // the alpha there is 57, and 0 is stored.
                    if (filter && (x || y)) {
                        if (y == 0)
                            p = l;
                        else if (x == 0)
                            p = t;
                        else
                            p = filter == 1 ? l : filter == 2 ? t : Clip(l + t - tl);
                    }
                    stored[y * w + x] = (uint8_t)(alpha[y * w + x] - p);
                }
            // The lowest two bits hold the compression and the next two the filter, so filter 3
            // with compression 1 gives 0x0D.
            V chunk = {(uint8_t)(filter << 2 | compression)};
            if (compression == 0) {
                chunk.insert(chunk.end(), stored.begin(), stored.end());
            } else {
                // Compressed alpha is carried in the green channel. The stream starts without the
                // VP8L header, so Vp8lStart is not used here, and the size reaches the decoder as
                // arguments.
                Px green;
                for (uint8_t s : stored) green.push_back((uint32_t)s << 8);
                Vp8lBits b;
                b.Put(0, 1);
                MainLiterals(b, green);
                V bits = b.Done();
                chunk.insert(chunk.end(), bits.begin(), bits.end());
            }
            V got(w * h, 0xA5);
            ASSERT_TRUE(AlphaDecode(chunk.data(), (uint32_t)chunk.size(), w, h, got.data())) << ErrorPair();
            EXPECT_EQ(got, alpha);
        }
}

TEST(WebP, AnimationShowsItsFirstFrameOnATransparentCanvas) {
    // The first frame at (2, 2) of a 6 x 5 canvas; the second frame is not shown. Blending
    // and disposal of the first frame change nothing.
    uint8_t bg[3];
    BackgroundBGR(bg);
    const Px other = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
    // Bit 0 asks for disposal and bit 1 turns blending off. Over a transparent canvas a blended
    // frame comes out as itself, and disposal would act after the frame is shown, so the four
    // cases share one expected picture.
    for (uint8_t flags : {0, 1, 2, 3}) {
        SCOPED_TRACE("frame flags " + std::to_string(flags));
        Bytes anim;
        anim.le32(0xFF0000FFu).le16(0);  // a red background colour, which the canvas does not take
        auto d = Decode(WebpFile({{"VP8X", WebpVp8x(0x12, 6, 5)}, {"ANIM", anim.v},
                                  {"ANMF", WebpAnmf(2, 2, 2, 2, flags, {{"VP8L", Vp8lLiterals(2, 2, kFour, true)}})},
                                  {"ANMF", WebpAnmf(0, 0, 2, 2, 0, {{"VP8L", Vp8lLiterals(2, 2, other, true)}})}}),
                        "a.webp", 4);
        ASSERT_TRUE(d.loaded) << ErrorPair();
        ASSERT_EQ(d.image->width, 6);
        ASSERT_EQ(d.image->height, 5);
        const V frame = Shown(kFour, true);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                for (int c = 0; c < 3; ++c) {
                    const bool inside = x >= 2 && x < 4 && y >= 2 && y < 4;
                    // The frame is 2 pixels wide and starts at (2, 2), so canvas pixel (3, 2)
                    // reads entry 1 of it. Outside, the background shows through.
                    const uint8_t want = inside ? frame[3 * ((y - 2) * 2 + (x - 2)) + c] : bg[c];
                    ASSERT_EQ(d.at(3 * x + c, y), want) << x << "," << y;
                }
    }
}

TEST(WebP, RefusalsWithTheirMessages) {
    const V good = Vp8lLiterals(2, 2, kFour, true);
    auto withHeader = [&](uint32_t bits) {
        V v = good;
        // Replaces the 4 bytes after the signature: width less one and height less one in 14 bits
        // each, the alpha hint, then 3 bits of version. The version case keeps 2 x 2 and changes
        // the version to 1.
        std::memcpy(&v[1], &bits, 4);
        return v;
    };
    // The header is sound and says 4 x 2, so a refusal comes from what body writes after it.
    auto stream = [](std::function<void(Vp8lBits&)> body) {
        Vp8lBits b = Vp8lStart(4, 2, true);
        body(b);
        return b.Done();
    };
    Bytes badAnmf;
    struct Case {
        const char* what;
        V file;
        const char* message;
    } cases[] = {
        {"no RIFF", V{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}, "Not a supported image format"},
        {"too short", V{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B'}, "Not a supported image format"},
        {"no chunk", WebpFile({}), "Corrupt WebP file"},
        {"unknown first chunk", WebpFile({{"JUNK", good}}), "Corrupt WebP file"},
        {"VP8X without a picture", WebpFile({{"VP8X", WebpVp8x(0, 2, 2)}, {"EXIF", V(3)}}), "Corrupt WebP file"},
        {"short VP8X", WebpFile({{"VP8X", V(9)}, {"VP8L", good}}), "Corrupt WebP file"},
        {"canvas other than the picture", WebpFile({{"VP8X", WebpVp8x(0x10, 3, 2)}, {"VP8L", good}}),
         "Corrupt WebP file"},
        {"frame off the canvas",
         WebpFile({{"VP8X", WebpVp8x(0x12, 3, 3)}, {"ANMF", WebpAnmf(2, 0, 2, 2, 0, {{"VP8L", good}})}}),
         "Corrupt WebP file"},
        {"frame other than its picture",
         WebpFile({{"VP8X", WebpVp8x(0x12, 4, 4)}, {"ANMF", WebpAnmf(0, 0, 3, 2, 0, {{"VP8L", good}})}}),
         "Corrupt WebP file"},
        {"frame without a picture", WebpFile({{"VP8X", WebpVp8x(0x12, 4, 4)}, {"ANMF", WebpAnmf(0, 0, 2, 2, 0, {})}}),
         "Corrupt WebP file"},
        {"animation without frames", WebpFile({{"VP8X", WebpVp8x(0x12, 4, 4)}}), "Corrupt WebP file"},
        {"canvas of more than 2^32 pixels", WebpFile({{"VP8X", WebpVp8x(0, 1 << 24, 1 << 24)}, {"VP8L", good}}),
         "Corrupt WebP file"},
        {"canvas too large", WebpFile({{"VP8X", WebpVp8x(0, 1 << 24, 200)}, {"VP8L", good}}), "Image too large"},
        {"VP8L signature", WebpFile({{"VP8L", V{0x2E, 0, 0, 0, 0}}}), "Corrupt VP8L bitstream"},
        {"VP8L version 1", WebpFile({{"VP8L", withHeader(1u << 29 | 1 | 1 << 14)}}), "Corrupt VP8L bitstream"},
        {"transform twice", WebpFile({{"VP8L", stream([](Vp8lBits& b) { b.Put(5, 3).Put(5, 3).Put(0, 1); })}}),
         "Corrupt VP8L bitstream"},
        {"cache of 12 bits", WebpFile({{"VP8L", stream([](Vp8lBits& b) { b.Put(0, 1).Put(1, 1).Put(12, 4); })}}),
         "Corrupt VP8L bitstream"},
        {"cache of 0 bits", WebpFile({{"VP8L", stream([](Vp8lBits& b) { b.Put(0, 1).Put(1, 1).Put(0, 4); })}}),
         "Corrupt VP8L bitstream"},
        {"over-subscribed code",
         WebpFile({{"VP8L", stream([](Vp8lBits& b) {
                        b.Put(0, 3);
                        // The three 0 bits mean no transform, no cache and no meta codes, so this
                        // is the first code of the group. Three codes of length 1 take 3/2 of the
                        // code space.
                        Vp8lCode(std::vector<uint8_t>{1, 1, 1}).Write(b);
                    })}}),
         "Corrupt VP8L bitstream"},
        {"incomplete code",
         WebpFile({{"VP8L", stream([](Vp8lBits& b) {
                        b.Put(0, 3);
                        // Lengths 1 and 2 fill 1/2 + 1/4 of the code space, leaving bit patterns
                        // that mean nothing.
                        Vp8lCode(std::vector<uint8_t>{1, 2}).Write(b);
                    })}}),
         "Corrupt VP8L bitstream"},
        {"simple code symbol past the distance alphabet",
         WebpFile({{"VP8L", stream([](Vp8lBits& b) {
                        b.Put(0, 3);
                        // Green, red, blue and alpha come first in a group, so the code written
                        // next is the one for distances.
                        for (int i = 0; i < 4; ++i) FlatCode(256, {1}).Write(b);
                        b.Put(1, 1).Put(0, 1).Put(1, 1).Put(45, 8);  // one symbol: 45 of 40
                    })}}),
         "Corrupt VP8L bitstream"},
        {"distance before the first pixel",
         WebpFile({{"VP8L", stream([](Vp8lBits& b) {
                        b.Put(0, 3);
                        const Vp8lGroup g = GroupFor({0xFF000000}, 0, {2}, {120 + 2});
                        g.Write(b);
                        g.Literal(b, 0xFF000000);
                        // One pixel exists when the copy asks for the one two back.
                        g.Copy(b, 2, 120 + 2);
                    })}}),
         "Corrupt VP8L bitstream"},
        {"copy past the last pixel",
         WebpFile({{"VP8L", stream([](Vp8lBits& b) {
                        b.Put(0, 3);
                        const Vp8lGroup g = GroupFor({0xFF000000}, 0, {8}, {120 + 1});
                        g.Write(b);
                        g.Literal(b, 0xFF000000);
                        // One literal and a copy of 8 make 9 pixels, and the picture has 8. The
                        // distance of 1 is in range, so the length alone is at fault.
                        g.Copy(b, 8, 120 + 1);
                    })}}),
         "Corrupt VP8L bitstream"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = Decode(c.file, "a.webp");
        EXPECT_FALSE(d.loaded);
        EXPECT_NE(ErrorPair().find(c.message), std::string::npos) << ErrorPair();
        // Corrupt files must also name the reader in the error. A file that is not taken for WebP
        // at all has no reader to name.
        if (std::strcmp(c.message, "Image too large") != 0 && std::strcmp(c.message, "Not a supported image format") != 0)
            EXPECT_NE(ErrorPair().find("bti_WEBP"), std::string::npos) << ErrorPair();
        if (std::strcmp(c.message, "Not a supported image format") == 0) {  // declined by the reader itself
            Opened bare(c.file, bti_WEBP);
            EXPECT_FALSE(bare->recognised);
            EXPECT_EQ(ErrorPair(), "bti_WEBP: Not a WebP file");
        }
        if (d.image) {  // refused while decoding: every row written all the same
            // kUnwritten marks bytes never stored. The check needs pictures in which no true
            // channel value equals it.
            for (int y = 0; y < d.image->height; ++y)
                for (int x = 0; x < 3 * d.image->width; ++x) ASSERT_NE(d.at(x, y), kUnwritten) << x << "," << y;
        }
    }
}

TEST(WebP, TruncatedAndDamagedFilesAtEveryByte) {
    // Every fixture cut at every length, and with every byte flipped: refused or loaded,
    // and whenever a picture was made, every row of it written.
    for (const Fixture& f : ReaderFixtures()) {
        if (std::strcmp(f.family, "webp") != 0) continue;
        SCOPED_TRACE(f.name);
        auto full = Decode(f.bytes, "a.webp");
        // The whole file must load first, or the refusals of its shortened copies would prove
        // nothing.
        ASSERT_TRUE(full.loaded) << ErrorPair();
        for (size_t cut = 0; cut < f.bytes.size(); ++cut) {
            V v(f.bytes.begin(), f.bytes.begin() + cut);
            auto d = Decode(v, "a.webp");
            if (d.loaded) {
                // Only the pad bytes at the end may go unmissed.
                EXPECT_GE(cut + 1, f.bytes.size()) << "cut " << cut;
            } else if (cut >= 12) {
                EXPECT_NE(ErrorPair().find("bti_WEBP"), std::string::npos) << "cut " << cut << ": " << ErrorPair();
            }
            if (d.image)
                for (int y = 0; y < d.image->height; ++y)
                    for (int x = 0; x < 3 * d.image->width; ++x) ASSERT_NE(d.at(x, y), kUnwritten) << "cut " << cut;
        }
        for (size_t at = 0; at < f.bytes.size(); ++at) {
            V v = f.bytes;
            // The exclusive or with 0x5A changes four bits, so the byte always differs from the
            // original. Such a file may still load, so just the written rows are checked, not the
            // outcome.
            v[at] ^= 0x5A;
            auto d = Decode(v, "a.webp");
            if (d.image)
                for (int y = 0; y < d.image->height; ++y)
                    for (int x = 0; x < 3 * d.image->width; ++x) ASSERT_NE(d.at(x, y), kUnwritten) << "byte " << at;
        }
    }
}
