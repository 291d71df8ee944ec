// WebP: RIFF files of one lossy (VP8) or lossless (VP8L) picture, simple or extended
// (VP8X) with an ALPH plane, ICC profile, EXIF and XMP; of an animation the first frame.
// Reads: the picture as blue, green, red, transparency composited over the background
// colour; an animation's first frame at its place on a canvas that starts transparent
// (so its blending and disposal change nothing yet).
// A truncated or damaged file gives the rows the data reached, the rest background or
// black, and "Corrupt VP8L bitstream", "Corrupt VP8 frame" or "Corrupt WebP file".
#include <cstdlib>
#include <cstring>

#include "error/import_error.h"
#include "formats/exif.h"
#include "formats/formats.h"
#include "formats/webp/alpha.h"
#include "formats/webp/vp8.h"
#include "formats/webp/vp8l.h"
#include "formats/webp/webp_frames.h"
#include "import/alloc.h"
#include "import/bytereader.h"
#include "import/chunks.h"
#include "import/import.h"
#include "import/pixelrows.h"
#include "settings/settings.h"

namespace {

const char kSource[] = "bti_WEBP";

struct WebpArea {
    uint32_t imagePos, imageSize;  // the VP8 or VP8L payload, as far as the file holds it
    uint32_t alphaPos, alphaSize;  // the ALPH payload; size 0: none
    int32_t frameX, frameY;        // the frame's place on the canvas
    int32_t frameWidth, frameHeight;
    uint8_t useAlpha;              // a lossless picture's alpha counts
};

bool Fail(const char* message) { return SetImportError(kSource, "%s", message); }
bool Corrupt() { return Fail("Corrupt WebP file"); }

bool DecodeLossless(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);
bool DecodeLossy(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);

// The frame's bitstream: VP8L, or VP8 with the ALPH chunk before it. Sets the area and
// the decode routine; `width` and `height` are the frame's size, checked against the
// bitstream's own.
bool ReadFrame(ImageHeaderInfo* ihi, WebpArea* area, const RiffChunk& image, const RiffChunk* alph,
               int32_t width, int32_t height, int useAlpha) {
    const uint8_t* payload = ihi->data + image.start;
    area->imagePos = image.start;
    area->imageSize = image.held;
    if (image.type == FourCC("VP8L")) {
        Vp8lHeader h;
        if (!Vp8lReadHeader(payload, image.held, &h)) return Fail("Corrupt VP8L bitstream");
        if (width && (h.width != width || h.height != height)) return Corrupt();
        area->frameWidth = h.width;
        area->frameHeight = h.height;
        area->useAlpha = (uint8_t)(useAlpha < 0 ? h.alphaUsed : useAlpha);
        ihi->compression = "VP8L";
        ihi->decode = DecodeLossless;
        return true;
    }
    Vp8Info info;
    if (!Vp8ReadHeader(payload, image.held, &info)) return false;
    if (width && (info.width != width || info.height != height)) return Corrupt();
    area->frameWidth = info.width;
    area->frameHeight = info.height;
    if (alph && useAlpha != 0) {
        area->alphaPos = alph->start;
        area->alphaSize = alph->held;
    }
    ihi->compression = "VP8";
    ihi->decode = DecodeLossy;
    return true;
}

bool IsImage(uint32_t type) { return type == FourCC("VP8 ") || type == FourCC("VP8L"); }

}  // namespace

