// Pictor / PC Paint pictures (magic 0x1234).
// Reads 1-, 4- (packed or in four bit planes) and 8-bit pictures, always block-encoded.
// Blocks that are missing, short or that end early leave index 0 where they would have written.
#include <cstdlib>
#include <cstring>

#include "formats/formats.h"
#include "import/alloc.h"
#include "import/bytereader.h"
#include "import/import.h"
#include "import/pixelrows.h"

namespace {

const char kSource[] = "bti_PIC";

struct PicArea {
    uint8_t packed4;  // 4-bit pixels two to a byte rather than in planes
};

bool Fail(const char* message) { return SetImportError(kSource, "%s", message); }

// Expands the bytes of one block into window[0, length); returns the bytes written. Bytes
// the block would write past `length` are dropped. The position is kept in a local so
// that the byte stores, which may alias anything, do not force it back to memory.
uint32_t ExpandBlock(ByteReader& r, uint8_t marker, uint8_t* window, uint32_t length) {
    const uint8_t* const d = r.data;
    const uint32_t size = r.size;
    uint32_t pos = r.pos, done = 0;
    while (pos < size && done < length) {
        const uint8_t b = d[pos++];
        if (b != marker) {
            window[done++] = b;
            continue;
        }
        uint32_t count;
        if (size - pos >= 2 && d[pos] != 0) {
            count = d[pos];
            pos += 1;
        } else if (size - pos >= 4 && d[pos] == 0) {
            count = d[pos + 1] | (uint32_t)d[pos + 2] << 8;
            pos += 3;
        } else {  // the run lacks its count or value
            pos = size;
            break;
        }
        const uint8_t value = d[pos++];
        const uint32_t k = count < length - done ? count : length - done;
        std::memset(window + done, value, k);
        done += k;
    }
    r.pos = pos;
    return done;
}

// Decodes the blocks into target[0, size): the first block ends at the end of the target
// and each later one ends where the previous began. What no block fills is 0.
void DecodeBlocks(const ImageHeaderInfo* ihi, uint8_t* target, uint64_t size) {
    ByteReader r(ihi->data, ihi->size);
    uint32_t blocks = r.Le16();
    uint64_t pos = size;  // start of the data written so far
    for (uint32_t i = 0; i < blocks && pos > 0 && r.Has(5); ++i) {
        const uint32_t head = r.pos;
        const uint32_t blockSize = r.Le16(), unpacked = r.Le16();
        const uint8_t marker = r.U8();
        // A block never covers less than its own head, so every block moves on.
        const uint32_t length = blockSize > 5 ? blockSize - 5 : 0;
        const uint32_t avail = r.Left() < length ? r.Left() : length;
        ByteReader block(ihi->data, head + 5 + avail, head + 5);
        // A block that reaches past the start of the target keeps only its last bytes.
        const uint64_t start = unpacked < pos ? pos - unpacked : 0;
        const uint32_t lost = (uint32_t)(start + unpacked - pos);
        uint32_t dropped = 0;
        uint8_t scratch[256];
        while (dropped < lost) {  // expands and discards the bytes before the target
            uint32_t n = lost - dropped < sizeof scratch ? lost - dropped : (uint32_t)sizeof scratch;
            uint32_t got = ExpandBlock(block, marker, scratch, n);
            dropped += got;
            if (got < n) break;
        }
        const uint32_t window = (uint32_t)(pos - start);
        uint32_t got = dropped < lost ? 0 : ExpandBlock(block, marker, target + start, window);
        if (got < window) std::memset(target + start + got, 0, window - got);
        pos = start;
        r.Skip(length);
    }
    if (pos) std::memset(target, 0, (size_t)pos);
}

bool DecodePic8(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    if (progress) progress->SetLabel("Decoding RLE", 0, 100);
    const uint32_t w = (uint32_t)img->width, h = (uint32_t)img->height;
    DecodeBlocks(ihi, img->pixels, (uint64_t)w * h);
    CopyRows(img->pixels, img->pixels, (uint32_t)img->rowStride, w, h);
    return true;
}

enum Kind { k1Bit, k4Packed, k4Planes };

template <Kind kKind>
bool DecodePicSmall(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    if (progress) progress->SetLabel("Decoding RLE", 0, 100);
    const uint32_t w = (uint32_t)img->width, h = (uint32_t)img->height, stride = (uint32_t)img->rowStride;
    const uint32_t packedLine = kKind == k1Bit ? (w + 7) / 8 : (w + 1) / 2;
    const uint32_t planeBytes = (w + 7) / 8;
    // Four planes of a row may reach a few bytes past its packed length, and the last row's
    // past the end: 4 bytes of slack cover it.
    const size_t size = (size_t)packedLine * h;
    uint8_t* buf = static_cast<uint8_t*>(AllocOrStop((uint64_t)size + 4));
    uint8_t* wide = kKind == k4Planes ? static_cast<uint8_t*>(AllocOrStop(8 * (uint64_t)planeBytes)) : nullptr;
    DecodeBlocks(ihi, buf, size);
    std::memset(buf + size, 0, 4);
    if (progress) progress->SetLabel("Converting", 60, 100);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = img->pixels + (size_t)y * stride;
        const uint8_t* src = buf + (size_t)y * packedLine;
        if (kKind == k1Bit) {
            Unpack1Bit(row, src, packedLine);
        } else if (kKind == k4Packed) {
            Unpack4Bit(row, src, packedLine);
        } else {
            PlanesToBytes(wide, src, w, 4);
            std::memcpy(row, wide, w);
        }
    }
    std::free(buf);
    std::free(wide);
    return true;
}

}  // namespace

