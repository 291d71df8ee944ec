// PBMPLUS portable maps: P1 to P6, text and binary bitmaps, greymaps and pixmaps.
// Samples are scaled from the maximum value to 255, rounded; binary maps of a maximum
// above 255 hold big-endian pairs. Maps of maximum 255 are taken as stored (text samples
// above 255 keep their low byte); in others a sample above the maximum shows as 255.
// A truncated file shows the pixels it holds; the rest is 0 (white in bitmaps, else black).
#include <cstdlib>
#include <cstring>

#include "formats/formats.h"
#include "formats/stored_rows.h"
#include "import/alloc.h"
#include "import/bytereader.h"
#include "import/import.h"
#include "import/pixelrows.h"

namespace {

const char kSource[] = "bti_PxM";

struct PxmArea {
    uint32_t type;      // 1 to 6
    uint32_t maxValue;  // read for types 2, 3, 5 and 6
    uint32_t unused[2];
    uint32_t pixelStart;
};

bool Fail(const char* message) { return SetImportError(kSource, "%s", message); }

// How far one scan may look ahead of where it starts.
constexpr uint32_t kWindow = 512;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The next number of a text map: bytes that are not digits are skipped, "#" comments up to
// the line end; the first byte after the digits ends the number and is consumed with it.
// With `oneDigit` (the pixels of a text bitmap, written without spaces between them) a
// number is one digit. A number not complete within the window yields 1. Digits that run
// into the end of the data end the number there; when no digit comes before the end, the
// result is false and the reader stands at the end.
bool ScanNumber(ByteReader& r, uint32_t* value, bool oneDigit = false) {
    const uint8_t* p = r.Here();
    const uint32_t left = r.Left();
    const bool cut = left > kWindow;  // the window ends before the data does
    const uint32_t n = cut ? kWindow : left;
    uint32_t i = 0;
    while (i < n && !IsDigit(p[i])) {
        if (p[i] == '#')
            while (i < n && p[i] != '\n' && p[i] != '\r') ++i;
        else
            ++i;
    }
    uint32_t v = 0;
    const uint32_t first = i;
    while (i < n && IsDigit(p[i])) {
        v = v * 10 + (uint32_t)(p[i++] - '0');
        if (oneDigit) break;
    }
    if (oneDigit ? i > first : i < n) {
        if (!oneDigit) ++i;  // the byte that ended the number
        r.Skip(i);
        *value = v;
        return true;
    }
    r.Skip(n);
    if (cut) {
        *value = 1;
        return true;
    }
    *value = v;
    return i > first;
}

// Samples of a maximum other than 255 (and above 0) go to 0..255 through a table for the
// maxima of 16 bits and less, or by a division for larger text values.
struct Scale {
    uint32_t max = 255;
    uint8_t* table = nullptr;  // max + 1 entries
    explicit Scale(uint32_t maxValue) {
        if (maxValue == 0 || maxValue == 255) return;
        max = maxValue;
        if (max > 65535) return;
        table = static_cast<uint8_t*>(AllocOrStop(max + 1ull));
        for (uint32_t v = 0; v <= max; ++v) table[v] = (uint8_t)(((uint64_t)v * 255 + max / 2) / max);
    }
    ~Scale() { std::free(table); }
    Scale(const Scale&) = delete;
    Scale& operator=(const Scale&) = delete;
    uint8_t operator()(uint32_t v) const {
        if (max == 255) return (uint8_t)v;
        if (v >= max) return 255;
        return table ? table[v] : (uint8_t)(((uint64_t)v * 255 + max / 2) / max);
    }
};

bool DecodeTextGrey(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);
bool DecodeTextPixmap(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);
bool DecodeBitmap(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);
bool DecodeGreymap(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);
bool DecodePixmap(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);

}  // namespace

bool bti_PxM(ImageHeaderInfo* ihi) {
    const uint8_t* d = ihi->data;
    if (ihi->size < 2 || d[0] != 'P' || d[1] < '1' || d[1] > '6') return Fail("Not a PBMPlus file");
    PxmArea* area = ReaderArea<PxmArea>(ihi);
    *area = PxmArea{};
    const uint32_t type = (uint32_t)(d[1] - '0');
    area->type = type;
    ihi->recognised = 1;
    static const DecodeRoutine kDecoders[7] = {nullptr,       DecodeTextGrey, DecodeTextGrey, DecodeTextPixmap,
                                               DecodeBitmap, DecodeGreymap,  DecodePixmap};
    ihi->decode = kDecoders[type];
    ByteReader r(d, ihi->size, 2);
    uint32_t w = 0, h = 0;
    ScanNumber(r, &w);  // a header cut short leaves a size of 0, which the framework refuses
    ScanNumber(r, &h);
    if (w > kMaxPixelBytes || h > kMaxPixelBytes) return FailImageTooLarge();
    ihi->width = (int32_t)w;
    ihi->height = (int32_t)h;
    const bool bitmap = type == 1 || type == 4, pixmap = type == 3 || type == 6;
    if (bitmap) {
        const int64_t stride = ((int64_t)w + 7) & ~(int64_t)7;
        if (stride > kMaxPixelBytes) return FailImageTooLarge();
        ihi->bitsPerPixel = 1;
        ihi->colourModel = kModelGreyInverted;
        ihi->rowStride = (int32_t)stride;
    } else {
        ihi->bitsPerPixel = pixmap ? 24 : 8;
        if (!pixmap) ihi->colourModel = kModelGrey;
        ScanNumber(r, &area->maxValue);
    }
    if (type <= 3) ihi->compression = "Ascii";
    // Line ends after the header; a first pixel byte of 10 or 13 goes with them.
    while (r.Has(1) && (*r.Here() == '\r' || *r.Here() == '\n')) r.Skip(1);
    area->pixelStart = r.pos;
    return true;
}

