/*
 * Works out the index window's geometry and texts without drawing anything. IndexGridLayout
 * derives cell size, columns and rows from the settings and client area; IndexCell then places one
 * cell, and the picture, bevel and caption functions build on those places. IndexHitTest goes the
 * opposite way, from a point to an item number. Scroll is a pixel distance down the grid,
 * subtracted when placing and added when hit testing.
 */
#include "index/layout.h"

#include <cstdio>
#include <cstring>

#include "index/items.h"
#include "platform/utf8.h"

// Fits the picture to the box with its proportions kept, enlarging small ones too. The side that
// binds takes the box's full length and the other is scaled: 400 x 200 in a 100 x 100 box gives
// 100 x 50.
void FitThumbnail(int32_t boxW, int32_t boxH, int32_t width, int32_t height, int32_t* tw, int32_t* th) {
    *tw = *th = 0;
    // Also keeps the divisions below from a zero divisor; the caller then gets 0 x 0.
    if (width <= 0 || height <= 0 || boxW <= 0 || boxH <= 0) return;
    // The products in 64 bits: a very wide picture would pass 32.
    if ((double)boxW / boxH >= (double)width / height) {
        *tw = (int32_t)((int64_t)boxH * width / height);
        *th = boxH;
    } else {
        *tw = boxW;
        *th = (int32_t)((int64_t)boxW * height / width);
    }
    // A sliver of a picture still gets a pixel.
    if (*tw < 1) *tw = 1;
    if (*th < 1) *th = 1;
}

