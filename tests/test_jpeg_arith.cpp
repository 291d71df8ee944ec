// Arithmetic-coded JPEGs and four-component (CMYK, YCCK) ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>

#include "colour/colour.h"
#include "jpeg/decoder.h"
#include "settings/settings.h"
#include "test_support.h"

namespace {

using V = std::vector<uint8_t>;

V JpegFile(const std::string& name) {
    std::ifstream f(std::string(BRANTOR_TEST_DATA) + "/jpeg/" + name, std::ios::binary);
    return V(std::istreambuf_iterator<char>(f), {});
}

size_t Find(const V& f, std::initializer_list<uint8_t> bytes, size_t from = 0) {
    for (size_t i = from; i + bytes.size() <= f.size(); ++i)
        if (std::equal(bytes.begin(), bytes.end(), f.begin() + i)) return i;
    return std::string::npos;
}

enum Mode { kAccurate, kFastDct, kFastUpsample, kEighth };
const char* const kModeNames[] = {"accurate", "fastdct", "fastup", "eighth"};

// The picture a file decodes to in a mode, as blue, green, red rows (width x 3 bytes, or
// width bytes for grey); empty when it fails.
V Pixels(const V& file, Mode mode, std::string* error = nullptr) {
    UseDefaultSettings();
    settings->jpeg.bFastDCT = mode == kFastDct;
    settings->jpeg.bFastUnsubsample = mode == kFastUpsample;
    if (mode == kEighth) settings->idx.iIconX = settings->idx.iIconY = 1;
    auto ihi = Open(file, "f.jpg");
    if (!ihi->recognised) {
        if (error) *error = ErrorPair();
        return {};
    }
    const bool eighth = mode == kEighth;
    std::unique_ptr<Image> img(NewImageFor(ihi.get(), eighth));
    if (!(eighth ? ihi->reducedDecode : ihi->decode)(ihi.get(), img.get(), nullptr)) {
        if (error) *error = ErrorPair();
        return {};
    }
    if (ihi->colourModel == kModelYCbCr) clr_YCbCrtoRGB(img->pixels, img->rowStride, img->width, img->height);
    const int bpp = img->palette ? 1 : 3;
    V out;
    for (int y = 0; y < img->height; ++y) {
        const uint8_t* row = img->pixels + (size_t)y * img->rowStride;
        out.insert(out.end(), row, row + (size_t)img->width * bpp);
    }
    return out;
}

}  // namespace

// cjpeg -arithmetic and jpegtran -arithmetic code the same quantised coefficients as the
// Huffman file of the same picture, settings and sampling: the pictures must be the same
// bytes, in every mode (4:4:4, 4:2:0, 4:2:2, grey, quality 100, restarts, CMYK, YCCK),
// sequential or progressive (every kind of scan: first and refining, DC and AC bands).
// Progressive Huffman CMYK and YCCK files give their sequential twins' pictures too.
TEST(JpegArithmetic, DecodesToTheHuffmanTwinsPixels) {
    const std::tuple<const char*, const char*, const char*> twins[] = {
        {"arith444.jpg", "s444.jpg", "ArithDCT"},
        {"arith420.jpg", "s420.jpg", "ArithDCT"},
        {"arith422.jpg", "s422.jpg", "ArithDCT"},
        {"arithgrey.jpg", "grey.jpg", "ArithDCT"},
        {"arithq100.jpg", "q100.jpg", "ArithDCT"},
        {"arithrestart.jpg", "restart1.jpg", "ArithDCT"},
        {"cmyk_arith.jpg", "cmyk_pillow.jpg", "ArithDCT"},
        {"ycck_arith.jpg", "ycck.jpg", "ArithDCT"},
        {"arithprog_s444.jpg", "s444.jpg", "ArithDCT progressive"},
        {"arithprog_s422.jpg", "s422.jpg", "ArithDCT progressive"},
        {"arithprog_s420.jpg", "s420.jpg", "ArithDCT progressive"},
        {"arithprog_grey.jpg", "grey.jpg", "ArithDCT progressive"},
        {"arithprog_scans.jpg", "s420.jpg", "ArithDCT progressive"},
        {"arithprog_restart.jpg", "s422.jpg", "ArithDCT progressive"},
        {"arithprog_cmyk.jpg", "cmyk_pillow.jpg", "ArithDCT progressive"},
        {"arithprog_ycck.jpg", "ycck.jpg", "ArithDCT progressive"},
        {"prog_cmyk.jpg", "cmyk_pillow.jpg", "HuffDCT progressive"},
        {"prog_ycck.jpg", "ycck.jpg", "HuffDCT progressive"}};
    for (auto [arith, huffman, label] : twins) {
        const V a = JpegFile(arith), h = JpegFile(huffman);
        ASSERT_FALSE(a.empty() || h.empty()) << arith;
        {
            UseDefaultSettings();
            auto ihi = Open(a, "a.jpg");
            ASSERT_TRUE(ihi->recognised) << arith << " " << ErrorPair();
            EXPECT_STREQ(ihi->compression, label) << arith;
        }
        for (int m = kAccurate; m <= kEighth; ++m) {
            std::string error;
            const V ours = Pixels(a, (Mode)m, &error);
            EXPECT_FALSE(ours.empty()) << arith << " " << kModeNames[m] << " " << error;
            EXPECT_EQ(ours, Pixels(h, (Mode)m)) << arith << " " << kModeNames[m];
        }
    }
}