bool bti_PIC(ImageHeaderInfo* ihi) {
    ByteReader r(ihi->data, ihi->size);
    if (r.Le16() != 0x1234) return Fail("Not a Pictor/PC Paint file!");
    ihi->recognised = 1;
    PicArea* area = ReaderArea<PicArea>(ihi);
    *area = PicArea{};
    const uint32_t w = r.Le16(), h = r.Le16();
    ihi->width = (int32_t)w;
    ihi->height = (int32_t)h;
    r.Skip(4);
    const uint32_t bits = r.U8() & 15;
    const uint8_t paletteFlag = r.U8();
    r.Skip(3);
    const uint32_t paletteSize = r.Le16();
    area->packed4 = paletteFlag == 0xFF;
    ihi->bitsPerPixel = (int32_t)bits;
    if (bits == 1) {
        ihi->rowStride = (int32_t)((w + 7) & ~7u);
        ihi->decode = DecodePicSmall<k1Bit>;
    } else if (bits == 4) {
        ihi->rowStride = (int32_t)((w + 1) & ~1u);
        ihi->decode = area->packed4 ? DecodePicSmall<k4Packed> : DecodePicSmall<k4Planes>;
    } else if (bits == 8) {
        ihi->rowStride = (int32_t)w;
        ihi->decode = DecodePic8;
    } else {
        return Fail("Unsupported bitdepth");
    }

    uint32_t consumed = 0;
    if (paletteSize == 0) {
        ihi->colourModel = kModelGrey;
    } else {
        ihi->palette = NewPaletteBlock(nullptr);
        if (!ihi->palette) return Fail("Out of memory");
        if (paletteSize == 16) {
            for (int i = 0; i < 16; ++i) {
                uint8_t v = r.U8();
                ihi->palette[3 * i] = (uint8_t)((v & 3) * 32);
                ihi->palette[3 * i + 1] = (uint8_t)(((v >> 2) & 3) * 32);
                ihi->palette[3 * i + 2] = (uint8_t)(((v >> 4) & 3) * 32);
            }
            consumed = 16;
        } else {
            uint32_t n = paletteSize / 3 < 256 ? paletteSize / 3 : 256;
            for (uint32_t i = 0; i < 3 * n; ++i) ihi->palette[i] = (uint8_t)(r.U8() * 4);
            consumed = 3 * n;
        }
    }
    const uint32_t start = 17 + consumed < ihi->size ? 17 + consumed : ihi->size;
    ihi->data += start;
    ihi->size -= start;
    return true;
}
