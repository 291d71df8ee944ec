// TIFF: the first image of a file in either byte order, stored in strips.
// Reads: bilevel, 2-, 4- and 8-bit grey and palette pictures, 8-bit RGB and YCbCr (three
// samples side by side or in planes); uncompressed, LZW (predictor 2 undone) and PackBits.
// A truncated or damaged file gives: the rows its data reaches, the rest black; a picture
// larger than its file could ever hold is refused as corrupted.
#include <cstdlib>
#include <cstring>

#include "formats/formats.h"
#include "formats/tiff_lzw.h"
#include "formats/tiff_tags.h"
#include "import/alloc.h"
#include "import/bytereader.h"
#include "import/import.h"
#include "import/pixelrows.h"

namespace {

const char kSource[] = "bti_TIF";
const char kIfdSource[] = "tif_ReadIFD";

using Read16 = uint16_t (*)(ByteReader&);
using Read32 = uint32_t (*)(ByteReader&);
uint16_t ReadLe16(ByteReader& r) { return r.Le16(); }
uint32_t ReadLe32(ByteReader& r) { return r.Le32(); }
uint16_t ReadBe16(ByteReader& r) { return r.Be16(); }
uint32_t ReadBe32(ByteReader& r) { return r.Be32(); }

// Every offset counts from the first byte of the file data, which this reader never moves.
struct TiffArea {
    Read16 read16;  // in the file's byte order
    Read32 read32;
    uint32_t rowsPerStrip;    // 0 (absent) until the end of the header, then 1 to the height
    uint32_t compression;
    uint32_t stripOffsetsAt;  // value field of StripOffsets; 0: none seen
    uint32_t byteCountsAt;    // value field of StripByteCounts: recorded, never needed
    uint8_t stripOffsetsLong;
    uint8_t byteCountsLong;
    uint8_t bitsPerSample;
    uint8_t samplesPerPixel;
    uint8_t planar;
    uint8_t predictor;
    uint8_t bigEndian;
    uint8_t separatePlanes;  // planar configuration 2 with one set of strips per colour
};

bool Fail(const char* message) { return SetImportError(kSource, "%s", message); }
bool FailEntry(const char* message) { return SetImportError(kIfdSource, "%s", message); }

template <TiffCompression kCompression>
bool DecodeStrips(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);

// One entry of the first IFD at r's position; r moves on by exactly 12 bytes.
bool tif_ReadIFD(ImageHeaderInfo* ihi, ByteReader& r) {
    TiffArea* a = ReaderArea<TiffArea>(ihi);
    const uint16_t tag = a->read16(r), type = a->read16(r);
    const uint32_t count = a->read32(r);
    const uint32_t field = r.pos;
    r.Skip(4);
    ByteReader v(ihi->data, ihi->size, field);
    // SHORT values sit in the first two bytes of the field; anything else is read whole.
    auto value = [&]() -> uint32_t { return type == kTypeShort ? a->read16(v) : a->read32(v); };

    switch (tag) {
    case kTagImageWidth:
    case kTagImageLength:
    case kTagCompression:
    case kTagPhotometric:
    case kTagSamplesPerPixel:
    case kTagRowsPerStrip:
    case kTagPlanarConfiguration:
        if (count != 1) return FailEntry("Bad TIFF Tag");
        break;
    case kTagBitsPerSample:
    case kTagColorMap:
        if (type != kTypeShort) return FailEntry("Bad TIFF Tag");
        break;
    case kTagStripOffsets:
    case kTagStripByteCounts:
        if (type != kTypeShort && type != kTypeLong) return FailEntry("Bad TIFF Tag");
        break;
    default: break;
    }

    switch (tag) {
    case kTagImageWidth: ihi->width = (int32_t)value(); break;
    case kTagImageLength: ihi->height = (int32_t)value(); break;
    case kTagBitsPerSample:
        if (count == 1) {
            a->bitsPerSample = (uint8_t)a->read16(v);
        } else if (count == 3) {
            ByteReader bits(ihi->data, ihi->size, a->read32(v));
            const uint32_t b0 = a->read16(bits), b1 = a->read16(bits), b2 = a->read16(bits);
            a->bitsPerSample = (uint8_t)b0;
            if (b1 + b2 != 2 * b0 && b1 + b2 != 0)
                return FailEntry("Can't handle different bits per pixel per color component");
        } else {
            return FailEntry("Unsupported bits per sample");
        }
        break;
    case kTagCompression:
        a->compression = value();
        switch (a->compression) {
        case kCompressionNone:
        case kCompressionLzw:
        case kCompressionPackBits: break;
        case kCompressionCcittRle:
        case kCompressionCcittGroup3:
        case kCompressionCcittGroup4: return FailEntry("CCITT fax compression(s) not supported");
        case kCompressionJpeg: return FailEntry("JPEG-IN-A-TIFF not supported");
        default: return FailEntry("Unknown compression scheme");
        }
        break;
    case kTagPhotometric:
        switch (value()) {
        case kPhotometricWhiteIsZero: ihi->colourModel = kModelGreyInverted; break;
        case kPhotometricBlackIsZero:
        case kPhotometricMask: ihi->colourModel = kModelGrey; break;
        case kPhotometricRgb:
        case kPhotometricPalette: ihi->colourModel = kModelAsStored; break;
        case kPhotometricSeparated: ihi->colourModel = kModelSeparated; break;
        case kPhotometricYCbCr: ihi->colourModel = kModelYCbCr; break;
        default: platform::ShowMessage("Attention!", "Warning! Unknown photometeric interpretation"); break;
        }
        break;
    case kTagStripOffsets:
        a->stripOffsetsAt = field;
        a->stripOffsetsLong = type == kTypeLong;
        break;
    case kTagSamplesPerPixel: a->samplesPerPixel = (uint8_t)value(); break;
    case kTagRowsPerStrip: a->rowsPerStrip = value(); break;
    case kTagStripByteCounts:
        a->byteCountsAt = field;
        a->byteCountsLong = type == kTypeLong;
        break;
    case kTagPlanarConfiguration: a->planar = (uint8_t)value(); break;
    case kTagPredictor:
        a->predictor = (uint8_t)value();
        if (a->predictor > kPredictorHorizontal) platform::ShowMessage("Attention!", "Warning! Unknown predictor!");
        break;
    case kTagColorMap: {
        const uint32_t perColour = count / 3;
        const uint32_t entries = count > 768 ? 256 : perColour;
        FreePaletteBlock(ihi->palette);
        ihi->palette = NewPaletteBlock(nullptr);
        if (!ihi->palette) return FailEntry("Out of memory");
        const uint32_t at = a->read32(v);
        for (int c = 0; c < 3; ++c) {
            const uint64_t from = at + 2ull * c * perColour;
            ByteReader values(ihi->data, ihi->size, from < ihi->size ? (uint32_t)from : ihi->size);
            for (uint32_t i = 0; i < entries; ++i) ihi->palette[3 * i + c] = (uint8_t)(a->read16(values) >> 8);
        }
        break;
    }
    default: break;
    }
    return true;
}

}  // namespace

