// EXIF orientation: the block's parse, the turn, and pictures shown upright through
// ImageImpFile and Load (full size, reduced, one-eighth), or as stored with the setting off.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "colour/colour.h"
#include "formats/exif.h"
#include "import/orient.h"
#include "settings/settings.h"
#include "test_support.h"

namespace {

using V = std::vector<uint8_t>;

V JpegFixture(const std::string& name) {
    std::ifstream f(std::string(BRANTOR_TEST_DATA) + "/jpeg/" + name, std::ios::binary);
    return V(std::istreambuf_iterator<char>(f), {});
}

const Fixture& ReaderFixture(const char* name) {
    for (const Fixture& f : ReaderFixtures())
        if (std::strcmp(f.name, name) == 0) return f;
    ADD_FAILURE() << "no fixture " << name;
    return ReaderFixtures().front();
}

// Each orientation as the turns that make the picture upright, in the words of the EXIF
// tag's description: the upright pixel (x, y) comes from the stored picture after
// mirroring the upright coordinates and, for 5 to 8, exchanging them.
struct Turn {
    bool transpose, mirrorX, mirrorY;
};
const Turn kTurns[9] = {{}, {false, false, false}, {false, true, false}, {false, true, true}, {false, false, true},
                        {true, false, false}, {true, true, false}, {true, true, true}, {true, false, true}};

// The upright form of a picture's pixels (width x height, `bpp` bytes each, rows packed).
V Upright(const V& stored, int width, int height, int bpp, int orientation) {
    const Turn t = kTurns[orientation];
    const int w = t.transpose ? height : width, h = t.transpose ? width : height;
    V out((size_t)w * h * bpp);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int mx = t.mirrorX ? w - 1 - x : x, my = t.mirrorY ? h - 1 - y : y;
            const int sx = t.transpose ? my : mx, sy = t.transpose ? mx : my;
            std::memcpy(&out[((size_t)y * w + x) * bpp], &stored[((size_t)sy * width + sx) * bpp], bpp);
        }
    return out;
}

// The pixels of a picture, rows packed.
V Pixels(const Image& img) {
    const int bpp = img.palette ? 1 : 3;
    V out;
    for (int y = 0; y < img.height; ++y) {
        const uint8_t* row = img.pixels + (size_t)y * img.rowStride;
        out.insert(out.end(), row, row + (size_t)img.width * bpp);
    }
    return out;
}

}  // namespace

// A 3 x 2 picture a b c / d e f, as each orientation shows it upright; in place for the
// four that keep the sides. Bytes around the pixels stay as they were.
TEST(TurnUpright, EveryOrientationOfASmallPicture) {
    const char* const want[9] = {nullptr, "abc/def", "cba/fed", "fed/cba", "def/abc",
                                 "ad/be/cf", "da/eb/fc", "fc/eb/da", "cf/be/ad"};
    for (int bpp : {1, 3}) {
        // Stored rows of 3 pixels at a stride of 5 pixels; the padding holds '#'.
        V src(5 * 2 * bpp, '#');
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (int k = 0; k < bpp; ++k) src[(size_t)(y * 5 + x) * bpp + k] = (uint8_t)('a' + 3 * y + x + 6 * k);
        for (int o = 1; o <= 8; ++o) {
            SCOPED_TRACE("bpp " + std::to_string(bpp) + " orientation " + std::to_string(o));
            const bool side = OrientationSwapsSides(o);
            EXPECT_EQ(side, o >= 5);
            const int w = side ? 2 : 3, h = side ? 3 : 2, stride = (w + 1) * bpp;
            V dst((size_t)stride * h + 1, '.');
            TurnUpright(src.data(), 5 * bpp, 3, 2, bpp, o, dst.data(), stride);
            std::string rows, rest;
            for (int y = 0; y < h; ++y) {
                if (y) rows += '/';
                for (int x = 0; x < w; ++x) {
                    const uint8_t* p = &dst[(size_t)y * stride + x * bpp];
                    rows += (char)p[0];
                    for (int k = 1; k < bpp; ++k) EXPECT_EQ(p[k], p[0] + 6 * k);
                }
                rest.append(dst.begin() + y * stride + w * bpp, dst.begin() + (y + 1) * stride);
            }
            EXPECT_EQ(rows, want[o]);
            EXPECT_EQ(rest, std::string((size_t)h * bpp, '.'));
            EXPECT_EQ(dst.back(), '.');
            if (!side) {
                V inPlace = src;
                FlipUpright(inPlace.data(), 5 * bpp, 3, 2, bpp, o);
                for (int y = 0; y < 2; ++y) {
                    EXPECT_TRUE(std::equal(dst.begin() + y * stride, dst.begin() + y * stride + 3 * bpp,
                                           inPlace.begin() + y * 5 * bpp));
                    EXPECT_TRUE(std::all_of(inPlace.begin() + (y * 5 + 3) * bpp, inPlace.begin() + (y + 1) * 5 * bpp,
                                            [](uint8_t b) { return b == '#'; }));
                }
            }
        }
    }
}

