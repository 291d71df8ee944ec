// Windows bitmaps (40- and 12-byte headers, "BA" arrays), RLE8/RLE4, icons and cursors.
// Reads 1, 4, 8 and 24 bits uncompressed and RLE8/RLE4; top-down rows are read top-down.
// A truncated file shows the rows it holds; the rest of the picture is index 0 / black.
#include <cstring>

#include "formats/formats.h"
#include "import/bytereader.h"
#include "import/import.h"
#include "import/pixelrows.h"

namespace {

const char kSource[] = "bti_BMP/DIB";

struct BmpArea {
    uint32_t pixelStart;   // offset of the pixel data in the file
    uint32_t compression;  // 0 raw, 1 RLE8, 2 RLE4
    uint8_t topDown;
};

bool Fail(const char* message) { return SetImportError(kSource, "%s", message); }

bool bti_BMPDecode(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);

// Icon or cursor: picks the image and returns the offset of its 40-byte header, or fails.
bool ChooseIconImage(ImageHeaderInfo* ihi, uint32_t base, uint32_t* headerPos) {
    ByteReader r(ihi->data, ihi->size, base + 2);
    uint16_t type = r.Le16();
    uint16_t count = r.Le16();
    if (type != 1 && type != 2) return Fail("Not an icon/cursor file");
    int n = count < 8 ? count : 8;
    uint32_t dir = base + 6;
    int chosen = 0;
    auto entryByte = [&](int e, int b) { return ByteReader(ihi->data, ihi->size, dir + 16 * e + b).U8(); };
    auto entryWord = [&](int e, int b) { return ByteReader(ihi->data, ihi->size, dir + 16 * e + b).Le16(); };
    for (int e = 1; e < n; ++e) {
        if (entryByte(e, 0) >= entryByte(chosen, 0) && entryByte(e, 1) >= entryByte(chosen, 1) &&
            entryWord(e, 6) >= entryWord(chosen, 6))
            chosen = e;
    }
    uint32_t offset = ByteReader(ihi->data, ihi->size, dir + 16 * chosen + 12).Le32();
    if ((uint64_t)offset + 40 >= ihi->size) return Fail("Not a valid Icon/Cursor file");
    ihi->width = entryByte(chosen, 0);
    ihi->height = entryByte(chosen, 1);
    *headerPos = offset;
    return true;
}

}  // namespace

bool bti_BMP(ImageHeaderInfo* ihi) {
    BmpArea* area = ReaderArea<BmpArea>(ihi);
    *area = BmpArea{};
    const uint8_t* d = ihi->data;
    uint32_t base = (ihi->size >= 2 && d[0] == 'B' && d[1] == 'A') ? 14 : 0;
    ByteReader r(d, ihi->size, base);
    uint16_t first = r.Le16();

    bool core = false;  // 12-byte header: 3-byte colour entries
    uint32_t header = 0;  // position of the bitmap header
    uint32_t planes, bits, compression = 0;
    int64_t width, height;
    uint64_t pixelStart = 0;
    bool icon = first == 0;
    if (icon) {
        if (!ChooseIconImage(ihi, base, &header)) return false;
        ByteReader h(d, ihi->size, header + 12);
        planes = h.Le16();
        bits = h.Le16();
        width = ihi->width;
        height = ihi->height;
    } else {
        if (first != 0x4D42) return Fail("Not a BMP file");
        ByteReader h(d, ihi->size, base + 10);
        pixelStart = h.Le32();
        header = base + 14;
        uint32_t hsize = h.Le32();
        if (hsize == 40) {
            width = (int32_t)h.Le32();
            height = (int32_t)h.Le32();
            planes = h.Le16();
            bits = h.Le16();
            compression = h.Le32();
        } else if (hsize == 12) {
            core = true;
            width = h.Le16();
            height = h.Le16();
            planes = h.Le16();
            bits = h.Le16();
        } else {
            return Fail("Unknown DIB header type!");
        }
    }
    ihi->recognised = 1;
    if (planes != 1) return Fail("Unsupported plane number");

    if (height < 0) {  // top-down rows
        height = -height;
        area->topDown = 1;
    }
    if (width < 0) return Fail("Negative bitmap width");
    if (width > kMaxPixelBytes || height > kMaxPixelBytes) return FailImageTooLarge();
    ihi->width = (int32_t)width;
    ihi->height = (int32_t)height;
    ihi->bitsPerPixel = (int32_t)bits;

    int64_t stride;
    bool hasPalette = bits <= 8;
    if (bits <= 4)
        stride = (width + 7) & ~(int64_t)7;
    else if (bits <= 8)
        stride = width;
    else if (bits <= 16)
        return Fail("16bit .bmp-bitmaps not supported");
    else if (bits <= 24)
        stride = 3 * width;
    else
        return Fail("32bit .bmp-bitmaps not supported");
    if (stride > kMaxPixelBytes) return FailImageTooLarge();
    ihi->rowStride = (int32_t)stride;

    ihi->decode = bti_BMPDecode;
    if (compression == 1 || compression == 2)
        ihi->compression = "RLE";
    else if (compression != 0)
        return Fail("Unsupported compression scheme");
    area->compression = compression;

    uint32_t hsize = core ? 12 : 40;
    uint32_t entries = hasPalette ? 1u << bits : 0;
    uint32_t entrySize = core ? 3 : 4;
    if (icon) pixelStart = (uint64_t)header + 40 + 4ull * entries;
    area->pixelStart = pixelStart > ihi->size ? ihi->size : (uint32_t)pixelStart;
    if (hasPalette) {
        ihi->palette = NewPaletteBlock(nullptr);
        if (!ihi->palette) return Fail("Out of memory");
        ByteReader t(d, ihi->size, header + hsize);
        for (uint32_t i = 0; i < entries; ++i) {
            uint8_t b = t.U8(), g = t.U8(), rd = t.U8();
            if (entrySize == 4) t.U8();
            ihi->palette[3 * i] = rd;
            ihi->palette[3 * i + 1] = g;
            ihi->palette[3 * i + 2] = b;
        }
    }
    return true;
}

