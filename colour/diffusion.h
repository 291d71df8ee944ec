// Floyd-Steinberg error diffusion, shared by the palette ditherer and the 15-bit one.
// Each pixel gives 7/16 of its error to the next pixel in walking order and 3/16, 5/16
// and 1/16 to the pixels behind-below, below and ahead-below; rows run serpentine. The
// sixteenths are summed in one row of accumulators and divided once, with rounding,
// when they are used.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "colour/colour.h"
#include "image/progress.h"

// Source: `Row(y)` then `Get(x, rgb)` gives red, green, blue of pixel x of row y.
// Output: `Row(y)` then `Put(x, v, out)` writes pixel x for the colour v and gives the
// colour it wrote in `out`. Returns false only when the error row cannot be had.
template <class Source, class Output>
bool Diffuse(int32_t width, int32_t height, Source& src, Output& dst, ProgressWindow* progress) {
    if (progress) progress->SetLabel("Dithering", 0, 100);
    // Entry j + 1 belongs to column j; entries 0 and width + 1 are guards.
    int32_t* err = static_cast<int32_t*>(std::calloc(((size_t)width + 2) * 3, sizeof(int32_t)));
    if (!err) return false;
    for (int32_t y = 0; y < height; ++y) {
        if (progress && (y + 1) % 64 == 63) progress->SetPos(y + 1, height);
        src.Row(y);
        dst.Row(y);
        const bool leftToRight = (y & 1) == 0;
        const int32_t step = leftToRight ? 1 : -1;
        int32_t x = leftToRight ? 0 : width - 1;
        int32_t* behind = err + 3 * (leftToRight ? 0 : (size_t)width + 1);
        int32_t carry[3] = {0, 0, 0}, prev[3] = {0, 0, 0}, acc[3] = {0, 0, 0};
        for (int32_t k = 0; k < width; ++k, x += step) {
            int32_t* here = err + 3 * ((size_t)x + 1);
            int s[3], v[3], out[3];
            src.Get(x, s);
            for (int c = 0; c < 3; ++c) {
                int32_t e = (carry[c] + here[c] + 8) >> 4;
                v[c] = RangeLimit[s[c] + ErrorLimit[e]];
            }
            dst.Put(x, v, out);
            for (int c = 0; c < 3; ++c) {
                int32_t E = v[c] - out[c];
                behind[c] = acc[c] + 3 * E;
                acc[c] = prev[c] + 5 * E;
                prev[c] = E;
                carry[c] = 7 * E;
            }
            behind = here;
        }
        for (int c = 0; c < 3; ++c) behind[c] = acc[c];
    }
    std::free(err);
    return true;
}

// Sources: blue, green, red bytes; or palette indexes through a palette.
struct TrueColourSource {
    const Image* image;
    const uint8_t* row = nullptr;
    void Row(int32_t y) { row = image->pixels + (size_t)y * image->rowStride; }
    void Get(int32_t x, int* rgb) const {
        const uint8_t* p = row + 3 * (size_t)x;
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
    }
};

struct PaletteSource {
    const Image* image;
    const uint8_t* palette;
    const uint8_t* row = nullptr;
    void Row(int32_t y) { row = image->pixels + (size_t)y * image->rowStride; }
    void Get(int32_t x, int* rgb) const {
        const uint8_t* c = palette + 3 * (size_t)row[x];
        rgb[0] = c[0];
        rgb[1] = c[1];
        rgb[2] = c[2];
    }
};
