#include "import/orient.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

template <int kBpp>
void SwapPixel(uint8_t* a, uint8_t* b) {
    uint8_t t[kBpp];
    std::memcpy(t, a, kBpp);
    std::memcpy(a, b, kBpp);
    std::memcpy(b, t, kBpp);
}

// Reverses the order of `n` pixels of a row.
template <int kBpp>
void ReversePixels(uint8_t* row, int32_t n) {
    for (int32_t i = 0, j = n - 1; i < j; ++i, --j) SwapPixel<kBpp>(row + (ptrdiff_t)i * kBpp, row + (ptrdiff_t)j * kBpp);
}

// Orientation 3 in one pass: pixel i of row y changes places with pixel n - 1 - i of the
// row as far from the bottom, the middle row of an odd height with itself.
template <int kBpp>
void TurnHalfRound(uint8_t* pixels, int32_t stride, int32_t width, int32_t height) {
    int32_t y = 0, z = height - 1;
    for (; y < z; ++y, --z) {
        uint8_t* top = pixels + (ptrdiff_t)y * stride;
        uint8_t* bottom = pixels + (ptrdiff_t)z * stride;
        for (int32_t i = 0; i < width; ++i) SwapPixel<kBpp>(top + (ptrdiff_t)i * kBpp, bottom + (ptrdiff_t)(width - 1 - i) * kBpp);
    }
    if (y == z) ReversePixels<kBpp>(pixels + (ptrdiff_t)y * stride, width);
}

template <int kBpp>
void TurnTiles(const uint8_t* src, ptrdiff_t base, ptrdiff_t stepX, ptrdiff_t stepY, int32_t outW, int32_t outH,
               uint8_t* dst, int32_t dstStride) {
    // Tiles keep the rows of both pictures that one tile touches in the cache when the
    // source is walked down its columns.
    constexpr int32_t kTile = 32;
    for (int32_t ty = 0; ty < outH; ty += kTile) {
        const int32_t yEnd = std::min(outH, ty + kTile);
        for (int32_t tx = 0; tx < outW; tx += kTile) {
            const int32_t xEnd = std::min(outW, tx + kTile);
            for (int32_t y = ty; y < yEnd; ++y) {
                uint8_t* out = dst + (ptrdiff_t)y * dstStride + (ptrdiff_t)tx * kBpp;
                ptrdiff_t at = base + y * stepY + tx * stepX;
                for (int32_t x = tx; x < xEnd; ++x, at += stepX, out += kBpp) std::memcpy(out, src + at, kBpp);
            }
        }
    }
}

}  // namespace

void TurnUpright(const uint8_t* src, int32_t srcStride, int32_t width, int32_t height, int32_t bpp, int orientation,
                 uint8_t* dst, int32_t dstStride) {
    if (width <= 0 || height <= 0) return;
    const ptrdiff_t s = srcStride, b = bpp, lastCol = (ptrdiff_t)(width - 1) * b,
                    lastRow = (ptrdiff_t)(height - 1) * s;
    // The upright pixel (x, y) is the stored one at base + x * stepX + y * stepY.
    ptrdiff_t base = 0, stepX = b, stepY = s;
    switch (orientation) {
    case 2: base = lastCol, stepX = -b, stepY = s; break;
    case 3: base = lastRow + lastCol, stepX = -b, stepY = -s; break;
    case 4: base = lastRow, stepX = b, stepY = -s; break;
    case 5: base = 0, stepX = s, stepY = b; break;
    case 6: base = lastRow, stepX = -s, stepY = b; break;
    case 7: base = lastRow + lastCol, stepX = -s, stepY = -b; break;
    case 8: base = lastCol, stepX = s, stepY = -b; break;
    default: break;
    }
    const bool side = OrientationSwapsSides(orientation);
    const int32_t outW = side ? height : width, outH = side ? width : height;
    if (!side && stepX == b) {  // whole rows stay whole
        for (int32_t y = 0; y < outH; ++y)
            std::memcpy(dst + (ptrdiff_t)y * dstStride, src + base + y * stepY, (size_t)width * bpp);
        return;
    }
    if (bpp == 1)
        TurnTiles<1>(src, base, stepX, stepY, outW, outH, dst, dstStride);
    else
        TurnTiles<3>(src, base, stepX, stepY, outW, outH, dst, dstStride);
}

void FlipUpright(uint8_t* pixels, int32_t stride, int32_t width, int32_t height, int32_t bpp, int orientation) {
    if (width <= 0 || height <= 0) return;
    const size_t rowBytes = (size_t)width * bpp;
    switch (orientation) {
    case 2:
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = pixels + (ptrdiff_t)y * stride;
            bpp == 1 ? ReversePixels<1>(row, width) : ReversePixels<3>(row, width);
        }
        break;
    case 3: bpp == 1 ? TurnHalfRound<1>(pixels, stride, width, height) : TurnHalfRound<3>(pixels, stride, width, height); break;
    case 4:
        for (int32_t y = 0, z = height - 1; y < z; ++y, --z)
            std::swap_ranges(pixels + (ptrdiff_t)y * stride, pixels + (ptrdiff_t)y * stride + rowBytes,
                             pixels + (ptrdiff_t)z * stride);
        break;
    default: break;
    }
}
