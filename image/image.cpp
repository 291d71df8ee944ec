/*
 * Holds the memory behind one picture: a palette block from malloc and a pixel block from the
 * platform allocator, both released by the destructor. The public constructor delegates to the
 * NoPixels one, which leaves pixels null and rowCount 0, then adds the pixel block or stops the
 * program. The progress factory kept here is a single process-wide pointer.
 */
#include "image/image.h"

#include <cstdlib>
#include <cstring>

#include "image/progress.h"
#include "platform/platform.h"

uint8_t* NewPaletteBlock(const uint8_t* src) {
    uint8_t* p = static_cast<uint8_t*>(std::malloc(kPaletteBlock));
    if (!p) return nullptr;
    if (src)
        std::memcpy(p, src, kPaletteBytes);
    else
        std::memset(p, 0, kPaletteBlock);
    return p;
}

void FreePaletteBlock(uint8_t* p) { std::free(p); }

Image::Image(NoPixels, int32_t w, int32_t h, int32_t stride, const uint8_t* pal, int32_t bpp)
    : shortName(path), palette(nullptr), width(w), height(h), bitsPerPixel(bpp), rowStride(stride),
      pixels(nullptr), rowCount(0) {
    comment[0] = 0;
    std::strcpy(path, "<none>");
    if (pal) palette = NewPaletteBlock(pal);
    // The depth is derived from the pal argument, not from the palette member, so a picture whose
    // palette block could not be had is still 8 bits and not 24.
    if (bitsPerPixel == 0) bitsPerPixel = pal ? 8 : 24;
}

Image::Image(int32_t w, int32_t h, int32_t stride, int32_t rows, const uint8_t* pal, int32_t bpp)
    : Image(NoPixels{}, w, h, stride, pal, bpp) {
    // The spare row is counted in 64 bits, where no pair of int32 values can overflow: 100 rows at
    // stride 300 take 101 * 300 = 30300 bytes.
    int64_t bytes = ((int64_t)rows + 1) * (int64_t)stride;
    if (rows < 0 || stride < 0 || (uint64_t)bytes > (uint64_t)SIZE_MAX) platform::FatalStop("EXIT: Out of memory");
    pixels = static_cast<uint8_t*>(platform::AllocPixels((size_t)bytes));
    if (!pixels) platform::FatalStop("EXIT: Out of memory");
    rowCount = rows;
}

Image::~Image() {
    if (pixels) platform::FreePixels(pixels);
    FreePaletteBlock(palette);
}

void Image::PaletteChanged() {}
void Image::Realize(DeviceContext) {}

// A plain picture has no device form and shows as white.
bool Image::Draw(DeviceContext dc, int32_t, int32_t, int32_t dstX, int32_t dstY, int32_t w, int32_t h) {
    platform::PaintWhite(dc, dstX, dstY, w, h);
    return true;
}

void Image::SetPath(const char* p) {
    // strncpy writes no terminator when p fills the space, so the last byte is set by hand.
    std::strncpy(path, p, sizeof path - 1);
    path[sizeof path - 1] = 0;
    shortName = path + (platform::FileNamePart(path) - path);
}

static ProgressFactory g_progressFactory = nullptr;
void SetProgressFactory(ProgressFactory f) { g_progressFactory = f; }
ProgressWindow* OpenProgressWindow(const char* title, const char* label) {
    return g_progressFactory ? g_progressFactory(title, label) : nullptr;
}
