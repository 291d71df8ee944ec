// Windows bitmaps (12-byte core header; 40-, 52-, 56-, 108- and 124-byte information
// headers; the 64-byte OS/2 header), "BA" arrays, RLE8/RLE4, icons and cursors.
// Reads 1, 4, 8 and 24 bits uncompressed and RLE8/RLE4, 16 and 32 bits uncompressed or
// through bit-field masks (alpha composited over the background); top-down rows are read
// top-down. An icon entry holding a PNG image is read by the PNG reader. A truncated file
// shows the rows it holds; the rest of the picture is index 0 / black.
#include <cstring>

#include "formats/formats.h"
#include "import/bytereader.h"
#include "import/import.h"
#include "import/pixelrows.h"
#include "settings/settings.h"

namespace {

const char kSource[] = "bti_BMP/DIB";

struct BmpArea {
    uint32_t pixelStart;  // offset of the pixel data in the file
    uint32_t mask[4];     // 16 and 32 bits: red, green, blue, alpha (0: no alpha)
    uint8_t topDown;      // rows stored from the top (negative height)
    uint8_t fileBits;     // 16 or 32: the stored depth behind the 24-bit picture
};

bool Fail(const char* message) { return SetImportError(kSource, "%s", message); }

DecodeRoutine RawDecoder(uint32_t bits);
DecodeRoutine RleDecoder(bool rle4);
bool DecodeMasked(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);

// A mask's lowest set bit and its value there; false for a mask with a gap.
bool MaskField(uint32_t mask, uint32_t* shift, uint32_t* max) {
    *shift = 0;
    *max = 0;
    if (!mask) return true;
    while (!(mask >> *shift & 1)) ++*shift;
    *max = mask >> *shift;
    return (*max & ((uint64_t)*max + 1)) == 0;
}

bool IsPngAt(const ImageHeaderInfo* ihi, uint32_t at) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    return (uint64_t)at + 8 <= ihi->size && std::memcmp(ihi->data + at, kSignature, 8) == 0;
}

