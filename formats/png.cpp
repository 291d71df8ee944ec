// PNG: Portable Network Graphics, every colour type at the depths it allows, plain or Adam7.
// Reads: IHDR, PLTE, tRNS, IDAT and IEND; other chunks are skipped, 16-bit samples keep
// their high byte, CRCs are not checked. Alpha (a channel, or tRNS) is composited over the
// background colour as rows are converted: palette entries are blended in the palette
// itself, grey stays grey over a grey background, all else becomes blue, green, red.
// A truncated or damaged file gives: broken chunk framing is refused; image data that ends
// early leaves the rest of the picture at 0 (black, or index 0); zlib errors end the open.
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "formats/formats.h"
#include "formats/png_rows.h"
#include "formats/png_types.h"
#include "import/alloc.h"
#include "import/bytereader.h"
#include "import/chunks.h"
#include "import/import.h"
#include "import/pixelrows.h"
#include "settings/settings.h"

namespace {

const char kSource[] = "bti_PNG";

enum PngAlpha : uint8_t {
    kAlphaNone = 0,
    kAlphaChannel = 1,  // grey or RGB with an alpha sample
    kAlphaKey = 2,      // tRNS names one 16-bit grey or RGB colour as transparent
};

struct PngArea {
    uint8_t colourType;
    uint8_t bitDepth;
    uint8_t interlace;
    uint8_t alpha;       // PngAlpha
    uint8_t greyOut;     // composited pixels stay one grey byte (the background is grey)
    uint8_t background[3];  // blue, green, red, as the header saw it
    uint16_t key[3];     // the tRNS colour: grey, or red, green, blue
    uint32_t trnsAt;     // data of the last tRNS chunk; 0: none
    uint32_t trnsLength;
};

bool Fail(const char* message) { return SetImportError(kSource, "%s", message); }

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

using PngChunks = ChunkWalker<ChunkLayout::kPng>;

bool DecodePng(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);

// The IHDR checks in their order. The chunk's 13 bytes are read from its data on; an
// IHDR shorter than that takes what follows it, and zeros past the end of the file.
bool ReadHeaderChunk(ImageHeaderInfo* ihi, PngArea* area, uint32_t at) {
    ByteReader r(ihi->data, ihi->size, at);
    ihi->width = (int32_t)r.Be32();
    ihi->height = (int32_t)r.Be32();
    uint8_t depth = r.U8(), type = r.U8(), compression = r.U8(), filter = r.U8(), interlace = r.U8();
    if (type != kPngGrey && type != kPngRgb && type != kPngPalette && type != kPngGreyAlpha && type != kPngRgbAlpha)
        return Fail("Unknown color type");
    // The pairs the reader takes are those it has a row converter for.
    if (!PngRowConverter(type, depth)) return Fail("Unsupported colortype/bitdepth combination");
    area->colourType = type;
    area->bitDepth = depth;
    area->interlace = interlace;
    bool grey = type == kPngGrey || type == kPngGreyAlpha;
    ihi->bitsPerPixel = PngHasColour(type) ? 3 * depth : depth;
    ihi->colourModel = grey ? kModelGrey : kModelNone;
    // A palette belongs to colour type 3 only: one left from an earlier IHDR would give
    // the picture one byte a pixel where this header writes three.
    if (type != kPngPalette) {
        FreePaletteBlock(ihi->palette);
        ihi->palette = nullptr;
    }
    if (compression != 0) return Fail("Unknown compression type");
    ihi->compression = "Inflate/Deflate";
    if (filter != 0) return Fail("Unknown filter method");
    return true;
}

bool ReadPalette(ImageHeaderInfo* ihi, uint32_t at, uint32_t length) {
    uint32_t count = length / 3 < 256 ? length / 3 : 256;
    FreePaletteBlock(ihi->palette);
    ihi->palette = OrStop(NewPaletteBlock(nullptr));
    std::memcpy(ihi->palette, ihi->data + at, 3 * (size_t)count);
    return true;
}

// What the picture's alpha makes of the header, once every chunk is seen (tRNS may come
// before or after PLTE in files that break the order).
void SetUpTransparency(ImageHeaderInfo* ihi, PngArea* area) {
    BackgroundBGR(area->background);
    const uint8_t* bg = area->background;
    const int type = area->colourType, depth = area->bitDepth;
    const bool greyBackground = bg[0] == bg[1] && bg[1] == bg[2];
    area->alpha = kAlphaNone;
    area->greyOut = 0;
    if (!PngRowConverter(type, depth)) return;  // no IHDR: the picture is refused for its size
    const uint32_t n = area->trnsAt ? area->trnsLength : 0;
    const uint8_t* t = ihi->data + area->trnsAt;
    if (type == kPngPalette) {
        // The palette's colours become the blended ones: the picture keeps its indexes.
        if (!ihi->palette) return;
        for (uint32_t i = 0; i < n && i < 256; ++i) {
            uint8_t* e = ihi->palette + 3 * i;
            const uint8_t bgra[4] = {e[2], e[1], e[0], t[i]};
            uint8_t bgr[3];
            BlendOverBackground(bgr, bgra, 1, bg);
            e[0] = bgr[2], e[1] = bgr[1], e[2] = bgr[0];
        }
        return;
    }
    if (type == kPngGrey && n >= 2) {
        const uint32_t key = (uint32_t)t[0] << 8 | t[1];
        if (depth <= 8) {
            // Grey levels as a palette whose transparent level is the background colour.
            if (key >= (1u << depth)) return;
            FreePaletteBlock(ihi->palette);
            ihi->palette = OrStop(NewPaletteBlock(nullptr));
            const uint32_t top = (1u << depth) - 1;
            for (uint32_t i = 0; i <= top; ++i)
                std::memset(ihi->palette + 3 * i, (int)(i * 255 / top), 3);
            uint8_t* e = ihi->palette + 3 * key;
            e[0] = bg[2], e[1] = bg[1], e[2] = bg[0];
            ihi->colourModel = kModelNone;
            return;
        }
        area->alpha = kAlphaKey;
        area->key[0] = (uint16_t)key;
    } else if (type == kPngRgb && n >= 6) {
        area->alpha = kAlphaKey;
        for (int c = 0; c < 3; ++c) area->key[c] = (uint16_t)(t[2 * c] << 8 | t[2 * c + 1]);
    } else if (PngHasAlpha(type)) {
        area->alpha = kAlphaChannel;
    } else {
        return;
    }
    const bool grey = type == kPngGrey || type == kPngGreyAlpha;
    if (grey && greyBackground) {
        area->greyOut = 1;
    } else if (grey) {
        ihi->bitsPerPixel = 24;
        ihi->colourModel = kModelNone;
        FreePaletteBlock(ihi->palette);
        ihi->palette = nullptr;
    }
}

}  // namespace

