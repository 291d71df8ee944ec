/*
 * Checks the viewer's layout arithmetic and the file dialogs' name and filter strings by calling
 * plain functions, with no window or dialog opened. Most tests run a table of inputs and expected
 * results through one function, and many print the inputs when a check fails. Results come back
 * through return values, output pointers or caller-owned buffers edited in place. Cases are mostly
 * independent, but the wheel test carries its remainder from row to row, so its order matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dialogs/filters.h"
#include "viewer/geometry.h"

TEST(ViewerGeometry, PlacingAnAxis) {
    // A fitting picture is centred and its scroll reset to 0; a larger one gets margin 0 and a
    // scroll held between 0 and picture minus client. With client 100 and picture 300, 99999
    // becomes 200.
    struct Case { int client, picture, scrollIn, margin, scroll; } cases[] = {
        {101, 100, 0, 1, 0},  // the odd pixel goes to the left
        {100, 100, 5, 0, 0},  // a fitting picture never scrolls
        {300, 100, 7, 100, 0},
        {100, 300, -5, 0, 0},
        {100, 300, 99999, 0, 200},
        {100, 300, 150, 0, 150},
        {0, 300, 99999, 0, 300},
    };
    for (auto& c : cases) {
        // The scroll is both input and output. The margin starts at -1, a value no case expects,
        // so a call that left it unset would fail.
        int32_t margin = -1, scroll = c.scrollIn;
        PlaceAxis(c.client, c.picture, &margin, &scroll);
        EXPECT_EQ(margin, c.margin) << c.client << " " << c.picture;
        EXPECT_EQ(scroll, c.scroll) << c.client << " " << c.picture;
    }
    // Equal sizes keep the arrow; one pixel of excess on an axis is enough to make that direction
    // pannable.
    EXPECT_EQ(CursorFor(10, 10, 10, 10), ViewerCursor::Arrow);
    EXPECT_EQ(CursorFor(11, 10, 10, 10), ViewerCursor::Horizontal);
    EXPECT_EQ(CursorFor(10, 11, 10, 10), ViewerCursor::Vertical);
    EXPECT_EQ(CursorFor(11, 11, 10, 10), ViewerCursor::FourWay);
}

TEST(ViewerGeometry, SizeImageToWindow) {
    // The smaller of the two scales wins and keeps the proportions: 800x400 in 400x300 gives
    // 400x200. No side drops below 1, even for an empty window. In the last row the products pass
    // 32 bits (2000000000 * 30000), although the results fit.
    struct Case { int w, h, sw, sh, nw, nh; } cases[] = {
        {400, 300, 800, 400, 400, 200}, {400, 300, 300, 600, 150, 300}, {0, 0, 640, 480, 1, 1},
        {1024, 768, 1024, 768, 1024, 768}, {1000, 1, 2, 30000, 1, 1}, {2000000000, 2000000000, 40000, 30000, 2000000000, 1500000000}};
    for (auto& c : cases) {
        int32_t nw, nh;
        FitImageToWindow(c.w, c.h, c.sw, c.sh, &nw, &nh);
        EXPECT_EQ(nw, c.nw) << c.w << "x" << c.h << " for " << c.sw << "x" << c.sh;
        EXPECT_EQ(nh, c.nh) << c.w << "x" << c.h << " for " << c.sw << "x" << c.sh;
    }
}

TEST(ViewerGeometry, SizeWindowToImageStaysInTheWorkArea) {
    // A frame of 8 + 8 by 8 + 27 + 8, on a 1024 x 768 screen.
    const ScreenRect screen = {0, 0, 1024, 768}, bar = {0, 30, 1024, 740};
    // The outer size is picture plus frame, cut to the work area, then the window is shifted
    // inside it. At 900,700 a 200x100 picture needs 216x143, so the left edge becomes 1024 - 216 =
    // 808 and the top 768 - 143 = 625.
    struct Case {
        int left, top, w, h;
        ScreenRect work, want;
    } cases[] = {
        {100, 50, 200, 100, screen, {100, 50, 316, 193}},   // fits where it is
        {900, 700, 200, 100, screen, {808, 625, 1024, 768}},  // moved up and left
        {100, 50, 1024, 768, screen, {0, 0, 1024, 768}},     // as large as the screen: panned
        {100, 50, 5000, 4000, screen, {0, 0, 1024, 768}},
        {100, 10, 1000, 600, bar, {8, 30, 1024, 673}},       // below a bar at the top
        {-40, -10, 200, 100, screen, {0, 0, 216, 143}},      // back from past the top left
    };
    for (const Case& c : cases) {
        const ScreenRect r = WindowForPicture(c.left, c.top, 16, 43, c.w, c.h, c.work);
        EXPECT_EQ(r.left, c.want.left) << c.w << "x" << c.h << " at " << c.left << "," << c.top;
        EXPECT_EQ(r.top, c.want.top) << c.w << "x" << c.h << " at " << c.left << "," << c.top;
        EXPECT_EQ(r.right, c.want.right) << c.w << "x" << c.h << " at " << c.left << "," << c.top;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.w << "x" << c.h << " at " << c.left << "," << c.top;
    }
}

TEST(ViewerGeometry, Titles) {
    char title[kTitleBytes];
    MakeViewerTitle(title, "cat.gif", false, 640, 480, 8);
    EXPECT_STREQ(title, "cat.gif - Brantor v3.0");
    MakeViewerTitle(title, "cat.gif", true, 640, 480, 8);
    EXPECT_STREQ(title, "cat.gif (640x480x8) - Brantor v3.0");
    // An overlong name uses up the whole title, so the size and program name after it are lost;
    // 303 characters plus the terminator remain.
    std::string longName(400, 'n');
    MakeViewerTitle(title, longName.c_str(), true, 1, 1, 24);
    EXPECT_EQ(std::strlen(title), 303u);
}

TEST(FileDialogs, FilterLists) {
    char filters[4096];
    // The list is a run of zero-terminated strings, description then pattern, so a plain string
    // comparison on the buffer sees only the first description. FilterPattern counts pairs from 1.
    ASSERT_TRUE(BuildOpenFilter(filters, sizeof filters));
    EXPECT_STREQ(filters, "Supperted file types");
    const char* all = FilterPattern(filters, 1);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(std::string(all).rfind("*.BBM;*.BMP;*.CUR;", 0), 0u);
    EXPECT_EQ(std::string(all).substr(std::strlen(all) - 19), "*.TIF;*.TIFF;*.WEBP");
    EXPECT_STREQ(FilterPattern(filters, 2), "*.*");
    // One pair a row after "Show all files": row 18 is png, row 6 bts.
    const char* png = FilterPattern(filters, 3 + 18);
    EXPECT_STREQ(png, "*.png");
    // The description ends just before its pattern, so stepping back by its length plus one
    // terminator lands on its first character.
    EXPECT_STREQ(png - std::strlen("PNG - Portable Network Graphics") - 1, "PNG - Portable Network Graphics");
    const char* bts = FilterPattern(filters, 3 + 6);
    EXPECT_STREQ(bts - std::strlen("BTS - Brantor SlideShow") - 1, "BTS - Brantor SlideShow");
    const char* webp = FilterPattern(filters, 3 + 26);
    EXPECT_STREQ(webp, "*.webp");
    EXPECT_STREQ(webp - std::strlen("WEBP - WebP") - 1, "WEBP - WebP");
    // Rows count from 0 and start at pair 3, so row 26 is pair 29, the last one; asking beyond it
    // yields null.
    EXPECT_EQ(FilterPattern(filters, 3 + 27), nullptr);
    EXPECT_FALSE(BuildOpenFilter(filters, 100));

    char save[256];
    ASSERT_TRUE(BuildSaveFilter(save, sizeof save));
    EXPECT_STREQ(save, "BMP - Microsoft Windows BitMap");
    EXPECT_STREQ(FilterPattern(save, 1), "*.bmp");
    EXPECT_EQ(FilterPattern(save, 2), nullptr);
}

TEST(FileDialogs, SaveNames) {
    char name[64] = "C:\\pics\\cat.gif";
    // The name is edited in place, losing both folder and extension.
    ProposeSaveName(name);
    EXPECT_STREQ(name, "cat");
    // Only a dot after the last backslash counts as an extension, so "C:\\a.b\\cat" still gets
    // one. An extension already typed is kept, even an unknown one, which also maps to format 0.
    struct Case { const char* typed; const char* saved; int format; } cases[] = {
        {"cat", "cat.bmp", 0}, {"cat.BMP", "cat.BMP", 0}, {"cat.xyz", "cat.xyz", 0}, {"C:\\a.b\\cat", "C:\\a.b\\cat.bmp", 0}};
    for (auto& c : cases) {
        char n[64];
        std::strcpy(n, c.typed);
        ASSERT_TRUE(AddDefaultExtension(n, sizeof n, "*.bmp"));
        EXPECT_STREQ(n, c.saved);
        EXPECT_EQ(ExportFormatFor(n, "*.bmp", 0), c.format);
    }
    // "abcdef.bmp" needs 11 bytes with its terminator. In 8 bytes the call must fail and leave the
    // name untouched rather than half extended.
    char full[8] = "abcdef";
    EXPECT_FALSE(AddDefaultExtension(full, sizeof full, "*.bmp"));
    EXPECT_STREQ(full, "abcdef");
}

TEST(ViewerGeometry, StepsThroughAFolderInTheIndexOrder) {
    // The extension is matched whatever its letter case, and only the last one in the file name
    // counts. The slideshow type is in the open filter above, yet it is not claimed here.
    struct Claim { const char* name; bool claimed; } claims[] = {
        {"a.gif", true}, {"B.JPG", true}, {"c.Jpeg", true}, {"d.txt", false}, {"README", false},
        {"show.bts", false}, {"x.png.txt", false}, {"dir.png\\file", false}, {"C:\\pics\\e.tiff", true}, {"f.", false}};
    for (const Claim& c : claims) EXPECT_EQ(ReaderClaimsName(c.name), c.claimed) << c.name;
    // xZ sorts before x_y: letters are folded to upper case, and Z is below the underscore.
    const char* sorted[] = {"d\\A.png", "d\\b.jpg", "d\\xZ.gif", "d\\x_y.gif"};
    // The result is an index into the sorted list, or -1 past either end, with no wrapping round.
    // The unlisted c.gif would fall between indexes 1 and 2, which are therefore its neighbours.
    struct Case { const char* current; int direction; int at; } cases[] = {
        {"d\\A.png", +1, 1}, {"d\\A.png", -1, -1}, {"d\\x_y.gif", +1, -1}, {"d\\x_y.gif", -1, 2},
        {"d\\a.png", +1, 1},  // the letter case of the name makes no difference
        {"d\\c.gif", +1, 2}, {"d\\c.gif", -1, 1},  // a name not listed (any more) still has neighbours
    };
    for (const Case& c : cases) EXPECT_EQ(NeighbourPath(sorted, 4, c.current, c.direction), c.at) << c.current << " " << c.direction;
    EXPECT_EQ(NeighbourPath(sorted, 0, "d\\A.png", +1), -1);
}

TEST(ViewerGeometry, WheelNotchesKeepTheirRest) {
    // The remainder lives outside the loop, so each row continues from the one before: 60 gives no
    // notch, then 60 + 70 = 130 gives one and leaves 10. Division goes toward zero, so 10 - 20
    // leaves -10, and -10 - 115 = -125 gives -1 and leaves -5.
    int rest = 0;
    struct Case { int delta, notches, rest; } cases[] = {
        {120, 1, 0}, {-360, -3, 0}, {60, 0, 60}, {70, 1, 10}, {-20, 0, -10}, {-115, -1, -5}, {245, 2, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(WheelNotches(&rest, c.delta), c.notches) << c.delta;
        EXPECT_EQ(rest, c.rest) << c.delta;
    }
}

TEST(ViewerGeometry, ZoomSteps) {
    // Two steps double the size, so one step is a factor of about 1.414: 240 becomes 339. Steps
    // are held to -8 through 8, a sixteenth to sixteen times. A side never falls below 1, and
    // 200000000 * 16 is capped at the largest 32-bit value.
    struct Case { int step; int32_t side; int32_t zoomed; int percent; } cases[] = {
        {0, 240, 240, 100}, {1, 240, 339, 141}, {-1, 240, 170, 71}, {-2, 240, 120, 50}, {8, 240, 3840, 1600},
        {9, 240, 3840, 1600}, {-8, 240, 15, 6}, {-20, 240, 15, 6}, {-8, 3, 1, 6}, {8, 200000000, 2147483647, 1600}};
    for (const Case& c : cases) {
        EXPECT_EQ(ZoomedSide(c.side, c.step), c.zoomed) << c.step << " " << c.side;
        EXPECT_EQ(ZoomPercent(c.step), c.percent) << c.step;
    }
    // The point under the pointer stays: (at - margin + scroll) / side is the same after.
    struct Keep { int at, margin, scroll, oldSide, newSide, want; } keeps[] = {
        {80, 0, 40, 240, 339, 90},   // point 120 of 240 -> 169.5 of 339
        {80, 20, 0, 120, 240, 40},   // from a centred picture
        {10, 50, 0, 100, 200, -10},  // the pointer in the margin holds the left edge
        {190, 0, 0, 100, 200, 10},   // or past the right edge, the right one
        {0, 0, 0, 100, 50, 0}};
    // The result is not limited to the scroll range: -10 can come out, and PlaceAxis turns a
    // negative scroll into 0. Halves round up, as 169.5 - 80 = 89.5 gives 90.
    for (const Keep& k : keeps)
        EXPECT_EQ(ScrollKeepingPoint(k.at, k.margin, k.scroll, k.oldSide, k.newSide), k.want) << k.at << " " << k.newSide;
    char title[kTitleBytes] = "cat.gif - Brantor v3.0";
    // Step 0 is full size and adds nothing; other steps append their percentage to the text
    // already in the buffer.
    AppendZoomToTitle(title, 0);
    EXPECT_STREQ(title, "cat.gif - Brantor v3.0");
    AppendZoomToTitle(title, -2);
    EXPECT_STREQ(title, "cat.gif - Brantor v3.0 (50%)");
}