// Odd sizes and a single row or column turn like the reference.
TEST(TurnUpright, OddSizesMatchTheReference) {
    for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {9, 1}, {33, 65}, {70, 3}})
        for (int bpp : {1, 3})
            for (int o = 1; o <= 8; ++o) {
                V src((size_t)w * h * bpp);
                for (size_t i = 0; i < src.size(); ++i) src[i] = (uint8_t)(i * 7 + i / 13);
                const bool side = OrientationSwapsSides(o);
                const int uw = side ? h : w, uh = side ? w : h;
                V dst((size_t)uw * uh * bpp);
                TurnUpright(src.data(), w * bpp, w, h, bpp, o, dst.data(), uw * bpp);
                EXPECT_EQ(dst, Upright(src, w, h, bpp, o)) << w << "x" << h << " bpp " << bpp << " o " << o;
                if (!side) {
                    FlipUpright(src.data(), w * bpp, w, h, bpp, o);
                    EXPECT_EQ(src, dst) << w << "x" << h << " in place, o " << o;
                }
            }
}

// The orientation of IFD0 in both byte orders, wherever it stands among the entries.
TEST(Exif, OrientationInEitherByteOrder) {
    const ExifEntry make = {0x010F, 2, 4, 0x41424344}, width = {0x0100, 4, 1, 6000};
    for (bool big : {false, true})
        for (int o = 1; o <= 8; ++o) {
            const ExifEntry tag = {0x0112, 3, 1, (uint32_t)o};
            for (const std::vector<ExifEntry>& entries :
                 {std::vector<ExifEntry>{tag}, {make, tag}, {width, make, tag, width}}) {
                const V tiff = ExifTiff(big, entries);
                EXPECT_EQ(ExifOrientation(tiff.data(), (uint32_t)tiff.size()), o) << big;
                V body = ExifApp1(tiff);
                body.erase(body.begin(), body.begin() + 4);  // marker and length
                EXPECT_EQ(ExifApp1Orientation(body.data(), (uint32_t)body.size()), o) << big;
            }
        }
}

// A damaged block gives no orientation, and nothing outside it is read: each is parsed
// from a block of exactly its size (the checked build reports any read past it).
TEST(Exif, DamagedBlocksGiveNone) {
    const ExifEntry six = {0x0112, 3, 1, 6}, make = {0x010F, 2, 4, 0};
    const V good = ExifTiff(false, {make, six});
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        V v = good;
        std::copy(bytes.begin(), bytes.end(), v.begin() + at);
        return v;
    };
    struct Case {
        const char* what;
        V tiff;
    } cases[] = {
        {"byte order II/MM mixed", with(0, {'I', 'M'})},
        {"magic 43", with(2, {43, 0})},
        {"IFD0 inside the header", ExifTiff(false, {six}, 4)},
        {"IFD0 at the end", ExifTiff(false, {six}, 8 + 2 + 12 + 4)},
        {"IFD0 far past the end", ExifTiff(true, {six}, 0xFFFFFFF0)},
        {"entry count past the end", ExifTiff(false, {make, six}, 8, 3)},
        {"entry count 65535", ExifTiff(true, {six}, 8, 0xFFFF)},
        {"IFD0 linking to itself, no orientation", ExifTiff(false, {make}, 8, -1, 8)},
        {"orientation only in IFD1", [&] {
             V v = ExifTiff(false, {make}, 8, -1, 8 + 2 + 12 + 4);
             V second = ExifTiff(false, {six});
             v.insert(v.end(), second.begin() + 8, second.end());
             return v;
         }()},
        {"orientation as a LONG", ExifTiff(false, {{0x0112, 4, 1, 6}})},
        {"orientation as a BYTE", ExifTiff(true, {{0x0112, 1, 1, 6}})},
        {"two orientation values", ExifTiff(false, {{0x0112, 3, 2, 6}})},
        {"orientation 0", ExifTiff(false, {{0x0112, 3, 1, 0}})},
        {"orientation 9", ExifTiff(true, {{0x0112, 3, 1, 9}})},
        {"orientation 0x0600 (its bytes in the other order)", with(30, {0, 6})},
    };
    EXPECT_EQ(ExifOrientation(good.data(), (uint32_t)good.size()), 6);
    for (const Case& c : cases) {
        V exact(c.tiff);
        EXPECT_EQ(ExifOrientation(exact.data(), (uint32_t)exact.size()), 0) << c.what;
    }
    // Cut anywhere: never an orientation, never a read past the cut.
    for (size_t n = 0; n < good.size() - 4; ++n) {
        V cut(good.begin(), good.begin() + n);
        EXPECT_EQ(ExifOrientation(cut.data(), (uint32_t)cut.size()), 0) << n;
    }
    // Not an EXIF APP1: another signature, or too short for one.
    for (const char* signature : {"Exif\1\0", "XMP\0\0\0"}) {
        V v(signature, signature + 6);
        v.insert(v.end(), good.begin(), good.end());
        EXPECT_EQ(ExifApp1Orientation(v.data(), (uint32_t)v.size()), 0) << signature;
    }
    const V shortBody = {'E', 'x', 'i', 'f', 0};
    EXPECT_EQ(ExifApp1Orientation(shortBody.data(), (uint32_t)shortBody.size()), 0);
}

