// Atari Neochrome: low-resolution pictures of up to 4 interleaved bit planes with a 16-entry palette.
// Reads the header's size and plane count (any of them 0: the usual 320 x 200, 4 planes)
// and 16-pixel groups of one word per plane. A file shorter than a whole low-resolution
// screen is not taken for one.
// A truncated file shows the pixels its data reaches; the rest is index 0.
#include <cstring>

#include "formats/formats.h"
#include "import/bytereader.h"
#include "import/import.h"
#include "import/pixelrows.h"

namespace {

const char kSource[] = "bti_NEO";

constexpr uint32_t kPixelStart = 128;
constexpr uint32_t kScreenBytes = 32000;  // 320 x 200 pixels of 4 planes

struct NeoArea {
    uint32_t reserved[4];
    uint32_t pixelStart;
};

bool Fail(const char* message) { return SetImportError(kSource, "%s", message); }

bool DecodeNeochrome(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);

// A palette nibble in the STE order (its bit 3 the least significant) as an 8-bit value.
uint8_t Level(uint32_t nibble) { return (uint8_t)((((nibble & 7) << 1) | (nibble >> 3)) * 16); }

}  // namespace

bool bti_NEO(ImageHeaderInfo* ihi) {
    ByteReader r(ihi->data, ihi->size);
    const uint32_t flags = r.Be32();
    uint32_t planes = ByteReader(ihi->data, ihi->size, 52).Be16();
    if (r.isShort || flags != 0 || planes > 4 || ihi->size < kPixelStart + kScreenBytes)
        return Fail("Not an Neochrome file");
    NeoArea* area = ReaderArea<NeoArea>(ihi);
    *area = NeoArea{};
    ihi->recognised = 1;
    ihi->decode = DecodeNeochrome;
    ByteReader size(ihi->data, ihi->size, 58);
    uint32_t width = size.Be16(), height = size.Be16();
    if (!width || !height || !planes) width = 320, height = 200, planes = 4;
    ihi->width = (int32_t)width;
    ihi->height = (int32_t)height;
    ihi->bitsPerPixel = (int32_t)planes;
    ihi->rowStride = (int32_t)((width + 15) & ~15u);
    ihi->palette = NewPaletteBlock(nullptr);
    if (!ihi->palette) return Fail("Out of memory");
    ByteReader pal(ihi->data, ihi->size, 4);
    for (uint32_t i = 0; i < (1u << planes); ++i) {
        const uint32_t v = pal.Be16();
        ihi->palette[3 * i] = Level((v >> 8) & 15);
        ihi->palette[3 * i + 1] = Level((v >> 4) & 15);
        ihi->palette[3 * i + 2] = Level(v & 15);
    }
    area->pixelStart = kPixelStart < ihi->size ? kPixelStart : ihi->size;
    return true;
}

namespace {

bool DecodeNeochrome(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    if (progress) progress->SetLabel("Converting", 0, 100);
    const NeoArea* area = ReaderArea<NeoArea>(ihi);
    const uint32_t planes = (uint32_t)ihi->bitsPerPixel;
    const uint64_t groups = ((uint64_t)img->width + 15) / 16;
    const uint64_t groupBytes = 2 * (uint64_t)planes;
    const uint64_t rowBytes = groups * groupBytes;
    const uint8_t* src = ihi->data + area->pixelStart;
    const uint64_t left = ihi->size - area->pixelStart;
    for (uint64_t y = 0; y < (uint64_t)img->height; ++y) {
        uint8_t* out = img->pixels + y * (size_t)img->rowStride;
        const uint64_t at = y * rowBytes;
        if (at + rowBytes <= left) {
            const uint8_t* s = src + at;
            for (uint64_t g = 0; g < groups; ++g, s += groupBytes, out += 16) PlanesToBytes(out, s, 16, planes);
            continue;
        }
        // The row the file ends in: whole groups from the file, the rest from zeros.
        for (uint64_t g = 0; g < groups; ++g, out += 16) {
            uint8_t group[8];
            CopyHeld(group, src, left, at + g * groupBytes, (size_t)groupBytes);
            PlanesToBytes(out, group, 16, planes);
        }
    }
    return true;
}

}  // namespace