bool bti_TIF(ImageHeaderInfo* ihi) {
    TiffArea* a = ReaderArea<TiffArea>(ihi);
    *a = TiffArea{};
    ByteReader r(ihi->data, ihi->size);
    const uint8_t m0 = r.U8(), m1 = r.U8();
    if (m0 == 'I' && m1 == 'I') {
        a->read16 = ReadLe16;
        a->read32 = ReadLe32;
    } else if (m0 == 'M' && m1 == 'M') {
        a->read16 = ReadBe16;
        a->read32 = ReadBe32;
        a->bigEndian = 1;
    } else {
        return Fail("Not a TIFF file!");
    }
    if (a->read16(r) != 42) return Fail("Unknown TIFF version!");
    ihi->recognised = 1;
    a->bitsPerSample = a->samplesPerPixel = 1;
    a->planar = kPlanarChunky;
    a->predictor = kPredictorNone;
    a->compression = kCompressionNone;
    ihi->colourModel = kModelGrey;

    const uint32_t ifd = a->read32(r);
    if (ifd >= ihi->size) return Fail("Corrupted TIFF file");
    ByteReader entries(ihi->data, ihi->size, ifd);
    const uint32_t count = a->read16(entries);
    for (uint32_t i = 0; i < count; ++i)
        if (!tif_ReadIFD(ihi, entries)) return false;

    ihi->bitsPerPixel = a->bitsPerSample * a->samplesPerPixel;
    if (!a->stripOffsetsAt) return Fail("No image found in this file!");
    const uint64_t w = (uint32_t)ihi->width, h = (uint32_t)ihi->height;
    if (a->rowsPerStrip == 0 || a->rowsPerStrip > h) a->rowsPerStrip = (uint32_t)h;

    uint64_t stride, rowBytes;
    if (a->samplesPerPixel == 1) {
        if (a->planar != kPlanarChunky) return Fail("Unsupported planar configuration");
        switch (a->bitsPerSample) {
        case 1: rowBytes = (w + 7) / 8; break;
        case 2: rowBytes = (w + 3) / 4; break;
        case 4: rowBytes = (w + 1) / 2; break;
        case 8: rowBytes = w; break;
        default: return Fail("Unsupported bitdepth for monoplanar image");
        }
        stride = rowBytes * (8 / a->bitsPerSample);  // one byte per pixel, the row rounded up
    } else if (a->samplesPerPixel == 3) {
        if (a->bitsPerSample != 8) return Fail("Unsupported bitdepth for triplanar image");
        if (a->planar != kPlanarChunky && a->planar != kPlanarPlanes) return Fail("Unsupported planar configuration");
        stride = rowBytes = 3 * w;
    } else {
        return Fail("Unsupported number of image planes");
    }
    if (w > (uint64_t)kMaxPixelBytes || h > (uint64_t)kMaxPixelBytes || stride > (uint64_t)kMaxPixelBytes)
        return FailImageTooLarge();
    ihi->rowStride = (int32_t)stride;
    // The colour model has to fit the samples: an Image with a palette holds one byte per
    // pixel, and the YCbCr conversion reads three.
    if (a->samplesPerPixel == 3) {
        if (ihi->colourModel == kModelGrey || ihi->colourModel == kModelGreyInverted) ihi->colourModel = kModelAsStored;
        FreePaletteBlock(ihi->palette);
        ihi->palette = nullptr;
    } else if (ihi->colourModel == kModelYCbCr) {
        ihi->colourModel = kModelGrey;
    }

    // The decoded picture must fit what the file can expand to, so that a few bytes cannot
    // ask for gigabytes.
    const uint64_t most = a->compression == kCompressionLzw        ? TiffLzwMaxBytes(ihi->size)
                          : a->compression == kCompressionPackBits ? 64ull * ihi->size  // 128 bytes from every 2
                                                                   : ihi->size;
    if (h * rowBytes > most) return Fail("Corrupted TIFF file");

    // Planes as the standard lays them out: three times as many strip offsets as one
    // plane has strips.
    if (a->samplesPerPixel == 3 && a->planar == kPlanarPlanes && h > 0) {
        ByteReader c(ihi->data, ihi->size, a->stripOffsetsAt - 4);
        const uint64_t strips = (h + a->rowsPerStrip - 1) / a->rowsPerStrip;
        a->separatePlanes = a->read32(c) == 3 * strips;
    }
    if (a->compression == kCompressionLzw) {
        ihi->compression = "LZW";
        ihi->decode = DecodeStrips<kCompressionLzw>;
    } else if (a->compression == kCompressionPackBits) {
        ihi->compression = "RLE";
        ihi->decode = DecodeStrips<kCompressionPackBits>;
    } else {
        ihi->decode = DecodeStrips<kCompressionNone>;
    }
    return true;
}

