// The numbers of a PNG file that the reader acts on: colour types and row filter types.
#pragma once
#include <cstdint>

enum PngColourType : uint8_t {
    kPngGrey = 0,
    kPngRgb = 2,
    kPngPalette = 3,
    kPngGreyAlpha = 4,
    kPngRgbAlpha = 6,
};

enum PngFilter : uint8_t {
    kFilterNone = 0,
    kFilterSub = 1,
    kFilterUp = 2,
    kFilterAverage = 3,
    kFilterPaeth = 4,
};

// Colour types with three colour samples a pixel, and those with an alpha sample.
constexpr bool PngHasColour(int type) { return type == kPngRgb || type == kPngRgbAlpha; }
constexpr bool PngHasAlpha(int type) { return type == kPngGreyAlpha || type == kPngRgbAlpha; }
