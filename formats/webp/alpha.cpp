// ALPH: one header byte (reserved 2 bits, preprocessing 2, filter 2, compression 2), then
// the plane, raw or as the green channel of a header-less VP8L image stream.
#include "formats/webp/alpha.h"

#include <cstdlib>
#include <cstring>

#include "error/import_error.h"
#include "formats/webp/vp8l.h"
#include "import/alloc.h"

namespace {

enum Filter { kNone = 0, kHorizontal = 1, kVertical = 2, kGradient = 3 };

// Each value is the stored one plus its prediction (mod 256): from the left in the top
// row, from above in the left column, and by the filter elsewhere.
void Unfilter(uint8_t* a, int32_t width, int32_t height, int filter) {
    if (filter == kNone) return;
    for (int32_t x = 1; x < width; ++x) a[x] = (uint8_t)(a[x] + a[x - 1]);
    for (int32_t y = 1; y < height; ++y) {
        uint8_t* row = a + (size_t)y * (size_t)width;
        const uint8_t* up = row - width;
        row[0] = (uint8_t)(row[0] + up[0]);
        switch (filter) {
        case kHorizontal:
            for (int32_t x = 1; x < width; ++x) row[x] = (uint8_t)(row[x] + row[x - 1]);
            break;
        case kVertical:
            for (int32_t x = 1; x < width; ++x) row[x] = (uint8_t)(row[x] + up[x]);
            break;
        default:
            for (int32_t x = 1; x < width; ++x) {
                const int g = row[x - 1] + up[x] - up[x - 1];
                row[x] = (uint8_t)(row[x] + (g < 0 ? 0 : g > 255 ? 255 : g));
            }
            break;
        }
    }
}

}  // namespace

bool AlphaDecode(const uint8_t* data, uint32_t size, int32_t width, int32_t height, uint8_t* alpha) {
    const size_t n = (size_t)width * (size_t)height;
    if (size < 1) {
        std::memset(alpha, 0, n);
        return SetImportError("bti_WEBP", "Corrupt WebP file");
    }
    const int compression = data[0] & 3, filter = (data[0] >> 2) & 3;
    if (compression > 1) {
        std::memset(alpha, 0, n);
        return SetImportError("bti_WEBP", "Unsupported WebP feature");
    }
    bool ok = true;
    if (compression == 0) {
        const size_t have = size - 1 < n ? size - 1 : n;
        std::memcpy(alpha, data + 1, have);
        std::memset(alpha + have, 0, n - have);
        if (have < n) ok = SetImportError("bti_WEBP", "Corrupt WebP file");
    } else {
        uint32_t* argb = static_cast<uint32_t*>(AllocOrStop((uint64_t)n * 4));
        ok = Vp8lDecode(data + 1, size - 1, width, height, false, argb, nullptr);
        for (size_t i = 0; i < n; ++i) alpha[i] = (uint8_t)(argb[i] >> 8);
        std::free(argb);
    }
    Unfilter(alpha, width, height, filter);
    return ok;
}