bool bti_PNG(ImageHeaderInfo* ihi) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (ihi->size < 8 || std::memcmp(ihi->data, kSignature, 8) != 0) return Fail("Not a PNG file");
    PngArea* area = ReaderArea<PngArea>(ihi);
    *area = PngArea{};
    ihi->recognised = 1;
    ihi->decode = DecodePng;
    // Until an IHDR says otherwise the picture is true colour of no size: a file without
    // one is refused for its size, not for a missing palette.
    ihi->width = ihi->height = 0;
    ihi->bitsPerPixel = 24;
    PngChunks chunks(ihi->data, ihi->size, 8);
    const ByteReader& r = chunks.r;
    while (r.Left() > 0) {
        // Length and type are read as far as they go; the framing test below catches a
        // chunk cut short.
        const Chunk c = chunks.Next();
        if (r.isShort || c.length > r.Left() || r.Left() - c.length < 4)
            return Fail("Corrupted file - Chunk length exceeds eof!");
        for (int shift = 24; shift >= 0; shift -= 8)
            if (!IsLetter((uint8_t)(c.type >> shift))) return Fail("Corrupted file - Chunk type not ascii letters!");
        if (c.type == FourCC("IEND")) break;
        if (c.type == FourCC("IHDR")) {
            if (!ReadHeaderChunk(ihi, area, c.start)) return false;
        } else if (c.type == FourCC("PLTE")) {
            if (area->colourType == kPngPalette) ReadPalette(ihi, c.start, c.length);
        } else if (c.type == FourCC("tRNS")) {
            area->trnsAt = c.start;
            area->trnsLength = c.length;
        } else if (c.type != FourCC("IDAT") && !((c.type >> 24) & 0x20)) {  // a critical chunk
            platform::ShowMessage("Attention!",
                                  "Warning! Unrecognized critical chunk encountered - Will probably not display image correctly");
        }
        chunks.Skip(c);
    }
    SetUpTransparency(ihi, area);
    return true;
}

