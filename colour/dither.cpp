// Depth conversion: 24 to 15 bits with error diffusion, 8 to 24 bits through the palette.
#include "colour/colour.h"
#include "colour/diffusion.h"
#include "error/import_error.h"

namespace {

// Each channel keeps its top five bits, written as a 24-bit pixel.
struct FifteenBitOutput {
    Image* image;
    uint8_t* row = nullptr;
    void Row(int32_t y) { row = image->pixels + (size_t)y * image->rowStride; }
    void Put(int32_t x, const int* v, int* out) {
        uint8_t* p = row + 3 * (size_t)x;
        // Clearing the low three bits rounds down, so 255 becomes 248 and 7 becomes 0. Diffuse
        // subtracts `out` from `v`, which leaves an error of 0 to 7 per channel to spread over the
        // neighbours.
        for (int c = 0; c < 3; ++c) out[c] = v[c] & 0xF8;
        // `out` runs red, green, blue, but the pixel is stored blue first, hence the crossed
        // indexes.
        p[0] = (uint8_t)out[2];
        p[1] = (uint8_t)out[1];
        p[2] = (uint8_t)out[0];
    }
};

}  // namespace

bool clr_Dither24to15bit(Image* destination, const Image* source, ProgressWindow* progress) {
    const char* kSource = "clr_Dither24to15bit";
    // Diffuse walks both images by the source's width and height, so a smaller destination would
    // be written past its end.
    if (destination->width != source->width || destination->height != source->height)
        return SetImportError(kSource, "Src Dst image size missmatch");
    if (destination->palette) return SetImportError(kSource, "Dst not 24bit");
    if (source->palette) return SetImportError(kSource, "Src not 24bit");
    TrueColourSource src{source};
    FifteenBitOutput out{destination};
    // An empty picture skips Diffuse and still succeeds. Diffuse returns false only when its error
    // row cannot be allocated, hence the message.
    if (source->width > 0 && source->height > 0 && !Diffuse(source->width, source->height, src, out, progress))
        return SetImportError(kSource, "Out of memory");
    if (progress) progress->SetPos(100, 100);
    return true;
}

bool clr_8to24bit(Image* destination, const Image* source, ProgressWindow* progress) {
    const char* kSource = "clr_8to24bit()";
    if (!source->palette) return SetImportError(kSource, "Source not 8bit");
    if (destination->width != source->width || destination->height != source->height)
        return SetImportError(kSource, "Src-Dst image size missmatch");
    // Three bytes a pixel would not fit the one-byte rows of a palette picture.
    if (destination->palette) return SetImportError(kSource, "Dst not 24bit");
    if (progress) progress->SetLabel("Converting to 24bit", 0, 100);
    const uint8_t* pal = source->palette;
    for (int32_t y = 0; y < source->height; ++y) {
        // Each image steps by its own rowStride, as the two rows differ in bytes per pixel.
        const uint8_t* s = source->pixels + (size_t)y * source->rowStride;
        uint8_t* d = destination->pixels + (size_t)y * destination->rowStride;
        for (int32_t x = 0; x < source->width; ++x, d += 3) {
            // Palette entries are red, green, blue triples: index 2 reads bytes 6 to 8, which are
            // then written in reverse order.
            const uint8_t* c = pal + 3 * (size_t)s[x];
            d[0] = c[2];
            d[1] = c[1];
            d[2] = c[0];
        }
    }
    if (progress) progress->SetPos(100, 100);
    return true;
}
