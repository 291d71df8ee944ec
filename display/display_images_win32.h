// The two display forms of a picture. A DIBSImage keeps its pixels in a bitmap section
// that readers write directly; a DDBImage is a device bitmap copied once from a finished
// picture. Neither holds a device context between draws: the index keeps thousands of
// them, and every held context counts against the process's GDI objects.
#pragma once
#include <windows.h>

#include "image/image.h"

class DIBSImage : public Image {
public:
    DIBSImage(int32_t width, int32_t height, int32_t rowStride, int32_t rows, const uint8_t* palette,
              int32_t bitsPerPixel);
    ~DIBSImage() override;
    void PaletteChanged() override;
    bool Draw(DeviceContext dc, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY, int32_t width,
              int32_t height) override;
    void Realize(DeviceContext dc) override;

    HBITMAP section;
    HPALETTE logicalPalette;  // none until Realize first needs it
};

class DDBImage : public Image {
public:
    explicit DDBImage(const Image* source);
    ~DDBImage() override;
    void PaletteChanged() override;
    bool Draw(DeviceContext dc, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY, int32_t width,
              int32_t height) override;
    void Realize(DeviceContext dc) override;

    HBITMAP bitmap;
    HPALETTE logicalPalette;
};

// A logical palette of 2^bits entries (at most 256) from a palette block; none on failure.
HPALETTE NewLogicalPalette(const uint8_t* palette, int32_t bitsPerPixel);
// The display description from the screen, and the makers for the portable factory.
void FillDisplayDescription();
void InstallDisplayImages();
// All-colours palette mode: enter when a window with disp.bUseMaxColors opens, leave
// when it closes. Shared by all instances through the settings block; a window counts
// once, and leaving does nothing for a window that did not enter.
void AllColoursMode(HWND window, bool enter);