namespace {

struct Pass {
    uint32_t width, height;
    uint32_t firstColumn, columnStep, firstRow, rowStep;
    size_t rowLength;  // filtered row, with its filter-type byte; 0: an empty pass
};

int PassTable(const Image* img, int interlace, Pass* passes) {
    const uint32_t w = (uint32_t)img->width, h = (uint32_t)img->height;
    if (interlace == 0) {
        passes[0] = Pass{w, h, 0, 1, 0, 1, 0};
        return 1;
    }
    static const uint8_t kAdam7[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                         {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
    for (int p = 0; p < 7; ++p) {
        const uint8_t* a = kAdam7[p];
        // (size - first + step - 1) / step gives the table's rounded divisions.
        uint32_t pw = (uint32_t)(((uint64_t)w + a[1] - 1 - a[0]) / a[1]);
        uint32_t ph = (uint32_t)(((uint64_t)h + a[3] - 1 - a[2]) / a[3]);
        passes[p] = Pass{pw, ph, a[0], a[1], a[2], a[3], 0};
    }
    return 7;
}

// Bits of one stored pixel, alpha included.
int RawBits(const PngArea* area) {
    const int depth = area->bitDepth, type = area->colourType;
    return (PngHasColour(type) ? 3 * depth : depth) + (PngHasAlpha(type) ? depth : 0);
}

const char* InflateMessage(int result) {
    switch (result) {
    case Z_NEED_DICT: return "Inflate: Missing dictionary";
    case Z_DATA_ERROR: return "Inflate: Corrupted data";
    case Z_STREAM_ERROR: return "Inflate: Inconsistent stream";
    case Z_MEM_ERROR: return "Inflate: Out of memory";
    case Z_BUF_ERROR: return "Inflate: Buffer error";
    default: return "Inflate: Unkwown error";
    }
}

// The filtered rows of every pass, back to back, are undone and converted as soon as
// inflate has produced them, while they are still in the cache; the window holds the
// previous row and what has been inflated since. The pixels are the same as from one
// buffer of all rows undone and converted afterwards.
class RowSink {
public:
    RowSink(Image* img, const PngArea* area, Pass* passes, int passCount)
        : img_(img), passes_(passes), passCount_(passCount) {
        const int depth = area->bitDepth, type = area->colourType;
        const int rawBits = RawBits(area);
        unit_ = (rawBits + 7) / 8;
        area_ = area;
        composite_ = area->alpha != kAlphaNone;
        outBytes_ = PngHasColour(type) || (composite_ && !area->greyOut) ? 3 : 1;
        convert_ = PngRowConverter(type, depth);
        if (composite_) bgra_ = static_cast<uint8_t*>(AllocOrStop(4ull * img->width + 4));
        size_t longest = 0;
        for (int p = 0; p < passCount; ++p) {
            Pass& s = passes[p];
            if (s.width && s.height) s.rowLength = (size_t)(((uint64_t)s.width * rawBits + 7) / 8 + 1);
            total_ += (uint64_t)s.rowLength * s.height;
            if (s.rowLength > longest) longest = s.rowLength;
        }
        // Room for the previous row, the current one and a good stretch of stream; never
        // more than the whole picture needs.
        uint64_t room = 2 * (uint64_t)longest + (256u << 10);
        if (room > total_ + 1) room = total_ + 1;
        capacity_ = (size_t)room;
        window_ = static_cast<uint8_t*>(AllocOrStop(capacity_));
        interlaced_ = passCount > 1;
        if (interlaced_) {
            scatter_ = static_cast<uint8_t*>(AllocOrStop((uint64_t)img->width * outBytes_ + 1));
            ClearRows(0);
        }
        SkipEmptyPasses();
    }
    ~RowSink() {
        std::free(window_);
        std::free(scatter_);
        std::free(bgra_);
    }
    RowSink(const RowSink&) = delete;
    RowSink& operator=(const RowSink&) = delete;

    uint64_t Missing() const { return total_ - produced_; }

    // Where inflate may write next, and how much; compacts the window first when the
    // free space is short of a row.
    uint8_t* Space(uint32_t* length) {
        size_t free = capacity_ - filled_;
        if (pass_ < passCount_ && free < passes_[pass_].rowLength + 4096 && rowStart_ > 0) Compact();
        free = capacity_ - filled_;
        // The window is below 2 GB (refused otherwise before the sink is made).
        *length = (uint32_t)(Missing() < free ? Missing() : free);
        return window_ + filled_;
    }

    void Produced(uint32_t n) {
        filled_ += n;
        produced_ += n;
        while (pass_ < passCount_ && filled_ - rowStart_ >= passes_[pass_].rowLength) EmitRow();
    }

    // Rows the stream did not reach are 0, as a cleared buffer of all rows would give.
    void Finish() {
        if (pass_ >= passCount_) return;
        size_t have = filled_ - rowStart_;
        if (have > 0) {
            if (capacity_ - rowStart_ < passes_[pass_].rowLength) Compact();
            std::memset(window_ + rowStart_ + have, 0, passes_[pass_].rowLength - have);
            filled_ = rowStart_ + passes_[pass_].rowLength;
            EmitRow();
        }
        if (!interlaced_ && pass_ < passCount_) ClearRows(row_);
        // Interlaced pictures were cleared before the first row.
    }

private:
    // Rows from `top` down as samples of 0 show them: black or index 0, or for pictures
    // with alpha what zeros composite to.
    void ClearRows(uint32_t top) {
        const uint32_t w = (uint32_t)img_->width, h = (uint32_t)img_->height;
        const size_t rowBytes = (size_t)w * outBytes_;
        if (top >= h) return;
        uint8_t* first = img_->pixels + (size_t)top * img_->rowStride;
        if (!composite_) {
            for (uint32_t y = top; y < h; ++y) std::memset(img_->pixels + (size_t)y * img_->rowStride, 0, rowBytes);
            return;
        }
        const uint64_t rawBytes = ((uint64_t)w * RawBits(area_) + 7) / 8;
        uint8_t* zeros = static_cast<uint8_t*>(std::calloc((size_t)rawBytes + 1, 1));
        OrStop(zeros);
        Convert(first, zeros, w);
        std::free(zeros);
        for (uint32_t y = top + 1; y < h; ++y) std::memcpy(img_->pixels + (size_t)y * img_->rowStride, first, rowBytes);
    }

    // Pixels with alpha go through blue, green, red, alpha and are blended as they land.
    void Convert(uint8_t* out, const uint8_t* raw, uint32_t width) {
        if (!composite_) return convert_(out, raw, width);
        const PngArea* a = area_;
        if (a->alpha == kAlphaChannel)
            PngAlphaRow(bgra_, raw, width, a->colourType, a->bitDepth);
        else
            PngKeyRow(bgra_, raw, width, a->colourType, a->bitDepth, a->key);
        if (!a->greyOut) return BlendOverBackground(out, bgra_, width, a->background);
        BlendOverBackground(bgra_, bgra_, width, a->background);
        for (uint32_t x = 0; x < width; ++x) out[x] = bgra_[3 * (size_t)x];
    }

    void SkipEmptyPasses() {
        while (pass_ < passCount_ && passes_[pass_].rowLength == 0) ++pass_;
    }

    void Compact() {
        // Keep the previous row of this pass (the predictor of the next one).
        size_t keepFrom = row_ > 0 ? rowStart_ - passes_[pass_].rowLength : rowStart_;
        std::memmove(window_, window_ + keepFrom, filled_ - keepFrom);
        filled_ -= keepFrom;
        rowStart_ -= keepFrom;
    }

    void EmitRow() {
        const Pass& s = passes_[pass_];
        uint8_t* row = window_ + rowStart_;
        const uint8_t* previous = row_ > 0 ? row - s.rowLength + 1 : nullptr;
        PngUnfilter(row[0], row + 1, previous, s.rowLength - 1, unit_);
        if (!interlaced_) {
            Convert(img_->pixels + (size_t)row_ * img_->rowStride, row + 1, s.width);
        } else {
            Convert(scatter_, row + 1, s.width);
            uint8_t* out = img_->pixels + ((size_t)s.firstRow + (size_t)row_ * s.rowStep) * img_->rowStride +
                           (size_t)s.firstColumn * outBytes_;
            const size_t step = (size_t)s.columnStep * outBytes_;
            if (outBytes_ == 1) {
                for (uint32_t i = 0; i < s.width; ++i) out[i * step] = scatter_[i];
            } else {
                for (uint32_t i = 0; i < s.width; ++i) std::memcpy(out + i * step, scatter_ + 3 * (size_t)i, 3);
            }
        }
        rowStart_ += s.rowLength;
        if (++row_ == s.height) {
            row_ = 0;
            ++pass_;
            SkipEmptyPasses();
            // A new pass has no previous row: start the window afresh.
            if (pass_ < passCount_) Compact();
        }
    }

    Image* img_;
    Pass* passes_;
    int passCount_;
    int unit_ = 1;
    int outBytes_ = 1;
    PngConvertRow convert_ = nullptr;
    const PngArea* area_ = nullptr;
    bool composite_ = false;
    uint8_t* bgra_ = nullptr;  // one row of blue, green, red, alpha
    bool interlaced_ = false;
    uint8_t* window_ = nullptr;
    uint8_t* scatter_ = nullptr;
    size_t capacity_ = 0;
    size_t filled_ = 0;    // bytes of the window holding stream output
    size_t rowStart_ = 0;  // where the row being waited for starts
    uint64_t total_ = 0;
    uint64_t produced_ = 0;
    int pass_ = 0;
    uint32_t row_ = 0;  // row within the pass
};

// One inflate call for the chunk, given to zlib in windows: the results are those of a
// single call over an output buffer of the whole picture.
int InflateChunk(z_stream* z, RowSink* sink, const uint8_t* data, uint32_t length) {
    z->next_in = const_cast<Bytef*>(data);
    z->avail_in = length;
    for (bool first = true;; first = false) {
        uint32_t room;
        z->next_out = sink->Space(&room);
        z->avail_out = room;
        int result = inflate(z, Z_PARTIAL_FLUSH);
        sink->Produced(room - z->avail_out);
        // A later window that finds nothing left to do ends the call as it began: well.
        if (!first && result == Z_BUF_ERROR) return Z_OK;
        if (result != Z_OK || sink->Missing() == 0) return result;
        if (z->avail_in == 0 && z->avail_out != 0) return result;
    }
}

bool DecodePng(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    const PngArea* area = ReaderArea<PngArea>(ihi);
    Pass passes[7];
    if (area->interlace > 1) return Fail("Unknown interlace method");
    int passCount = PassTable(img, area->interlace, passes);
    // The window holds two full rows: rows of a gigabyte are more than any picture here.
    uint64_t fullRow = ((uint64_t)(uint32_t)img->width * RawBits(area) + 7) / 8 + 1;
    if (2 * fullRow + (256u << 10) > 0x7FFFFFFFu) return FailImageTooLarge();
    if (progress) progress->SetLabel("Decompressing", 0, 100);
    RowSink sink(img, area, passes, passCount);
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return Fail("inflateInit failed");
    int result = Z_OK;
    PngChunks chunks(ihi->data, ihi->size, 8);
    const ByteReader& r = chunks.r;
    while (r.Left() >= 12) {
        const Chunk c = chunks.Next();
        if (c.length > r.Left() || r.Left() - c.length < 4 || c.type == FourCC("IEND")) break;
        if (c.type == FourCC("IDAT")) {
            result = InflateChunk(&z, &sink, r.Here(), c.length);
            if (result != Z_OK && result != Z_STREAM_END) break;
        }
        chunks.Skip(c);
    }
    inflateEnd(&z);
    if (result != Z_OK && result != Z_STREAM_END) return Fail(InflateMessage(result));
    sink.Finish();
    if (progress) {
        progress->SetLabel("De-filtering", 50, 100);
        progress->SetLabel("Converting", 75, 100);
        progress->SetLabel("De-interlacing", 90, 100);
    }
    return true;
}

}  // namespace