static int32_t Held(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

void ClampIndexBox(int32_t* iconX, int32_t* iconY, int32_t* spacing) {
    *iconX = Held(*iconX, 32, 1024);
    *iconY = Held(*iconY, 32, 1024);
    *spacing = Held(*spacing, 0, 1024);
}

// With iconX 100, spacing 10 and cellWidth 115, column 1 spans 115 to 230, its centre is 177, its
// box 127 to 227 and its frame 124 to 230.
IndexCellPlaces IndexCell(const IndexCellSize& s, int32_t column, int32_t row, int32_t scroll) {
    IndexCellPlaces c;
    c.cellLeft = column * s.cellWidth;
    c.cellRight = c.cellLeft + s.cellWidth;
    c.cellTop = row * s.cellHeight - scroll;
    c.cellBottom = c.cellTop + s.cellHeight;
    c.centreX = s.spacing + column * s.cellWidth + 2 + s.iconX / 2;
    // Both edges use the halved width, so an odd iconX gives a box one pixel narrower.
    c.boxLeft = c.centreX - s.iconX / 2;
    c.boxRight = c.centreX + s.iconX / 2;
    c.boxTop = s.spacing + row * s.cellHeight + 2 - scroll;
    c.boxBottom = c.boxTop + s.iconY;
    c.frameLeft = c.boxLeft - 3;
    c.frameTop = c.boxTop - 3;
    c.frameRight = c.boxRight + 3;
    c.frameBottom = c.boxBottom + 3;
    c.bevelLeft = c.boxLeft - 2;
    c.bevelTop = c.boxTop - 2;
    c.bevelRight = c.boxRight + 2;
    c.bevelBottom = c.boxBottom + 2;
    return c;
}

// Scroll and visibleBottom are both measured from the top of the grid, so the row's position is
// compared without subtracting scroll.
bool IndexCellVisible(const IndexCellSize& s, int32_t row, int32_t scroll, int32_t visibleBottom) {
    const int64_t top = (int64_t)s.spacing + (int64_t)row * s.cellHeight + 2;
    return !(top + s.cellHeight <= scroll || top >= visibleBottom);
}

void IndexPicturePlace(const IndexCellPlaces& c, const IndexCellSize& s, int32_t w, int32_t h, int32_t* x, int32_t* y) {
    *x = c.centreX - w / 2;
    *y = c.boxTop + (s.iconY - h) / 2;
}

// Each array holds six x, y points. The light line runs up the inner left edge, along the inner
// top, then back along the outer top and down the outer left; the dark one covers the right and
// bottom likewise, making edges two pixels thick.
void IndexBevelLines(const IndexCellPlaces& c, int32_t light[12], int32_t dark[12]) {
    const int32_t l = c.bevelLeft, t = c.bevelTop, r = c.bevelRight, b = c.bevelBottom;
    const int32_t lightPoints[12] = {l + 1, b - 1, l + 1, t + 1, r - 2, t + 1, r - 1, t, l, t, l, b - 1};
    const int32_t darkPoints[12] = {r - 1, t, r - 1, b - 1, l, b - 1, l + 1, b - 2, r - 2, b - 2, r - 2, t};
    for (int i = 0; i < 12; ++i) {
        light[i] = lightPoints[i];
        dark[i] = darkPoints[i];
    }
}

IndexTextLine IndexCaptionLine(const IndexCellPlaces& c, const IndexCellSize& s, int32_t line) {
    IndexTextLine t;
    t.left = c.boxLeft;
    // A caption may run past the box to the end of the cell.
    t.right = c.cellRight;
    t.top = c.boxBottom + 4 + line * s.textHeight;
    t.bottom = t.top + s.textHeight;
    return t;
}

void IndexCaption(const IndexItem* item, bool showResolution, bool showSize, char* out, size_t outSize) {
    const bool picture = item->kind == kIndexPicture;
    // A picture's name is shown without its extension, other items' names whole.
    size_t nameLength = picture ? (size_t)(item->extension - item->name) : std::strlen(item->name);
    if (outSize == 0) return;
    if (nameLength >= outSize) nameLength = platform::Utf8CutLength(item->name, outSize - 1);  // whole characters
    int n = std::snprintf(out, outSize, "%.*s", (int)nameLength, item->name);
    // n counts the length wanted, not written, so after a cut line room() is 0 and the later lines
    // are left out.
    auto room = [&]() { return n >= 0 && (size_t)n < outSize ? outSize - (size_t)n : 0; };
    if (showResolution && picture && room())
        n += std::snprintf(out + n, room(), "\n%dx%dx%d", item->width, item->height, item->bitsPerPixel);
    if (showSize && item->kind != kIndexDirectory && room())
        n += std::snprintf(out + n, room(), "\n%llu KB", (unsigned long long)((item->fileSize + 512) / 1024));
}

IndexGrid IndexGridLayout(int32_t iconX, int32_t iconY, int32_t spacing, int32_t textHeight, bool showResolution,
                          bool showSize, int32_t count, int32_t clientWidth, int32_t clientHeight) {
    IndexGrid g;
    g.cell.iconX = iconX;
    g.cell.iconY = iconY;
    g.cell.spacing = spacing;
    // The 5 is the 2 before the box and the 3 of the frame after it; with an even iconX the frame
    // ends exactly at the cell's right edge.
    g.cell.cellWidth = iconX + spacing + 5;
    g.cell.textHeight = textHeight;
    // The box starts 2 below the spacing and the caption 4 below the box.
    g.cell.cellHeight = spacing + 2 + iconY + 4 + textHeight + (showResolution ? textHeight : 0) +
                        (showSize ? textHeight : 0);
    // Never narrower than one cell, which keeps columns at 1 or more and the division for rows
    // valid.
    g.clientWidth = clientWidth > g.cell.cellWidth ? clientWidth : g.cell.cellWidth;
    g.clientHeight = clientHeight;
    g.columns = g.clientWidth / g.cell.cellWidth;
    // Rounded up: 10 items in 4 columns take 3 rows, and no items take none.
    g.rows = (int32_t)(((int64_t)count + g.columns - 1) / g.columns);
    return g;
}

int32_t IndexScrollClamp(const IndexGrid& g, int64_t wanted) {
    // Three rows of 150 in a client height of 400 allow scrolling to 51.
    const int64_t last = (int64_t)g.rows * g.cell.cellHeight - g.clientHeight + 1;
    // Held at the last position first, then at 0: a grid that fits scrolls nowhere.
    if (wanted > last) wanted = last;
    if (wanted < 0) wanted = 0;
    return (int32_t)wanted;
}

int32_t IndexHitTest(const IndexGrid& g, int32_t count, int32_t scroll, int32_t x, int32_t y) {
    const int64_t px = (int64_t)x - g.cell.spacing, py = (int64_t)y - g.cell.spacing + scroll;
    const int64_t column = px / g.cell.cellWidth, row = py / g.cell.cellHeight;
    const int64_t dx = px - column * g.cell.cellWidth, dy = py - row * g.cell.cellHeight;
    // The offsets within the cell must fall on the icon area, so the gaps and the caption give -1.
    if (dx < 0 || dy < 0 || dx >= g.cell.iconX || dy >= g.cell.iconY) return -1;
    // Rejects the strip right of the last column, which would otherwise count as an item of the
    // next row.
    if (column >= g.columns || row >= g.rows) return -1;
    const int64_t index = row * g.columns + column;
    // The last row may be only partly filled.
    return index < count ? (int32_t)index : -1;
}

bool IndexDirectoryAndTitle(const char* current, char* directory, size_t directorySize, char* title,
                            size_t titleSize) {
    size_t n = std::strlen(current);
    if (n > 0 && current[n - 1] == '\\') --n;
    // Leaves room for the backslash a root gets back as well as the terminating zero.
    if (n + 2 > directorySize) return false;
    std::memcpy(directory, current, n);
    directory[n] = 0;
    size_t last = n;
    while (last > 0 && directory[last - 1] != '\\' && directory[last - 1] != ':') --last;
    int written;
    // "C:\" is cut to "C:", whose last part is empty, so the backslash returns and the title shows
    // "C:\"; "C:\Pics\" gives directory "C:\Pics" and a title starting with "Pics".
    if (last == n) {  // a root: its last part is empty
        directory[n] = '\\';
        directory[n + 1] = 0;
        written = std::snprintf(title, titleSize, "%s - Brantor Index", directory);
    } else {
        written = std::snprintf(title, titleSize, "%s - Brantor Index", directory + last);
    }
    // False here means only that the title was cut; the directory is already complete.
    return written >= 0 && (size_t)written < titleSize;
}
