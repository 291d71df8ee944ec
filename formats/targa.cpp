// Truevision Targa (TGA): colour-mapped, true-colour and greyscale pictures.
// Reads 8-bit mapped or grey and 16-, 24- and 32-bit true colour, raw or run-length
// encoded, stored bottom-up or top-down. Pixels the data does not reach are 0 / black.
// 32-bit pixels whose descriptor gives them alpha bits are composited over the background
// colour, unless every alpha is 0: such files are opaque pictures written with a blank
// alpha byte.
#include <cstdlib>
#include <cstring>

#include "formats/formats.h"
#include "formats/run_stream.h"
#include "import/alloc.h"
#include "import/bytereader.h"
#include "import/import.h"
#include "import/pixelrows.h"
#include "settings/settings.h"

namespace {

const char kSource[] = "bti_TGA";

struct TgaArea {
    uint8_t flip;  // rows stored bottom-up
    uint8_t rle;
    uint8_t alpha;          // 32-bit pixels with alpha bits
    uint8_t background[3];  // blue, green, red
};

bool Fail(const char* message) { return SetImportError(kSource, "%s", message); }

// Targa run-length packets of kBytes-byte pixels: a head h, then for h >= 128 one pixel
// repeated h - 127 times, else h + 1 pixels as stored.
template <uint32_t kBytes>
struct TgaPackets {
    static constexpr uint32_t kUnit = kBytes;
    static constexpr bool kRaw = true;

    static bool Head(const uint8_t* d, uint32_t size, uint32_t& pos, uint32_t& count, bool& run, uint8_t* value) {
        const uint8_t h = d[pos++];
        count = (h & 127u) + 1;
        run = (h & 128) != 0;
        if (run) {
            if (size - pos < kBytes) {  // the run lacks its pixel
                pos = size;
                return false;
            }
            std::memcpy(value, d + pos, kBytes);
            pos += kBytes;
        }
        return true;
    }

    // While a whole packet fits in the output and in the data, each is stored as a full
    // 128 pixels, unchecked; the next packet overwrites the excess.
    static void Fast(const uint8_t* d, uint32_t size, uint32_t& pos, uint8_t* dst, uint32_t& done, uint32_t n) {
        constexpr uint32_t kFull = 128 * kBytes;
        while (n - done > 128 && size - pos > kFull) {
            const uint8_t h = d[pos++];
            const uint32_t k = (h & 127u) + 1;
            uint8_t* out = dst + (size_t)done * kBytes;
            if (h & 128) {
                if (kBytes == 1) {
                    std::memset(out, d[pos], kFull);
                } else {
                    uint8_t px[kBytes];
                    std::memcpy(px, d + pos, kBytes);
                    for (uint32_t i = 0; i < k; ++i, out += kBytes)
                        for (uint32_t b = 0; b < kBytes; ++b) out[b] = px[b];
                }
                pos += kBytes;
            } else {
                std::memcpy(out, d + pos, kFull);
                pos += k * kBytes;
            }
            done += k;
        }
    }
};

// One file row of kBytes-byte pixels into an Image row of blue, green, red (or indexes).
template <uint32_t kBytes>
void ConvertRow(uint8_t* row, const uint8_t* src, uint32_t w) {
    if (kBytes == 1 || kBytes == 3) {
        std::memcpy(row, src, (size_t)w * kBytes);
    } else if (kBytes == 2) {
        for (uint32_t x = 0; x < w; ++x, src += 2, row += 3) {
            uint32_t v = src[0] | (uint32_t)src[1] << 8;
            row[0] = (uint8_t)((v & 31) * 8 + 2);
            row[1] = (uint8_t)(((v >> 5) & 31) * 8 + 2);
            row[2] = (uint8_t)(((v >> 10) & 31) * 8 + 2);
        }
    } else {
        for (uint32_t x = 0; x < w; ++x, src += 4, row += 3) {
            row[0] = src[0];
            row[1] = src[1];
            row[2] = src[2];
        }
    }
}

// Rows are written straight to their place, so bottom-up files need no turning afterwards.
template <uint32_t kBytes, bool kRle>
bool DecodeTga(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    if (progress) progress->SetLabel(kRle ? "Decoding RLE" : "Unpacking", 0, 100);
    const TgaArea* area = ReaderArea<TgaArea>(ihi);
    const uint32_t w = (uint32_t)img->width, h = (uint32_t)img->height;
    const size_t fileRow = (size_t)w * kBytes;
    // Mapped, grey and 24-bit pixels are the Image's bytes: packets decode into the row.
    constexpr bool kDirect = kBytes == 1 || kBytes == 3;
    uint8_t* line = nullptr;
    if (kRle ? !kDirect : true) {
        line = static_cast<uint8_t*>(AllocOrStop(fileRow));
    }
    // Alpha is kept in a plane of its own until the last row tells whether any is set.
    uint8_t* alpha = kBytes == 4 && area->alpha ? static_cast<uint8_t*>(AllocOrStop((uint64_t)w * h)) : nullptr;
    bool anyAlpha = false;
    RunStream<TgaPackets<kBytes>> packets(ihi->data, ihi->size);
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t at_y = area->flip ? h - 1 - y : y;
        uint8_t* row = img->pixels + (size_t)at_y * img->rowStride;
        const uint8_t* src = line;
        if (kRle) {
            if (kDirect) {
                packets.Fill(row, w);
                continue;
            }
            packets.Fill(line, w);
        } else {
            const uint64_t at = (uint64_t)y * fileRow;
            if (at + fileRow <= ihi->size)
                src = ihi->data + at;
            else  // the file ends in or before this row
                CopyHeld(line, ihi->data, ihi->size, at, fileRow);
        }
        ConvertRow<kBytes>(row, src, w);
        if (alpha) {
            uint8_t* a = alpha + (size_t)at_y * w;
            uint8_t seen = 0;
            for (uint32_t x = 0; x < w; ++x) seen |= a[x] = src[4 * (size_t)x + 3];
            anyAlpha = anyAlpha || seen;
        }
    }
    if (anyAlpha)
        for (uint32_t y = 0; y < h; ++y)
            BlendAlphaOverBackground(img->pixels + (size_t)y * img->rowStride, alpha + (size_t)y * w, w,
                                     area->background);
    std::free(alpha);
    std::free(line);
    if (area->flip && progress) progress->SetLabel("Flipping vertically", 80, 100);
    return true;
}

