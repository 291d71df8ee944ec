// TIFF: the first image of a file in either byte order, stored in strips or tiles.
// Reads: bilevel, 2-, 4-, 8- and 16-bit grey and palette pictures, 8- and 16-bit RGB and
// 8-bit YCbCr (subsampled 1x1 to 4x4), samples side by side or in planes, extra samples
// (alpha composited over the background colour, others ignored); uncompressed, LZW and
// Deflate (predictor 2 undone) and PackBits; FillOrder 2. 16-bit samples show their high
// byte. Plain 8-bit strips keep their own fast path; the rest decodes segment by segment.
// A truncated or damaged file gives: the rows its data reaches, the rest black; a picture
// larger than its file could ever hold is refused as corrupted.
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "formats/formats.h"
#include "formats/tiff_lzw.h"
#include "formats/tiff_tags.h"
#include "import/alloc.h"
#include "import/bytereader.h"
#include "import/import.h"
#include "import/pixelrows.h"
#include "settings/settings.h"

namespace {

const char kSource[] = "bti_TIF";
const char kIfdSource[] = "tif_ReadIFD";

// Every offset counts from the first byte of the file data, which this reader never moves.
struct TiffArea {
    uint32_t rowsPerStrip;    // 0 (absent) until the end of the header, then 1 to the height
    uint32_t compression;
    uint32_t stripOffsetsAt;  // value field of StripOffsets; 0: none seen
    uint32_t tileWidth;       // 0: not tiled
    uint32_t tileLength;
    uint32_t tileOffsetsAt;   // value field of TileOffsets; 0: none seen
    uint8_t stripOffsetsLong;
    uint8_t tileOffsetsLong;
    uint8_t bitsPerSample;
    uint8_t samplesPerPixel;
    uint8_t planar;
    uint8_t predictor;
    uint8_t bigEndian;
    uint8_t separatePlanes;  // planar configuration 2 with one set of strips per colour
    uint8_t fillOrder;       // 2: the bits of every byte stored least significant first
    uint8_t alpha;           // the first extra sample: 1 associated alpha, 2 unassociated, else 0
    uint8_t subH, subV;      // YCbCr chroma subsampling, 1 to 4
    uint8_t composite;       // the first extra sample's alpha is blended; 2: over white-is-zero grey
    uint8_t background[3];   // blue, green, red
};

uint16_t Get16(const TiffArea* a, ByteReader& r) { return a->bigEndian ? r.Be16() : r.Le16(); }
uint32_t Get32(const TiffArea* a, ByteReader& r) { return a->bigEndian ? r.Be32() : r.Le32(); }

bool Fail(const char* message) { return SetImportError(kSource, "%s", message); }
bool FailEntry(const char* message) { return SetImportError(kIfdSource, "%s", message); }

template <TiffCompression kCompression>
bool DecodeStrips(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);
bool DecodeSegments(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);

// One entry of the first IFD at r's position; r moves on by exactly 12 bytes.
bool tif_ReadIFD(ImageHeaderInfo* ihi, ByteReader& r) {
    TiffArea* a = ReaderArea<TiffArea>(ihi);
    const uint16_t tag = Get16(a, r), type = Get16(a, r);
    const uint32_t count = Get32(a, r);
    const uint32_t field = r.pos;
    r.Skip(4);
    ByteReader v(ihi->data, ihi->size, field);
    // SHORT values sit in the first two bytes of the field; anything else is read whole.
    auto value = [&]() -> uint32_t { return type == kTypeShort ? Get16(a, v) : Get32(a, v); };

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
    case kTagTileOffsets:
    case kTagTileWidth:
    case kTagTileLength:
        if (type != kTypeShort && type != kTypeLong) return FailEntry("Bad TIFF Tag");
        break;
    default: break;
    }

