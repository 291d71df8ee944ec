/*
 * Builds small PBM, PGM and PPM files in memory, decodes them and compares the header fields,
 * palette, pixel rows and errors with values worked out by hand. Most tests are a table of cases
 * run in a loop: a file is made from header text and sample bytes, Decode opens and loads it under
 * a given name, and Row or at reads the stored bytes back. The refusal and progress tests take the
 * steps apart, calling bti_PxM, Open and Load themselves. Colour pixels are expected blue first,
 * although the files hold red first.
 */
#include <gtest/gtest.h>

#include <string>

#include "formats/formats.h"
#include "test_support.h"

using V = std::vector<uint8_t>;

namespace {

V Text(const std::string& s) { return V(s.begin(), s.end()); }
// The header must bring its own closing line end, because nothing is put between it and the pixel
// bytes.
V Concat(const std::string& head, const V& pixels) {
    V v = Text(head);
    v.insert(v.end(), pixels.begin(), pixels.end());
    return v;
}
// The first `n` bytes of row y.
}  // namespace

TEST(Pnm, EachTypeDescribedAndDecoded) {
    struct Case {
        V file;
        const char* name;
        // The stride expected here is that of the header info, not the number of bytes used by a
        // row: 1-bit widths 3 and 10 give 8 and 16, while the 8-bit maps give three times the
        // width, 9 for 3 pixels, although a grey pixel takes one byte.
        int w, h, bits, stride;
        const char* compression;
        const char* description;
        // Bitmaps unpack to one byte per pixel, highest bit first. The P4 row 0xA5 0xC0 is
        // 10100101 11000000, so its 10 pixels are 1,0,1,0,0,1,0,1,1,1 and the last six bits are
        // padding. The next row starts on a new byte.
        std::vector<V> rows;  // each row's first bytes
    } cases[] = {
        {Text("P1\n3 1\n0 1 1\n"), "a.pbm", 3, 1, 1, 8, "Ascii", "PBMPLUS Portable BitMap", {{0, 1, 1}}},
        {Text("P2\n3 1\n255\n0 128 255\n"), "a.pgm", 3, 1, 8, 9, "Ascii", "PBMPLUS Portable Graymap", {{0, 128, 255}}},
        {Text("P3\n1 1\n255\n10 20 30\n"), "a.ppm", 1, 1, 24, 3, "Ascii", "PBMPLUS Portable PixelMap", {{30, 20, 10}}},
        {Concat("P4\n10 2\n", {0xA5, 0xC0, 0x0F, 0x40}), "a.pbm", 10, 2, 1, 16, "Raw", "PBMPLUS Portable BitMap",
         {{1, 0, 1, 0, 0, 1, 0, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1, 0, 1}}},
        {Concat("P5 2 2 255\n", {7, 8, 9, 10}), "a.pgm", 2, 2, 8, 6, "Raw", "PBMPLUS Portable Graymap", {{7, 8}, {9, 10}}},
        {Concat("P6 2 1 255\n", {1, 2, 3, 4, 5, 6}), "a.ppm", 2, 1, 24, 6, "Raw", "PBMPLUS Portable PixelMap",
         {{3, 2, 1, 6, 5, 4}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.description);
        auto d = Decode(c.file, c.name);
        ASSERT_TRUE(d.loaded) << ErrorPair();
        EXPECT_EQ(d.ihi->width, c.w);
        EXPECT_EQ(d.ihi->height, c.h);
        EXPECT_EQ(d.ihi->bitsPerPixel, c.bits);
        EXPECT_EQ(d.ihi->rowStride, c.stride);
        EXPECT_STREQ(d.ihi->compression, c.compression);
        EXPECT_STREQ(d.ihi->description, c.description);
        for (size_t y = 0; y < c.rows.size(); ++y) EXPECT_EQ(Row(d, (int)y, (int)c.rows[y].size()), c.rows[y]) << y;
        // Palette entries are three bytes apart, so index 3 is the start of entry 1 and 3 * 128
        // the start of entry 128. 24-bit pictures carry no palette.
        if (c.bits == 1) {  // 1 is black
            EXPECT_EQ(d.ihi->palette[0], 255);
            EXPECT_EQ(d.ihi->palette[3], 0);
        } else if (c.bits == 8) {
            EXPECT_EQ(d.ihi->palette[3 * 128], 128);
        } else {
            EXPECT_EQ(d.ihi->palette, nullptr);
        }
    }
}

// Samples scale from the maximum to 255, rounded; binary maps above 255 hold big-endian
// pairs. A maximum of 255 (and 0) keeps the samples as stored, text values above 255
// keeping their low byte; elsewhere values above the maximum show as 255.
TEST(Pnm, SamplesScaleToTheirMaximum) {
    // Adding max / 2 before dividing rounds to the nearest: 7 of 15 is (1785 + 7) / 15 = 119. The
    // test against max has to come first, since 2 of 1 would otherwise give 510, which the cast
    // cuts to 254. The case values sit on rounding edges: of 65535, 128 gives 0 and 129 gives 1.
    auto scaled = [](uint32_t v, uint32_t max) { return (uint8_t)(v >= max ? 255 : (v * 255ull + max / 2) / max); };
    struct Case {
        uint32_t max;
        std::vector<uint32_t> values;
    } cases[] = {
        {1, {0, 1, 2}},
        {15, {0, 1, 7, 8, 14, 15}},
        {1023, {0, 1, 2, 511, 512, 1022, 1023, 1024}},
        {65535, {0, 128, 129, 256, 32767, 32768, 65534, 65535}},
        {100000, {0, 196, 197, 50000, 99999, 100000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max);
        const uint32_t n = (uint32_t)c.values.size();
        std::string text = "P2 " + std::to_string(n) + " 1 " + std::to_string(c.max) + "\n";
        // The grey map is one row of n pixels, but the pixmap is one pixel wide and n high, so
        // each value is tested at the start of a row of its own.
        std::string pixmap = "P3 1 " + std::to_string(n) + " " + std::to_string(c.max) + "\n";
        V binary, binaryPixmap;
        // The width of a sample depends on the maximum, not on the sample: with a maximum of 1023,
        // the value 1 is still written as the two bytes 0 and 1.
        auto put = [&c](V& to, uint32_t s) {  // a pair above 255, big-endian
            if (c.max > 255) to.push_back((uint8_t)(s >> 8));
            to.push_back((uint8_t)s);
        };
        for (uint32_t v : c.values) {
            text += std::to_string(v) + " ";
            pixmap += std::to_string(v) + " 0 " + std::to_string(c.max) + "\n";
            put(binary, v);
            for (uint32_t s : {v, 0u, c.max}) put(binaryPixmap, s);  // red, green, blue
        }
        V want, wantPixmap;
        for (uint32_t v : c.values) {
            want.push_back(scaled(v, c.max));
            // Blue was written as the maximum and green as 0, so they must come out as 255 and 0
            // whatever the value in red. A mix-up of channels therefore shows.
            for (uint8_t b : {(uint8_t)255, (uint8_t)0, scaled(v, c.max)}) wantPixmap.push_back(b);  // blue, green, red
        }
        std::string binaryHead = "P5 " + std::to_string(n) + " 1 " + std::to_string(c.max) + "\n";
        std::string binaryPixmapHead = "P6 1 " + std::to_string(n) + " " + std::to_string(c.max) + "\n";
        auto t = Decode(Text(text), "a.pgm");
        auto b = Decode(Concat(binaryHead, binary), "a.pgm");
        auto tp = Decode(Text(pixmap), "a.ppm");
        auto bp = Decode(Concat(binaryPixmapHead, binaryPixmap), "a.ppm");
        ASSERT_TRUE(t.loaded && b.loaded && tp.loaded && bp.loaded) << ErrorPair();
        EXPECT_EQ(Row(t, 0, (int)n), want);
        // A maximum of 100000 does not fit in a byte pair, and put has dropped the upper bits of
        // such samples. The binary file must still load, but its pixels are compared only up to
        // 65535.
        if (c.max <= 65535) EXPECT_EQ(Row(b, 0, (int)n), want);
        V column, columnBinary;
        for (uint32_t y = 0; y < n; ++y) {
            V r = Row(tp, (int)y, 3), rb = Row(bp, (int)y, 3);
            column.insert(column.end(), r.begin(), r.end());
            columnBinary.insert(columnBinary.end(), rb.begin(), rb.end());
        }
        EXPECT_EQ(column, wantPixmap);
        if (c.max <= 65535) EXPECT_EQ(columnBinary, wantPixmap);
    }
    // Maximum 255 as stored: text values above it keep their low byte.
    auto wide = Decode(Text("P2 3 1 255\n256 300 7\n"), "a.pgm");
    ASSERT_TRUE(wide.loaded);
    // 300 is 256 + 44, so its low byte is 44, and 256 leaves 0.
    EXPECT_EQ(Row(wide, 0, 3), V({0, 44, 7}));
    // A 16-bit binary map cut inside a pair: the pixels past the data are 0.
    auto cut = Decode(Concat("P5 3 1 65535\n", {0xFF, 0xFF, 0x80}), "a.pgm");
    ASSERT_TRUE(cut.loaded);
    // The lone 0x80 is the high half of the second sample. It is dropped and not shown as 128.
    EXPECT_EQ(Row(cut, 0, 3), V({255, 0, 0}));
}

TEST(Pnm, HeaderText) {
    struct Case { std::string file; int w, h; V row; } cases[] = {
        {"P2\n3\n# a comment line 7 8\n1 255\n4 5 6\n", 3, 1, {4, 5, 6}},      // between width and height
        {"P2 #no space\r3#x\n1#y\n255\n4#z\n5 6", 3, 1, {4, 5, 6}},             // comments to CR or LF
        {"P2\t3,1;255|4 junk 5 x6", 3, 1, {4, 5, 6}},                          // anything not a digit separates
        {"P2 2 1 255 7 9", 2, 1, {7, 9}},                                     // the last number runs into the end
        {"P1 4 2 0110\n\n1001", 4, 2, {0, 1, 1, 0}},                            // bitmap digits need no spaces
        {"P1 4 1 0 # 1 1\n1 0 1", 4, 1, {0, 1, 0, 1}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The digit after the P picks the extension, so that bitmaps are opened as .pbm and grey
        // maps as .pgm.
        const char* name = c.file[1] == '1' ? "a.pbm" : "a.pgm";
        auto d = Decode(Text(c.file), name);
        ASSERT_TRUE(d.loaded) << ErrorPair();
        EXPECT_EQ(d.ihi->width, c.w);
        EXPECT_EQ(d.ihi->height, c.h);
        EXPECT_EQ(Row(d, 0, c.w), c.row);
    }
    // The table compares row 0 alone. This checks that the digits of row 1 are found after the
    // blank line.
    auto bits = Decode(Text("P1 4 2 0110\n\n1001"), "a.pbm");
    EXPECT_EQ(Row(bits, 1, 4), V({1, 0, 0, 1}));
    // A number not complete within 512 bytes of where the scan starts counts as 1.
    auto longComment = Decode(Text("P2 #" + std::string(600, 'c') + "\n3 1 255\n4 5 6\n"), "a.pgm");
    ASSERT_TRUE(longComment.loaded) << ErrorPair();
    // The 600 comment characters push the 3 out of reach of the scan, so the width reads as 1.
    EXPECT_EQ(longComment.ihi->width, 1);
}

TEST(Pnm, LineEndsBeforeBinaryData) {
    // CR LF after the maximum value: every line-end byte is skipped, a first pixel of
    // 10 or 13 with them, and the picture comes up short.
    auto crlf = Decode(Concat("P5\r\n4 2\r\n255\r\n", {10, 13, 0, 255, 1, 2, 3, 4}), "a.pgm");
    ASSERT_TRUE(crlf.loaded) << ErrorPair();
    // The 10 and 13 are lost, which leaves six bytes for eight pixels: the rows shift by two and
    // the last two pixels are 0.
    EXPECT_EQ(Row(crlf, 0, 4), V({0, 255, 1, 2}));
    EXPECT_EQ(Row(crlf, 1, 4), V({3, 4, 0, 0}));
    for (uint8_t first : {10, 13}) {
        // The first three data bytes are all line ends, so the pixel 4, 5, 6 moves up into row 0
        // and nothing remains for row 1.
        auto p6 = Decode(Concat("P6 1 2 255\n", {first, 13, 10, 4, 5, 6}), "a.ppm");
        ASSERT_TRUE(p6.loaded);
        EXPECT_EQ(Row(p6, 0, 3), V({6, 5, 4}));
        EXPECT_EQ(Row(p6, 1, 3), V({0, 0, 0}));
        auto p4 = Decode(Concat("P4 8 1\n", {first}), "a.pbm");
        ASSERT_TRUE(p4.loaded);
        // Both 10 (00001010) and 13 (00001101) have the bit for pixel 4 set. A 0 here proves that
        // the byte was skipped and not decoded.
        EXPECT_EQ(p4.at(4, 0), 0);
    }
    // Text data may begin after any number of line ends.
    auto text = Decode(Text("P2 1 1 255\r\n\r\n\n9"), "a.pgm");
    ASSERT_TRUE(text.loaded);
    EXPECT_EQ(text.at(0, 0), 9);
}

TEST(Pnm, Refusals) {
    // The flag tells who refuses. Where it is false, bti_PxM itself turns the signature down;
    // where it is true, bti_PxM accepts the file and the size check in ImageImpFile refuses it
    // afterwards.
    struct Case { std::string file; const char* error; bool recognised; } cases[] = {
        {"P7 1 1 255\n", "bti_PxM: Not a PBMPlus file", false},
        {"P0 1 1\n", "bti_PxM: Not a PBMPlus file", false},
        {"p5 1 1 255\n", "bti_PxM: Not a PBMPlus file", false},
        {"P", "bti_PxM: Not a PBMPlus file", false},
        {"P5 4294967295 1 255\n", "ImageImpFile(): Image too large", true},
        {"P4 2147483647 1\n", "ImageImpFile(): Image too large", true},
        {"P632 35888888863 2!\n", "ImageImpFile(): Image too large", true},  // the height wraps
        {"P6 100000 100000 255\n", "ImageImpFile(): Image too large", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.file);
        V file = Text(c.file);
        // The header info holds a bare pointer into the vector, so the vector has to outlive it.
        ImageHeaderInfo ihi;
        ihi.data = file.data();
        ihi.size = (uint32_t)file.size();
        bool ok = bti_PxM(&ihi);
        EXPECT_EQ(ihi.recognised != 0, c.recognised);
        if (!c.recognised) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(ErrorPair(), c.error);
            EXPECT_EQ(ihi.decode, nullptr);
        }
        auto opened = Open(file, "a.ppm", false);
        // Opening ends unrecognised in both groups, even where the direct call above had set the
        // flag.
        EXPECT_FALSE(opened->recognised);
        if (c.recognised) EXPECT_EQ(ErrorPair(), c.error);
    }
    // A header cut short leaves a size of 0.
    for (const char* cut : {"P5", "P6 12", "P3\n# only a comment"}) {
        auto o = Open(Text(cut), "a.ppm");
        EXPECT_FALSE(o->recognised) << cut;
        EXPECT_EQ(ErrorPair(), "ImageImpFile(): Image size is zero!") << cut;
    }
}

TEST(Pnm, ShortDataShowsWhatItHolds) {
    // Every byte of every row is written; what the file lacks is 0.
    struct Case { V file; const char* name; int rowBytes; std::vector<V> rows; } cases[] = {
        {Text("P2 3 2 255\n1 2 3 4"), "a.pgm", 3, {{1, 2, 3}, {4, 0, 0}}},
        {Text("P1 3 2\n1 1 0 1"), "a.pbm", 3, {{1, 1, 0}, {1, 0, 0}}},
        {Text("P3 2 2 255\n1 2 3 4 5"), "a.ppm", 6, {{3, 2, 1, 0, 5, 4}, {0, 0, 0, 0, 0, 0}}},
        {Concat("P4 9 3\n", {0xFF, 0x80, 0xFF}), "a.pbm", 16, {V(9, 1), V(8, 1)}},
        {Concat("P5 3 3 255\n", {1, 2, 3, 4}), "a.pgm", 3, {{1, 2, 3}, {4, 0, 0}, {0, 0, 0}}},
        {Concat("P6 2 2 255\n", {1, 2, 3, 4, 5, 6, 7}), "a.ppm", 6, {{3, 2, 1, 6, 5, 4}, {0, 0, 7, 0, 0, 0}}},
        {Text("P5 2 1 255\n"), "a.pgm", 2, {{0, 0}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = Decode(c.file, c.name, 4);
        ASSERT_TRUE(d.loaded) << ErrorPair();
        for (int y = 0; y < d.ihi->height; ++y) {
            V row = Row(d, y, c.rowBytes);
            // Catches bytes the decoder never touched, which a comparison with the listed values
            // alone could miss. It works as long as no expected byte equals kUnwritten.
            for (uint8_t b : row) EXPECT_NE(b, kUnwritten) << "row " << y;
            if ((size_t)y < c.rows.size()) EXPECT_EQ(V(row.begin(), row.begin() + c.rows[y].size()), c.rows[y]) << y;
        }
    }
    auto p4 = Decode(Concat("P4 9 3\n", {0xFF, 0x80, 0xFF}), "a.pbm");
    // Rows start on whole bytes, two for 9 pixels. Row 1 has just its first byte, 0xFF, so eight
    // pixels are 1 and the rest of the 16 are 0.
    EXPECT_EQ(Row(p4, 1, 16), V({1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Row(p4, 2, 16), V(16, 0));
}

TEST(Pnm, WiderImageRows) {
    // A display image's stride (a multiple of 8 here) is the one the rows are written at.
    V px;
    // The 45 bytes run from 0 to 220 in steps of 5, all different, so a pixel taken from the wrong
    // place cannot match.
    for (int i = 0; i < 5 * 3 * 3; ++i) px.push_back((uint8_t)(i * 5));
    auto d = Decode(Concat("P6 5 3 255\n", px), "a.ppm", 8);
    ASSERT_TRUE(d.loaded);
    ASSERT_EQ(d.image->rowStride, 16);
    // File rows lie 15 bytes apart but image rows 16. For x = 1, y = 1, c = 0 the blue byte is
    // px[15 + 3 + 2], which is 100.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(d.at(3 * x + c, y), px[15 * y + 3 * x + 2 - c]);
    auto g = Decode(Concat("P5 3 2 255\n", {1, 2, 3, 4, 5, 6}), "a.pgm", 8);
    ASSERT_TRUE(g.loaded);
    EXPECT_EQ(Row(g, 1, 3), V({4, 5, 6}));
}

TEST(Pnm, ProgressLabels) {
    std::string tall = "P2 1 70 255\n";
    for (int i = 0; i < 70; ++i) tall += "1\n";
    // The 70 text rows report at rows 31 and 63, that is after each 32 rows, and then the end. The
    // 40-row binary maps report no row in between. The label is Converting for the P2 and P4 cases
    // and Reading for P5 and P6.
    struct Case { V file; const char* name; std::vector<std::string> calls; } cases[] = {
        {Text(tall), "a.pgm", {"Converting 0/100", "pos 31/70", "pos 63/70", "pos 100/100"}},
        {Concat("P4 8 40\n", V(40, 0)), "a.pbm", {"Converting 0/100", "pos 100/100"}},
        {Concat("P5 1 40 255\n", V(40, 0)), "a.pgm", {"Reading 0/100", "pos 100/100"}},
        {Concat("P6 1 1 255\n", V(3, 0)), "a.ppm", {"Reading 0/100", "pos 100/100"}},
    };
    for (auto& c : cases) {
        auto ihi = Open(c.file, c.name);
        ASSERT_TRUE(ihi->recognised) << ErrorPair();
        std::unique_ptr<Image> img(NewImageFor(ihi.get()));
        RecordingProgress progress;
        ASSERT_TRUE(Load(ihi.get(), img.get(), &progress, false));
        EXPECT_EQ(progress.calls, c.calls) << c.name;
    }
}

TEST(Pnm, FoundByContentAndDeclinedOtherwise) {
    // A portable map under another name is found by probing; a PNG named .pbm goes on to
    // the PNG reader.
    auto probed = Decode(Concat("P5 1 1 255\n", {42}), "picture.dat");
    ASSERT_TRUE(probed.loaded) << ErrorPair();
    EXPECT_EQ(probed.at(0, 0), 42);
    // The same kind of file named .pgm is described as a Graymap. Found by probing it gets the
    // BitMap text, while its pixel still decodes as grey.
    EXPECT_STREQ(probed.ihi->description, "PBMPLUS Portable BitMap");
    PngLayout L;
    auto png = Decode(MakePng(L, {200}), "font.pbm");
    ASSERT_TRUE(png.loaded) << ErrorPair();
    EXPECT_STREQ(png.ihi->description, "Portable Network Graphics");
    EXPECT_EQ(png.at(0, 0), 200);
}
