// GIF 87a/89a: the first image of the file, interlaced or not, as 8-bit palette indexes.
// Later images, transparency, position on the screen and other extensions are ignored.
// Data that ends early leaves the rest of the picture at index 0; extra pixels are dropped.
#include <cstdlib>
#include <cstring>

#include "formats/copy16.h"
#include "formats/formats.h"
#include "formats/gif_lzw.h"
#include "import/alloc.h"
#include "import/bytereader.h"
#include "import/import.h"
#include "import/pixelrows.h"

namespace {

const char kSource[] = "bti_GIF";

struct GifArea {
    uint32_t pixelStart;  // the LZW minimum code size byte of the first image
    uint32_t commentPos;
    uint32_t commentLen;
    uint8_t hasComment;
};

bool Fail(const char* message) { return SetImportError(kSource, "%s", message); }

void CopyColourTable(ByteReader& r, uint8_t* palette, int entries) {
    const uint32_t n = 3 * (uint32_t)entries;
    if (r.Has(n)) {
        std::memcpy(palette, r.Here(), n);
        r.Skip(n);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) palette[i] = r.U8();
}

// What both decoders do first: the first comment (cut to the 80 characters an Image
// holds) and the label.
const GifArea* Begin(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    const GifArea* area = ReaderArea<GifArea>(ihi);
    if (area->hasComment) {
        uint32_t n = area->commentLen < 80 ? area->commentLen : 80;
        std::memcpy(img->comment, ihi->data + area->commentPos, n);
        img->comment[n] = 0;
    }
    if (progress) progress->SetLabel("Decompressing", 0, 100);
    return area;
}

// Decodes `pixels` pixels into `out`; what the data does not reach is index 0.
void Decompress(const ImageHeaderInfo* ihi, const GifArea* area, uint8_t* out, size_t pixels, size_t capacity) {
    size_t got = GifLzwDecode(out, pixels, capacity, ihi->data, ihi->size, area->pixelStart, ihi->bitsPerPixel);
    if (got < pixels) std::memset(out + got, 0, pixels - got);
}

// Rows in order: straight into the pixel memory, then spread to the Image's stride.
bool DecodeStraight(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    const GifArea* area = Begin(ihi, img, progress);
    const size_t w = (size_t)img->width, h = (size_t)img->height;
    // The spare row gives the decoder room for its block copies.
    Decompress(ihi, area, img->pixels, w * h, (h + 1) * (size_t)img->rowStride);
    CopyRows(img->pixels, img->pixels, (uint32_t)img->rowStride, (uint32_t)w, (uint32_t)h);
    return true;
}

// A row of `n` bytes. Icon rows go in 16-byte steps, the last one ending at the row's
// end: the next row may stand there already.
void CopyRow(uint8_t* dst, const uint8_t* src, size_t n) {
    if (n < 16 || n > 64) {
        std::memcpy(dst, src, n);
        return;
    }
    for (size_t i = 0; i + 16 < n; i += 16) Copy16(dst + i, src + i);
    Copy16(dst + n - 16, src + n - 16);
}

// Interlaced rows: into a work buffer, then to their places in four passes. Small
// pictures (icons) take one on the stack.
bool DecodeInterlaced(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    const GifArea* area = Begin(ihi, img, progress);
    const size_t w = (size_t)img->width, h = (size_t)img->height;
    const size_t capacity = w * h + 4 + kGifLzwSlack;
    uint8_t local[4096];
    uint8_t* work = capacity <= sizeof local ? local : static_cast<uint8_t*>(AllocOrStop(capacity));
    Decompress(ihi, area, work, w * h, capacity);
    if (progress) progress->SetLabel("De-interlacing", 75, 100);
    static const uint8_t kFirst[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const uint8_t* src = work;
    for (int pass = 0; pass < 4; ++pass)
        for (size_t y = kFirst[pass]; y < h; y += kStep[pass], src += w)
            CopyRow(img->pixels + y * (size_t)img->rowStride, src, w);
    if (work != local) std::free(work);
    return true;
}

}  // namespace

bool bti_GIF(ImageHeaderInfo* ihi) {
    GifArea* area = ReaderArea<GifArea>(ihi);
    *area = GifArea{};
    const uint8_t* d = ihi->data;
    if (ihi->size < 3 || d[0] != 'G' || d[1] != 'I' || d[2] != 'F') return Fail("Not a GIF file");
    ihi->recognised = 1;
    ihi->decode = DecodeStraight;
    ihi->compression = "LZW";
    ByteReader r(d, ihi->size, 3);
    uint8_t v0 = r.U8(), v1 = r.U8();
    r.U8();
    if (v0 != '8' || (v1 != '7' && v1 != '9'))
        platform::ShowMessage("Attention!", "Warning! unexpected GIF version number");
    ihi->width = r.Le16();
    ihi->height = r.Le16();
    uint8_t flags = r.U8();
    r.Skip(2);
    ihi->palette = NewPaletteBlock(nullptr);
    if (!ihi->palette) return Fail("Out of memory");
    ihi->bitsPerPixel = 0;
    if (flags & 0x80) {
        ihi->bitsPerPixel = (flags & 7) + 1;
        CopyColourTable(r, ihi->palette, 1 << ihi->bitsPerPixel);
    }
    for (;;) {
        uint8_t block = r.U8();
        if (r.isShort) return Fail("Corrupt file");
        if (block == 0x21) {
            uint8_t label = r.U8();
            // The first comment extension is the comment, even an empty one.
            bool firstComment = label == 0xFE && !area->hasComment;
            if (firstComment) area->hasComment = 1;
            bool firstSub = true;
            for (;;) {
                uint8_t n = r.U8();
                if (n == 0 || r.isShort) break;
                if (firstComment && firstSub) {
                    area->commentPos = r.pos;
                    area->commentLen = n < r.Left() ? n : r.Left();
                }
                firstSub = false;
                r.Skip(n);
            }
        } else if (block == 0x2C) {
            r.Skip(4);
            uint16_t w = r.Le16(), h = r.Le16();
            uint8_t f = r.U8();
            if (f & 0x40) ihi->decode = DecodeInterlaced;
            if (w) ihi->width = w;
            if (h) ihi->height = h;
            if (f & 0x80) {
                ihi->bitsPerPixel = (f & 7) + 1;
                CopyColourTable(r, ihi->palette, 1 << ihi->bitsPerPixel);
            }
            if (ihi->bitsPerPixel == 0) return Fail("No color table found");
            area->pixelStart = r.pos;
            // A minimum code size above 11 needs codes wider than 12 bits: not GIF.
            // A picture larger than its data could ever expand to is not one either.
            if (r.isShort || r.U8() > 11 ||
                (uint64_t)ihi->width * ihi->height > GifLzwMaxPixels(ihi->size - area->pixelStart))
                return Fail("Corrupt file");
            return true;
        } else if (block == 0x3B) {
            return Fail("No image found");
        } else {
            return Fail("Corrupt file");
        }
    }
}