// The inverted inks times the inverted black, over 255 to the nearest; YCCK's Y, Cb, Cr
// give the colour file's red, green, blue, whose complements are the inverted inks.
TEST(JpegInks, InvertedInksTimesInvertedBlack) {
    struct Case { uint8_t in[4]; bool ycck; uint8_t r, g, b; } cases[] = {
        {{255, 255, 255, 255}, false, 255, 255, 255},  // no ink
        {{255, 255, 255, 0}, false, 0, 0, 0},          // full black
        {{0, 255, 255, 255}, false, 0, 255, 255},      // full cyan: no red
        {{200, 100, 50, 128}, false, 100, 50, 25},     // 200 x 128 / 255 = 100.4; 100 x 128 / 255 = 50.2; 25.1
        {{1, 3, 254, 128}, false, 1, 2, 127},          // 0.502, 1.506, 127.498 to the nearest
        {{128, 128, 128, 255}, true, 126, 128, 126},   // YCbCr (129, 127, 129) inverted
        {{128, 128, 128, 0}, true, 0, 0, 0},
        {{0, 128, 128, 255}, true, 254, 255, 254},     // YCbCr (1, 0, 1) inverted
        {{255, 128, 128, 100}, true, 0, 0, 0},         // white in YCC: full ink
    };
    for (auto& c : cases) {
        // Two pixels, so that the in-place packing of the second one shows too.
        uint8_t px[8], black[2];
        std::memcpy(px, c.in, 4);
        std::memcpy(px + 4, c.in, 4);
        JpegInksToBGR(px, 2, c.ycck, black);
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(px[3 * p + 2], c.r) << (int)c.in[0] << " " << (int)c.in[3] << " " << c.ycck;
            EXPECT_EQ(px[3 * p + 1], c.g) << (int)c.in[1] << " " << c.ycck;
            EXPECT_EQ(px[3 * p + 0], c.b) << (int)c.in[2] << " " << c.ycck;
        }
    }
    // Exhaustive over ink and black: the nearest of ink x black / 255.
    for (int ink = 0; ink < 256; ++ink)
        for (int k = 0; k < 256; ++k) {
            uint8_t px[4] = {(uint8_t)ink, (uint8_t)ink, (uint8_t)ink, (uint8_t)k}, black[1];
            JpegInksToBGR(px, 1, false, black);
            ASSERT_EQ(px[0], (int)std::lround(ink * k / 255.0)) << ink << " " << k;
        }
}

