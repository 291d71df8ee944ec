#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "colour/colour.h"
#include "index/layout.h"
#include "jpeg/decoder.h"
#include "settings/settings.h"
#include "test_support.h"

namespace {

using V = std::vector<uint8_t>;

V JpegFixture(const std::string& name) {
    std::ifstream f(std::string(BRANTOR_TEST_DATA) + "/jpeg/" + name, std::ios::binary);
    return V(std::istreambuf_iterator<char>(f), {});
}

const char* const kFixtures[] = {"s444.jpg", "s422.jpg", "s420.jpg", "s440.jpg", "s411.jpg", "grey.jpg",
                                 "q10.jpg",  "q100.jpg", "restart1.jpg", "optimized.jpg", "fastenc.jpg"};

// FNV-1a over the picture's rows (width x bytes a pixel each).
uint64_t RowsHash(const Image& img) {
    const int bpp = img.palette ? 1 : 3;
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < img.height; ++y)
        for (int i = 0; i < img.width * bpp; ++i) h = (h ^ img.pixels[(size_t)y * img.rowStride + i]) * 1099511628211ull;
    return h;
}

enum Mode { kAccurate, kFastDct, kFastUpsample, kEighth };
const char* const kModeNames[] = {"accurate", "fastdct", "fastup", "eighth"};

// Decodes a fixture in a mode; the hash of its rows, or 0 when it fails.
uint64_t DecodeHash(const V& file, Mode mode) {
    UseDefaultSettings();
    settings->jpeg.bFastDCT = mode == kFastDct;
    settings->jpeg.bFastUnsubsample = mode == kFastUpsample;
    if (mode == kEighth) settings->idx.iIconX = settings->idx.iIconY = 1;
    auto ihi = Open(file, "f.jpg");
    if (!ihi->recognised) return 0;
    const bool eighth = mode == kEighth;
    std::unique_ptr<Image> img(NewImageFor(ihi.get(), eighth));
    if (!(eighth ? ihi->reducedDecode : ihi->decode)(ihi.get(), img.get(), nullptr)) return 0;
    if (ihi->colourModel == kModelYCbCr) clr_YCbCrtoRGB(img->pixels, img->rowStride, img->width, img->height);
    return RowsHash(*img);
}

std::string Pair() { return ErrorPair(); }

// The header and decode outcome of a file: "" when it decodes, else the error pair.
std::string Outcome(const V& file) {
    UseDefaultSettings();
    auto d = Decode(file, "x.jpg");
    if (d.loaded) return "";
    return ErrorPair();
}

V WithByte(V f, size_t at, uint8_t value) {
    f[at] = value;
    return f;
}

size_t Find(const V& f, std::initializer_list<uint8_t> bytes) {
    for (size_t i = 0; i + bytes.size() <= f.size(); ++i)
        if (std::equal(bytes.begin(), bytes.end(), f.begin() + i)) return i;
    return std::string::npos;
}

// The Image's bytes as the decode leaves them (Y, Cb, Cr before the colour conversion,
// padding included); empty when the decode fails.
V RawDecode(const V& file) {
    UseDefaultSettings();
    auto ihi = Open(file, "p.jpg");
    if (!ihi->recognised) return {};
    std::unique_ptr<Image> img(NewImageFor(ihi.get()));
    if (!ihi->decode(ihi.get(), img.get(), nullptr)) return {};
    return V(img->pixels, img->pixels + (size_t)img->rowStride * img->rowCount);
}

// Where the SOS segment of scan `n` (from 0) starts, and where its entropy data ends.
std::pair<size_t, size_t> ScanAt(const V& file, int n) {
    size_t at = 0;
    for (auto& [marker, bytes] : JpegSegments(file)) {
        if (marker == 0xDA && n-- == 0) return {at, at + bytes.size()};
        at += bytes.size();
    }
    return {std::string::npos, std::string::npos};
}

V Cut(const V& f, size_t n, bool eoi) {
    V part(f.begin(), f.begin() + (std::ptrdiff_t)n);
    if (eoi) part.insert(part.end(), {0xFF, 0xD9});
    return part;
}

}  // namespace

// The fast reader and the textbook's bit-by-bit one give the same pixels, and both give
// the ones recorded from the bit-by-bit form when the fast one was written.
TEST(Jpeg, FastDecodingReproducesTheRecordedTextbookOutput) {
    std::map<std::string, uint64_t> recorded;
    std::ifstream in(std::string(BRANTOR_TEST_DATA) + "/jpeg/hashes.txt");
    std::string name, mode;
    uint64_t h;
    while (in >> name >> mode >> std::hex >> h) recorded[name + " " + mode] = h;
    std::string write;
    for (const char* f : kFixtures) {
        V file = JpegFixture(f);
        ASSERT_FALSE(file.empty()) << f;
        for (int m = kAccurate; m <= kEighth; ++m) {
            const uint64_t slow = [&] {
                JpegBitByBitDecoding textbook;
                return DecodeHash(file, (Mode)m);
            }();
            const uint64_t fast = DecodeHash(file, (Mode)m);
            EXPECT_NE(slow, 0u) << f << " " << kModeNames[m] << " " << ErrorPair();
            EXPECT_EQ(fast, slow) << f << " " << kModeNames[m];
            char line[128];
            std::snprintf(line, sizeof line, "%s %s %016llx\n", f, kModeNames[m], (unsigned long long)slow);
            write += line;
            const std::string key = std::string(f) + " " + kModeNames[m];
            EXPECT_EQ(recorded.count(key), 1u) << key;
            if (recorded.count(key)) EXPECT_EQ(recorded[key], slow) << key;
        }
    }
    if (const char* out = getenv("BRANTOR_WRITE_JPEG_HASHES")) std::ofstream(out) << write;
}

