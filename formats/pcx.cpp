// ZSoft PC Paintbrush (PCX), versions 0 to 5.
// Reads one 8-bit plane, three 8-bit planes (24 bits) and 1 to 8 planes of 1 bit, raw or
// run-length encoded. A truncated file or a stream that ends early leaves index 0 / black.
#include <cstdlib>
#include <cstring>

#include "formats/formats.h"
#include "formats/run_stream.h"
#include "import/alloc.h"
#include "import/bytereader.h"
#include "import/import.h"
#include "import/pixelrows.h"

namespace {

const char kSource[] = "bti_PCX";

struct PcxArea {
    uint32_t planes;
    uint32_t planeLine;  // bytes of one plane's part of a scan line
};

bool Fail(const char* message) { return SetImportError(kSource, "%s", message); }

const uint8_t kBuiltInPalette[48] = {0,   0,   0,   255, 255, 255, 0,   170, 0,   0,   170, 170, 170, 0,   0,   170,
                                     0,   170, 170, 170, 0,   170, 170, 170, 85,  85,  85,  85,  85,  255, 85,  255,
                                     85,  85,  255, 255, 255, 85,  85,  255, 85,  255, 255, 255, 85,  255, 255, 255};

// PCX run-length data: a byte below C0 stands for itself, C0 + n for n copies of the byte
// after it.
struct PcxPackets {
    static constexpr uint32_t kUnit = 1;
    static constexpr bool kRaw = false;

    static bool Head(const uint8_t* d, uint32_t size, uint32_t& pos, uint32_t& count, bool& run, uint8_t* value) {
        const uint8_t b = d[pos];
        run = true;
        if (b < 0xC0) {
            count = 1;
            value[0] = b;
            ++pos;
            return true;
        }
        if (size - pos < 2) {  // a marker without its value byte
            pos = size;
            return false;
        }
        count = b & 0x3Fu;
        value[0] = d[pos + 1];
        pos += 2;
        return true;
    }

    // While a whole run of 63 and 8 bytes more fit, each code stores 8 bytes of its value
    // unchecked and moves on by its length: no branch on the kind of byte.
    static void Fast(const uint8_t* d, uint32_t size, uint32_t& pos, uint8_t* dst, uint32_t& done, uint32_t n) {
        while (n - done >= 72 && size - pos >= 2) {
            const uint8_t b = d[pos];
            const bool isRun = b >= 0xC0;
            const uint8_t value = isRun ? d[pos + 1] : b;
            const uint32_t count = isRun ? b & 0x3Fu : 1;
            pos += isRun ? 2 : 1;
            const uint64_t eight = value * 0x0101010101010101ull;
            std::memcpy(dst + done, &eight, 8);
            if (count > 8) std::memset(dst + done, value, count);
            done += count;
        }
    }
};

enum Layout { kOne8, kThree8, kBitPlanes };

// Rows keep only the first `keep` bytes of each plane line (what the picture's width
// shows); the rest of a line is skipped, so a file that claims long lines costs no more
// than its data and its picture.
template <Layout kLayout, bool kRle>
bool DecodePcx(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    if (progress) progress->SetLabel("Decoding", 0, 100);
    const PcxArea* area = ReaderArea<PcxArea>(ihi);
    const uint32_t w = (uint32_t)img->width, h = (uint32_t)img->height, stride = (uint32_t)img->rowStride;
    const uint32_t planeLine = area->planeLine, planes = area->planes;
    const uint64_t scanLine = (uint64_t)planeLine * planes;
    const uint32_t shown = kLayout == kBitPlanes ? (w + 7) / 8 : w;
    const uint32_t keep = planeLine < shown ? planeLine : shown;
    const size_t rowBytes = kLayout == kThree8 ? 3 * (size_t)w : w;
    const size_t done = kLayout == kThree8 ? 3 * (size_t)keep : kLayout == kBitPlanes ? 8 * (size_t)keep : keep;
    uint8_t* compact = static_cast<uint8_t*>(AllocOrStop((uint64_t)keep * planes + 1));
    RunStream<PcxPackets> rle(ihi->data, ihi->size);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = img->pixels + (size_t)y * stride;
        const uint8_t* src = compact;  // planes `distance` bytes apart
        uint32_t distance = keep;
        if (kRle) {
            for (uint32_t p = 0; p < planes; ++p) {
                rle.Fill(kLayout == kOne8 ? row : compact + (size_t)p * keep, keep);
                rle.Skip(planeLine - keep);
            }
            if (kLayout == kOne8) src = row;
        } else {
            const uint64_t at = y * scanLine;
            if (at + scanLine <= ihi->size && (kLayout != kBitPlanes || keep == planeLine)) {
                src = ihi->data + at;
                distance = planeLine;
            } else {
                for (uint32_t p = 0; p < planes; ++p)
                    CopyHeld(compact + (size_t)p * keep, ihi->data, ihi->size, at + (uint64_t)p * planeLine, keep);
            }
        }
        if (kLayout == kOne8) {
            if (src != row) std::memcpy(row, src, keep);
        } else if (kLayout == kThree8) {
            InterleavePlanes(row, src, keep, distance);
        } else {
            PlanesToBytes(row, src, 8 * keep, planes);
        }
        if (done < rowBytes) std::memset(row + done, 0, rowBytes - done);
    }
    std::free(compact);
    if (progress) progress->SetPos(50, 100);
    return true;
}