// Four components: read as 24-bit blue, green, red; the Adobe transform chooses CMYK
// (0, or no APP14) or YCCK (2, and 1, which four components cannot mean otherwise).
TEST(JpegInks, AdobeTransformChoosesYcckOrCmyk) {
    const V ycck = JpegFile("ycck.jpg");
    ASSERT_FALSE(ycck.empty());
    {
        UseDefaultSettings();
        auto ihi = Open(ycck, "y.jpg");
        ASSERT_TRUE(ihi->recognised) << ErrorPair();
        EXPECT_EQ(ihi->bitsPerPixel, 24);
        EXPECT_EQ(ihi->colourModel, kModelAsStored);
        EXPECT_EQ(ihi->rowStride, 40 * 4);
        EXPECT_STREQ(ihi->compression, "HuffDCT");
    }
    const size_t app14 = Find(ycck, {0xFF, 0xEE});
    ASSERT_NE(app14, std::string::npos);
    ASSERT_EQ(ycck[app14 + 15], 2);
    V asCmyk = ycck, asOne = ycck, noApp14 = ycck, notAdobe = ycck;
    asCmyk[app14 + 15] = 0;
    asOne[app14 + 15] = 1;
    noApp14[app14 + 1] = 0xED;  // an APP13, passed over
    notAdobe[app14 + 4] = 'a';
    const V yccPixels = Pixels(ycck, kAccurate), cmykPixels = Pixels(asCmyk, kAccurate);
    ASSERT_FALSE(yccPixels.empty());
    ASSERT_FALSE(cmykPixels.empty());
    EXPECT_NE(yccPixels, cmykPixels);
    EXPECT_EQ(Pixels(asOne, kAccurate), yccPixels);
    EXPECT_EQ(Pixels(noApp14, kAccurate), cmykPixels);
    EXPECT_EQ(Pixels(notAdobe, kAccurate), cmykPixels);
}

// Three components under Adobe's transform 0 are red, green, blue as they stand (cjpeg
// -rgb): close to the YCbCr file of the same picture in every mode, the header saying so;
// another transform byte makes them YCbCr again.
TEST(JpegInks, AdobeTransformZeroOnThreeComponentsIsRgb) {
    const V rgb = JpegFile("rgb_adobe.jpg"), ycc = JpegFile("s444.jpg");
    ASSERT_FALSE(rgb.empty());
    UseDefaultSettings();
    {
        auto ihi = Open(rgb, "rgb.jpg");
        ASSERT_TRUE(ihi->recognised) << ErrorPair();
        EXPECT_EQ(ihi->colourModel, kModelAsStored);
        EXPECT_EQ(ihi->bitsPerPixel, 24);
    }
    for (Mode m : {kAccurate, kFastDct, kEighth}) {
        const V a = Pixels(rgb, m), b = Pixels(ycc, m);
        ASSERT_EQ(a.size(), b.size()) << kModeNames[m];
        double sum = 0;
        for (size_t i = 0; i < a.size(); ++i) sum += (double)(a[i] - b[i]) * (a[i] - b[i]);
        EXPECT_GT(10 * std::log10(255.0 * 255.0 / (sum / (double)a.size() + 1e-9)), 28.0) << kModeNames[m];
    }
    const size_t app14 = Find(rgb, {0xFF, 0xEE});
    ASSERT_NE(app14, std::string::npos);
    ASSERT_EQ(rgb[app14 + 15], 0);
    V asYcc = rgb;
    asYcc[app14 + 15] = 1;
    auto ihi = Open(asYcc, "ycc.jpg");
    ASSERT_TRUE(ihi->recognised);
    EXPECT_EQ(ihi->colourModel, kModelYCbCr);
}