// A thumbnail as the index makes it (the one-eighth decode, resampled into the fitted
// box): the fast reader, which reads past the AC codes there, gives the textbook reader's
// pixels, byte for byte.
TEST(Jpeg, ThumbnailsFromTheFastReaderAreTheTextbookOnes) {
    for (const char* f : kFixtures) {
        V file = JpegFixture(f);
        ASSERT_FALSE(file.empty()) << f;
        V pixels[2];
        for (int bitByBit = 0; bitByBit < 2; ++bitByBit) {
            UseDefaultSettings();
            settings->idx.iIconX = settings->idx.iIconY = 1;  // the one-eighth decode for any size
            JpegBitByBitDecoding reading(bitByBit == 1);
            auto ihi = Open(file, "f.jpg");
            ASSERT_TRUE(ihi->recognised) << f;
            ASSERT_NE(ihi->reducedDecode, ihi->decode) << f;
            int32_t w, h;
            FitThumbnail(88, 66, ihi->width, ihi->height, &w, &h);
            Image thumb(w, h, 3 * w, h, nullptr, 0);
            ASSERT_TRUE(Load(ihi.get(), &thumb, nullptr, true)) << f << " " << ErrorPair();
            pixels[bitByBit].assign(thumb.pixels, thumb.pixels + (size_t)3 * w * h);
        }
        EXPECT_EQ(pixels[0], pixels[1]) << f;
    }
}

TEST(Jpeg, HeaderRefusalsAndOffers) {
    V good = MakeJpeg(JpegLayout{});
    const size_t sof = Find(good, {0xFF, 0xC0});
    ASSERT_NE(sof, std::string::npos);
    V twelveBit = WithByte(WithByte(good, sof + 1, 0xC1), sof + 4, 12);
    V twoComps = WithByte(good, sof + 9, 2);
    struct Case { V file; const char* error; } cases[] = {
        {WithByte(good, sof + 1, 0xC3), "bti_JPEG: Unsupported non-baseline JPEG format"},
        {WithByte(WithByte(good, sof + 1, 0xC2), sof + 4, 12), "bti_JPEG: Unsupported non-baseline JPEG format"},
        {twelveBit, "bti_JPEG: Unsupported non-baseline JPEG format"},
        {twoComps, "bti_JPEG: Unsupported non-baseline JPEG format"},
        {{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0}, "bti_JPEG: No SOF marker found"},
        {{0xFF, 0xD9, 0xFF, 0xC0}, "ImageImpFile(): Not a supported image format"},
        {{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10}, "bti_JPEG: Unsupported non-baseline JPEG format"},
    };
    for (auto& c : cases) {
        auto ihi = Open(c.file, "x.jpg", false);
        EXPECT_FALSE(ihi->recognised) << c.error;
        EXPECT_EQ(ErrorPair(), c.error);
    }
    // A progressive frame's coefficients (two bytes each, kept until the last scan) must
    // fit a 32-bit process with its pixels: 12 megapixels at 4:2:0 (36 MB) and at 4:4:4
    // (72 MB) open, 20000 x 20000 at 4:4:4 (2.4 GB) does not, nor at 4:2:0 (1.2 GB).
    V prog = WithByte(good, sof + 1, 0xC2);
    auto sized = [&](int w, int h, int luma) {
        V f = WithByte(WithByte(WithByte(WithByte(prog, sof + 5, (uint8_t)(h >> 8)), sof + 6, (uint8_t)h), sof + 7, (uint8_t)(w >> 8)),
                       sof + 8, (uint8_t)w);
        return WithByte(f, sof + 11, (uint8_t)luma);
    };
    for (auto [w, h, luma, opens] : {std::tuple<int, int, int, bool>{4000, 3000, 0x22, true}, {4000, 3000, 0x11, true},
                                    {20000, 20000, 0x11, false}, {20000, 20000, 0x22, false}}) {
        auto ihi = Open(sized(w, h, luma), "p.jpg", false);
        EXPECT_EQ(ihi->recognised == 1 && ErrorPair() != "ImageImpFile(): Image too large", opens)
            << w << "x" << h << " " << ErrorPair();
        if (!opens) EXPECT_EQ(ErrorPair(), "ImageImpFile(): Image too large");
    }
    EXPECT_EQ(JpegCoefficientBytes(4000, 3000, 3, std::array<int32_t, 3>{2, 1, 1}.data(),
                                   std::array<int32_t, 3>{2, 1, 1}.data()),
              (int64_t)4000 * 3008 * 3 / 2 * 2);
    // The one-eighth entry: offered from 440 x 330 (idx.iIconX x 5), not at 439 x 329.
    UseDefaultSettings();
    for (auto [w, h, offered] : {std::tuple<int, int, bool>{440, 8, true}, {8, 330, true}, {439, 329, false}}) {
        JpegLayout l;
        l.width = w;
        l.height = h;
        const V file = MakeJpeg(l);
        auto ihi = Open(file, "x.jpg");
        ASSERT_TRUE(ihi->recognised) << ErrorPair();
        EXPECT_EQ(ihi->reducedDecode != ihi->decode, offered) << w << "x" << h;
        if (offered) {
            EXPECT_EQ(ihi->reducedWidth, (w + 7) / 8);
            EXPECT_EQ(ihi->reducedRowStride, (w + 7) / 8 * 3);
        }
    }
    // 17 x 9 with factors 2 x 2 / 1 x 1 / 1 x 1: padded 32 x 16.
    JpegLayout odd;
    odd.width = 17;
    odd.height = 9;
    odd.sampling[0][0] = odd.sampling[0][1] = 2;
    const V oddFile = MakeJpeg(odd);
    auto ihi = Open(oddFile, "x.jpeg");
    ASSERT_TRUE(ihi->recognised);
    EXPECT_EQ(ihi->rowStride, 32 * 3);
    EXPECT_EQ(ihi->rowCount, 16);
    EXPECT_EQ(ihi->bitsPerPixel, 24);
    EXPECT_STREQ(ihi->compression, "HuffDCT");
    EXPECT_STREQ(ihi->description, "Joint Photographic Experts Group");
}