namespace {

// Where the strips go: segment k (strip i of plane p) is decoded to `Size(k)` bytes at
// `Offset(k)` of the target; the strips of a plane follow each other without gaps.
struct StripPlan {
    uint64_t width, height, rowsPerStrip;
    uint64_t segmentRow;  // bytes of one row of a segment
    uint32_t strips;      // of one plane
    uint32_t segments;    // strips, or three times as many for planes stored apart

    uint64_t Rows(uint32_t k) const {
        const uint64_t top = (k % strips) * rowsPerStrip;
        return height - top < rowsPerStrip ? height - top : rowsPerStrip;
    }
    uint64_t Offset(uint32_t k) const {
        return (k / strips) * height * segmentRow + (k % strips) * rowsPerStrip * segmentRow;
    }
    uint64_t Size(uint32_t k) const { return Rows(k) * segmentRow; }
};

// The strips' start positions, in the order StripOffsets lists them. False: a LONG
// offset lay beyond the file, so the strips are to be read one after the other from the
// end of the header instead.
bool FetchStarts(const ImageHeaderInfo* ihi, const TiffArea* a, uint32_t n, uint32_t* starts) {
    ByteReader v(ihi->data, ihi->size, a->stripOffsetsAt);
    if (n == 1) {
        starts[0] = a->stripOffsetsLong ? a->read32(v) : a->read16(v);
        return true;
    }
    if (n == 2 && !a->stripOffsetsLong) {
        starts[0] = a->read16(v);
        starts[1] = a->read16(v);
        return true;
    }
    ByteReader list(ihi->data, ihi->size, a->read32(v));
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t s = a->stripOffsetsLong ? a->read32(list) : a->read16(list);
        if (a->stripOffsetsLong && s >= ihi->size) {
            platform::ShowMessage("Attention!", "Warning! Invalid strip offset in file - will try to fix it but may crash...");
            return false;
        }
        starts[k] = s;
    }
    return true;
}

