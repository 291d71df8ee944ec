// What the screen is, which kind of Image a decoder should fill for it, and how a
// decoded picture becomes the one that is drawn. The choices are portable; the Win32
// half (display_win32.cpp) supplies the screen and the bitmap-section images.
#pragma once
#include <cstdint>

#include "image/image.h"
#include "image/progress.h"

struct DisplayDescription {
    int32_t width;
    int32_t height;
    int32_t depth;              // bits per pixel of the screen
    uint8_t paletteScreen;      // the screen works through a hardware palette
    int32_t dialogUnitX;
    int32_t dialogUnitY;
    uint8_t sectionsAvailable;  // bitmap sections can be made
};
// One per process; the Win32 half fills it before the entry routine runs.
extern DisplayDescription displayDescription;

// The four display flags of the settings, always passed together and in this order.
struct DisplayOptions {
    uint8_t bUseMaxColors;
    uint8_t bFixedPalette;
    uint8_t bDither;
    uint8_t bDither15;
};
// The options as the settings hold them now.
DisplayOptions CurrentDisplayOptions();

// Which picture the screen shows for a decoded one.
struct DisplayConversion {
    enum Action { Unchanged, Reduce, Dither15 } action;
    int colours;  // for Reduce
    bool dither;
    bool fixedPalette;
};
DisplayConversion ChooseDisplayConversion(bool hasPalette, int32_t depth, const DisplayOptions& options);
// True when the factory makes a bitmap section: the picture will be shown as decoded.
bool DecodesIntoSection(bool hasPalette, int32_t depth, const DisplayOptions& options);

// The platform's display images: a bitmap-section image of the given geometry, and a
// device image copied from a finished picture (for screens without sections).
using SectionMaker = Image* (*)(int32_t width, int32_t height, int32_t rowStride, int32_t rows,
                                const uint8_t* palette, int32_t bitsPerPixel);
using DeviceCopier = Image* (*)(const Image* source);
void SetDisplayImageMakers(SectionMaker sections, DeviceCopier devices);

// The display-image factory: a new, empty picture of that geometry for a decoder.
Image* NewDisplayImage(int32_t width, int32_t height, int32_t rowStride, int32_t rows, const uint8_t* palette,
                       int32_t bitsPerPixel, const DisplayOptions& options);
// The display conversion: the source itself or a new display picture. The source is
// not deleted. A converter's failure shows its ImportError pair and goes on.
Image* ConvertForDisplay(Image* source, const DisplayOptions& options, ProgressWindow* progress);
// A new source and display picture take the place of the old ones; an object that
// served as both is deleted once.
void ReplaceDisplayedPair(Image*& source, Image*& display, Image* newSource, Image* newDisplay);