TEST(Jpeg, SegmentRefusals) {
    V good = MakeJpeg(JpegLayout{});
    const size_t sof = Find(good, {0xFF, 0xC0}), app0 = Find(good, {0xFF, 0xE0});
    JpegLayout restart;
    restart.width = 64;
    restart.restartInterval = 1;
    V withDri = MakeJpeg(restart);
    const size_t dri = Find(withDri, {0xFF, 0xDD});
    V driLength5 = withDri;
    driLength5[dri + 3] = 5;
    driLength5.insert(driLength5.begin() + dri + 6, 0);
    struct Case { V file; const char* error; } cases[] = {
        {WithByte(good, app0 + 9, 2), "jpegGetAPP0: Unsupported JFIF revision number"},
        {driLength5, "jpegGetDRI: Bogus length in DRI"},
        {WithByte(good, sof + 11, 0x01), "jpeg::InitialSetup: Bogus sampling factors!"},  // H = 0
        {WithByte(good, sof + 11, 0x51), "jpeg::InitialSetup: Bogus sampling factors!"},  // H = 5
        {WithByte(good, sof + 11, 0x44), "jdPipe: Sampling factors too large!"},
    };
    for (auto& c : cases) EXPECT_EQ(Outcome(c.file), c.error);
    // Factors 3 x 1 against 2 x 1: decoded, then refused when the gaps are filled.
    JpegLayout frac;
    frac.sampling[0][0] = 3;
    frac.sampling[1][0] = 2;
    EXPECT_EQ(Outcome(MakeJpeg(frac)), "PostExpand: Fractional subsampling not supported!");
    // JFIF 1.02 and an APP0 too short to be JFIF are fine.
    EXPECT_EQ(Outcome(WithByte(good, app0 + 10, 2)), "");
    V shortApp0 = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x07, 'J', 'F', 'I', 'F', 0};
    shortApp0.insert(shortApp0.end(), good.begin() + 2, good.end());
    EXPECT_EQ(Outcome(shortApp0), "");
    // A multi-scan file: the scan names one of three components.
    V multi = good;
    const size_t sos = Find(multi, {0xFF, 0xDA});
    multi[sos + 4] = 1;
    EXPECT_EQ(Outcome(multi), "jpegGetSOS: Multiscan images not supported");
    EXPECT_EQ(Outcome(WithByte(good, sof + 1, 0xCD)), "bti_JPEG: Unsupported non-baseline JPEG format");
    // Four components where the frame lists three: the header takes them, the decoder not.
    EXPECT_EQ(Outcome(WithByte(good, sof + 9, 4)), "jpegGetSOF: Bogus SOF length!");
}

TEST(Jpeg, SeveralTablesInOneDht) {
    // The fixture's DHT segments merged into one: the same picture.
    V file = JpegFixture("s420.jpg");
    auto segs = JpegSegments(file);
    V tables;
    V merged;
    bool placed = false;
    for (auto& [marker, bytes] : segs) {
        if (marker == 0xC4) {
            tables.insert(tables.end(), bytes.begin() + 4, bytes.end());
            continue;
        }
        if (marker == 0xDA && !placed) {
            merged.insert(merged.end(), {0xFF, 0xC4, (uint8_t)((tables.size() + 2) >> 8), (uint8_t)(tables.size() + 2)});
            merged.insert(merged.end(), tables.begin(), tables.end());
            placed = true;
        }
        merged.insert(merged.end(), bytes.begin(), bytes.end());
    }
    ASSERT_TRUE(placed);
    EXPECT_GT(tables.size(), 200u) << "four tables";
    EXPECT_EQ(DecodeHash(merged, kAccurate), DecodeHash(file, kAccurate));
}