struct Strip {
    uint64_t produced;  // bytes of output the data gave
    uint64_t next;      // file position after the data consumed
};

template <TiffCompression kCompression>
Strip Decompress(const ImageHeaderInfo* ihi, TiffLzwTable* table, uint8_t* out, uint64_t bytes, uint32_t start,
                 bool needEnd) {
    const uint32_t size = ihi->size;
    if (kCompression == kCompressionLzw) {
        const TiffLzwResult got = TiffLzwDecode(*table, out, (size_t)bytes, ihi->data, size, start, needEnd);
        return {got.produced, got.end};
    }
    if (start >= size) return {0, size};
    if (kCompression == kCompressionPackBits) {
        uint32_t got;
        const uint8_t* end = DecodePackBits(out, ihi->data + start, ihi->data + size, (uint32_t)bytes, &got);
        return {got, (uint64_t)(end - ihi->data)};
    }
    const uint64_t have = size - start < bytes ? size - start : bytes;
    std::memcpy(out, ihi->data + start, (size_t)have);
    return {have, start + have};
}

// Undoes the horizontal differencing: each byte becomes the running sum (modulo 256) of
// its channel along the row, from 0 at the left edge. Three samples keep their sums in
// registers and may leave the pixel with red and blue exchanged, in the same pass.
template <int kSamples, bool kSwap>
void UndoDifferences(uint8_t* rows, uint64_t width, uint64_t height, size_t stride) {
    for (uint64_t y = 0; y < height; ++y) {
        uint8_t* p = rows + y * stride;
        if (kSamples == 1) {
            uint8_t sum = 0;
            for (uint64_t x = 0; x < width; ++x) p[x] = sum = (uint8_t)(sum + p[x]);
        } else {
            uint8_t s0 = 0, s1 = 0, s2 = 0;
            for (uint64_t x = 0; x < width; ++x, p += 3) {
                s0 = (uint8_t)(s0 + p[0]);
                s1 = (uint8_t)(s1 + p[1]);
                s2 = (uint8_t)(s2 + p[2]);
                p[0] = kSwap ? s2 : s0;
                p[1] = s1;
                p[2] = kSwap ? s0 : s2;
            }
        }
    }
}