// All eight orientations in both byte orders: the header record gives the upright size
// (sides exchanged for 5 to 8) and Load the upright picture, at full size into rows of
// any stride, reduced through a full decode, and reduced through the one-eighth decode.
TEST(Orientation, JpegIsShownUpright) {
    const V plainFile = JpegFixture("s420.jpg");
    UseDefaultSettings();
    Decoded plain = Decode(plainFile, "plain.jpg");
    ASSERT_TRUE(plain.loaded);
    const int W = plain.image->width, H = plain.image->height;
    ASSERT_NE(W, H);
    const V stored = Pixels(*plain.image);
    for (bool big : {false, true})
        for (int o = 1; o <= 8; ++o) {
            SCOPED_TRACE(std::string(big ? "MM" : "II") + " orientation " + std::to_string(o));
            const bool side = o >= 5;
            const V file = OrientedJpeg(plainFile, o, big);
            UseDefaultSettings();
            for (int align : {1, 4}) {
                Decoded d = Decode(file, "turned.jpg", align);
                ASSERT_TRUE(d.loaded) << ErrorPair();
                EXPECT_EQ(d.ihi->width, side ? H : W);
                EXPECT_EQ(d.ihi->height, side ? W : H);
                EXPECT_EQ(d.ihi->bitsPerPixel, 24);
                EXPECT_EQ(Pixels(*d.image), Upright(stored, W, H, 3, o));
                EXPECT_STREQ(d.image->shortName, "turned.jpg");  // the title and Save name come from it
            }

            // Reduced, with and without the one-eighth decode: the stored picture at the
            // reduced size is turned first, then resampled into the box.
            for (bool eighth : {false, true}) {
                SCOPED_TRACE(eighth ? "one-eighth" : "reduced from full size");
                UseDefaultSettings();
                if (eighth) settings->idx.iIconX = settings->idx.iIconY = 1;
                auto ref = Open(plainFile, "plain.jpg");
                auto ihi = Open(file, "turned.jpg");
                ASSERT_TRUE(ref->recognised && ihi->recognised);
                EXPECT_EQ(ihi->reducedDecode != ihi->decode, eighth);
                EXPECT_EQ(ihi->reducedWidth, side ? ref->reducedHeight : ref->reducedWidth);
                EXPECT_EQ(ihi->reducedHeight, side ? ref->reducedWidth : ref->reducedHeight);
                std::unique_ptr<Image> small(NewImageFor(ref.get(), true));
                ASSERT_TRUE(ref->reducedDecode(ref.get(), small.get(), nullptr));
                const V turned = Upright(Pixels(*small), small->width, small->height, 3, o);
                const int tw = side ? small->height : small->width, th = side ? small->width : small->height;
                Image upright(tw, th, 3 * tw, th, nullptr, 24);
                std::memcpy(upright.pixels, turned.data(), turned.size());
                for (auto [bw, bh] : {std::pair{11, 7}, {tw, th}}) {
                    Image want(bw, bh, 3 * bw, bh, nullptr, 24), got(bw, bh, 3 * bw, bh, nullptr, 24);
                    ASSERT_TRUE(ResampleBicubic(&want, &upright, nullptr));
                    clr_YCbCrtoRGB(want.pixels, want.rowStride, bw, bh);
                    ASSERT_TRUE(Load(ihi.get(), &got, nullptr, true)) << ErrorPair();
                    EXPECT_EQ(Pixels(got), Pixels(want)) << bw << "x" << bh;
                }
            }
        }
}

