// IFF pictures: FORM ILBM (bit planes) and FORM PBM (chunky), as Amiga and DOS paint programs wrote them.
// Reads 1 to 8 planes with a CMAP, 24 planes, the mask plane of masking 1 (skipped), raw or ByteRun1.
// CAMG modes: hold-and-modify (6 and 8 planes) becomes true colour; extra-half-brite (6
// planes) gets its upper 32 colours at half the brightness of the first 32.
// A truncated or damaged BODY shows the rows its data reaches; the rest of the picture is index 0 / black.
#include <cstdlib>
#include <cstring>

#include "formats/formats.h"
#include "import/alloc.h"
#include "import/bytereader.h"
#include "import/chunks.h"
#include "import/import.h"
#include "import/pixelrows.h"

namespace {

const char kSource[] = "bti_IFF";

struct IffArea {
    uint32_t storedWidth;  // pixels per stored row: ILBM a multiple of 16, PBM of 2
    uint32_t planes;       // colour planes (1 to 8, or 24)
    uint32_t cmapStart;    // hold-and-modify: the CMAP data, read again while decoding
    uint32_t cmapHeld;
    uint32_t bodyStart;    // first byte of the BODY data
    uint8_t mask;          // a mask plane follows the colour planes of every row
    uint8_t compressed;    // ByteRun1
    uint8_t pbm;
};

// CAMG viewport modes.
constexpr uint32_t kModeHam = 0x800, kModeHalfBrite = 0x80;

bool Fail(const char* message) { return SetImportError(kSource, "%s", message); }

bool DecodePbm(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);
bool DecodeIlbm(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);
bool DecodeIlbm24(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);
bool DecodeHam(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);

}  // namespace

bool bti_IFF(ImageHeaderInfo* ihi) {
    IffArea* area = ReaderArea<IffArea>(ihi);
    *area = IffArea{};
    const uint8_t* d = ihi->data;
    const uint32_t size = ihi->size;
    ByteReader head(d, size);
    const uint32_t form = head.Be32();
    head.Skip(4);  // the FORM's size: the walk runs to the end of the file
    const uint32_t formType = head.Be32();
    if (size < 4 || form != FourCC("FORM")) return Fail("Not an IFF style file");
    if (size < 12 || (formType != FourCC("ILBM") && formType != FourCC("PBM "))) return Fail("Not an ILBM ot PBM type IFF");
    ihi->recognised = 1;
    ihi->decode = DecodeIlbm;
    area->pbm = formType == FourCC("PBM ");

    bool haveBmhd = false, haveBody = false;
    uint32_t mode = 0;
    ChunkWalker<ChunkLayout::kIff> chunks(d, size, 12);
    while (chunks.r.Left() >= 8) {
        const Chunk c = chunks.Next();
        const uint32_t start = c.start;
        // Fields a chunk does not hold read as 0; nothing is read past the file either.
        const uint32_t held = chunks.Held(c);
        if (c.type == FourCC("BMHD")) {
            haveBmhd = true;
            ByteReader h(d, start + held, start);
            const uint32_t w = h.Be16(), ht = h.Be16();
            h.Skip(4);
            const uint32_t planes = h.U8(), masking = h.U8(), compression = h.U8();
            ihi->width = (int32_t)w;
            ihi->height = (int32_t)ht;
            ihi->bitsPerPixel = (int32_t)planes;
            if (planes > 8 && planes != 24) return Fail("Unsupported color depth");
            area->planes = planes;
            area->storedWidth = area->pbm ? (w + 1) & ~1u : (w + 15) & ~15u;
            ihi->rowStride = (int32_t)(area->storedWidth * (planes == 24 ? 3 : 1));
            if (compression == 0) {
                area->compressed = 0;
                ihi->compression = "Raw";
            } else if (compression == 1) {
                area->compressed = 1;
                ihi->compression = "RLE";
            } else {
                return Fail("Unknown compression scheme");
            }
            area->mask = masking == 1;
        } else if (c.type == FourCC("CMAP")) {
            // Only after a BMHD, which says how many entries there are.
            if (haveBmhd) {
                FreePaletteBlock(ihi->palette);
                ihi->palette = NewPaletteBlock(nullptr);
                if (!ihi->palette) return Fail("Out of memory");
                const uint32_t entries = area->planes >= 8 ? 256 : 1u << area->planes;
                const uint32_t bytes = 3 * entries < held ? 3 * entries : held;
                std::memcpy(ihi->palette, d + start, bytes);
                area->cmapStart = start;
                area->cmapHeld = bytes;
            }
        } else if (c.type == FourCC("CAMG")) {
            mode = ByteReader(d, start + held, start).Be32();
        } else if (c.type == FourCC("BODY")) {
            haveBody = true;
            area->bodyStart = start;
        }
        chunks.Skip(c);
    }
    if (!haveBmhd) return Fail("No BMHD found");
    if (!haveBody) return Fail("No BODY found");
    // True colour keeps no palette: an Image with one holds indexes.
    if (area->planes == 24) {
        FreePaletteBlock(ihi->palette);
        ihi->palette = nullptr;
    }
    if (!area->pbm && (mode & kModeHam) && (area->planes == 6 || area->planes == 8) && ihi->palette) {
        FreePaletteBlock(ihi->palette);
        ihi->palette = nullptr;
        ihi->bitsPerPixel = 24;
        ihi->rowStride = (int32_t)(3 * area->storedWidth);
        ihi->decode = DecodeHam;
        return true;
    }
    if (!area->pbm && !(mode & kModeHam) && (mode & kModeHalfBrite) && area->planes == 6 && ihi->palette) {
        for (int i = 0; i < 3 * 32; ++i) ihi->palette[3 * 32 + i] = ihi->palette[i] >> 1;
    }
    if (area->pbm)
        ihi->decode = DecodePbm;
    else if (area->planes == 24)
        ihi->decode = DecodeIlbm24;
    return true;
}