// 8-bit rows side by side are decompressed straight into the Image's pixel memory,
// packed, and widened to its stride in place at the end; all else is decompressed into
// one buffer and converted row by row.
template <TiffCompression kCompression>
bool DecodeStrips(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    const TiffArea* a = ReaderArea<TiffArea>(ihi);
    const uint64_t w = (uint64_t)img->width, h = (uint64_t)img->height;
    if (h == 0 || a->rowsPerStrip == 0) return true;
    const int samples = a->samplesPerPixel;
    const bool straight = a->bitsPerSample == 8 && a->planar == kPlanarChunky;
    const uint64_t rowBytes = samples == 3 ? 3 * w : (w * a->bitsPerSample + 7) / 8;

    StripPlan plan;
    plan.width = w;
    plan.height = h;
    plan.rowsPerStrip = a->rowsPerStrip;
    plan.segmentRow = a->separatePlanes ? w : rowBytes;
    plan.strips = (uint32_t)((h + a->rowsPerStrip - 1) / a->rowsPerStrip);
    plan.segments = a->separatePlanes ? 3 * plan.strips : plan.strips;

    uint32_t* starts = static_cast<uint32_t*>(AllocOrStop(4ull * plan.segments));
    const bool chained = !FetchStarts(ihi, a, plan.segments, starts);
    uint8_t* target = straight ? img->pixels : static_cast<uint8_t*>(AllocOrStop(h * rowBytes));
    TiffLzwTable* table =
        kCompression == kCompressionLzw ? static_cast<TiffLzwTable*>(AllocOrStop(sizeof(TiffLzwTable))) : nullptr;

    if (progress && kCompression != kCompressionNone) progress->SetLabel("Decompressing", 0, 100);
    uint64_t next = 8;  // chained strips begin just after the header
    for (uint32_t k = 0; k < plan.segments; ++k) {
        const uint64_t bytes = plan.Size(k);
        uint8_t* out = target + plan.Offset(k);
        const uint32_t start = chained ? (uint32_t)(next < ihi->size ? next : ihi->size) : starts[k];
        const Strip got = Decompress<kCompression>(ihi, table, out, bytes, start, chained);
        if (got.produced < bytes) std::memset(out + got.produced, 0, (size_t)(bytes - got.produced));
        next = got.next;
        if (progress && k % 8 == 7) progress->SetPos((int32_t)k, (int32_t)(plan.segments - 1));
    }

    const bool ycbcr = ihi->colourModel == kModelYCbCr;  // bytes 0, 1, 2 stay Y, Cb, Cr
    const bool predict = kCompression == kCompressionLzw && a->predictor == kPredictorHorizontal;
    const uint32_t stride = (uint32_t)img->rowStride;
    auto depredicting = [&]() {
        if (progress) progress->SetLabel("De-predicting", 0, 100);
    };
    if (samples == 3) {
        if (progress) progress->SetLabel("Converting", 0, 100);
        if (a->planar == kPlanarChunky) {
            // On the packed rows, before they are widened: the same bytes, one pass fewer.
            if (predict) {
                depredicting();
                if (ycbcr)
                    UndoDifferences<3, false>(target, w, h, rowBytes);
                else
                    UndoDifferences<3, true>(target, w, h, rowBytes);
            } else if (!ycbcr) {
                SwapRedBlue(target, (uint32_t)w, (uint32_t)h, (uint32_t)rowBytes);
            }
            CopyRows(img->pixels, target, stride, (uint32_t)rowBytes, (uint32_t)h);
        } else {
            // Each row from three rows of one colour each: within the strip's row, or
            // from the three planes a whole picture apart.
            const uint64_t rowStep = a->separatePlanes ? w : 3 * w;
            const uint32_t distance = (uint32_t)(a->separatePlanes ? h * w : w);
            for (uint64_t y = 0; y < h; ++y) {
                uint8_t* row = img->pixels + y * stride;
                InterleavePlanes(row, target + y * rowStep, (uint32_t)w, distance);
                if (ycbcr) SwapRedBlue(row, (uint32_t)w, 1, stride);
            }
            if (predict) {
                depredicting();
                UndoDifferences<3, false>(img->pixels, w, h, stride);
            }
        }
    } else if (a->bitsPerSample == 8) {
        if (predict) {
            depredicting();
            UndoDifferences<1, false>(target, w, h, rowBytes);
        }
        CopyRows(img->pixels, target, stride, (uint32_t)rowBytes, (uint32_t)h);
    } else {
        void (*unpack)(uint8_t*, const uint8_t*, uint32_t) =
            a->bitsPerSample == 1 ? Unpack1Bit : a->bitsPerSample == 2 ? Unpack2Bit : Unpack4Bit;
        for (uint64_t y = 0; y < h; ++y) unpack(img->pixels + y * stride, target + y * rowBytes, (uint32_t)rowBytes);
        if (predict) {
            depredicting();
            UndoDifferences<1, false>(img->pixels, w, h, stride);
        }
    }
    if (!straight) std::free(target);
    std::free(table);
    std::free(starts);
    return true;
}

}  // namespace
