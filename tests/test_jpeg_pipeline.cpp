// The JPEG output stage. Whatever the sampling, size, restarts or progression, the picture
// Load gives is the direct decode's Y, Cb, Cr turned by clr_YCbCrtoRGB, with either
// upsampling; and the direct decode (padding included), at full and one-eighth scale,
// keeps the bytes recorded when the stage still upsampled in place in the picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "colour/colour.h"
#include "settings/settings.h"
#include "test_support.h"

namespace {

using V = std::vector<uint8_t>;

V JpegFixture(const std::string& name) {
    std::ifstream f(std::string(BRANTOR_TEST_DATA) + "/jpeg/" + name, std::ios::binary);
    return V(std::istreambuf_iterator<char>(f), {});
}

// DC values that change from block to block, far enough apart to clamp now and then.
int ScatteredDc(int comp, int mcu, int block) {
    const uint32_t h = (uint32_t)(comp * 7919 + mcu * 104729 + block * 613 + 1) * 2654435761u;
    return (int)(h >> 24) - 128;
}

struct Case {
    std::string name;
    V file;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const char* f : {"s444.jpg", "s422.jpg", "s420.jpg", "s440.jpg", "s411.jpg", "q10.jpg", "restart1.jpg",
                          "optimized.jpg", "grey.jpg", "prog_s420.jpg", "prog_s411.jpg", "prog_s440.jpg",
                          "prog_scans.jpg", "prog_restart.jpg", "prog_grey.jpg", "arith420.jpg", "arithprog_s422.jpg",
                          "rgb_adobe.jpg", "ycck.jpg", "cmyk_magick.jpg", "prog_cmyk.jpg"})
        cases.push_back({f, JpegFixture(f)});
    // Y, Cb, Cr factors as HV: the usual samplings and mixes where a chroma component is
    // finer than another, or finer than luminance.
    const char* const samplings[] = {"11 11 11", "21 11 11", "22 11 11", "12 11 11", "41 11 11", "42 11 11",
                                     "14 11 11", "32 11 11", "22 21 12", "11 22 11", "41 21 11", "14 12 11"};
    const int sizes[][2] = {{1, 1}, {7, 9}, {17, 17}, {33, 20}, {9, 40}};
    for (const char* s : samplings)
        for (auto [w, h] : sizes) {
            JpegLayout l;
            l.width = w;
            l.height = h;
            for (int c = 0; c < 3; ++c) l.sampling[c][0] = s[3 * c] - '0', l.sampling[c][1] = s[3 * c + 1] - '0';
            l.dc = ScatteredDc;
            cases.push_back({std::string(s) + " " + std::to_string(w) + "x" + std::to_string(h), MakeJpeg(l)});
        }
    for (int interval : {1, 3}) {
        JpegLayout l;
        l.width = 41;
        l.height = 35;
        l.sampling[0][0] = l.sampling[0][1] = 2;
        l.restartInterval = interval;
        l.dc = ScatteredDc;
        cases.push_back({"restarts " + std::to_string(interval), MakeJpeg(l)});
    }
    JpegLayout grey;  // one component with factors 2 x 2: blocks in raster order
    grey.components = 1;
    grey.width = 19;
    grey.height = 11;
    grey.sampling[0][0] = grey.sampling[0][1] = 2;
    grey.dc = ScatteredDc;
    cases.push_back({"grey 22 19x11", MakeJpeg(grey)});
    return cases;
}

// The picture's bytes as a decode routine leaves them, over a picture of known bytes;
// empty when it fails.
V Direct(const Opened& ihi, bool eighth) {
    std::unique_ptr<Image> img(NewImageFor(ihi.get(), eighth));
    std::memset(img->pixels, kUnwritten, (size_t)img->rowStride * img->rowCount);
    if (!(eighth ? ihi->reducedDecode : ihi->decode)(ihi.get(), img.get(), nullptr)) return {};
    return V(img->pixels, img->pixels + (size_t)img->rowStride * img->rowCount);
}

}  // namespace

