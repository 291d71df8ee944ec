// Grid arithmetic of the index window that needs no window.
#pragma once
#include <cstddef>
#include <cstdint>

// The size of a thumbnail: the picture fitted into the box with its proportions kept,
// small pictures scaled up as well, each side at least 1. A picture without pixels gets
// 0 x 0.
void FitThumbnail(int32_t boxWidth, int32_t boxHeight, int32_t width, int32_t height, int32_t* thumbWidth,
                  int32_t* thumbHeight);

// The box sides and the spacing the index uses, whatever the registry holds: sides held
// to 32..1024, the spacing to 0..1024.
void ClampIndexBox(int32_t* iconX, int32_t* iconY, int32_t* spacing);

// One cell of the index grid, in window pixels. X, Y: the thumbnail box; S: the spacing.
struct IndexCellPlaces {
    int32_t cellLeft, cellTop, cellRight, cellBottom;
    int32_t centreX;
    int32_t boxLeft, boxTop, boxRight, boxBottom;  // X / 2 either side of the centre
    int32_t frameLeft, frameTop, frameRight, frameBottom;  // the box widened by 3
    int32_t bevelLeft, bevelTop, bevelRight, bevelBottom;  // and by 2
};
struct IndexCellSize {
    int32_t iconX, iconY, spacing;
    int32_t cellWidth, cellHeight;
    int32_t textHeight;  // of one caption line
};
IndexCellPlaces IndexCell(const IndexCellSize& size, int32_t column, int32_t row, int32_t scroll);
// False for a cell wholly above the scroll position or at or below `visibleBottom`
// (both in document rows).
bool IndexCellVisible(const IndexCellSize& size, int32_t row, int32_t scroll, int32_t visibleBottom);
// Where a picture (or icon) of w x h stands in the cell's box.
void IndexPicturePlace(const IndexCellPlaces& cell, const IndexCellSize& size, int32_t w, int32_t h, int32_t* x,
                       int32_t* y);
// The six points of each bevel line over the bevel rectangle: light first, then dark.
void IndexBevelLines(const IndexCellPlaces& cell, int32_t light[12], int32_t dark[12]);

// Where caption line `line` (from 0) is drawn: from the box's left edge to the cell's
// right one, a text line high, the first 4 below the box. The layout's cell height makes
// room for every line a caption has, so the last one ends at the cell's bottom.
struct IndexTextLine {
    int32_t left, top, right, bottom;
};
IndexTextLine IndexCaptionLine(const IndexCellPlaces& cell, const IndexCellSize& size, int32_t line);

struct IndexItem;
// The caption: the name (a picture's without its extension), then "\n%dx%dx%d" for a
// picture when resolutions are shown, then "\n%d KB" (rounded) for anything but a
// directory when sizes are shown.
void IndexCaption(const IndexItem* item, bool showResolution, bool showSize, char* out, size_t outSize);

// The grid of the last paint.
struct IndexGrid {
    IndexCellSize cell;
    int32_t clientWidth;  // never less than one cell
    int32_t clientHeight;
    int32_t columns;      // at least 1
    int32_t rows;
};
// Cell sizes from the settings and the caption line height `textHeight` (the spacing,
// the box, 6 for its frame and the gap to the caption, and a line for the name and for
// each of resolution and size when shown), then columns and rows for `count` items in a
// client area of that size.
IndexGrid IndexGridLayout(int32_t iconX, int32_t iconY, int32_t spacing, int32_t textHeight, bool showResolution,
                          bool showSize, int32_t count, int32_t clientWidth, int32_t clientHeight);
// A wanted scroll position held between 0 and the last one that still shows the grid's
// bottom (rows x cell height - client height + 1).
int32_t IndexScrollClamp(const IndexGrid& grid, int64_t wanted);
// The item (its place in the list) whose box holds the client point, or -1.
int32_t IndexHitTest(const IndexGrid& grid, int32_t count, int32_t scroll, int32_t x, int32_t y);

// The index directory and the window title from the canonical current directory: a
// final backslash removed, the title its last part and " - Brantor Index"; a drive root
// keeps its backslash ("C:\\ - Brantor Index"). False when either does not fit.
bool IndexDirectoryAndTitle(const char* current, char* directory, size_t directorySize, char* title,
                            size_t titleSize);