template <uint32_t kBytes>
DecodeRoutine Decoder(bool rle) {
    return rle ? DecodeTga<kBytes, true> : DecodeTga<kBytes, false>;
}

}  // namespace

bool bti_TGA(ImageHeaderInfo* ihi) {
    ByteReader r(ihi->data, ihi->size);
    const uint32_t idLength = r.U8(), mapType = r.U8(), imageType = r.U8();
    r.Skip(2);
    const uint32_t mapLength = r.Le16(), mapBits = r.U8();
    r.Skip(4);
    const uint32_t w = r.Le16(), h = r.Le16(), depth = r.U8(), descriptor = r.U8();
    const uint32_t kind = imageType & 7;
    if ((descriptor & 0x10) || mapLength > 3072 || mapBits > 32 ||
        (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) || kind > 3)
        return Fail("Not a targa file");

    ihi->recognised = 1;
    TgaArea* area = ReaderArea<TgaArea>(ihi);
    *area = TgaArea{};
    ihi->width = (int32_t)w;
    ihi->height = (int32_t)h;
    ihi->bitsPerPixel = (int32_t)depth;
    area->flip = (descriptor & 0x20) == 0;
    area->rle = (imageType & 8) != 0;
    area->alpha = depth == 32 && (descriptor & 0x0F) != 0;
    BackgroundBGR(area->background);
    if (area->rle) ihi->compression = "RLE";
    if (descriptor & 0xC0) return Fail("Can't handle interleaved images");
    if (mapType > 1) return Fail("Can't handle cmap type");

    ByteReader map(ihi->data, ihi->size, 18 + idLength);
    if (mapLength > 0) {
        if (mapLength > 256) return Fail("Colormap too large");
        if (mapBits != 16 && mapBits != 24 && mapBits != 32) return Fail("Unsupported colormap depth");
        // Only a mapped picture has use for the map: the Image of any other keeps
        // three bytes a pixel, or takes the grey palette.
        if (kind == 1) {
            ihi->palette = NewPaletteBlock(nullptr);
            if (!ihi->palette) return Fail("Out of memory");
            ByteReader m = map;
            for (uint32_t i = 0; i < mapLength; ++i) {
                uint8_t* e = ihi->palette + 3 * i;
                if (mapBits == 16) {
                    uint32_t v = m.Le16();
                    e[0] = (uint8_t)(((v >> 10) & 31) * 8);
                    e[1] = (uint8_t)(((v >> 5) & 31) * 8);
                    e[2] = (uint8_t)((v & 31) * 8);
                } else {
                    e[2] = m.U8();
                    e[1] = m.U8();
                    e[0] = m.U8();
                    if (mapBits == 32) m.U8();
                }
            }
        }
    } else if (mapType == 1) {
        return Fail("Nonexisting colormap");
    }

    const uint32_t bytes = depth / 8;
    if (kind == 0) return Fail("No image in file");
    if ((kind == 1 && (depth != 8 || mapType != 1)) || (kind == 2 && depth < 16) || (kind == 3 && depth != 8))
        return Fail("Invalid format");
    if (kind == 3) ihi->colourModel = kModelGrey;
    switch (bytes) {
    case 1: ihi->decode = Decoder<1>(area->rle); break;
    case 2: ihi->decode = Decoder<2>(area->rle); break;
    case 3: ihi->decode = Decoder<3>(area->rle); break;
    default: ihi->decode = Decoder<4>(area->rle); break;
    }
    const uint64_t start = 18ull + idLength + (uint64_t)mapLength * mapBits / 8;
    const uint32_t at = start < ihi->size ? (uint32_t)start : ihi->size;
    ihi->data += at;
    ihi->size -= at;
    return true;
}