TEST(Jpeg, RestartsCycleAndAreChecked) {
    // 24 MCUs with a restart before every one but the first: D0 .. D7 three times.
    JpegLayout l;
    l.width = 8 * 24;
    l.components = 1;
    l.restartInterval = 1;
    l.dc = [](int, int mcu, int) { return (mcu % 5) * 10 - 20; };
    V file = MakeJpeg(l);
    auto d = Decode(file, "r.jpg");
    ASSERT_TRUE(d.loaded) << ErrorPair();
    for (int m = 0; m < 24; ++m) EXPECT_EQ(d.at(8 * m + 3, 4), 128 + (m % 5) * 10 - 20) << m;
    // Fill bytes and stray bytes before a marker are passed over.
    V filled = file;
    const size_t rst3 = Find(filled, {0xFF, 0xD3});
    filled.insert(filled.begin() + rst3, {0xFF, 0xFF, 0xFF});
    auto f = Decode(filled, "r.jpg");
    ASSERT_TRUE(f.loaded) << ErrorPair();
    EXPECT_EQ(f.at(8 * 4 + 3, 4), d.at(8 * 4 + 3, 4));
    // A wrong or missing marker: the decoder resynchronises on the next one as libjpeg
    // does. The MCU of an interval lost is decoded from no data; `lost` lists them,
    // `moved` the MCUs that show another interval's data (the MCU whose marker stood
    // there), and from `flatFrom` on the MCUs are left at zero (the data has ended).
    const size_t d2 = Find(file, {0xFF, 0xD2}), d3 = Find(file, {0xFF, 0xD3}), d5 = Find(file, {0xFF, 0xD5});
    V missing = file;
    missing.erase(missing.begin() + (std::ptrdiff_t)d2, missing.begin() + (std::ptrdiff_t)d2 + 2);
    V garbage = file;  // a code below C0 before the marker due is passed over
    garbage.insert(garbage.begin() + (std::ptrdiff_t)d2, {0xFF, 0x05});
    struct Case { const char* what; V file; std::vector<int> lost; std::map<int, int> moved; int flatFrom; } cases[] = {
        {"D3 for D2: a later one stays", WithByte(file, d2 + 1, 0xD3), {3}, {{4, 3}}, 24},
        {"D2 missing", missing, {3}, {}, 24},
        {"D0 for D2: an earlier one is passed over", WithByte(file, d2 + 1, 0xD0), {3}, {}, 24},
        {"D6 for D2: too far to tell, taken", WithByte(file, d2 + 1, 0xD6), {}, {}, 24},
        {"a stray code", garbage, {}, {}, 24},
        {"D5 for D3: a later one stays twice", WithByte(file, d3 + 1, 0xD5), {4, 5}, {{6, 4}}, 24},
        {"cut after D5: the rest is left", Cut(file, d5 + 2, false), {6}, {}, 7},
    };
    for (auto& c : cases) {
        auto got = Decode(c.file, "r.jpg");
        ASSERT_TRUE(got.loaded) << c.what << " " << ErrorPair();
        for (int m = 0; m < 24; ++m) {
            const bool lost = std::find(c.lost.begin(), c.lost.end(), m) != c.lost.end();
            if (lost) continue;
            const int from = c.moved.count(m) ? c.moved.at(m) : m;
            const int want = m >= c.flatFrom ? 128 : d.at(8 * from + 3, 4);
            EXPECT_EQ(got.at(8 * m + 3, 4), want) << c.what << " MCU " << m;
        }
    }
}

TEST(Jpeg, DcPredictionPerComponent) {
    // 4:2:0: four luminance blocks chain their differences, each chroma block goes on
    // from the previous MCU's value of its own component.
    JpegLayout l;
    l.width = 32;
    l.height = 16;
    l.sampling[0][0] = l.sampling[0][1] = 2;
    l.dc = [](int comp, int mcu, int block) { return comp == 0 ? 10 * block + 40 * mcu - 60 : comp == 1 ? 20 - 30 * mcu : 5; };
    UseDefaultSettings();
    settings->jpeg.bFastUnsubsample = 1;
    const V file = MakeJpeg(l);
    auto ihi = Open(file, "p.jpg");
    ASSERT_TRUE(ihi->recognised);
    std::unique_ptr<Image> img(NewImageFor(ihi.get()));
    ASSERT_TRUE(ihi->decode(ihi.get(), img.get(), nullptr)) << ErrorPair();
    auto Y = [&](int x, int y) { return img->pixels[(size_t)y * img->rowStride + 3 * x]; };
    auto Cb = [&](int x, int y) { return img->pixels[(size_t)y * img->rowStride + 3 * x + 1]; };
    EXPECT_EQ(Y(0, 0), 128 - 60);
    EXPECT_EQ(Y(8, 0), 128 - 50);
    EXPECT_EQ(Y(0, 8), 128 - 40);
    EXPECT_EQ(Y(8, 8), 128 - 30);
    EXPECT_EQ(Y(16, 0), 128 - 20);
    EXPECT_EQ(Y(24, 8), 128 + 10);
    EXPECT_EQ(Cb(0, 0), 128 + 20);
    EXPECT_EQ(Cb(15, 15), 128 + 20) << "one chroma sample fills its 2 x 2 cells with the fast setting";
    EXPECT_EQ(Cb(16, 0), 128 - 10);
    EXPECT_EQ(img->pixels[2], 128 + 5);
}

