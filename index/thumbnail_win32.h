// An index item's face: its thumbnail or icon, made once, and the cell it is drawn in.
#pragma once
#include <windows.h>

#include "display/display.h"
#include "index/items.h"
#include "index/layout.h"

// Examines a file not yet examined (kind 2): a picture gets kind 1, its size and depth
// and a thumbnail fitted to the box, decoded reduced and converted for the screen with
// `options`. Whatever has no thumbnail after that gets the shell's icon. A progress
// window titled with the item's name stands for the whole run; failures show nothing.
void CreateThumbnail(IndexItem* item, const DisplayOptions& options);

// Paints the cell of `item` at column, row: frame, bevel (sunken when pressed), grey
// box, picture, white surround and caption. Nothing for a cell outside the rows from
// `scroll` to `visibleBottom`. The index font is already selected into `dc`.
void DrawIndexItem(const IndexItem* item, HDC dc, const IndexCellSize& size, int32_t column, int32_t row,
                   int32_t scroll, int32_t visibleBottom, bool pressed);

// The box and spacing of the settings, held to sizes a cell can have.
IndexCellSize CurrentIndexBox();
