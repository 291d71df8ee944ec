// Colour conversion and resampling: reduction to an 8-bit palette, Floyd-Steinberg
// dithering, depth conversion and bicubic resampling. Each routine reads one Image and
// writes another; failures set the ImportError pair and return false.
#pragma once
#include <cstdint>

#include "image/image.h"
#include "image/progress.h"

// Clamps to 0..255: RangeLimit[i] for i from -256 to 639.
extern const uint8_t* const RangeLimit;
// Compresses a diffused error: ErrorLimit[e] for e from -255 to 255 (slope 1 up to 16,
// 1/2 up to 47, then 32 at most).
extern const int16_t* const ErrorLimit;

// The colour cell of a colour: its top six bits of red, green and blue.
inline uint32_t ColourCell(uint32_t r, uint32_t g, uint32_t b) { return (r >> 2) << 12 | (g >> 2) << 6 | (b >> 2); }

// Reduces a 24-bit or 8-bit source to at most `iWantColors` colours in the 8-bit
// destination of the same size, with an optimised or a built-in palette, mapped directly
// or with error diffusion.
bool clr_Xto8bit(Image* pimDst, const Image* source, int iWantColors, bool dither, bool fixedPalette,
                 ProgressWindow* progress);
// Dithers a 24-bit source to 15-bit colours (each channel a multiple of 8), written as
// 24-bit pixels of the same-sized destination.
bool clr_Dither24to15bit(Image* destination, const Image* source, ProgressWindow* progress);
// Expands an 8-bit palette source into the 24-bit destination of the same size.
bool clr_8to24bit(Image* destination, const Image* source, ProgressWindow* progress);
// Scales the source (24-bit, or 8-bit through clr_8to24bit) to the destination's size
// with cubic convolution.
bool ResampleBicubic(Image* destination, const Image* source, ProgressWindow* progress);

// The built-in palettes of 2, 16 and 256 colours (red, green, blue per entry).
extern const uint8_t kPalette2[2 * 3];
extern const uint8_t kPalette16[16 * 3];
extern const uint8_t kPalette256[256 * 3];

// The cubic weight of tap 0 to 3 for the 8-bit fraction f (16.16 fixed point).
int32_t CubicWeight(int tap, int f);

// Converts pixels of Y, Cb, Cr bytes to blue, green, red in place (JPEG's YCbCr, with
// the chroma centre at 127.5).
void clr_YCbCrtoRGB(uint8_t* pixels, int32_t rowStride, int32_t width, int32_t height);
// The same conversion of n pixels from separate Y, Cb and Cr rows into blue, green, red.
void clr_YCbCrRowToBGR(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t n, uint8_t* bgr);