// AC runs decoded from a hand-made stream: zero runs of 16, an end of block, and a run
// that passes position 63.
TEST(Jpeg, AcRunsLandInNaturalOrder) {
    JpegDecoder* d = static_cast<JpegDecoder*>(calloc(1, sizeof(JpegDecoder)));
    JpegComponent comp = {};
    d->scan[0] = &comp;
    d->scanCount = 1;
    d->blocksPerMcu = 1;
    // DC: "0" size 0. AC: "00" EOB, "01" ZRL, "10" run 0 size 1, "11" run 15 size 1.
    d->dc[0].counts[1] = 1;
    d->ac[0].counts[2] = 4;
    const uint8_t ac[4] = {0x00, 0xF0, 0x01, 0xF1};
    std::memcpy(d->ac[0].symbols, ac, 4);
    // DC 0; AC: run0 +1 (pos 1); ZRL (skip 16 -> 18); run0 -1 (pos 18); run15 +1 (pos 34);
    // run15 +1 (50); run15 +1 (66 -> natural 63, ends the block).
    // Bits: 0 | 10 1 | 01 | 10 0 | 11 1 | 11 1 | 11 1, padded with 1s.
    const V stream = {0x56, 0x7F, 0xFF, 0x00};  // FF is stuffed
    d->data = stream.data();
    d->size = (uint32_t)stream.size();
    for (bool bitByBit : {true, false}) {
        JpegBitByBitDecoding reading(bitByBit);
        jpegInstallHuffman(d);
        d->pos = 0;
        d->startScan(d);
        int16_t coef[64];
        ASSERT_TRUE(d->decodeMcu(d, coef));
        std::map<int, int> nonzero;
        for (int i = 0; i < 64; ++i)
            if (coef[i]) nonzero[i] = coef[i];
        EXPECT_EQ(nonzero, (std::map<int, int>{{kJpegNatural[1], 1}, {kJpegNatural[18], -1}, {kJpegNatural[34], 1},
                                              {kJpegNatural[50], 1}, {63, 1}}))
            << bitByBit;
    }
    free(d);
}

TEST(Jpeg, InverseDctsOfDcOnlyBlocks) {
    JpegDecoder d = {};
    JpegComponent c = {};
    d.scan[0] = &c;
    d.scanCount = 1;
    for (int i = 0; i < 64; ++i) d.quant[0][i] = 16;
    struct Case { int dc; bool fast; bool eighth; int sample; } cases[] = {
        {10, false, false, 128 + ((10 * 16 * 4 + 16) >> 5)}, {-10, false, false, 128 + ((-10 * 16 * 4 + 16) >> 5)},
        {200, false, false, 255}, {10, true, false, 128 + ((10 * ((16 * 16384) >> 12)) >> 5)},
        {0, false, true, 128}, {12, false, true, 128 + ((12 * 16) >> 3)}, {-100, false, true, 0}};
    for (auto& t : cases) {
        d.fastDCT = t.fast;
        d.eighth = t.eighth;
        ASSERT_TRUE(DCTOpen(&d));
        int16_t coef[64] = {(int16_t)t.dc};
        uint8_t out[64];
        std::memset(out, 0xEE, 64);
        d.idct(out, 8, coef, nullptr, c.dequant);
        if (t.eighth)
            EXPECT_EQ(out[0], t.sample) << t.dc;
        else
            for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], t.sample) << t.dc << (t.fast ? " fast" : "");
        DCTClose(&d);
    }
    d.scan[0]->quantTable = 4;
    EXPECT_FALSE(DCTOpen(&d));
    EXPECT_EQ(ErrorPair(), "DCTOpen: Invalid quantization table no");
    EXPECT_EQ(IdctRangeLimit[0], 128);
    EXPECT_EQ(IdctRangeLimit[127], 255);
    EXPECT_EQ(IdctRangeLimit[600], 0);
    EXPECT_EQ(IdctRangeLimit[1023], 127);
}

// The installed accurate IDCT (SIMD) gives the plain one's bytes, also for the huge
// coefficients of a damaged file, whose arithmetic wraps: 16-bit blocks at their
// extremes, and blocks in full that do not fit 16 bits.
TEST(Jpeg, InstalledIdctIsThePlainOne) {
    std::mt19937 rng(5);
    IdctRoutine plain = JpegAccurateIdctPlain(), installed = JpegAccurateIdctInstalled();
    for (int round = 0; round < 4000; ++round) {
        int32_t full[64] = {};
        JpegIdctTable table;
        const int range = round % 4 == 0 ? 64 : round % 4 == 1 ? 2048 : round % 4 == 2 ? 32768 : 1 << 30;
        const int nonzero = 1 + (int)(rng() % 64);
        for (int i = 0; i < nonzero; ++i) full[rng() % 64] = (int32_t)(rng() % (2u * (uint32_t)range)) - range;
        if (round % 7 == 0) std::fill(full + 1, full + 64, 0);  // DC only
        for (int32_t& q : table.q) q = 1 + (int32_t)(rng() % (round % 2 ? 255 : 65535));
        JpegPrepareIdctTable(&table);
        int16_t coef[64];
        for (int i = 0; i < 64; ++i) coef[i] = (int16_t)full[i];
        const int32_t* wide = range > 32768 ? full : nullptr;
        uint8_t a[8 * 24], b[8 * 24], c[8 * 24];
        std::memset(a, 0xEE, sizeof a);
        std::memset(b, 0xEE, sizeof b);
        std::memset(c, 0xEE, sizeof c);
        plain(a, 24, coef, wide, &table);
        installed(b, 24, coef, wide, &table);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << round;
        // A block that fits gives the same samples in either form.
        if (!wide) {
            installed(c, 24, coef, full, &table);
            ASSERT_EQ(0, std::memcmp(a, c, sizeof a)) << round;
        }
    }
}