namespace {

// The BODY as rows of `rowBytes` bytes: in the file, or unpacked into a work buffer. Rows
// the data does not reach read as zeros.
struct Body {
    const uint8_t* rows = nullptr;
    uint64_t have = 0;  // bytes of whole or partial rows at `rows`
    uint8_t* work = nullptr;
    uint8_t* spare = nullptr;  // one row of zeros behind a partial row's bytes
    uint64_t rowBytes = 0;

    ~Body() {
        std::free(work);
        std::free(spare);
    }
    const uint8_t* Row(uint64_t y) {
        const uint64_t at = y * rowBytes;
        if (at + rowBytes <= have) return rows + at;
        CopyHeld(spare, rows, have, at, (size_t)rowBytes);
        return spare;
    }
};

// Bytes per stored row: every plane in the body (the mask too), the bits of one row each.
uint64_t StoredRowBytes(const IffArea* area) {
    const uint64_t planes = area->planes + (area->mask ? 1 : 0);
    return (uint64_t)area->storedWidth * planes / 8;
}

void OpenBody(const ImageHeaderInfo* ihi, const IffArea* area, uint64_t rows, Body* body) {
    body->rowBytes = StoredRowBytes(area);
    body->spare = static_cast<uint8_t*>(AllocOrStop(body->rowBytes + 1));
    const uint8_t* src = ihi->data + area->bodyStart;
    const uint64_t left = ihi->size - area->bodyStart;
    const uint64_t total = body->rowBytes * rows;
    if (!area->compressed) {
        body->rows = src;
        body->have = left < total ? left : total;
        return;
    }
    // The work buffer holds no more than the data can expand to, so a short file cannot
    // ask for more memory than its picture could ever fill.
    const uint64_t most = 64 * left;  // 128 bytes from every 2: the most the data unpacks to
    const uint64_t bytes = most < total ? most : total;
    body->work = static_cast<uint8_t*>(AllocZeroedOrStop(bytes + 1));
    DecodePackBits(body->work, src, src + left, (uint32_t)bytes);
    body->rows = body->work;
    body->have = bytes;
}

bool DecodeIlbm(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    const IffArea* area = ReaderArea<IffArea>(ihi);
    if (progress && area->compressed) progress->SetLabel("Decompressing", 0, 100);
    const uint64_t h = (uint64_t)img->height;
    Body body;
    OpenBody(ihi, area, h, &body);
    if (progress) progress->SetLabel("Converting", 60, 100);
    for (uint64_t y = 0; y < h; ++y)
        PlanesToBytes(img->pixels + y * (size_t)img->rowStride, body.Row(y), area->storedWidth, area->planes);
    return true;
}

// Hold-and-modify: the two top bits of each index either pick a CMAP colour (0) or
// replace the high bits of blue (1), red (2) or green (3) of the pixel before, the low
// bits kept. Each row starts from colour 0. The indexes are unpacked into the tail of
// the Image row, which the colours then overtake from the left without reaching.
bool DecodeHam(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    const IffArea* area = ReaderArea<IffArea>(ihi);
    if (progress && area->compressed) progress->SetLabel("Decompressing", 0, 100);
    const uint64_t h = (uint64_t)img->height;
    const uint32_t sw = area->storedWidth;
    const uint32_t valueBits = area->planes - 2, up = 8 - valueBits;
    const uint32_t valueMask = (1u << valueBits) - 1, lowMask = (1u << up) - 1;
    uint8_t cmap[3 * 64] = {};
    std::memcpy(cmap, ihi->data + area->cmapStart, area->cmapHeld < sizeof cmap ? area->cmapHeld : sizeof cmap);
    Body body;
    OpenBody(ihi, area, h, &body);
    if (progress) progress->SetLabel("Converting", 60, 100);
    for (uint64_t y = 0; y < h; ++y) {
        uint8_t* out = img->pixels + y * (size_t)img->rowStride;
        const uint8_t* index = out + 2 * (size_t)sw;
        PlanesToBytes(out + 2 * (size_t)sw, body.Row(y), sw, area->planes);
        uint32_t r = cmap[0], g = cmap[1], b = cmap[2];
        for (uint32_t x = 0; x < sw; ++x) {
            const uint32_t i = index[x], v = i & valueMask;
            switch (i >> valueBits) {
            case 0: r = cmap[3 * v], g = cmap[3 * v + 1], b = cmap[3 * v + 2]; break;
            case 1: b = v << up | (b & lowMask); break;
            case 2: r = v << up | (r & lowMask); break;
            default: g = v << up | (g & lowMask); break;
            }
            out[3 * x] = (uint8_t)b;
            out[3 * x + 1] = (uint8_t)g;
            out[3 * x + 2] = (uint8_t)r;
        }
    }
    return true;
}

// Eight planes, `planeBytes` apart, of byte column `k`: the values of eight pixels, one a byte.
inline uint64_t Merge8(const uint8_t* src, size_t planeBytes, const uint64_t* spread) {
    uint64_t acc = 0;
    for (int p = 0; p < 8; ++p) acc |= spread[src[p * planeBytes]] << p;
    return acc;
}

// Three groups of eight planes (red, green, blue, the first plane of each the least
// significant bit), merged straight into the blue, green, red pixels.
bool DecodeIlbm24(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    const IffArea* area = ReaderArea<IffArea>(ihi);
    if (progress && area->compressed) progress->SetLabel("Decompressing", 0, 100);
    const uint64_t h = (uint64_t)img->height;
    const size_t planeBytes = area->storedWidth / 8;
    Body body;
    OpenBody(ihi, area, h, &body);
    if (progress) progress->SetLabel("Converting", 60, 100);
    const uint64_t* spread = BitSpreadTable();
    for (uint64_t y = 0; y < h; ++y) {
        const uint8_t* src = body.Row(y);
        uint8_t* out = img->pixels + y * (size_t)img->rowStride;
        for (size_t k = 0; k < planeBytes; ++k, out += 24) {
            uint8_t r[8], g[8], b[8];
            const uint64_t vr = Merge8(src + k, planeBytes, spread),
                           vg = Merge8(src + 8 * planeBytes + k, planeBytes, spread),
                           vb = Merge8(src + 16 * planeBytes + k, planeBytes, spread);
            std::memcpy(r, &vr, 8);
            std::memcpy(g, &vg, 8);
            std::memcpy(b, &vb, 8);
            for (int i = 0; i < 8; ++i) {
                out[3 * i] = b[i];
                out[3 * i + 1] = g[i];
                out[3 * i + 2] = r[i];
            }
        }
    }
    return true;
}

// Chunky rows: one byte per pixel (three for 24 planes, red first), copied as stored.
bool DecodePbm(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    const IffArea* area = ReaderArea<IffArea>(ihi);
    if (progress && area->compressed) progress->SetLabel("Decompressing", 0, 100);
    const uint64_t h = (uint64_t)img->height;
    const uint64_t stored = StoredRowBytes(area);
    const uint64_t rowBytes = (uint64_t)ihi->rowStride;  // what an Image row holds
    const size_t imgStride = (size_t)img->rowStride;
    const uint64_t left = ihi->size - area->bodyStart;
    const uint8_t* src = ihi->data + area->bodyStart;
    if (area->compressed && stored == rowBytes) {
        // Rows as wide as the Image's: unpacked straight into its pixel memory, then
        // spread to its stride.
        const uint64_t total = stored * h;
        uint32_t got;
        DecodePackBits(img->pixels, src, src + left, (uint32_t)total, &got);
        if (got < total) std::memset(img->pixels + got, 0, (size_t)(total - got));
        CopyRows(img->pixels, img->pixels, (uint32_t)imgStride, (uint32_t)stored, (uint32_t)h);
    } else {
        Body body;
        OpenBody(ihi, area, h, &body);
        const uint64_t copy = stored < rowBytes ? stored : rowBytes;
        for (uint64_t y = 0; y < h; ++y) {
            uint8_t* row = img->pixels + y * imgStride;
            std::memcpy(row, body.Row(y), (size_t)copy);
            if (copy < rowBytes) std::memset(row + copy, 0, (size_t)(rowBytes - copy));
        }
    }
    if (area->planes == 24) SwapRedBlue(img->pixels, area->storedWidth, (uint32_t)h, (uint32_t)imgStride);
    return true;
}

}  // namespace