namespace {

// Text rows show their progress every 32 rows.
void RowProgress(ProgressWindow* progress, uint32_t y, uint32_t h) {
    if (progress && y % 32 == 31) progress->SetPos((int)y, (int)h);
}

// Types 1 and 2: a number per pixel, its low byte the pixel (a bitmap's numbers are digits).
bool DecodeTextGrey(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    if (progress) progress->SetLabel("Converting", 0, 100);
    const PxmArea* area = ReaderArea<PxmArea>(ihi);
    const bool oneDigit = area->type == 1;
    const Scale scale(oneDigit ? 255 : area->maxValue);
    ByteReader r(ihi->data, ihi->size, area->pixelStart);
    const uint32_t w = (uint32_t)img->width, h = (uint32_t)img->height;
    bool more = true;
    for (uint32_t y = 0; y < h; ++y) {
        RowProgress(progress, y, h);
        uint8_t* row = img->pixels + (size_t)y * img->rowStride;
        uint32_t x = 0;
        for (uint32_t v; more && x < w; ++x) {
            more = ScanNumber(r, &v, oneDigit);
            row[x] = more ? scale(v) : 0;
        }
        if (x < w) std::memset(row + x, 0, w - x);
    }
    return true;
}

// Type 3: three numbers per pixel, red, green, blue, stored as blue, green, red.
bool DecodeTextPixmap(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    if (progress) progress->SetLabel("Converting", 0, 100);
    const PxmArea* area = ReaderArea<PxmArea>(ihi);
    const Scale scale(area->maxValue);
    ByteReader r(ihi->data, ihi->size, area->pixelStart);
    const uint32_t w = (uint32_t)img->width, h = (uint32_t)img->height;
    bool more = true;
    for (uint32_t y = 0; y < h; ++y) {
        RowProgress(progress, y, h);
        uint8_t* row = img->pixels + (size_t)y * img->rowStride;
        for (uint8_t* px = row; px < row + 3 * (size_t)w; px += 3) {
            for (int c = 2; c >= 0; --c) {
                uint32_t v = 0;
                if (more) more = ScanNumber(r, &v);
                px[c] = more ? scale(v) : 0;
            }
        }
    }
    return true;
}

bool DecodeBitmap(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    if (progress) progress->SetLabel("Converting", 0, 100);
    UnpackStoredBits(ihi, ReaderArea<PxmArea>(ihi)->pixelStart, ((uint64_t)img->width + 7) / 8, img);
    return true;
}

// Binary samples other than bytes of maximum 255: one or two bytes each (two, big-endian,
// above 255), scaled; `samples` a pixel, red first. Samples past the data are 0.
void ScaleBinaryRows(const ImageHeaderInfo* ihi, const PxmArea* area, Image* img, uint32_t samples) {
    const Scale scale(area->maxValue);
    const uint32_t bytes = area->maxValue > 255 ? 2 : 1;
    const uint64_t w = (uint64_t)img->width, h = (uint64_t)img->height, n = w * samples;
    const uint8_t* d = ihi->data;
    uint64_t at = area->pixelStart;
    for (uint64_t y = 0; y < h; ++y) {
        uint8_t* row = img->pixels + y * (uint64_t)img->rowStride;
        for (uint64_t i = 0; i < n; ++i, at += bytes) {
            uint32_t v = 0;
            if (at + bytes <= ihi->size) v = bytes == 2 ? (uint32_t)d[at] << 8 | d[at + 1] : d[at];
            row[samples == 3 ? i - i % 3 + 2 - i % 3 : i] = scale(v);
        }
    }
}

bool DecodeGreymap(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    if (progress) progress->SetLabel("Reading", 0, 100);
    const PxmArea* area = ReaderArea<PxmArea>(ihi);
    if (area->maxValue != 255 && area->maxValue != 0) {
        ScaleBinaryRows(ihi, area, img, 1);
        return true;
    }
    const uint64_t w = (uint64_t)img->width;
    CopyStoredRows(ihi, area->pixelStart, w, w, img);
    return true;
}

bool DecodePixmap(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    if (progress) progress->SetLabel("Reading", 0, 100);
    const PxmArea* area = ReaderArea<PxmArea>(ihi);
    if (area->maxValue != 255 && area->maxValue != 0) {
        ScaleBinaryRows(ihi, area, img, 3);
        return true;
    }
    const uint64_t w = (uint64_t)img->width;
    CopyStoredRows(ihi, area->pixelStart, 3 * w, 3 * w, img);
    SwapRedBlue(img->pixels, (uint32_t)w, (uint32_t)img->height, (uint32_t)img->rowStride);
    return true;
}

}  // namespace
