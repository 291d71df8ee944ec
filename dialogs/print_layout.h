// Where the printed page puts the picture and its name, worked out without a printer.
#pragma once
#include <cstdint>

struct PrintPage {
    int32_t width, height;     // printable area in device pixels
    int32_t aspectX, aspectY;  // relative width and height of a device pixel
};

struct PrintLayout {
    int32_t x, y, width, height;  // the picture's destination, device pixels
    int32_t textX, textY;         // top-left of the name
};

// The picture as large as the area above the name allows, centred, its proportions kept
// on the device; the name (textW x textH) centred at the bottom. Products in 64 bits.
// False with ("bte_Printer()", "Page too small") when an aspect is 0 or less or the page
// is no wider than 0 or no taller than the name; the picture must be at least 1 x 1.
bool LayoutPrintPage(const PrintPage& page, int32_t textW, int32_t textH, int32_t pictureW, int32_t pictureH,
                     PrintLayout* out);