bool bti_WEBP(ImageHeaderInfo* ihi) {
    WebpArea* area = ReaderArea<WebpArea>(ihi);
    *area = WebpArea{};
    const uint8_t* d = ihi->data;
    if (ihi->size < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WEBP", 4) != 0)
        return Fail("Not a WebP file");
    ihi->recognised = 1;
    ihi->bitsPerPixel = 24;
    // The RIFF data ends where its length says, or with the file when that is shorter.
    const uint64_t riffEnd = 8 + (uint64_t)ByteReader(d, ihi->size, 4).Le32();
    if (riffEnd < 12) return Corrupt();
    const uint32_t end = riffEnd < ihi->size ? (uint32_t)riffEnd : ihi->size;
    RiffWalker walk(d, end, 12);
    RiffChunk first;
    if (!walk.Next(&first)) return Corrupt();
    if (IsImage(first.type)) {  // a simple file: the bitstream gives the size
        if (!ReadFrame(ihi, area, first, nullptr, 0, 0, -1)) return false;
        ihi->width = area->frameWidth;
        ihi->height = area->frameHeight;
        return true;
    }
    if (first.type != FourCC("VP8X") || first.held < 10) return Corrupt();
    ByteReader x(d, end, first.start);
    const uint8_t flags = x.U8();
    x.Skip(3);
    const int64_t canvasWidth = (int64_t)Le24(x) + 1, canvasHeight = (int64_t)Le24(x) + 1;
    if (canvasWidth * canvasHeight > 0xFFFFFFFFll) return Corrupt();
    if (3 * canvasWidth > kMaxPixelBytes || 3 * canvasWidth * canvasHeight > kMaxPixelBytes)
        return FailImageTooLarge();
    ihi->width = (int32_t)canvasWidth;
    ihi->height = (int32_t)canvasHeight;
    const bool animated = flags & 0x02;
    const int alphaFlag = (flags & 0x10) ? 1 : 0;
    if (flags & 0x08) {  // the EXIF chunk, after the picture's, says how the picture stands
        RiffWalker all(d, end, 12);
        RiffChunk e;
        while (all.Next(&e)) {
            if (e.type != FourCC("EXIF")) continue;
            const uint8_t* block = d + e.start;
            uint32_t held = e.held;
            if (held >= 6 && std::memcmp(block, "Exif\0\0", 6) == 0) block += 6, held -= 6;  // some writers keep it
            if (int o = ExifOrientation(block, held)) ihi->orientation = o;
            break;
        }
    }
    RiffChunk c, alph;
    bool haveAlph = false;
    while (walk.Next(&c)) {
        // ICCP, EXIF (read above) and XMP are skipped.
        if (animated) {
            if (c.type != FourCC("ANMF")) continue;
            if (c.held < 16) return Corrupt();
            ByteReader f(d, end, c.start);
            const int64_t fx = 2 * (int64_t)Le24(f), fy = 2 * (int64_t)Le24(f);
            const int64_t fw = (int64_t)Le24(f) + 1, fh = (int64_t)Le24(f) + 1;
            if (fx + fw > canvasWidth || fy + fh > canvasHeight) return Corrupt();
            RiffWalker inner(d, c.start + c.held, c.start + 16);
            RiffChunk s;
            while (inner.Next(&s)) {
                if (s.type == FourCC("ALPH") && !haveAlph) {
                    alph = s;
                    haveAlph = true;
                } else if (IsImage(s.type)) {
                    area->frameX = (int32_t)fx;
                    area->frameY = (int32_t)fy;
                    // Frames keep their alpha whatever the flags say: the canvas has it.
                    return ReadFrame(ihi, area, s, haveAlph ? &alph : nullptr, (int32_t)fw, (int32_t)fh, 1);
                }
            }
            return Corrupt();  // a frame without a picture
        }
        if (c.type == FourCC("ALPH") && !haveAlph) {
            alph = c;
            haveAlph = true;
        } else if (IsImage(c.type)) {
            return ReadFrame(ihi, area, c, haveAlph ? &alph : nullptr, ihi->width, ihi->height, alphaFlag);
        }
    }
    return Corrupt();  // no picture
}

namespace {

// The canvas rows the frame leaves uncovered take the background.
void FillAround(const WebpArea* area, Image* img, const uint8_t bg[3]) {
    if (area->frameX == 0 && area->frameY == 0 && area->frameWidth == img->width && area->frameHeight == img->height)
        return;
    for (int32_t y = 0; y < img->height; ++y) {
        uint8_t* row = img->pixels + (size_t)y * (size_t)img->rowStride;
        const bool inside = y >= area->frameY && y < area->frameY + area->frameHeight;
        for (int32_t px = 0; px < img->width; ++px) {
            if (inside && px == area->frameX) {
                px += area->frameWidth - 1;
                continue;
            }
            std::memcpy(row + 3 * (size_t)px, bg, 3);
        }
    }
}

void DropAlpha(uint8_t* dst, const uint32_t* argb, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t p = argb[i];
        dst[3 * i] = (uint8_t)p;
        dst[3 * i + 1] = (uint8_t)(p >> 8);
        dst[3 * i + 2] = (uint8_t)(p >> 16);
    }
}

// Where the lossless decoder's rows go: the frame's place in the Image.
struct FrameRows {
    Image* img;
    const WebpArea* area;
    uint8_t bg[3];
};

void PutRows(void* context, int32_t y, int32_t n, const uint32_t* rows) {
    const FrameRows* f = static_cast<const FrameRows*>(context);
    const int32_t w = f->area->frameWidth;
    for (int32_t r = 0; r < n; ++r) {
        uint8_t* row = f->img->pixels + (size_t)(f->area->frameY + y + r) * (size_t)f->img->rowStride +
                       3 * (size_t)f->area->frameX;
        const uint32_t* src = rows + (size_t)r * (size_t)w;
        if (f->area->useAlpha)  // ARGB words are blue, green, red, alpha bytes in memory
            BlendOverBackground(row, reinterpret_cast<const uint8_t*>(src), (uint32_t)w, f->bg);
        else
            DropAlpha(row, src, w);
    }
}

bool DecodeLossless(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    if (progress) progress->SetLabel("Decompressing", 0, 100);
    FrameRows f{img, ReaderArea<WebpArea>(ihi), {0, 0, 0}};
    BackgroundBGR(f.bg);
    FillAround(f.area, img, f.bg);
    return Vp8lDecode(ihi->data + f.area->imagePos, f.area->imageSize, f.area->frameWidth, f.area->frameHeight, true,
                      PutRows, &f, progress);
}

bool DecodeLossy(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    if (progress) progress->SetLabel("Decompressing", 0, 100);
    const WebpArea* area = ReaderArea<WebpArea>(ihi);
    uint8_t bg[3];
    BackgroundBGR(bg);
    FillAround(area, img, bg);
    uint8_t* origin = img->pixels + (size_t)area->frameY * (size_t)img->rowStride + 3 * (size_t)area->frameX;
    bool ok = Vp8Decode(ihi->data + area->imagePos, area->imageSize, origin, img->rowStride, progress);
    if (!area->alphaSize) return ok;
    const int32_t w = area->frameWidth, h = area->frameHeight;
    uint8_t* alpha = static_cast<uint8_t*>(AllocOrStop((uint64_t)w * (uint64_t)h));
    // The first failure's message stands.
    char source[256], message[256];
    std::memcpy(source, ImportErrorSource, sizeof source);
    std::memcpy(message, ImportErrorMessage, sizeof message);
    const bool alphaOk = AlphaDecode(ihi->data + area->alphaPos, area->alphaSize, w, h, alpha);
    if (!ok) {
        std::memcpy(ImportErrorSource, source, sizeof source);
        std::memcpy(ImportErrorMessage, message, sizeof message);
    }
    for (int32_t y = 0; y < h; ++y)
        BlendAlphaOverBackground(origin + (size_t)y * (size_t)img->rowStride, alpha + (size_t)y * (size_t)w,
                                 (uint32_t)w, bg);
    std::free(alpha);
    return ok && alphaOk;
}

}  // namespace