// A greyscale picture (one byte a pixel, grey palette) turns the same way.
TEST(Orientation, GreyscaleJpegIsShownUpright) {
    const V plainFile = JpegFixture("grey.jpg");
    UseDefaultSettings();
    Decoded plain = Decode(plainFile, "grey.jpg");
    ASSERT_TRUE(plain.loaded);
    const int W = plain.image->width, H = plain.image->height;
    for (int o = 2; o <= 8; ++o) {
        Decoded d = Decode(OrientedJpeg(plainFile, o), "grey.jpg", 4);
        ASSERT_TRUE(d.loaded) << ErrorPair();
        ASSERT_NE(d.image->palette, nullptr);
        EXPECT_EQ(std::memcmp(d.image->palette, plain.image->palette, kPaletteBytes), 0);
        EXPECT_EQ(Pixels(*d.image), Upright(Pixels(*plain.image), W, H, 1, o)) << o;
    }
}

// With view.bAutoRotate off every file is shown as stored, with its stored size.
TEST(Orientation, SettingOffShowsThePictureAsStored) {
    const V plainFile = JpegFixture("s444.jpg");
    UseDefaultSettings();
    Decoded plain = Decode(plainFile, "plain.jpg");
    ASSERT_TRUE(plain.loaded);
    for (int o = 1; o <= 8; ++o) {
        UseDefaultSettings();
        settings->view.bAutoRotate = 0;
        Decoded d = Decode(OrientedJpeg(plainFile, o), "turned.jpg");
        ASSERT_TRUE(d.loaded) << ErrorPair();
        EXPECT_EQ(d.ihi->orientation, 1);
        EXPECT_EQ(d.ihi->width, plain.image->width);
        EXPECT_EQ(d.ihi->height, plain.image->height);
        EXPECT_EQ(Pixels(*d.image), Pixels(*plain.image)) << o;
    }
}

// Damaged blocks and blocks whose offsets lead outside their segment change nothing: the
// picture decodes as stored. One such block points just past its segment's end, where a
// comment segment holds an IFD with orientation 6.
TEST(Orientation, DamagedBlocksLeaveThePictureAsStored) {
    UseDefaultSettings();
    const V base = ReaderFixture("exif_blocks.jpg").bytes;
    Decoded plain = Decode(base, "plain.jpg");
    ASSERT_TRUE(plain.loaded);
    V beyond = ExifApp1(ExifTiff(false, {{0x010F, 2, 4, 0}}, 8 + 2 + 12 + 4 + 4));
    {
        // The IFD0 offset counts from the TIFF header; a COM segment's body starts 4
        // bytes after the APP1 ends.
        const V ifd = ExifTiff(false, {{0x0112, 3, 1, 6}});
        Bytes com;
        com.u8(0xFF).u8(0xFE).u8(0).u8((uint8_t)(2 + ifd.size() - 8)).add(V(ifd.begin() + 8, ifd.end()));
        beyond.insert(beyond.end(), com.v.begin(), com.v.end());
    }
    std::vector<std::pair<std::string, V>> files = {{"IFD0 in the next segment", WithSegment(base, beyond)}};
    for (const char* name : {"exif_count_past_end.jpg", "exif_ifd_past_end.jpg", "exif_loop.jpg", "exif_long.jpg",
                             "exif_cut.jpg"})
        files.push_back({name, ReaderFixture(name).bytes});
    for (const auto& [what, file] : files) {
        Decoded d = Decode(file, "damaged.jpg");
        ASSERT_TRUE(d.loaded) << what << ": " << ErrorPair();
        EXPECT_EQ(d.ihi->orientation, 1) << what;
        EXPECT_EQ(Pixels(*d.image), Pixels(*plain.image)) << what;
    }
    // The first EXIF block decides; a later one is not looked at.
    Decoded first = Decode(WithSegment(OrientedJpeg(base, 3), ExifApp1(ExifTiff(false, {{0x0112, 3, 1, 6}}))), "x.jpg");
    ASSERT_TRUE(first.loaded);
    EXPECT_EQ(first.ihi->orientation, 6);
}

// The header routine alone (the Open dialog's line) reports the upright size.
TEST(Orientation, HeaderReportsTheUprightSize) {
    UseDefaultSettings();
    for (int o = 1; o <= 8; ++o) {
        auto ihi = Open(ReaderFixture(("exif" + std::to_string(o) + ".jpg").c_str()).bytes, "x.jpg", false);
        ASSERT_TRUE(ihi->recognised);
        EXPECT_EQ(ihi->orientation, o);
        EXPECT_EQ(ihi->width, o >= 5 ? 16 : 24);
        EXPECT_EQ(ihi->height, o >= 5 ? 24 : 16);
        EXPECT_GE(ihi->rowStride, 3 * ihi->width);
        EXPECT_GE(ihi->rowCount, ihi->height);
    }
}
