/*
 * Decides whether a decoded picture is drawn as it is or through a reduced or dithered copy, and
 * makes the images for both. A decoder's target comes from NewDisplayImage; once it is filled,
 * ConvertForDisplay applies the choice for the screen depth and options, and ReplaceDisplayedPair
 * can put the result in place of the old pair. Bitmap sections and device images come from the two
 * registered makers; without them plain Image objects serve.
 */
#include "display/display.h"

#include <cstring>

#include "colour/colour.h"
#include "error/import_error.h"
#include "platform/platform.h"
#include "settings/settings.h"

// Until the screen is described, sectionsAvailable is 0, so the factory makes plain images.
DisplayDescription displayDescription = {640, 480, 24, 0, 8, 16, 0};

static SectionMaker g_sections = nullptr;
static DeviceCopier g_devices = nullptr;

void SetDisplayImageMakers(SectionMaker sections, DeviceCopier devices) {
    g_sections = sections;
    g_devices = devices;
}

DisplayOptions CurrentDisplayOptions() {
    return {settings->disp.bUseMaxColors, settings->disp.bFixedPalette, settings->disp.bDither,
            settings->disp.bDither15};
}

DisplayConversion ChooseDisplayConversion(bool hasPalette, int32_t depth, const DisplayOptions& o) {
    const bool dither = o.bDither != 0;
    if (depth <= 1) return {DisplayConversion::Reduce, 2, dither, true};
    if (depth <= 4) return {DisplayConversion::Reduce, 16, dither, true};
    // At 5 to 8 bits a palette picture is reduced only for the fixed palette, while one without a
    // palette is always reduced, to 238 colours unless bUseMaxColors is set.
    if (depth <= 8) {
        if (hasPalette)
            return o.bFixedPalette ? DisplayConversion{DisplayConversion::Reduce, 256, dither, true}
                                   : DisplayConversion{DisplayConversion::Unchanged, 0, false, false};
        return {DisplayConversion::Reduce, o.bUseMaxColors ? 256 : 238, dither, o.bFixedPalette != 0};
    }
    if (depth <= 16 && !hasPalette && o.bDither15) return {DisplayConversion::Dither15, 0, false, false};
    return {DisplayConversion::Unchanged, 0, false, false};
}

// True in exactly the cases where ChooseDisplayConversion answers Unchanged, so the two must
// change together. For 16 bits, no palette and bDither15 set, that one answers Dither15 and this
// one false.
bool DecodesIntoSection(bool hasPalette, int32_t depth, const DisplayOptions& o) {
    if (hasPalette) return depth > 8 || (depth >= 5 && !o.bFixedPalette);
    return depth > 16 || (depth >= 9 && !o.bDither15);
}

static bool Sections() { return displayDescription.sectionsAvailable && g_sections; }

Image* NewDisplayImage(int32_t w, int32_t h, int32_t stride, int32_t rows, const uint8_t* palette, int32_t bpp,
                       const DisplayOptions& o) {
    if (Sections() && DecodesIntoSection(palette != nullptr, displayDescription.depth, o))
        return g_sections(w, h, stride, rows, palette, bpp);
    return new Image(w, h, stride, rows, palette, bpp);
}

static Image* NewConverted(int32_t w, int32_t h, int32_t stride, const uint8_t* palette, int32_t bpp) {
    if (Sections()) return g_sections(w, h, stride, h, palette, bpp);
    return new Image(w, h, stride, h, palette, bpp);
}

Image* ConvertForDisplay(Image* source, const DisplayOptions& o, ProgressWindow* progress) {
    const DisplayConversion c = ChooseDisplayConversion(source->palette != nullptr, displayDescription.depth, o);
    Image* converted = nullptr;
    bool ok = true;
    if (c.action == DisplayConversion::Reduce) {
        static const uint8_t kFresh[kPaletteBytes] = {};
        converted = NewConverted(source->width, source->height, source->width, kFresh, 8);
        ok = clr_Xto8bit(converted, source, c.colours, c.dither, c.fixedPalette, progress);
    } else if (c.action == DisplayConversion::Dither15) {
        converted = NewConverted(source->width, source->height, 3 * source->width, nullptr, 24);
        ok = clr_Dither24to15bit(converted, source, progress);
    }
    if (!ok) platform::ShowMessage(ImportErrorSource, ImportErrorMessage);
    if (converted) {
        converted->SetPath(source->path);
        std::memcpy(converted->comment, source->comment, sizeof converted->comment);
    }
    Image* chosen = converted ? converted : source;
    if (Sections() || !g_devices) return chosen;
    // No sections: the screen gets a device image of the chosen picture; a new picture
    // made on the way goes, the source stays.
    Image* device = g_devices(chosen);
    // The device copy has been made by now, so the intermediate can go; it is null when the source
    // was copied directly.
    delete converted;
    return device;
}

// Neither new picture may be one of the old pair, which is deleted before the assignments. The two
// new ones may be the same object, as when ConvertForDisplay returns its source.
void ReplaceDisplayedPair(Image*& source, Image*& display, Image* newSource, Image* newDisplay) {
    if (display != source) delete display;
    delete source;
    source = newSource;
    display = newDisplay;
}
