/*
 * Tests three independent pieces: the memory and labels of an Image, the values written by
 * SetDefaultSettings, and the rounding of ProgressPercent. Each test builds its own data, but
 * UseDefaultSettings also changes the shared settings pointer, which stays set after its test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "image/image.h"
#include "image/progress.h"
#include "settings/settings.h"

TEST(Image, BitsPerPixelDefaultsAndStorage) {
    uint8_t pal[768] = {1, 2, 3};
    // A depth of 0 lets the palette decide: 8 bits with one, 24 without. A nonzero depth is kept
    // as given.
    struct Case { const uint8_t* palette; int bpp; int expected; } cases[] = {
        {pal, 0, 8}, {nullptr, 0, 24}, {pal, 1, 1}, {pal, 4, 4}, {nullptr, 16, 16}};
    for (auto& c : cases) {
        Image img(10, 4, 10, 4, c.palette, c.bpp);
        EXPECT_EQ(img.bitsPerPixel, c.expected);
        EXPECT_EQ(img.palette != nullptr, c.palette != nullptr);
    }
}

TEST(Image, OwnsACopyOfThePalette) {
    uint8_t pal[768];
    for (int i = 0; i < 768; ++i) pal[i] = (uint8_t)i;
    Image img(2, 2, 2, 2, pal, 0);
    ASSERT_NE(img.palette, pal);
    EXPECT_EQ(0, std::memcmp(img.palette, pal, 768));
    pal[0] = 99;
    EXPECT_EQ(img.palette[0], 0);
}

TEST(Image, FreshPictureHasNoPathAndKeepsStride) {
    // The stride stays 303 (101 * 3) instead of being padded to 304, and the 5 rows may exceed the
    // height of 3.
    Image img(101, 3, 303, 5, nullptr, 0);
    EXPECT_STREQ(img.path, "<none>");
    EXPECT_STREQ(img.shortName, "<none>");
    EXPECT_STREQ(img.comment, "");
    EXPECT_EQ(img.rowStride, 303);
    EXPECT_EQ(img.rowCount, 5);
    img.SetPath("C:\\pics\\cat.gif");
    EXPECT_STREQ(img.shortName, "cat.gif");
    EXPECT_TRUE(img.Draw(nullptr, 0, 0, 0, 0, 10, 10));
}

TEST(Settings, Defaults) {
    SharedSettings s;
    // The nonzero filler exposes any checked field that SetDefaultSettings leaves unwritten.
    std::memset(&s, 0x5A, sizeof s);
    SetDefaultSettings(&s);
    EXPECT_EQ(s.disp.bDither, 1);
    EXPECT_EQ(s.disp.bOpenInfo, 1);
    EXPECT_EQ(s.idx.bShowRes, 1);
    EXPECT_EQ(s.idx.iIconX, 88);
    EXPECT_EQ(s.idx.iIconY, 66);
    EXPECT_EQ(s.idx.iIconSpacing, 10);
    EXPECT_EQ(s.iInstances, 1);
    EXPECT_EQ(s.view.bAutoRotate, 1);
    EXPECT_EQ(s.view.iBackground, 0xFFFFFFu);
    EXPECT_EQ(s.disp.bUseMaxColors + s.disp.bFixedPalette + s.disp.bDither15 + s.disp.bRunMaximized +
                  s.disp.bTitleRes + s.disp.bAutoSize + s.jpeg.bFastDCT + s.jpeg.bFastUnsubsample +
                  s.idx.bShowDirs + s.idx.bShowOther + s.idx.bShowSize,
              0);
    EXPECT_EQ(s.stat.iOpen + s.stat.iSave + s.iLastExpType, 0);
    EXPECT_STREQ(s.szLastImpDir, "");
    UseDefaultSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->idx.iIconX, 88);
}

TEST(Progress, PercentOfTallPictures) {
    // done * 100 passes 32 bits from 21,474,837 rows on.
    struct Case { int32_t done, total, percent; } cases[] = {
        {50, 200, 25}, {0, 100, 0}, {100, 100, 100}, {21474837, 30000000, 71}, {29999999, 30000000, 99},
        {INT32_MAX, INT32_MAX, 100}, {INT32_MAX - 1, INT32_MAX, 99}, {150, 100, 100}, {-5, 100, 0}};
    // Fractions are dropped: 21474837 of 30000000 is 71.58 and gives 71. Results are held to 0 to
    // 100, so 150 of 100 gives 100 and -5 gives 0.
    for (auto& c : cases) EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent) << c.done << " of " << c.total;
}