TEST(Jpeg, SmoothDoublingAtOneAndTwoSamples) {
    // A picture whose chroma is two samples wide (4:2:2, 16 pixels): 20 and 100 become
    // 20, 40, 80, 100; at 8 pixels wide with factors 2 x 1 in an 8-wide padded MCU... one
    // sample: both pixels take it.
    JpegLayout l;
    l.width = 32;
    l.height = 8;
    l.sampling[0][0] = 2;
    l.dc = [](int comp, int mcu, int) { return comp == 1 ? (mcu == 0 ? -108 : -28) : 0; };
    UseDefaultSettings();
    const V file = MakeJpeg(l);
    auto ihi = Open(file, "s.jpg");
    std::unique_ptr<Image> img(NewImageFor(ihi.get()));
    ASSERT_TRUE(ihi->decode(ihi.get(), img.get(), nullptr)) << ErrorPair();
    auto Cb = [&](int x) { return (int)img->pixels[3 * x + 1]; };
    EXPECT_EQ(Cb(0), 20);
    EXPECT_EQ(Cb(1), 20);
    EXPECT_EQ(Cb(14), 20);
    EXPECT_EQ(Cb(15), (3 * 20 + 100 + 1) >> 2);
    EXPECT_EQ(Cb(16), (20 + 3 * 100 + 2) >> 2);
    EXPECT_EQ(Cb(31), 100);
}

TEST(Jpeg, YCbCrExamples) {
    struct Case { uint8_t y, cb, cr; int r, g, b; } cases[] = {
        {128, 128, 128, 129, 127, 129}, {128, 127, 127, 128, 129, 128}, {255, 128, 128, 255, 254, 255}, {0, 128, 128, 1, 0, 1}};
    for (auto& c : cases) {
        uint8_t px[3] = {c.y, c.cb, c.cr};
        clr_YCbCrtoRGB(px, 3, 1, 1);
        EXPECT_EQ(px[2], c.r);
        EXPECT_EQ(px[1], c.g);
        EXPECT_EQ(px[0], c.b);
    }
}

TEST(Jpeg, TruncatedFilesStayInsideTheirData) {
    V file = JpegFixture("s420.jpg");
    ASSERT_FALSE(file.empty());
    for (size_t cut : {size_t(4), size_t(20), size_t(300), file.size() / 2, file.size() - 3}) {
        V part(file.begin(), file.begin() + cut);
        auto d = Decode(part, "t.jpg");  // fails or decodes: never reads past `part`
        if (!d.ihi->recognised) continue;
        if (cut > 400) EXPECT_TRUE(d.loaded) << cut << " " << ErrorPair();
    }
}

// jpegtran makes the progressive fixtures from the baseline ones without touching a
// coefficient: each decodes to its baseline file's pixels in every mode, whatever its
// scans (every sampling, the default script, a script that splits the bands and
// refines one bit at a time, restarts before every MCU of every scan).
TEST(Jpeg, ProgressiveFilesGiveTheirBaselinePixels) {
    const std::pair<const char*, const char*> pairs[] = {
        {"prog_s444.jpg", "s444.jpg"}, {"prog_s422.jpg", "s422.jpg"},   {"prog_s420.jpg", "s420.jpg"},
        {"prog_s440.jpg", "s440.jpg"}, {"prog_s411.jpg", "s411.jpg"},   {"prog_grey.jpg", "grey.jpg"},
        {"prog_scans.jpg", "s420.jpg"}, {"prog_restart.jpg", "s422.jpg"}};
    for (auto [prog, base] : pairs) {
        const V p = JpegFixture(prog), b = JpegFixture(base);
        ASSERT_FALSE(p.empty()) << prog;
        auto ihi = Open(p, "p.jpg");
        ASSERT_TRUE(ihi->recognised) << prog << " " << ErrorPair();
        EXPECT_STREQ(ihi->compression, "HuffDCT progressive");
        for (int m = kAccurate; m <= kEighth; ++m) {
            const uint64_t want = DecodeHash(b, (Mode)m);
            EXPECT_NE(want, 0u);
            EXPECT_EQ(DecodeHash(p, (Mode)m), want) << prog << " " << kModeNames[m] << " " << ErrorPair();
        }
    }
}