    switch (tag) {
    case kTagImageWidth: ihi->width = (int32_t)value(); break;
    case kTagImageLength: ihi->height = (int32_t)value(); break;
    case kTagBitsPerSample:
        if (count == 1) {
            a->bitsPerSample = (uint8_t)Get16(a, v);
        } else if (count == 2 || count > 3) {
            // Colour samples with extra ones: every sample of the same size.
            ByteReader bits(ihi->data, ihi->size, count == 2 ? field : Get32(a, v));
            const uint32_t b0 = Get16(a, bits);
            for (uint32_t i = 1; i < count && i < 256; ++i)
                if (Get16(a, bits) != b0) return FailEntry("Can't handle different bits per pixel per color component");
            a->bitsPerSample = (uint8_t)b0;
        } else if (count == 3) {
            ByteReader bits(ihi->data, ihi->size, Get32(a, v));
            const uint32_t b0 = Get16(a, bits), b1 = Get16(a, bits), b2 = Get16(a, bits);
            a->bitsPerSample = (uint8_t)b0;
            if (b1 + b2 != 2 * b0 && b1 + b2 != 0)
                return FailEntry("Can't handle different bits per pixel per color component");
        }
        break;
    case kTagCompression:
        a->compression = value();
        switch (a->compression) {
        case kCompressionNone:
        case kCompressionLzw:
        case kCompressionPackBits:
        case kCompressionDeflate:
        case kCompressionDeflateOld: break;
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
    case kTagFillOrder: a->fillOrder = (uint8_t)value(); break;
    case kTagTileWidth: a->tileWidth = value(); break;
    case kTagTileLength: a->tileLength = value(); break;
    case kTagTileOffsets:
        a->tileOffsetsAt = field;
        a->tileOffsetsLong = type == kTypeLong;
        break;
    case kTagExtraSamples: {
        ByteReader e(ihi->data, ihi->size, count <= 2 ? field : Get32(a, v));
        const uint32_t kind = count ? Get16(a, e) : 0;
        a->alpha = kind == 1 || kind == 2 ? (uint8_t)kind : 0;
        break;
    }
    case kTagYCbCrSubSampling: {
        const uint32_t h = Get16(a, v), vv = count >= 2 ? Get16(a, v) : h;
        if ((h == 1 || h == 2 || h == 4) && (vv == 1 || vv == 2 || vv == 4)) {
            a->subH = (uint8_t)h;
            a->subV = (uint8_t)vv;
        }
        break;
    }
    case kTagRowsPerStrip: a->rowsPerStrip = value(); break;
    case kTagStripByteCounts: break;  // strips are read to their end, so the counts are not needed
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
        const uint32_t at = Get32(a, v);
        for (int c = 0; c < 3; ++c) {
            const uint64_t from = at + 2ull * c * perColour;
            ByteReader values(ihi->data, ihi->size, from < ihi->size ? (uint32_t)from : ihi->size);
            for (uint32_t i = 0; i < entries; ++i) ihi->palette[3 * i + c] = (uint8_t)(Get16(a, values) >> 8);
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
    if (m0 == 'M' && m1 == 'M') {
        a->bigEndian = 1;
    } else if (m0 != 'I' || m1 != 'I') {
        return Fail("Not a TIFF file!");
    }
    if (Get16(a, r) != 42) return Fail("Unknown TIFF version!");
    ihi->recognised = 1;
    a->bitsPerSample = a->samplesPerPixel = 1;
    a->planar = kPlanarChunky;
    a->predictor = kPredictorNone;
    a->compression = kCompressionNone;
    a->subH = a->subV = 1;
    ihi->colourModel = kModelGrey;

    const uint32_t ifd = Get32(a, r);
    if (ifd >= ihi->size) return Fail("Corrupted TIFF file");
    ByteReader entries(ihi->data, ihi->size, ifd);
    const uint32_t count = Get16(a, entries);
    for (uint32_t i = 0; i < count; ++i)
        if (!tif_ReadIFD(ihi, entries)) return false;

    ihi->bitsPerPixel = a->bitsPerSample * a->samplesPerPixel;
    const bool tiled = a->tileWidth && a->tileLength && a->tileOffsetsAt;
    if (!a->stripOffsetsAt && !tiled) return Fail("No image found in this file!");
    const uint64_t w = (uint32_t)ihi->width, h = (uint32_t)ihi->height;
    if (a->rowsPerStrip == 0 || a->rowsPerStrip > h) a->rowsPerStrip = (uint32_t)h;
    const uint32_t spp = a->samplesPerPixel, bps = a->bitsPerSample;
    const bool ycbcr = ihi->colourModel == kModelYCbCr && spp >= 3;
    // Tiles, 16-bit samples, extra samples and subsampled YCbCr take the general path.
    const bool general = tiled || bps == 16 || (spp != 1 && spp != 3) || (ycbcr && (a->subH != 1 || a->subV != 1));

    uint64_t stride, rowBytes;
    if (spp == 1 || spp == 2) {
        if (a->planar != kPlanarChunky && (spp == 1 || a->planar != kPlanarPlanes))
            return Fail("Unsupported planar configuration");
        switch (bps) {
        case 1: rowBytes = (w + 7) / 8; break;
        case 2: rowBytes = (w + 3) / 4; break;
        case 4: rowBytes = (w + 1) / 2; break;
        case 8: rowBytes = w; break;
        case 16: rowBytes = 2 * w; break;
        default: return Fail("Unsupported bitdepth for monoplanar image");
        }
        if (spp == 2 && bps < 8) return Fail("Unsupported bitdepth for monoplanar image");
        stride = bps < 8 ? rowBytes * (8 / bps) : w;  // one byte per pixel, the row rounded up
        rowBytes *= spp;
    } else if (spp >= 3) {
        if (bps != 8 && bps != 16) return Fail("Unsupported bitdepth for triplanar image");
        if (a->planar != kPlanarChunky && a->planar != kPlanarPlanes) return Fail("Unsupported planar configuration");
        rowBytes = spp * w * (bps / 8);
        stride = 3 * w;
    } else {
        return Fail("Unsupported number of image planes");
    }
    // The colour model has to fit the samples: an Image with a palette holds one byte per
    // pixel, and the YCbCr conversion reads three.
    if (spp >= 3) {
        if (ihi->colourModel == kModelGrey || ihi->colourModel == kModelGreyInverted) ihi->colourModel = kModelAsStored;
        FreePaletteBlock(ihi->palette);
        ihi->palette = nullptr;
    } else if (ihi->colourModel == kModelYCbCr) {
        ihi->colourModel = kModelGrey;
    }
    // Alpha in the first extra sample, of grey or RGB pictures: composited over the
    // background. Grey stays grey over a grey background, and is stored as its level.
    BackgroundBGR(a->background);
    const uint8_t* bg = a->background;
    const bool grey = ihi->colourModel == kModelGrey || ihi->colourModel == kModelGreyInverted;
    a->composite = spp >= (spp >= 3 ? 4u : 2u) && a->alpha && !ycbcr && (spp >= 3 || grey);
    if (a->composite && ihi->colourModel == kModelGreyInverted) a->composite = 2;
    if (general) {
        ihi->bitsPerPixel = spp >= 3 ? 3 * bps : bps;
        if (a->composite && spp < 3) {
            if (bg[0] == bg[1] && bg[1] == bg[2]) {
                ihi->colourModel = kModelGrey;
            } else {
                ihi->colourModel = kModelNone;
                FreePaletteBlock(ihi->palette);
                ihi->palette = nullptr;
                ihi->bitsPerPixel = 24;
                stride = 3 * w;
            }
        }
        if (a->composite && spp >= 3) ihi->bitsPerPixel = 24;
        // One byte a pixel needs a palette: the ColorMap's, or the grey levels the
        // framework gives grey models. 16-bit samples would pass its check for one.
        const bool greyModel = ihi->colourModel == kModelGrey || ihi->colourModel == kModelGreyInverted;
        const bool threeBytes = spp >= 3 || (a->composite && ihi->colourModel == kModelNone);
        if (!threeBytes && !ihi->palette && !greyModel)
            return SetImportError("ImageImpFile()", "No colormap in file");
    }
    if (w > (uint64_t)kMaxPixelBytes || h > (uint64_t)kMaxPixelBytes || stride > (uint64_t)kMaxPixelBytes)
        return FailImageTooLarge();
    ihi->rowStride = (int32_t)stride;

    // The decoded picture must fit what the file can expand to, so that a few bytes cannot
    // ask for gigabytes.
    const uint64_t most = a->compression == kCompressionLzw        ? TiffLzwMaxBytes(ihi->size)
                          : a->compression == kCompressionPackBits ? 64ull * ihi->size  // 128 bytes from every 2
                          : a->compression == kCompressionNone     ? ihi->size
                                                                   : 1032ull * ihi->size;  // deflate's best ratio
    if (h * rowBytes > most) return Fail("Corrupted TIFF file");
    if (general) {
        // Every tile has an offset in the file: no more of them than it has bytes, and
        // no tile larger than the picture could expand to.
        if (tiled) {
            const uint64_t tw = a->tileWidth, tl = a->tileLength;
            const uint64_t tiles = ((w + tw - 1) / tw) * ((h + tl - 1) / tl);
            if (tw > most || tl > most / tw || tiles > ihi->size) return Fail("Corrupted TIFF file");
        }
        if (a->compression == kCompressionDeflate || a->compression == kCompressionDeflateOld)
            ihi->compression = "Deflate";
        else if (a->compression == kCompressionLzw)
            ihi->compression = "LZW";
        else if (a->compression == kCompressionPackBits)
            ihi->compression = "RLE";
        ihi->decode = DecodeSegments;
        return true;
    }

    // Planes as the standard lays them out: three times as many strip offsets as one
    // plane has strips.
    if (a->samplesPerPixel == 3 && a->planar == kPlanarPlanes && h > 0) {
        ByteReader c(ihi->data, ihi->size, a->stripOffsetsAt - 4);
        const uint64_t strips = (h + a->rowsPerStrip - 1) / a->rowsPerStrip;
        a->separatePlanes = Get32(a, c) == 3 * strips;
    }
    if (a->compression == kCompressionLzw) {
        ihi->compression = "LZW";
        ihi->decode = DecodeStrips<kCompressionLzw>;
    } else if (a->compression == kCompressionPackBits) {
        ihi->compression = "RLE";
        ihi->decode = DecodeStrips<kCompressionPackBits>;
    } else if (a->compression != kCompressionNone) {
        ihi->compression = "Deflate";
        ihi->decode = DecodeStrips<kCompressionDeflate>;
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
        starts[0] = a->stripOffsetsLong ? Get32(a, v) : Get16(a, v);
        return true;
    }
    if (n == 2 && !a->stripOffsetsLong) {
        starts[0] = Get16(a, v);
        starts[1] = Get16(a, v);
        return true;
    }
    ByteReader list(ihi->data, ihi->size, Get32(a, v));
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t s = a->stripOffsetsLong ? Get32(a, list) : Get16(a, list);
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

// The bytes the strips are read from: the file's, or a copy with the bits of every byte
// reversed for FillOrder 2.
struct Source {
    const uint8_t* data;
    uint32_t size;
};

Source SourceOf(const ImageHeaderInfo* ihi, const TiffArea* a, uint8_t** copy) {
    *copy = nullptr;
    if (a->fillOrder != 2) return {ihi->data, ihi->size};
    static uint8_t reversed[256];
    if (!reversed[128])
        for (int v = 0; v < 256; ++v) {
            int r = 0;
            for (int b = 0; b < 8; ++b) r |= ((v >> b) & 1) << (7 - b);
            reversed[v] = (uint8_t)r;
        }
    *copy = static_cast<uint8_t*>(AllocOrStop(ihi->size));
    for (uint32_t i = 0; i < ihi->size; ++i) (*copy)[i] = reversed[ihi->data[i]];
    return {*copy, ihi->size};
}

// A zlib stream from `start` on; what it gives up to an error or its end is kept.
Strip Inflate(const Source& src, uint8_t* out, uint64_t bytes, uint32_t start) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return {0, start};
    z.next_in = const_cast<Bytef*>(src.data + start);
    z.avail_in = src.size - start;
    uint64_t produced = 0;
    for (;;) {
        // In pieces a 32-bit count holds.
        const uint64_t room = bytes - produced;
        const uInt piece = room > (1u << 30) ? (1u << 30) : (uInt)room;
        z.next_out = out + produced;
        z.avail_out = piece;
        const int result = inflate(&z, Z_SYNC_FLUSH);
        produced += piece - z.avail_out;
        if (result != Z_OK || produced == bytes || (z.avail_out != 0 && z.avail_in == 0)) break;
    }
    const uint64_t next = (uint64_t)(z.next_in - src.data);
    inflateEnd(&z);
    return {produced, next};
}

template <TiffCompression kCompression>
Strip Decompress(const Source& src, TiffLzwTable* table, uint8_t* out, uint64_t bytes, uint32_t start,
                 bool needEnd) {
    const uint32_t size = src.size;
    if (kCompression == kCompressionLzw) {
        const TiffLzwResult got = TiffLzwDecode(*table, out, (size_t)bytes, src.data, size, start, needEnd);
        return {got.produced, got.end};
    }
    if (start >= size) return {0, size};
    if (kCompression == kCompressionDeflate) return Inflate(src, out, bytes, start);
    if (kCompression == kCompressionPackBits) {
        uint32_t got;
        const uint8_t* end = DecodePackBits(out, src.data + start, src.data + size, (uint32_t)bytes, &got);
        return {got, (uint64_t)(end - src.data)};
    }
    const uint64_t have = size - start < bytes ? size - start : bytes;
    std::memcpy(out, src.data + start, (size_t)have);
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

    uint8_t* copy;
    const Source src = SourceOf(ihi, a, &copy);
    if (progress && kCompression != kCompressionNone) progress->SetLabel("Decompressing", 0, 100);
    uint64_t next = 8;  // chained strips begin just after the header
    for (uint32_t k = 0; k < plan.segments; ++k) {
        const uint64_t bytes = plan.Size(k);
        uint8_t* out = target + plan.Offset(k);
        const uint32_t start = chained ? (uint32_t)(next < ihi->size ? next : ihi->size) : starts[k];
        const Strip got = Decompress<kCompression>(src, table, out, bytes, start, chained);
        if (got.produced < bytes) std::memset(out + got.produced, 0, (size_t)(bytes - got.produced));
        next = got.next;
        if (progress && k % 8 == 7) progress->SetPos((int32_t)k, (int32_t)(plan.segments - 1));
    }

    const bool ycbcr = ihi->colourModel == kModelYCbCr;  // bytes 0, 1, 2 stay Y, Cb, Cr
    std::free(copy);
    const bool predict =
        (kCompression == kCompressionLzw || kCompression == kCompressionDeflate) && a->predictor == kPredictorHorizontal;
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

// The general path: strips or tiles of 1- to 16-bit samples, extra samples, subsampled
// YCbCr. Each segment (a strip or a tile, of one plane when planes are stored apart) is
// decompressed into a buffer of its own, its differences undone, and its pixels written
// to their place in the Image: colour samples there, alpha into a plane that is blended
// once every segment is in. Edge tiles are cut to the picture.
struct Segments {
    uint64_t w, h;
    uint32_t spp, bps;
    bool planes;            // planar configuration 2: a segment holds one sample
    uint64_t segW, segH;    // pixels of a segment
    uint64_t across, down;  // segments of one plane
    uint32_t subH, subV;    // YCbCr blocks (1 and 1: none)
    uint64_t rowBytes;      // one stored row of a segment (of blocks, for subsampled YCbCr)
    uint64_t rows;          // stored rows of a segment
};

// Offsets from a SHORT or LONG value field: in the field for what fits, else listed
// where it points. Offsets past the data read nothing.
void ListStarts(const ImageHeaderInfo* ihi, const TiffArea* a, uint32_t at, bool isLong, uint64_t n,
                uint32_t* starts) {
    ByteReader v(ihi->data, ihi->size, at);
    const bool inField = isLong ? n == 1 : n <= 2;
    ByteReader list = inField ? v : ByteReader(ihi->data, ihi->size, Get32(a, v));
    for (uint64_t k = 0; k < n; ++k) {
        const uint32_t s = isLong ? Get32(a, list) : Get16(a, list);
        starts[k] = s < ihi->size ? s : ihi->size;
    }
}

// Horizontal differences of `samples` interleaved samples of 8 or 16 bits (16-bit ones
// summed as values, in the file's byte order).
void UndoSegmentDifferences(uint8_t* seg, const Segments& g, uint32_t samples, bool bigEndian) {
    const uint64_t n = g.segW * samples;
    for (uint64_t y = 0; y < g.rows; ++y) {
        uint8_t* p = seg + y * g.rowBytes;
        if (g.bps == 8) {
            for (uint64_t i = samples; i < n; ++i) p[i] = (uint8_t)(p[i] + p[i - samples]);
            continue;
        }
        const int hi = bigEndian ? 0 : 1, lo = 1 - hi;
        for (uint64_t i = samples; i < n; ++i) {
            uint8_t* c = p + 2 * i;
            const uint8_t* l = c - 2 * samples;
            const uint32_t sum = ((uint32_t)c[hi] << 8 | c[lo]) + ((uint32_t)l[hi] << 8 | l[lo]);
            c[hi] = (uint8_t)(sum >> 8);
            c[lo] = (uint8_t)sum;
        }
    }
}

bool DecodeSegments(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    const TiffArea* a = ReaderArea<TiffArea>(ihi);
    Segments g;
    g.w = (uint64_t)img->width;
    g.h = (uint64_t)img->height;
    g.spp = a->samplesPerPixel;
    g.bps = a->bitsPerSample;
    g.planes = a->planar == kPlanarPlanes;
    const bool tiled = a->tileWidth && a->tileLength && a->tileOffsetsAt;
    g.segW = tiled ? a->tileWidth : g.w;
    g.segH = tiled ? a->tileLength : a->rowsPerStrip;
    if (g.w == 0 || g.h == 0 || g.segH == 0) return true;
    g.across = (g.w + g.segW - 1) / g.segW;
    g.down = (g.h + g.segH - 1) / g.segH;
    const bool ycbcr = ihi->colourModel == kModelYCbCr;
    g.subH = ycbcr && !g.planes ? a->subH : 1;
    g.subV = ycbcr && !g.planes ? a->subV : 1;
    const uint32_t segSamples = g.planes ? 1 : g.spp;
    if (g.subH * g.subV > 1) {
        g.rowBytes = (g.segW + g.subH - 1) / g.subH * (g.subH * g.subV + 2);
        g.rows = (g.segH + g.subV - 1) / g.subV;
    } else {
        g.rowBytes = (g.segW * segSamples * g.bps + 7) / 8;
        g.rows = g.segH;
    }
    const uint64_t perPlane = g.across * g.down;
    const uint64_t segments = g.planes ? perPlane * g.spp : perPlane;
    const uint64_t segBytes = g.rowBytes * g.rows;

    uint32_t* starts = static_cast<uint32_t*>(AllocOrStop(4 * segments));
    if (tiled)
        ListStarts(ihi, a, a->tileOffsetsAt, a->tileOffsetsLong, segments, starts);
    else
        ListStarts(ihi, a, a->stripOffsetsAt, a->stripOffsetsLong, segments, starts);
    uint8_t* seg = static_cast<uint8_t*>(AllocOrStop(segBytes));
    TiffLzwTable* table = a->compression == kCompressionLzw
                              ? static_cast<TiffLzwTable*>(AllocOrStop(sizeof(TiffLzwTable)))
                              : nullptr;
    uint8_t* copy;
    const Source src = SourceOf(ihi, a, &copy);

    const uint32_t colours = g.spp >= 3 ? 3 : 1;
    const bool out3 = img->palette == nullptr;  // three bytes a pixel
    const bool composite = a->composite != 0;
    // Grey stored white-is-zero is written as its level when alpha is blended with it.
    const uint8_t flip = a->composite == 2 ? 255 : 0;
    uint8_t* alpha = composite ? static_cast<uint8_t*>(AllocOrStop(g.w * g.h)) : nullptr;
    if (alpha) std::memset(alpha, 255, (size_t)(g.w * g.h));
    const bool predict = a->predictor == kPredictorHorizontal && g.bps >= 8 && g.subH * g.subV == 1 &&
                         (a->compression == kCompressionLzw || a->compression == kCompressionDeflate ||
                          a->compression == kCompressionDeflateOld);
    const int hi = a->bigEndian || g.bps == 8 ? 0 : 1;
    const uint32_t sampleBytes = g.bps / 8;

    if (progress && a->compression != kCompressionNone) progress->SetLabel("Decompressing", 0, 100);
    for (uint64_t k = 0; k < segments; ++k) {
        const uint32_t start = starts[k];
        Strip got = {0, 0};
        switch (a->compression) {
        case kCompressionLzw: got = Decompress<kCompressionLzw>(src, table, seg, segBytes, start, false); break;
        case kCompressionPackBits: got = Decompress<kCompressionPackBits>(src, table, seg, segBytes, start, false); break;
        case kCompressionNone: got = Decompress<kCompressionNone>(src, table, seg, segBytes, start, false); break;
        default: got = Decompress<kCompressionDeflate>(src, table, seg, segBytes, start, false); break;
        }
        if (got.produced < segBytes) std::memset(seg + got.produced, 0, (size_t)(segBytes - got.produced));
        if (predict) UndoSegmentDifferences(seg, g, segSamples, a->bigEndian != 0);

        const uint32_t plane = g.planes ? (uint32_t)(k / perPlane) : 0;
        const uint64_t t = k % perPlane;
        const uint64_t x0 = (t % g.across) * g.segW, y0 = (t / g.across) * g.segH;
        const uint64_t rw = g.w - x0 < g.segW ? g.w - x0 : g.segW;
        const uint64_t rh = g.h - y0 < g.segH ? g.h - y0 : g.segH;
        if (g.subH * g.subV > 1) {
            // Blocks of subH x subV luma samples, then Cb and Cr; each pixel gets its own
            // Y with the block's Cb and Cr, in the Image's Y, Cb, Cr order.
            const uint32_t lumas = g.subH * g.subV;
            for (uint64_t by = 0; by < g.rows; ++by) {
                const uint8_t* b = seg + by * g.rowBytes;
                for (uint64_t bx = 0; bx * g.subH < rw; ++bx, b += lumas + 2) {
                    for (uint32_t j = 0; j < g.subV; ++j) {
                        const uint64_t y = by * g.subV + j;
                        if (y >= rh) break;
                        uint8_t* row = img->pixels + (y0 + y) * (uint64_t)img->rowStride;
                        for (uint32_t i = 0; i < g.subH; ++i) {
                            const uint64_t x = bx * g.subH + i;
                            if (x >= rw) break;
                            uint8_t* px = row + 3 * (x0 + x);
                            px[0] = b[j * g.subH + i];
                            px[1] = b[lumas];
                            px[2] = b[lumas + 1];
                        }
                    }
                }
            }
        } else {
            for (uint64_t y = 0; y < rh; ++y) {
                const uint8_t* in = seg + y * g.rowBytes;
                uint8_t* row = img->pixels + (y0 + y) * (uint64_t)img->rowStride;
                uint8_t* alphaRow = alpha ? alpha + (y0 + y) * g.w + x0 : nullptr;
                if (g.bps < 8) {
                    // One sample a pixel, most significant bits first.
                    const uint32_t mask = (1u << g.bps) - 1;
                    for (uint64_t x = 0; x < rw; ++x) {
                        const uint64_t bit = x * g.bps;
                        row[x0 + x] = (uint8_t)((in[bit / 8] >> (8 - g.bps - bit % 8)) & mask);
                    }
                    continue;
                }
                for (uint64_t x = 0; x < rw; ++x) {
                    const uint8_t* p = in + x * segSamples * sampleBytes;
                    for (uint32_t c = 0; c < segSamples; ++c) {
                        const uint32_t sample = g.planes ? plane : c;
                        const uint8_t v = p[c * sampleBytes + hi];
                        if (sample < colours) {
                            if (!out3) {
                                row[x0 + x] = (uint8_t)(v ^ flip);
                            } else if (colours == 1) {
                                std::memset(row + 3 * (x0 + x), v ^ flip, 3);
                            } else {
                                row[3 * (x0 + x) + (ycbcr ? sample : 2 - sample)] = v;
                            }
                        } else if (sample == colours && alphaRow) {
                            alphaRow[x] = v;
                        }
                    }
                }
            }
        }
        if (progress && k % 8 == 7) progress->SetPos((int32_t)k, (int32_t)(segments - 1));
    }

    if (alpha) {
        const uint8_t* bg = a->background;
        for (uint64_t y = 0; y < g.h; ++y) {
            uint8_t* row = img->pixels + y * (uint64_t)img->rowStride;
            const uint8_t* ar = alpha + y * g.w;
            if (out3 && a->alpha == 2) {
                BlendAlphaOverBackground(row, ar, (uint32_t)g.w, bg);
                continue;
            }
            // Associated alpha: the colour is already multiplied, c + b (255 - a) / 255.
            // Grey in one byte blends with the background's level (a grey background).
            const uint32_t n = out3 ? 3 : 1;
            for (uint64_t x = 0; x < g.w; ++x) {
                const uint32_t al = ar[x];
                if (al == 255) continue;
                for (uint32_t c = 0; c < n; ++c) {
                    uint8_t* px = row + n * x + c;
                    const uint32_t b = bg[c];
                    uint32_t v;
                    if (a->alpha == 1) {
                        v = *px + (b * (255 - al) + 127) / 255;
                        if (v > 255) v = 255;
                    } else {
                        v = (*px * al + b * (255 - al) + 127) / 255;
                    }
                    *px = (uint8_t)v;
                }
            }
        }
    }
    std::free(alpha);
    std::free(copy);
    std::free(table);
    std::free(seg);
    std::free(starts);
    return true;
}

}  // namespace
