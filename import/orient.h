// Turning and mirroring a decoded picture upright by its EXIF orientation (1 to 8: how
// the stored rows stand to the picture as it is meant to be seen).
#pragma once
#include <cstdint>

// Orientations 5 to 8 lie on their side: the upright picture is as wide as the stored
// one is high.
constexpr bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Writes the upright picture of the stored `width` x `height` pixels at `src` into `dst`
// (height x width for orientations 5 to 8), `bytesPerPixel` 1 or 3. Only the pixels of
// both pictures are touched; any other orientation copies.
void TurnUpright(const uint8_t* src, int32_t srcStride, int32_t width, int32_t height, int32_t bytesPerPixel,
                 int orientation, uint8_t* dst, int32_t dstStride);

// Orientations 2 to 4 keep the sides: the picture is mirrored or turned half round where
// it stands. Any other orientation leaves it alone.
void FlipUpright(uint8_t* pixels, int32_t stride, int32_t width, int32_t height, int32_t bytesPerPixel,
                 int orientation);