// A progressive file cut short (a partial download) shows the scans it has. Cut at a
// scan's start, even inside the segment before it, it is the picture of the scans before
// (`without`); cut inside a scan, the luminance blocks the scan reached are those of the
// file with the whole scan (`with`), those after it are `without`'s, one block at most
// between, decoded from what was left.
TEST(Jpeg, ProgressiveFilesCutShortShowTheirScans) {
    struct Case { const char* file; int scan; } cases[] = {
        {"prog_s420.jpg", 1},    // the first AC scan: luminance 1 to 5, two bits short
        {"prog_s420.jpg", 9},    // the last: luminance's last refinement bit
        {"prog_scans.jpg", 2}};  // luminance 1 to 9, three bits short
    for (auto& c : cases) {
        const V file = JpegFixture(c.file);
        const auto [start, end] = ScanAt(file, c.scan);
        ASSERT_NE(start, std::string::npos) << c.file << " " << c.scan;
        ASSERT_LT(start + 40, end) << "a scan with data to cut";
        const V without = RawDecode(Cut(file, start, true)), with = RawDecode(Cut(file, end, true));
        ASSERT_FALSE(without.empty()) << ErrorPair();
        ASSERT_NE(without, with);
        EXPECT_EQ(RawDecode(Cut(file, start, false)), without) << c.file << " " << c.scan;
        EXPECT_EQ(RawDecode(Cut(file, start - 3, false)), without) << c.file << " " << c.scan;
        const V cut = RawDecode(Cut(file, (start + end) / 2, false));
        ASSERT_EQ(cut.size(), with.size()) << c.file << " " << c.scan << " " << ErrorPair();
        // 53 x 37 pixels padded to 64 x 48 at three bytes: luminance blocks of 8 x 8 in rows.
        const int stride = 64 * 3, blocksWide = 7, blocksHigh = 5;
        auto same = [&](const V& a, int bx, int by) {
            for (int y = 8 * by; y < 8 * by + 8; ++y)
                for (int x = 8 * bx; x < 8 * bx + 8; ++x)
                    if (cut[(size_t)y * stride + 3 * x] != a[(size_t)y * stride + 3 * x]) return false;
            return true;
        };
        int withBlocks = 0, between = 0, withoutBlocks = 0;
        for (int b = 0; b < blocksWide * blocksHigh; ++b) {
            const int bx = b % blocksWide, by = b / blocksWide;
            const bool w = same(with, bx, by), wo = same(without, bx, by);
            if (w && !wo && !between && !withoutBlocks) ++withBlocks;
            else if (wo && !w) ++withoutBlocks;
            else if (!w && !wo) ++between;
            EXPECT_FALSE(w && !wo && (between || withoutBlocks)) << c.file << " " << c.scan << " block " << b;
        }
        EXPECT_GT(withBlocks, 0) << c.file << " " << c.scan;
        EXPECT_GT(withoutBlocks, 0) << c.file << " " << c.scan;
        EXPECT_LE(between, 1) << c.file << " " << c.scan;
        for (size_t i = 0; i < cut.size(); ++i)
            if (i % 3) ASSERT_EQ(cut[i], with[i]) << "the chroma of a luminance scan " << i;
    }
}

namespace {

// A decoder of one component of 6 x 1 blocks for the progressive block routines, reading
// `stream`; AC codes 0 (end of block), 10 (run 0, size 1), 110 (end-of-band run, 1 bit
// more), 1110 (end-of-band run, 2 bits more).
struct SixBlocks {
    JpegDecoder d = {};
    JpegComponent c = {};
    JpegComponent* slot = &c;
    SixBlocks() {
        c.h = c.v = 1;
        c.width = 48;
        c.height = 8;
        d.width = 48;
        d.height = 8;
        d.components = 1;
        d.comp[0] = &c;
        d.maxH = d.maxV = 1;
        d.scan[0] = &c;
        d.scanCount = 1;
        d.ac[0].counts[1] = d.ac[0].counts[2] = d.ac[0].counts[3] = d.ac[0].counts[4] = 1;
        const uint8_t symbols[4] = {0x00, 0x01, 0x10, 0x20};
        std::memcpy(d.ac[0].symbols, symbols, 4);
    }
    ~SixBlocks() { std::free(c.coef); }
    void Scan(const V& stream, int ss, int se, int ah, int al) {
        d.data = stream.data();
        d.size = (uint32_t)stream.size();
        d.pos = 0;
        d.ss = ss, d.se = se, d.ah = ah, d.al = al;
        ASSERT_TRUE(JpegDecodeScan(&d, kJpegHuffmanScans));
    }
    std::map<int, int> Nonzero(int block) const {
        std::map<int, int> m;
        for (int i = 0; i < 64; ++i)
            if (c.coef[64 * block + i]) m[i] = c.coef[64 * block + i];
        return m;
    }
};

}  // namespace

// An AC band's first scan and its refinement, with end-of-band runs that cross blocks:
// the blocks of a run keep zeros in the first scan and take only correction bits (for the
// values already non-zero) in the refinement.
TEST(Jpeg, EndOfBandRunsCrossBlocks) {
    SixBlocks s;
    ASSERT_TRUE(JpegAllocateCoefficients(&s.d));
    // First scan, band 1 to 63, Al 1. Block 0: +1 at 1, then a run of 2 + 1 = 3 (blocks
    // 0 to 2); block 3: -1 at 1, +1 at 2, end; block 4: end; block 5: +1 at 1, end.
    // Bits: 10 1 110 1 | 10 0 10 1 0 | 0 | 10 1 0, padded with 1s.
    s.Scan({0xBB, 0x29, 0x5F}, 1, 63, 0, 1);
    const int n1 = kJpegNatural[1], n2 = kJpegNatural[2];
    const std::map<int, int> first[6] = {{{n1, 2}}, {}, {}, {{n1, -2}, {n2, 2}}, {}, {{n1, 2}}};
    for (int b = 0; b < 6; ++b) EXPECT_EQ(s.Nonzero(b), first[b]) << b;
    // Refinement, Ah 1, Al 0. A run of 4 + 1 = 5 (blocks 0 to 4): correction 1 for block
    // 0's value, 1 and 0 for block 3's; block 5: a new +1 after one place still zero
    // (passing block 5's value at 1 with correction 0), then the end.
    // Bits: 1110 01 1 | 1 0 | 10 1 0 0, padded with 1s.
    s.Scan({0xE7, 0x53}, 1, 63, 1, 0);
    const std::map<int, int> refined[6] = {{{n1, 3}}, {}, {}, {{n1, -3}, {n2, 2}}, {}, {{n1, 2}, {n2, 1}}};
    for (int b = 0; b < 6; ++b) EXPECT_EQ(s.Nonzero(b), refined[b]) << b;
}

