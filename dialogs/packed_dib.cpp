/*
 * Lays an image out in memory as a Windows bitmap without a file header. DibHeaderBytes and
 * DibRowBytes give the sizes from which the total and each row's position follow, so what the fill
 * functions write has to agree with them.
 */
#include "dialogs/packed_dib.h"

#include <cstring>

#include "image/image.h"

namespace {

void Put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

}  // namespace

uint64_t DibRowBytes(const Image* img) {
    const uint64_t bytes = (uint64_t)(uint32_t)img->width * (img->palette ? 1 : 3);
    // Five pixels take 15 bytes without a palette, padded to 16; with one, 5 bytes become 8.
    return (bytes + 3) / 4 * 4;
}

uint32_t DibHeaderBytes(const Image* img) { return 40 + (img->palette ? 1024 : 0); }

uint64_t PackedDibBytes(const Image* img) {
    return DibHeaderBytes(img) + DibRowBytes(img) * (uint64_t)(uint32_t)img->height;
}

void FillDibHeader(uint8_t* dst, const Image* img, bool topDown) {
    // The fields left at zero mean uncompressed rows and, at 8 bits, a full table of 256 colours.
    std::memset(dst, 0, 40);
    Put32(dst, 40);
    Put32(dst + 4, (uint32_t)img->width);
    Put32(dst + 8, topDown ? (uint32_t)-img->height : (uint32_t)img->height);
    dst[12] = 1;                          // planes
    dst[14] = img->palette ? 8 : 24;      // bits per pixel, whatever the picture's own depth
    uint8_t* p = dst + 40;
    if (img->palette) {
        for (int i = 0; i < 256; ++i, p += 4) {
            p[0] = img->palette[3 * i + 2];
            p[1] = img->palette[3 * i + 1];
            p[2] = img->palette[3 * i];
            p[3] = 0;
        }
    }
}

void FillPackedDib(uint8_t* dst, const Image* img, bool topDown) {
    FillDibHeader(dst, img, topDown);
    uint8_t* p = dst + DibHeaderBytes(img);
    const size_t used = (size_t)img->width * (img->palette ? 1 : 3);
    const size_t row = (size_t)DibRowBytes(img);
    for (int32_t i = 0; i < img->height; ++i, p += row) {
        // Of 3 rows written bottom up, the first comes from row 2.
        const int32_t y = topDown ? i : img->height - 1 - i;
        std::memcpy(p, img->pixels + (size_t)y * img->rowStride, used);
        std::memset(p + used, 0, row - used);
    }
}