TEST(JpegPipeline, LoadedPicturesAreTheDirectDecodeConverted) {
    std::map<std::string, uint64_t> recorded;
    {
        std::ifstream in(std::string(BRANTOR_TEST_DATA) + "/jpeg/hashes_pipeline.txt");
        std::string line;
        while (std::getline(in, line)) {
            const size_t space = line.rfind(' ');
            if (space != std::string::npos)
                recorded[line.substr(0, space)] = std::stoull(line.substr(space + 1), nullptr, 16);
        }
    }
    std::string write;
    for (const Case& c : Cases()) {
        ASSERT_FALSE(c.file.empty()) << c.name;
        for (const char* mode : {"smooth", "fast", "eighth"}) {
            SCOPED_TRACE(c.name + " " + mode);
            UseDefaultSettings();
            settings->jpeg.bFastUnsubsample = std::strcmp(mode, "fast") == 0;
            settings->idx.iIconX = settings->idx.iIconY = 1;  // the one-eighth decode offered at any size
            const bool eighth = std::strcmp(mode, "eighth") == 0;
            const Opened ihi = Open(c.file, "p.jpg");
            ASSERT_TRUE(ihi->recognised) << ErrorPair();
            V direct = Direct(ihi, eighth);
            ASSERT_FALSE(direct.empty()) << ErrorPair();
            const std::string key = c.name + " " + mode;
            char line[160];
            std::snprintf(line, sizeof line, "%s %016llx\n", key.c_str(), (unsigned long long)Fnv(direct));
            write += line;
            EXPECT_EQ(recorded.count(key), 1u);
            if (recorded.count(key)) EXPECT_EQ(recorded[key], Fnv(direct));
            if (eighth) continue;
            const int bpp = ihi->bitsPerPixel / 8, stride = ihi->rowStride;
            if (ihi->colourModel == kModelYCbCr) clr_YCbCrtoRGB(direct.data(), stride, ihi->width, ihi->height);
            Decoded loaded = Decode(c.file, "p.jpg");
            ASSERT_TRUE(loaded.loaded) << ErrorPair();
            for (int y = 0; y < ihi->height; ++y) {
                const auto row = direct.begin() + (ptrdiff_t)y * stride;
                ASSERT_EQ(Row(loaded, y, bpp * ihi->width), V(row, row + bpp * ihi->width)) << "row " << y;
            }
        }
    }
    if (const char* out = getenv("BRANTOR_WRITE_PIPELINE_HASHES")) std::ofstream(out) << write;
}

// The decode reports its two stages, entropy decoding and the assembly of the components,
// whatever order the work is done in.
TEST(JpegPipeline, ProgressShowsBothStages) {
    struct Case { int components; std::vector<std::string> calls; } cases[] = {
        {3, {"Decompressing 0/100", "pos 3/3", "pos 100/100", "Assembling components 0/100", "pos 1/3", "pos 2/3",
             "pos 3/3", "pos 100/100"}},
        {1, {"Decompressing 0/100", "pos 3/7", "pos 7/7", "pos 100/100", "Assembling components 0/100", "pos 100/100"}},
    };
    for (const Case& c : cases) {
        JpegLayout l;
        l.components = c.components;
        l.width = 24;
        l.height = 64;
        l.sampling[0][0] = l.sampling[0][1] = c.components == 3 ? 2 : 1;
        UseDefaultSettings();
        const Opened ihi = Open(MakeJpeg(l), "p.jpg");
        ASSERT_TRUE(ihi->recognised) << ErrorPair();
        std::unique_ptr<Image> img(NewImageFor(ihi.get()));
        RecordingProgress progress;
        ASSERT_TRUE(Load(ihi.get(), img.get(), &progress, false)) << ErrorPair();
        EXPECT_EQ(progress.calls, c.calls) << c.components;
    }
}