// The CMYK and YCCK files of Pillow and ImageMagick, made from the fixtures' synthetic
// picture (and Pillow's sample): what they decode to in each mode, recorded once checked
// against djpeg by the conformance run, and the Pillow file close to the 4:4:4 YCbCr one
// of the same picture.
TEST(JpegInks, RecordedPictures) {
    std::map<std::string, uint64_t> recorded;
    std::ifstream in(std::string(BRANTOR_TEST_DATA) + "/jpeg/hashes_inks.txt");
    std::string name, mode;
    uint64_t h;
    while (in >> name >> mode >> std::hex >> h) recorded[name + " " + mode] = h;
    std::string write;
    for (const char* f : {"cmyk_pillow.jpg", "cmyk_magick.jpg", "ycck.jpg"}) {
        const V file = JpegFile(f);
        ASSERT_FALSE(file.empty()) << f;
        for (int m = kAccurate; m <= kEighth; ++m) {
            const V px = Pixels(file, (Mode)m);
            ASSERT_FALSE(px.empty()) << f << " " << kModeNames[m] << " " << ErrorPair();
            const std::string key = std::string(f) + " " + kModeNames[m];
            char line[128];
            std::snprintf(line, sizeof line, "%s %016llx\n", key.c_str(), (unsigned long long)Fnv(px));
            write += line;
            EXPECT_EQ(recorded.count(key), 1u) << key;
            if (recorded.count(key)) EXPECT_EQ(recorded[key], Fnv(px)) << key;
        }
    }
    if (const char* out = getenv("BRANTOR_WRITE_JPEG_INK_HASHES")) std::ofstream(out) << write;
    const V cmyk = Pixels(JpegFile("cmyk_pillow.jpg"), kAccurate), rgb = Pixels(JpegFile("s444.jpg"), kAccurate);
    ASSERT_EQ(cmyk.size(), rgb.size());
    double sum = 0;
    int worst = 0;
    for (size_t i = 0; i < cmyk.size(); ++i) {
        const int diff = std::abs(cmyk[i] - rgb[i]);
        sum += diff * diff;
        worst = std::max(worst, diff);
    }
    const double psnr = 10 * std::log10(255.0 * 255.0 / (sum / (double)cmyk.size()));
    EXPECT_GT(psnr, 30.0);
    EXPECT_LT(worst, 64);
}

TEST(JpegArithmetic, HeaderRefusals) {
    const V arith = JpegFile("arith420.jpg");
    ASSERT_FALSE(arith.empty());
    const size_t sof = Find(arith, {0xFF, 0xC9});
    ASSERT_NE(sof, std::string::npos);
    {
        UseDefaultSettings();
        auto ihi = Open(arith, "a.jpg");
        ASSERT_TRUE(ihi->recognised) << ErrorPair();
        EXPECT_EQ(ihi->bitsPerPixel, 24);
        EXPECT_EQ(ihi->colourModel, kModelYCbCr);
    }
    auto With = [](V f, size_t at, uint8_t b) {
        f[at] = b;
        return f;
    };
    struct Case { V file; const char* error; } cases[] = {
        {With(With(arith, sof + 1, 0xCA), sof + 4, 12), "bti_JPEG: Unsupported non-baseline JPEG format"},
        {With(arith, sof + 1, 0xCB), "bti_JPEG: Unsupported non-baseline JPEG format"},  // lossless
        {With(arith, sof + 1, 0xCD), "bti_JPEG: Unsupported non-baseline JPEG format"},  // differential
        {With(arith, sof + 4, 12), "bti_JPEG: Unsupported non-baseline JPEG format"},    // 12 bits
        {With(arith, sof + 9, 2), "bti_JPEG: Unsupported non-baseline JPEG format"},     // two components
    };
    for (auto& c : cases) {
        auto ihi = Open(c.file, "x.jpg", false);
        EXPECT_FALSE(ihi->recognised) << c.error;
        EXPECT_EQ(ErrorPair(), c.error);
    }
}

