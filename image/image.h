// The one in-memory picture: rows top-down at a row stride, one byte per pixel with a
// palette, blue-green-red without, (rows + 1) x stride bytes of pixel memory.
#pragma once
#include <cstdint>

// Opaque device context (an HDC on Win32); the core never looks inside.
using DeviceContext = void*;

constexpr int kPaletteBytes = 768;
constexpr int kPaletteBlock = 772;  // the last 4 bytes are never read

class Image {
public:
    Image(int32_t width, int32_t height, int32_t rowStride, int32_t rows, const uint8_t* palette,
          int32_t bitsPerPixel);
    virtual ~Image();
    virtual void PaletteChanged();
    virtual bool Draw(DeviceContext dc, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY,
                      int32_t width, int32_t height);
    virtual void Realize(DeviceContext dc);

    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Sets the path and points the short name at its file-name part.
    void SetPath(const char* path);

    char comment[81];
    char path[516];
    char* shortName;
    uint8_t* palette;  // 256 red, green, blue entries, or none
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t rowStride;
    uint8_t* pixels;   // (rowCount + 1) x rowStride bytes
    int32_t rowCount;  // rows of pixel memory before the spare row; 0 without pixels

protected:
    // For display forms that bring their own pixel memory.
    struct NoPixels {};
    Image(NoPixels, int32_t width, int32_t height, int32_t rowStride, const uint8_t* palette,
          int32_t bitsPerPixel);
};

// Allocates a palette block and copies 768 bytes of `src` into it (zeros without one);
// none when it can't be had.
uint8_t* NewPaletteBlock(const uint8_t* src);
void FreePaletteBlock(uint8_t* p);
