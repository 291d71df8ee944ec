#include <gtest/gtest.h>

#include <filesystem>

#include "import/export.h"
#include "test_support.h"

namespace {

using V = std::vector<uint8_t>;

uint32_t Le32(const V& v, size_t at) { return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | (uint32_t)v[at + 3] << 24; }

}  // namespace

TEST(ExportTable, OneRow) {
    const char *ext = nullptr, *desc = nullptr;
    ASSERT_TRUE(ExportTableLookup(0, &ext, &desc));
    EXPECT_STREQ(ext, "bmp");
    EXPECT_STREQ(desc, "Microsoft Windows BitMap");
    EXPECT_FALSE(ExportTableLookup(1, &ext, &desc));
    EXPECT_FALSE(ExportTableLookup(-1, &ext, &desc));
}

TEST(SaveAs, TrueColourLayout) {
    Image img(5, 2, 15, 2, nullptr, 0);
    for (int i = 0; i < 30; ++i) img.pixels[i] = (uint8_t)(i + 1);
    std::string path = TempPath("t24.bmp");
    ASSERT_TRUE(SaveAs(0, path.c_str(), &img)) << ErrorPair();
    V f = ReadFileBytes(path);
    ASSERT_EQ(f.size(), 86u);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(Le32(f, 2), 86u);
    EXPECT_EQ(Le32(f, 10), 54u);
    EXPECT_EQ(Le32(f, 14), 40u);
    EXPECT_EQ(Le32(f, 18), 5u);
    EXPECT_EQ(Le32(f, 22), 2u);
    EXPECT_EQ(f[28], 24);
    // Bottom row first, each padded with one zero byte to 16.
    EXPECT_EQ(f[54], 16);
    EXPECT_EQ(f[54 + 14], 30);
    EXPECT_EQ(f[54 + 15], 0);
    EXPECT_EQ(f[70], 1);
    EXPECT_EQ(f[85], 0);
    // Our own reader gives the picture back.
    auto back = Decode(f, "t24.bmp");
    ASSERT_TRUE(back.loaded);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(back.image->pixels[i], i + 1);
}

TEST(SaveAs, PaletteLayoutAndLowDepthSource) {
    uint8_t pal[768];
    for (int i = 0; i < 768; ++i) pal[i] = (uint8_t)(i / 3 + i % 3);
    Image img(3, 1, 8, 1, pal, 1);  // read from a 1-bit file: still one byte a pixel
    img.pixels[0] = 0;
    img.pixels[1] = 1;
    img.pixels[2] = 255;
    std::string path = TempPath("t8.bmp");
    ASSERT_TRUE(SaveAs(0, path.c_str(), &img));
    V f = ReadFileBytes(path);
    ASSERT_EQ(f.size(), 1082u);
    EXPECT_EQ(Le32(f, 10), 1078u);
    EXPECT_EQ(f[28], 8);
    // Entry 255: blue, green, red, 0 from red 255, green 256&255, blue 257&255.
    EXPECT_EQ(f[54 + 4 * 255], 1);
    EXPECT_EQ(f[54 + 4 * 255 + 1], 0);
    EXPECT_EQ(f[54 + 4 * 255 + 2], 255);
    EXPECT_EQ(f[54 + 4 * 255 + 3], 0);
    EXPECT_EQ(V(f.begin() + 1078, f.end()), (V{0, 1, 255, 0}));
}

TEST(SaveAs, EightBitsWithoutAPaletteStayOneBytePerPixel) {
    // The palette block could not be had: the rows still hold one index a pixel.
    Image img(3, 1, 3, 1, nullptr, 8);
    ASSERT_EQ(img.palette, nullptr);
    img.pixels[0] = 7;
    img.pixels[1] = 8;
    img.pixels[2] = 9;
    std::string path = TempPath("nopal.bmp");
    ASSERT_TRUE(SaveAs(0, path.c_str(), &img)) << ErrorPair();
    V f = ReadFileBytes(path);
    ASSERT_EQ(f.size(), 1082u);
    EXPECT_EQ(f[28], 8);
    EXPECT_EQ(V(f.begin() + 1078, f.end()), (V{7, 8, 9, 0}));
}

TEST(SaveAs, Refusals) {
    Image img(1, 1, 3, 1, nullptr, 0);
    std::string path = TempPath("never.bmp");
    for (int index : {1, -1}) {
        EXPECT_FALSE(SaveAs(index, path.c_str(), &img));
        EXPECT_EQ(ErrorPair(), "SaveAs(): Invalid file format index");
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    std::string nodir = TempPath("no/such/dir/x.bmp");
    EXPECT_FALSE(SaveAs(0, nodir.c_str(), &img));
    EXPECT_EQ(ErrorPair(), "SaveAs(): Couldn't create file");
    // A directory part too long for the path buffers is refused, not cut short.
    std::string deep = TempPath(std::string(600, 'd') + "/x.bmp");
    EXPECT_FALSE(SaveAs(0, deep.c_str(), &img));
    EXPECT_EQ(ErrorPair(), "SaveAs(): Couldn't create file");
}