// Icon or cursor: picks the image and returns the offset of its 40-byte header (or of its
// PNG data, with its length in `length`), or fails.
bool ChooseIconImage(ImageHeaderInfo* ihi, uint32_t base, uint32_t* headerPos, uint32_t* length) {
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
    uint32_t stated = ByteReader(ihi->data, ihi->size, dir + 16 * chosen + 8).Le32();
    *length = stated < ihi->size - offset ? stated : ihi->size - offset;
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
    uint32_t hsize = 40;
    uint32_t planes, bits, compression = 0;
    int64_t width, height;
    uint64_t pixelStart = 0;
    bool icon = first == 0;
    if (icon) {
        uint32_t length = 0;
        if (!ChooseIconImage(ihi, base, &header, &length)) return false;
        if (IsPngAt(ihi, header)) {  // the PNG reader over the entry's bytes alone
            const uint32_t size = ihi->size;
            const int32_t w = ihi->width, h = ihi->height;
            ihi->data = d + header;
            ihi->size = length;
            if (bti_PNG(ihi)) return true;
            if (!ihi->recognised) {  // declined: the record as it was
                ihi->data = d;
                ihi->size = size;
                ihi->width = w;
                ihi->height = h;
            }
            return false;
        }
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
        hsize = h.Le32();
        if (hsize == 40 || hsize == 52 || hsize == 56 || hsize == 64 || hsize == 108 || hsize == 124) {
            width = (int32_t)h.Le32();
            height = (int32_t)h.Le32();
            planes = h.Le16();
            bits = h.Le16();
            compression = h.Le32();
        } else if (hsize == 12) {
            core = true;
            hsize = 12;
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

    // 16 and 32 bits: uncompressed, or bit fields (OS/2's compression 3 is another scheme).
    const bool fields = (compression == 3 && hsize != 64) || compression == 6;
    const bool masked = (bits == 16 || bits == 32) && (compression == 0 || fields);
    int64_t stride;
    bool hasPalette = bits <= 8;
    if (bits <= 4)
        stride = (width + 7) & ~(int64_t)7;
    else if (bits <= 8)
        stride = width;
    else if (bits <= 16 && !masked)
        return Fail("16bit .bmp-bitmaps not supported");
    else if (bits <= 24 || masked)
        stride = 3 * width;
    else
        return Fail("32bit .bmp-bitmaps not supported");
    if (stride > kMaxPixelBytes) return FailImageTooLarge();
    ihi->rowStride = (int32_t)stride;

    if (masked) {
        uint32_t* m = area->mask;
        if (fields) {  // in the header from 52 bytes on, else right after it
            ByteReader mr(d, ihi->size, header + 40);
            m[0] = mr.Le32();
            m[1] = mr.Le32();
            m[2] = mr.Le32();
            m[3] = (hsize >= 56 || compression == 6) ? mr.Le32() : 0;
        } else if (bits == 16) {
            m[0] = 0x7C00, m[1] = 0x03E0, m[2] = 0x001F;
        } else {
            m[0] = 0xFF0000, m[1] = 0xFF00, m[2] = 0xFF, m[3] = 0xFF000000u;
        }
        for (uint32_t c = 0; c < 4; ++c) {
            uint32_t shift, max;
            if (!MaskField(m[c], &shift, &max)) return Fail("Unsupported compression scheme");
        }
        area->fileBits = (uint8_t)bits;
        ihi->bitsPerPixel = 24;
        ihi->decode = DecodeMasked;
    } else if (compression == 1 || compression == 2) {
        ihi->compression = "RLE";
        ihi->decode = RleDecoder(compression == 2);
    } else if (compression == 0) {
        ihi->decode = RawDecoder(bits);
    } else {
        return Fail("Unsupported compression scheme");
    }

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

// Bytes a picture row holds in the Image: indexes with a palette, three bytes above 8 bits.
size_t RowBytes(const ImageHeaderInfo* ihi, const Image* img) {
    return (size_t)img->width * (ihi->bitsPerPixel > 8 ? 3 : 1);
}

// Uncompressed rows of kBits bits; any other depth has no pixels and is cleared.
template <int kBits>
bool DecodeRaw(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    if (progress) progress->SetLabel("Reading", 0, 100);
    const BmpArea* area = ReaderArea<BmpArea>(ihi);
    const uint64_t w = (uint64_t)img->width, h = (uint64_t)img->height;
    const uint64_t stored = (w * ihi->bitsPerPixel + 31) / 32 * 4;  // a file row, padded
    const uint64_t need = kBits == 1 ? (w + 7) / 8 : kBits == 4 ? (w + 1) / 2 : 0;  // packed bytes a row
    const size_t outBytes = RowBytes(ihi, img);
    for (uint64_t r = 0; r < h; ++r) {
        uint8_t* row = img->pixels + r * (size_t)img->rowStride;
        uint64_t at = area->pixelStart + (area->topDown ? r : h - 1 - r) * stored;
        if (kBits == 8 || kBits == 24) {  // the row's bytes as stored
            CopyHeld(row, ihi->data, ihi->size, at, outBytes);
            continue;
        }
        uint64_t have = at < ihi->size ? ihi->size - at : 0;
        if (have > need) have = need;
        const uint8_t* src = ihi->data + (have ? at : 0);
        size_t done = 0;
        if (kBits == 1) {
            Unpack1Bit(row, src, (uint32_t)have);
            done = 8 * (size_t)have;
        } else if (kBits == 4) {
            Unpack4Bit(row, src, (uint32_t)have);
            done = 2 * (size_t)have;
        }
        if (done < outBytes) std::memset(row + done, 0, outBytes - done);
    }
    return true;
}

DecodeRoutine RawDecoder(uint32_t bits) {
    switch (bits) {
    case 1: return DecodeRaw<1>;
    case 4: return DecodeRaw<4>;
    case 8: return DecodeRaw<8>;
    case 24: return DecodeRaw<24>;
    default: return DecodeRaw<0>;
    }
}

// 16 and 32 bits through masks: each field scaled to 8 bits (v * 255 / max, rounded), alpha
// composited over the background unless every pixel's alpha is 0 (uncompressed 32 bits
// are x8 then). Missing bytes of a short file read as 0.
bool DecodeMasked(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    if (progress) progress->SetLabel("Reading", 0, 100);
    const BmpArea* area = ReaderArea<BmpArea>(ihi);
    const uint64_t w = (uint64_t)img->width, h = (uint64_t)img->height;
    const uint32_t bytes = area->fileBits / 8;
    const uint64_t stored = (w * area->fileBits + 31) / 32 * 4;
    uint32_t shift[4], max[4];
    for (int c = 0; c < 4; ++c) MaskField(area->mask[c], &shift[c], &max[c]);
    // A file value at `p`, 0 where the file has ended.
    auto value = [&](uint64_t p) -> uint32_t {
        if (p + bytes > ihi->size) return 0;
        const uint8_t* s = ihi->data + p;
        return bytes == 2 ? (uint32_t)(s[0] | s[1] << 8) : (uint32_t)(s[0] | s[1] << 8 | s[2] << 16 | (uint32_t)s[3] << 24);
    };
    // Writers often give an alpha mask and leave every alpha 0: such a picture is opaque.
    bool alpha = false;
    for (uint64_t r = 0; r < h && max[3] && !alpha; ++r) {
        const uint64_t at = area->pixelStart + r * stored;
        for (uint64_t x = 0; x < w && !alpha; ++x) alpha = (value(at + x * bytes) & area->mask[3]) != 0;
    }
    uint8_t bg[3];
    BackgroundBGR(bg);
    const int order[4] = {2, 1, 0, 3};  // masks red, green, blue, alpha to bytes b, g, r, a
    uint8_t pixels[4 * 256];
    for (uint64_t r = 0; r < h; ++r) {
        uint8_t* row = img->pixels + r * (size_t)img->rowStride;
        uint64_t at = area->pixelStart + (area->topDown ? r : h - 1 - r) * stored;
        for (uint64_t x0 = 0; x0 < w; x0 += 256) {
            const uint32_t n = (uint32_t)(w - x0 < 256 ? w - x0 : 256);
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t v = value(at + (x0 + i) * bytes);
                uint8_t* o = pixels + 4 * i;
                for (int c = 0; c < 4; ++c) {
                    const uint64_t level = (v >> shift[c]) & max[c];
                    o[order[c]] = max[c] == 255 ? (uint8_t)level : max[c] ? (uint8_t)((level * 255 + max[c] / 2) / max[c]) : 0;
                }
                if (!alpha) o[3] = 255;
            }
            uint8_t* out = row + 3 * x0;
            if (alpha) {
                BlendOverBackground(out, pixels, n, bg);
            } else {
                for (uint32_t i = 0; i < n; ++i) std::memcpy(out + 3 * i, pixels + 4 * i, 3);
            }
        }
    }
    return true;
}

// RLE8 and RLE4: runs, absolute runs, end of line, delta and end of bitmap, clipped to
// the picture. The rows start cleared, so what no code reaches is index 0 / black.
template <bool kRle4>
bool DecodeRle(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    if (progress) progress->SetLabel("RLE decoding", 0, 100);
    const BmpArea* area = ReaderArea<BmpArea>(ihi);
    const int64_t w = img->width, h = img->height;
    const size_t rowBytes = RowBytes(ihi, img);
    for (int64_t y = 0; y < h; ++y) std::memset(img->pixels + y * img->rowStride, 0, rowBytes);
    ByteReader r(ihi->data, ihi->size, area->pixelStart);
    int64_t x = 0, line = 0;  // line: rows in the order the file stores them
    // Lines only move on, so decoding ends once they leave the picture.
    while (line < h && r.Has(2)) {
        const uint32_t n = r.U8(), second = r.U8();
        uint8_t* row = img->pixels + (area->topDown ? line : h - 1 - line) * img->rowStride;
        if (n > 0) {
            const int64_t end = x + n < w ? x + n : w;
            if (!kRle4) {
                if (x < end) std::memset(row + x, (int)second, (size_t)(end - x));
            } else {
                const uint8_t hi = (uint8_t)(second >> 4), lo = second & 15;
                int64_t i = x;
                for (; i + 1 < end; i += 2) {
                    row[i] = hi;
                    row[i + 1] = lo;
                }
                if (i < end) row[i] = hi;
            }
            x += n;
        } else if (second == 0) {
            x = 0;
            ++line;
        } else if (second == 1) {
            break;
        } else if (second == 2) {
            if (!r.Has(2)) break;
            x += r.U8();
            line += r.U8();
        } else {
            r.Skip(r.pos & 1);  // absolute runs start and end at even offsets
            const uint32_t bytes = kRle4 ? (second + 1) / 2 : second;
            const uint32_t have = r.Has(bytes) ? bytes : r.Left();
            int64_t count = kRle4 ? (int64_t)(have * 2 < second ? have * 2 : second) : have;
            if (count > w - x) count = w - x;
            if (count > 0) {
                const uint8_t* src = r.Here();
                if (!kRle4) {
                    std::memcpy(row + x, src, (size_t)count);
                } else {
                    Unpack4Bit(row + x, src, (uint32_t)(count / 2));
                    if (count & 1) row[x + count - 1] = src[count / 2] >> 4;
                }
            }
            if (have < bytes) break;
            r.Skip(bytes);
            r.Skip(r.pos & 1);
            x += second;
        }
    }
    return true;
}

DecodeRoutine RleDecoder(bool rle4) { return rle4 ? DecodeRle<true> : DecodeRle<false>; }

}  // namespace
