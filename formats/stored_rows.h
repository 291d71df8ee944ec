// Uncompressed rows stored one after another, as the portable-map and Sun raster readers
// find them: copied or unpacked into the Image within the file's bytes, the rows the data
// does not reach cleared.
#pragma once
#include <cstdint>
#include <cstring>

#include "import/import.h"
#include "import/pixelrows.h"

// Rows of `rowBytes` bytes at `storedStride` bytes apart (the stored pad is dropped),
// from `start` on. The rows the data holds whole go through CopyRows in one call.
inline void CopyStoredRows(const ImageHeaderInfo* ihi, uint32_t start, uint64_t storedStride, uint64_t rowBytes,
                           Image* img) {
    const uint64_t h = (uint64_t)img->height, stride = (uint64_t)img->rowStride;
    const uint64_t left = start < ihi->size ? ihi->size - start : 0;
    uint64_t whole = left / storedStride;
    if (whole > h) whole = h;
    // CopyRows takes the smaller of the two strides a row, so no row reads past its own.
    if (whole) CopyRows(img->pixels, ihi->data + start, (uint32_t)stride, (uint32_t)storedStride, (uint32_t)whole);
    for (uint64_t y = whole; y < h; ++y)
        CopyHeld(img->pixels + y * stride, ihi->data, ihi->size, start + y * storedStride, (size_t)rowBytes);
}

// 1-bit rows of `storedBytes` bytes each, most significant bit first, from `start` on:
// one byte (0 or 1) per pixel, 8 x storedBytes bytes a row.
inline void UnpackStoredBits(const ImageHeaderInfo* ihi, uint32_t start, uint64_t storedBytes, Image* img) {
    const uint64_t h = (uint64_t)img->height, stride = (uint64_t)img->rowStride;
    for (uint64_t y = 0; y < h; ++y) {
        uint8_t* row = img->pixels + y * stride;
        const uint64_t at = start + y * storedBytes;
        uint64_t have = at < ihi->size ? ihi->size - at : 0;
        if (have > storedBytes) have = storedBytes;
        if (have) Unpack1Bit(row, ihi->data + at, (uint32_t)have);
        if (have < storedBytes) std::memset(row + 8 * have, 0, (size_t)(8 * (storedBytes - have)));
    }
}