// A progressive scan is a DC scan (band 0 alone, any components) or an AC band of one
// component, with at most 13 bits of approximation; anything else is refused.
TEST(Jpeg, ProgressionParametersAreChecked) {
    const V file = JpegFixture("prog_s420.jpg");
    const size_t dc = ScanAt(file, 0).first, ac = ScanAt(file, 1).first;
    ASSERT_NE(ac, std::string::npos);
    ASSERT_EQ(file[dc + 4], 3) << "the first scan: DC of all three components";
    ASSERT_EQ(file[ac + 4], 1) << "the second: an AC band of one";
    EXPECT_EQ(Outcome(file), "");
    const char* bogus = "jpegGetSOS: Bogus progression parameters";
    struct Case { size_t at; uint8_t value; const char* error; } cases[] = {
        {dc + 12, 1, bogus},     // a DC scan with an AC band
        {dc + 11, 1, bogus},     // an AC band of three components
        {dc + 13, 0x0E, bogus},  // 14 bits short
        {dc + 13, 0xE0, bogus},
        {ac + 8, 64, bogus},     // past the block's end
        {ac + 7, 6, bogus},      // band 6 to 5
        {ac + 7, 0, bogus},      // band 0 to 5
        {ac + 9, 0xE1, bogus},
        {ac + 9, 0x0D, ""},      // 13 bits short: a picture
    };
    for (auto& c : cases) EXPECT_EQ(Outcome(WithByte(file, c.at, c.value)), c.error) << c.at - dc << " " << (int)c.value;
}

// The 9-bit lookahead holds, for every prefix, what the textbook's search finds in its
// first 9 bits (the first length L whose L bits are at most maxcode[L]), also for the
// damaged tables of a fuzzed file, whose counts overfill the code space.
TEST(Jpeg, LookaheadIsTheTextbookSearch) {
    std::mt19937 rng(19);
    for (int round = 0; round < 400; ++round) {
        HuffTable t = {};
        int total = 0;
        for (int L = 1; L <= 16 && total < 256; ++L) {
            const int most = round % 4 == 0 ? 1 << (L < 8 ? L : 8) : 4;
            t.counts[L] = (uint8_t)std::min<int>((int)(rng() % (unsigned)(most + 1)), 256 - total);
            total += t.counts[L];
        }
        for (int i = 0; i < 256; ++i) t.symbols[i] = (uint8_t)rng();
        JpegDeriveHuffman(&t);
        for (int prefix = 0; prefix < 512; ++prefix) {
            uint16_t want = 0;
            for (int L = 1; L <= 9 && !want; ++L) {
                const int32_t c = prefix >> (9 - L);
                if (c <= t.maxcode[L]) {
                    const int32_t index = t.valptr[L] + c - t.mincode[L];
                    want = (uint16_t)(L << 8 | (index >= 0 && index < 256 ? t.symbols[index] : 0));
                }
            }
            ASSERT_EQ(t.look[prefix], want) << round << " " << prefix;
        }
    }
}

// A decode from a mapped file lets the pages its scan has read go; from the caller's memory
// it lets nothing go: the caller's bytes stay as they were, and the file decodes the same
// every time. (A picture of noise, 14 MCU rows in some 36 KB: pages enough to let go.)
TEST(Jpeg, ReadPagesGoOnlyFromMappedFiles) {
    const std::string path = std::string(BRANTOR_TEST_DATA) + "/jpeg/noise112.jpg";
    V bytes = JpegFixture("noise112.jpg");
    ASSERT_GT(bytes.size(), 32768u);
    const V before = bytes;
    UseDefaultSettings();
    uint64_t fromMemory[2], fromFile[2];
    std::unique_ptr<ImageHeaderInfo> mem(ImageImpMemory(bytes.data(), (uint32_t)bytes.size(), "n.jpg", nullptr, false));
    std::unique_ptr<ImageHeaderInfo> file(ImageImpFile(path.c_str(), nullptr, false));
    ASSERT_TRUE(mem->recognised && file->recognised);
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<Image> a(NewImageFor(mem.get())), b(NewImageFor(file.get()));
        ASSERT_TRUE(Load(mem.get(), a.get(), nullptr, false));
        ASSERT_TRUE(Load(file.get(), b.get(), nullptr, false));
        fromMemory[i] = RowsHash(*a);
        fromFile[i] = RowsHash(*b);
    }
    EXPECT_EQ(bytes, before);
    EXPECT_EQ(fromMemory[0], fromMemory[1]);
    EXPECT_EQ(fromFile[0], fromMemory[0]);
    EXPECT_EQ(fromFile[1], fromMemory[0]);
}