namespace {

void DecodeRaw(ImageHeaderInfo* ihi, const BmpArea* area, Image* img) {
    const int64_t w = img->width, h = img->height, bits = ihi->bitsPerPixel;
    const uint64_t L = (uint64_t)((w * bits + 31) / 32) * 4;
    uint64_t need;  // bytes of a stored row that hold pixels
    switch (bits) {
    case 1: need = (w + 7) / 8; break;
    case 4: need = (w + 1) / 2; break;
    case 8: need = w; break;
    case 24: need = 3 * w; break;
    default: need = 0; break;
    }
    const uint64_t outBytes = bits > 8 ? 3 * w : w;
    for (int64_t r = 0; r < h; ++r) {
        uint8_t* row = img->pixels + r * img->rowStride;
        int64_t k = area->topDown ? r : h - 1 - r;
        uint64_t at = area->pixelStart + (uint64_t)k * L;
        uint64_t avail = at < ihi->size ? ihi->size - at : 0;
        uint64_t have = need < avail ? need : avail;
        const uint8_t* src = ihi->data + (have ? at : 0);
        uint64_t done;
        switch (bits) {
        case 1: Unpack1Bit(row, src, (uint32_t)have); done = 8 * have; break;
        case 4: Unpack4Bit(row, src, (uint32_t)have); done = 2 * have; break;
        case 8:
        case 24: std::memcpy(row, src, have); done = have; break;
        default: done = 0; break;
        }
        if (done < outBytes) std::memset(row + done, 0, outBytes - done);
    }
}

void DecodeRle(ImageHeaderInfo* ihi, const BmpArea* area, Image* img) {
    const int64_t w = img->width, h = img->height;
    const bool rle4 = area->compression == 2;
    for (int64_t r = 0; r < h; ++r) std::memset(img->pixels + r * img->rowStride, 0, (size_t)w);
    const uint8_t* d = ihi->data;
    const uint32_t size = ihi->size;
    uint32_t pos = area->pixelStart;
    int64_t x = 0, y = h - 1;
    // y only moves up, so decoding ends once it leaves the picture.
    while (y >= 0 && size - pos >= 2) {
        uint32_t n = d[pos], second = d[pos + 1];
        pos += 2;
        uint8_t* row = img->pixels + y * img->rowStride;
        if (n > 0) {
            int64_t end = x + n < w ? x + n : w;
            if (!rle4) {
                if (x < end) std::memset(row + x, (int)second, (size_t)(end - x));
            } else {
                uint8_t hi = second >> 4, lo = second & 15;
                for (int64_t i = x; i < end; ++i) row[i] = ((i - x) & 1) ? lo : hi;
            }
            x += n;
        } else if (second == 0) {
            x = 0;
            --y;
        } else if (second == 1) {
            break;
        } else if (second == 2) {
            if (size - pos < 2) break;
            x += d[pos];
            y -= d[pos + 1];
            pos += 2;
        } else {
            pos += pos & 1;
            uint32_t bytes = rle4 ? (second + 1) / 2 : second;
            uint32_t avail = pos <= size ? size - pos : 0;
            uint32_t have = bytes < avail ? bytes : avail;
            const uint8_t* src = d + pos;
            uint32_t pixels = rle4 ? (have * 2 < second ? have * 2 : second) : have;
            for (uint32_t i = 0; i < pixels; ++i) {
                int64_t c = x + i;
                if (c >= w) break;
                row[c] = rle4 ? ((i & 1) ? (src[i / 2] & 15) : (src[i / 2] >> 4)) : src[i];
            }
            x += second;
            if (have < bytes) break;
            pos += bytes;
            pos += pos & 1;
        }
        if (pos > size) break;
    }
}

bool bti_BMPDecode(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    const BmpArea* area = ReaderArea<BmpArea>(ihi);
    if (area->compression == 0) {
        if (progress) progress->SetLabel("Reading", 0, 100);
        DecodeRaw(ihi, area, img);
    } else {
        if (progress) progress->SetLabel("RLE decoding", 0, 100);
        DecodeRle(ihi, area, img);
    }
    return true;
}

}  // namespace
