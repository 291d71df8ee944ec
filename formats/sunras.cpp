// Sun raster files: standard (uncompressed) rasters of 1, 8 and 24 bits per pixel, with an
// RGB colour map or without (then 1 bit is black on white and 8 bits greyscale).
// Reads rows padded to 16 bits; 24-bit pixels are stored blue, green, red as the Image's.
// Run-length encoded and RGB-ordered rasters are refused. A truncated file shows the rows
// it holds; the rest is index 0 / black. A 24-bit raster's colour map is skipped.
#include "formats/formats.h"
#include "formats/stored_rows.h"
#include "import/bytereader.h"
#include "import/import.h"

namespace {

const char kSource[] = "bti_RAS";

constexpr uint32_t kMagic = 0x59A66A95;
constexpr uint32_t kHeaderBytes = 32;

struct RasArea {
    uint32_t unused[4];
    uint32_t pixelStart;  // after the header and the colour map
};

bool Fail(const char* message) { return SetImportError(kSource, "%s", message); }

bool DecodeBits(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);
bool DecodeBytes(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);

}  // namespace

bool bti_RAS(ImageHeaderInfo* ihi) {
    ByteReader r(ihi->data, ihi->size);
    if (r.Be32() != kMagic || r.isShort) return Fail("Not a sun raster file");
    RasArea* area = ReaderArea<RasArea>(ihi);
    *area = RasArea{};
    ihi->recognised = 1;
    const uint32_t w = r.Be32(), h = r.Be32(), depth = r.Be32();
    r.Skip(4);  // length of the pixel data
    const uint32_t type = r.Be32();
    r.Skip(4);  // colour map type
    const uint32_t mapLength = r.Be32();
    if (type != 1) return Fail("Can't handle non-standard encoding");
    if (depth != 1 && depth != 8 && depth != 24) return Fail("Unsupported bitdepth");
    if (w > kMaxPixelBytes || h > kMaxPixelBytes) return FailImageTooLarge();
    ihi->width = (int32_t)w;
    ihi->height = (int32_t)h;
    ihi->bitsPerPixel = (int32_t)depth;
    ihi->decode = depth == 1 ? DecodeBits : DecodeBytes;
    if (depth == 1) {
        const int64_t stride = ((int64_t)w + 15) & ~(int64_t)15;
        if (stride > kMaxPixelBytes) return FailImageTooLarge();
        ihi->rowStride = (int32_t)stride;
    }
    const uint32_t n = mapLength / 3;
    if (n > 256) return Fail("Too large colormap");
    // 24-bit pixels are colours themselves; a palette would make the Image one byte a pixel.
    if (n > 0 && depth != 24) {
        ihi->palette = NewPaletteBlock(nullptr);
        if (!ihi->palette) return Fail("Out of memory");
        ByteReader map(ihi->data, ihi->size, kHeaderBytes);
        for (int c = 0; c < 3; ++c)
            for (uint32_t i = 0; i < n; ++i) ihi->palette[3 * i + c] = map.U8();
    } else if (n == 0) {
        ihi->colourModel = depth == 1 ? kModelGreyInverted : depth == 8 ? kModelGrey : kModelNone;
    }
    const uint64_t start = kHeaderBytes + 3ull * n;
    area->pixelStart = start < ihi->size ? (uint32_t)start : ihi->size;
    return true;
}

namespace {

bool DecodeBits(ImageHeaderInfo* ihi, Image* img, ProgressWindow*) {
    UnpackStoredBits(ihi, ReaderArea<RasArea>(ihi)->pixelStart, ((uint64_t)img->width + 15) / 16 * 2, img);
    return true;
}

bool DecodeBytes(ImageHeaderInfo* ihi, Image* img, ProgressWindow*) {
    const uint64_t rowBytes = (uint64_t)img->width * (ihi->bitsPerPixel / 8);
    CopyStoredRows(ihi, ReaderArea<RasArea>(ihi)->pixelStart, (rowBytes + 1) & ~1ull, rowBytes, img);
    return true;
}

}  // namespace
