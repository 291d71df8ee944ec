#include <gtest/gtest.h>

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
        {WithByte(good, sof + 1, 0xC2), "bti_JPEG: Unsupported non-baseline JPEG format"},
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
    // D3 where D2 belongs: the decode fails (it used to end the process).
    V wrong = WithByte(file, Find(file, {0xFF, 0xD2}) + 1, 0xD3);
    EXPECT_EQ(Outcome(wrong), "bti_JPEG: Incorrect RST marker");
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
        int32_t coef[64];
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
        int32_t coef[64] = {t.dc};
        uint8_t out[64];
        std::memset(out, 0xEE, 64);
        d.idct(out, coef, t.eighth ? &c.dcQuant : c.dequant, 8, 1);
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
// coefficients of a damaged file, whose arithmetic wraps.
TEST(Jpeg, InstalledIdctIsThePlainOne) {
    std::mt19937 rng(5);
    IdctRoutine plain = JpegAccurateIdctPlain(), installed = JpegAccurateIdctInstalled();
    for (int round = 0; round < 3000; ++round) {
        int32_t coef[64] = {}, table[64];
        const int range = round % 3 == 0 ? 64 : round % 3 == 1 ? 2048 : 1 << 30;
        const int nonzero = 1 + (int)(rng() % 64);
        for (int i = 0; i < nonzero; ++i) coef[rng() % 64] = (int32_t)(rng() % (2u * (uint32_t)range)) - range;
        if (round % 7 == 0) std::fill(coef + 1, coef + 64, 0);  // DC only
        for (int32_t& q : table) q = 1 + (int32_t)(rng() % (round % 2 ? 255 : 65535));
        uint8_t a[8 * 24], b[8 * 24];
        std::memset(a, 0xEE, sizeof a);
        std::memset(b, 0xEE, sizeof b);
        plain(a, coef, table, 24, 3);
        installed(b, coef, table, 24, 3);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << round;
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
