/*
 * Checks LayoutPrintPage, which scales a picture to the page area left above a line of text,
 * centres it there and centres the text below. The first test compares the whole layout for pages
 * that work, the second the refusal and its error for pages that leave no usable area or have an
 * aspect that is not positive.
 */
#include <gtest/gtest.h>

#include <string>

#include "dialogs/print_layout.h"
#include "error/import_error.h"

TEST(PrintLayout, PictureFittedAboveTheCentredName) {
    struct Case {
        const char* what;
        PrintPage page;
        int32_t textW, textH, pictureW, pictureH;
        // Given as x, y, width, height, textX, textY. In the landscape case the area is 4800 by
        // 6600 - 120 = 6480; the picture, twice as wide as high, becomes 4800 by 2400, with y =
        // (6480 - 2400) / 2 = 2040 and textX = (4800 - 1000) / 2 = 1900.
        PrintLayout want;
    } cases[] = {
        {"landscape: the width limits", {4800, 6600, 600, 600}, 1000, 120, 1000, 500, {0, 2040, 4800, 2400, 1900, 6480}},
        {"portrait: the height above the name limits", {4800, 6600, 600, 600}, 1000, 120, 500, 1000,
         {780, 0, 3240, 6480, 1900, 6480}},
        {"pixels twice as high as wide: a square twice as many pixels wide", {1000, 1100, 1, 2}, 10, 100, 50, 50,
         {0, 250, 1000, 500, 495, 1000}},
        {"pixels twice as wide as high", {1000, 1100, 2, 1}, 10, 100, 50, 50, {250, 0, 500, 1000, 495, 1000}},
        {"same proportions as the area: the height branch, no margin", {1000, 1100, 1, 1}, 0, 100, 7, 7,
         {0, 0, 1000, 1000, 500, 1000}},
        {"the odd pixel of margin is dropped", {101, 100, 1, 1}, 0, 0, 1, 1, {0, 0, 100, 100, 50, 100}},
        {"a name wider than the page starts left of it", {100, 200, 1, 1}, 300, 20, 1, 1, {0, 40, 100, 100, -100, 180}},
        {"a line of a picture: 28 units high, no device pixel", {4800, 6600, 600, 600}, 0, 120, 100000, 1,
         {0, 3239, 4800, 0, 2400, 6480}},
        // w * pictureW is far beyond 64 bits; the fit is still exact.
        {"products beyond 64 bits", {2000000000, 2000000000, 2000000000, 2000000000}, 0, 0, 1999999999, 2000000000,
         {0, 0, 1999999999, 2000000000, 1000000000, 2000000000}},
    };
    for (auto& c : cases) {
        // No case expects -1, so a field left unset fails its comparison.
        PrintLayout got = {-1, -1, -1, -1, -1, -1};
        ASSERT_TRUE(LayoutPrintPage(c.page, c.textW, c.textH, c.pictureW, c.pictureH, &got)) << c.what;
        EXPECT_EQ(got.x, c.want.x) << c.what;
        EXPECT_EQ(got.y, c.want.y) << c.what;
        EXPECT_EQ(got.width, c.want.width) << c.what;
        EXPECT_EQ(got.height, c.want.height) << c.what;
        EXPECT_EQ(got.textX, c.want.textX) << c.what;
        EXPECT_EQ(got.textY, c.want.textY) << c.what;
    }
}

TEST(PrintLayout, PagesTooSmallAreRefusedWithoutDividing) {
    struct Case {
        const char* what;
        PrintPage page;
        int32_t textH;
    } cases[] = {
        {"aspect x of 0", {4800, 6600, 0, 600}, 120},
        {"aspect y of 0", {4800, 6600, 600, 0}, 120},
        {"negative aspect", {4800, 6600, -600, 600}, 120},
        {"name as tall as the page", {4800, 120, 600, 600}, 120},
        {"name taller than the page", {4800, 100, 600, 600}, 120},
        {"no width", {0, 6600, 600, 600}, 120},
    };
    for (auto& c : cases) {
        // Clears the error left by the case before, which would otherwise satisfy the message
        // check below.
        SetImportError("", "");
        PrintLayout got;
        EXPECT_FALSE(LayoutPrintPage(c.page, 50, c.textH, 1000, 500, &got)) << c.what;
        EXPECT_EQ(std::string(ImportErrorSource) + ": " + ImportErrorMessage, "bte_Printer(): Page too small") << c.what;
    }
}