bool WebpDecodeBitstream(const uint8_t* image, uint32_t imageSize, bool lossless, const uint8_t* alpha,
                         uint32_t alphaSize, int32_t width, int32_t height, uint8_t* bgra) {
    const size_t n = (size_t)width * (size_t)height;
    if (lossless) {
        Vp8lHeader h;
        if (!Vp8lReadHeader(image, imageSize, &h)) return Fail("Corrupt VP8L bitstream");
        if (h.width != width || h.height != height) return Corrupt();
        uint32_t* argb = static_cast<uint32_t*>(AllocOrStop((uint64_t)n * 4));
        const bool ok = Vp8lDecode(image, imageSize, width, height, true, argb, nullptr);
        for (size_t i = 0; i < n; ++i) {  // blue, green, red, alpha bytes whatever the machine
            const uint32_t p = argb[i];
            bgra[4 * i] = (uint8_t)p;
            bgra[4 * i + 1] = (uint8_t)(p >> 8);
            bgra[4 * i + 2] = (uint8_t)(p >> 16);
            bgra[4 * i + 3] = (uint8_t)(p >> 24);
        }
        std::free(argb);
        return ok;
    }
    Vp8Info info;
    if (!Vp8ReadHeader(image, imageSize, &info)) return false;
    if (info.width != width || info.height != height) return Corrupt();
    // Blue, green, red rows packed at the start, then spread to four bytes from the end
    // backwards (each pixel moves to a place at or after its own).
    if (!Vp8Decode(image, imageSize, bgra, 3 * width, nullptr)) return false;
    uint8_t* planes = nullptr;
    if (alphaSize) {
        planes = static_cast<uint8_t*>(AllocOrStop((uint64_t)n));
        if (!AlphaDecode(alpha, alphaSize, width, height, planes)) {
            std::free(planes);
            return false;
        }
    }
    for (size_t i = n; i-- > 0;) {
        const uint8_t b = bgra[3 * i], g = bgra[3 * i + 1], r = bgra[3 * i + 2];
        bgra[4 * i] = b;
        bgra[4 * i + 1] = g;
        bgra[4 * i + 2] = r;
        bgra[4 * i + 3] = planes ? planes[i] : 255;
    }
    std::free(planes);
    return true;
}
