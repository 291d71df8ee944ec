// MacPaint: 576 x 720 black-and-white pictures, bare or behind a file-transfer header of 128-byte blocks.
// Reads version 2 headers (and version 0, read the same way where a whole picture of
// rows packed one by one follows) and the PackBits picture; set bits are black.
// A truncated picture shows the rows its data reaches; the rest is white.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "formats/formats.h"
#include "import/alloc.h"
#include "import/bytereader.h"
#include "import/import.h"
#include "import/pixelrows.h"

namespace {

const char kSource[] = "bti_MAC";

constexpr int32_t kWidth = 576, kHeight = 720;
constexpr uint32_t kRowBytes = kWidth / 8;
constexpr uint32_t kPictureBytes = kRowBytes * kHeight;  // 51840
constexpr uint32_t kHeaderBytes = 512;

struct MacArea {
    uint32_t reserved[4];
    uint32_t pixelStart;  // the PackBits data, just after the 512-byte header
};

bool Fail(const char* message) { return SetImportError(kSource, "%s", message); }

bool DecodeMacPaint(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress);

// True when the PackBits packets from `p` give the whole picture before `end`, no packet
// running across the end of a row, as MacPaint packs its rows. A version 0 header is
// four zero bytes, which many other files start with; this is what tells them apart.
bool RowsPackedWhole(const uint8_t* p, const uint8_t* end) {
    uint32_t out = 0;
    while (out < kPictureBytes) {
        if (p >= end) return false;
        const uint32_t n = *p++;
        uint32_t count;
        if (n < 128) {
            count = n + 1;
            if ((uint64_t)(end - p) < count) return false;
            p += count;
        } else if (n > 128) {
            count = 257 - n;
            if (p++ >= end) return false;
        } else {
            continue;
        }
        if (out / kRowBytes != (out + count - 1) / kRowBytes) return false;
        out += count;
    }
    return true;
}

}  // namespace

bool bti_MAC(ImageHeaderInfo* ihi) {
    // The header may sit behind whole 128-byte blocks; each place needs room for a
    // header and some picture after it.
    uint32_t at = 0;
    bool found = false;
    for (uint64_t candidate = 0; !found && candidate < 1024 && ihi->size >= candidate + 640; candidate += 128) {
        if (ByteReader(ihi->data, ihi->size, (uint32_t)candidate).Be32() == 2) {
            at = (uint32_t)candidate;
            found = true;
        }
    }
    // Version 0 only where a header can start: at 0, or behind one transfer header (its
    // first byte 0, the second a file name's length), and only before a whole picture of
    // rows packed one by one. Zeros inside a header are not one.
    const uint8_t* d = ihi->data;
    const bool transfer = ihi->size >= 2 && d[0] == 0 && d[1] >= 1 && d[1] <= 63;
    for (uint32_t candidate : {0u, 128u}) {
        if (found || ihi->size < candidate + 640 || (candidate && !transfer)) continue;
        if (ByteReader(d, ihi->size, candidate).Be32() == 0 &&
            RowsPackedWhole(d + candidate + kHeaderBytes, d + ihi->size)) {
            at = candidate;
            found = true;
        }
    }
    if (!found) return Fail("Not a Macpaint file");
    MacArea* area = ReaderArea<MacArea>(ihi);
    *area = MacArea{};
    ihi->recognised = 1;
    ihi->decode = DecodeMacPaint;
    ihi->width = kWidth;
    ihi->height = kHeight;
    ihi->bitsPerPixel = 1;
    ihi->colourModel = kModelGreyInverted;
    ihi->compression = "RLE";
    area->pixelStart = at + kHeaderBytes;
    return true;
}

namespace {

bool DecodeMacPaint(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) {
    if (progress) progress->SetLabel("Decoding", 0, 100);
    const MacArea* area = ReaderArea<MacArea>(ihi);
    uint8_t* packed = static_cast<uint8_t*>(AllocOrStop(kPictureBytes));
    const uint8_t* src = ihi->data + area->pixelStart;
    const uint8_t* end = ihi->data + ihi->size;
    uint32_t got;
    DecodePackBits(packed, src, end, kPictureBytes, &got);
    std::memset(packed + got, 0, (size_t)(kPictureBytes - got));
    if (progress) progress->SetPos(50, 100);
    for (int32_t y = 0; y < kHeight; ++y)
        Unpack1Bit(img->pixels + (size_t)y * img->rowStride, packed + (size_t)y * kRowBytes, kRowBytes);
    std::free(packed);
    return true;
}

}  // namespace