// Restart markers in an arithmetic scan: each interval starts the statistics and the
// predictions afresh, so that a wrong or missing marker is resynchronised on as in a
// Huffman scan and the intervals after it decode as before. restart1B has one MCU
// (16 x 16 pixels) an interval; with replicated chroma each MCU's pixels are its own.
TEST(JpegArithmetic, RestartsResynchronise) {
    const V file = JpegFile("arithrestart.jpg");
    ASSERT_FALSE(file.empty());
    const size_t d4 = Find(file, {0xFF, 0xD4});
    ASSERT_NE(d4, std::string::npos);
    const V plain = Pixels(file, kFastUpsample);
    ASSERT_FALSE(plain.empty());
    const int width = 53, height = 37, across = 4, mcus = 12;
    auto Tile = [&](const V& px, int m) {
        V t;
        for (int y = 16 * (m / across); y < std::min(height, 16 * (m / across) + 16); ++y)
            for (int x = 16 * (m % across); x < std::min(width, 16 * (m % across) + 16); ++x)
                t.insert(t.end(), px.begin() + 3 * (y * width + x), px.begin() + 3 * (y * width + x) + 3);
        return t;
    };
    V missing = file;
    missing.erase(missing.begin() + (long)d4, missing.begin() + (long)d4 + 2);
    V filled = file;  // fill bytes before the marker
    filled.insert(filled.begin() + (long)d4, {0xFF, 0xFF});
    V wrong = file;
    wrong[d4 + 1] = 0xD5;
    // MCU 5 follows D4. `lost`: MCUs decoded from no data, or (MCU 4 when D4 is missing)
    // whose last decisions read the next interval's bytes instead of the zeros at a
    // marker; `moved`: one showing another's (MCUs 5 and 6 are whole ones).
    struct Case { const char* what; V file; std::vector<int> lost; std::map<int, int> moved; } cases[] = {
        {"fill bytes", filled, {}, {}},
        {"D5 for D4: a later one stays", wrong, {5}, {{6, 5}}},
        {"D4 missing", missing, {4, 5}, {}},
        {"D2 for D4: an earlier one is passed over", [&] { V f = file; f[d4 + 1] = 0xD2; return f; }(), {5}, {}},
        {"D7 for D4: too far to tell, taken", [&] { V f = file; f[d4 + 1] = 0xD7; return f; }(), {}, {}},
    };
    for (auto& c : cases) {
        const V got = Pixels(c.file, kFastUpsample);
        ASSERT_EQ(got.size(), plain.size()) << c.what;
        for (int m = 0; m < mcus; ++m) {
            if (std::find(c.lost.begin(), c.lost.end(), m) != c.lost.end()) continue;
            const int from = c.moved.count(m) ? c.moved.at(m) : m;
            EXPECT_EQ(Tile(got, m), Tile(plain, from)) << c.what << " MCU " << m;
        }
    }
}

// Conditioning values from DAC: the default ones change nothing; others decode the same
// data with other statistics (another picture, inside the file's data).
TEST(JpegArithmetic, ConditioningFromDac) {
    const V file = JpegFile("arith420.jpg");
    ASSERT_FALSE(file.empty());
    const size_t sos = Find(file, {0xFF, 0xDA});
    ASSERT_NE(sos, std::string::npos);
    auto WithDac = [&](std::initializer_list<uint8_t> pairs) {
        V f(file.begin(), file.begin() + (long)sos);
        f.insert(f.end(), {0xFF, 0xCC, 0, (uint8_t)(2 + pairs.size())});
        f.insert(f.end(), pairs);
        f.insert(f.end(), file.begin() + (long)sos, file.end());
        return f;
    };
    const V plain = Pixels(file, kAccurate);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(Pixels(WithDac({0x00, 0x10, 0x01, 0x10, 0x10, 5, 0x11, 5}), kAccurate), plain);
    for (auto dac : {std::initializer_list<uint8_t>{0x00, 0x32}, {0x10, 2}, {0x11, 63}}) {
        const V other = Pixels(WithDac(dac), kAccurate);
        EXPECT_FALSE(other.empty());
        EXPECT_NE(other, plain);
    }
}

// Cut short anywhere, an arithmetic or four-component file decodes or fails inside its
// data (the decoder reads zeros past the end).
TEST(JpegArithmetic, TruncatedFilesStayInsideTheirData) {
    for (const char* name : {"arith420.jpg", "arithrestart.jpg", "ycck_arith.jpg", "cmyk_pillow.jpg", "arithprog_scans.jpg",
                             "arithprog_restart.jpg"}) {
        const V file = JpegFile(name);
        ASSERT_FALSE(file.empty()) << name;
        for (size_t cut = 2; cut < file.size(); cut += 37) {
            V part(file.begin(), file.begin() + (long)cut);
            const V px = Pixels(part, kAccurate);
            if (cut > file.size() - 40) EXPECT_FALSE(px.empty()) << name << " " << cut;
        }
    }
}