template <Layout kLayout>
DecodeRoutine Decoder(bool rle) {
    return rle ? DecodePcx<kLayout, true> : DecodePcx<kLayout, false>;
}

}  // namespace

bool bti_PCX(ImageHeaderInfo* ihi) {
    ByteReader r(ihi->data, ihi->size, 1);
    const uint8_t version = r.U8(), encoding = r.U8(), depthByte = r.U8();
    const uint16_t xMin = r.Le16(), yMin = r.Le16(), xMax = r.Le16(), yMax = r.Le16();
    ByteReader t(ihi->data, ihi->size, 65);
    const uint32_t planesByte = t.U8();
    const uint32_t lineField = t.Le16();
    const uint32_t planes = version == 0 ? depthByte : planesByte;
    const uint32_t bitsPerPlane = version == 0 ? 1 : depthByte;
    const uint32_t bits = bitsPerPlane * planes;
    if (bits < 1 || bits > 24 || encoding > 1 || xMin >= xMax || yMin >= yMax) return Fail("Not a PC-Paintbrush file");

    ihi->recognised = 1;
    PcxArea* area = ReaderArea<PcxArea>(ihi);
    *area = PcxArea{};
    const uint32_t w = (uint32_t)xMax - xMin + 1, h = (uint32_t)yMax - yMin + 1;
    ihi->width = (int32_t)w;
    ihi->height = (int32_t)h;
    ihi->bitsPerPixel = (int32_t)bits;
    const bool rle = encoding == 1;
    if (rle) ihi->compression = "RLE";
    area->planes = planes;
    area->planeLine = lineField ? lineField : (w + 7) / 8 * bitsPerPlane;

    uint32_t end = ihi->size;  // end of the pixel data
    if (bits <= 8) {
        ihi->palette = NewPaletteBlock(nullptr);
        if (!ihi->palette) return Fail("Out of memory");
        if (version >= 5 && ihi->size >= 769 && ihi->data[ihi->size - 769] == 0x0C) {
            std::memcpy(ihi->palette, ihi->data + ihi->size - 768, 768);
            end -= 769;
        } else if (version >= 2) {
            ByteReader p(ihi->data, ihi->size, 16);
            for (int i = 0; i < 48; ++i) ihi->palette[i] = p.U8();
        } else {
            std::memcpy(ihi->palette, kBuiltInPalette, sizeof kBuiltInPalette);
        }
    }
    // The header of a file shorter than itself leaves no pixel data.
    const uint32_t start = end < 128 ? end : 128;
    ihi->data += start;
    ihi->size = end - start;

    if (bitsPerPlane == 8 && planes == 1) {
        ihi->rowStride = (int32_t)((w + 1) & ~1u);
        ihi->decode = Decoder<kOne8>(rle);
    } else if (bitsPerPlane == 8 && planes == 3) {
        ihi->rowStride = (int32_t)(3 * w);
        ihi->decode = Decoder<kThree8>(rle);
    } else if (bitsPerPlane == 1 && planes <= 8) {
        ihi->rowStride = (int32_t)((w + 15) & ~15u);
        ihi->decode = Decoder<kBitPlanes>(rle);
    } else {
        return Fail("Unsupported planar mode");
    }
    return true;
}
