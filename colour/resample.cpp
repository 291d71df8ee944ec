// Bicubic resampling in 16.16 fixed point: each needed source row is filtered across
// into one of four rotating row buffers, and each destination row is filtered down from
// those four. The mapping starts at source pixel 1 and half a row down and spans width - 3
// columns and height - 2 rows.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "colour/colour.h"
#include "error/import_error.h"

namespace {

const char kSource[] = "ResampleBicubic()";

struct Tap {
    uint32_t at[4];  // byte offsets of the four source pixels, clamped to the row
    int32_t w[4];    // their weights, for the position's fraction
};

struct Resampler {
    int32_t weights[4][256];
    const Image* src;
    int32_t dstW;
    Tap* taps;  // one per destination column

    void Across(int32_t sourceRow, uint8_t* out) const {
        const uint8_t* row = src->pixels + (size_t)sourceRow * src->rowStride;
        for (int32_t i = 0; i < dstW; ++i, out += 3) {
            const Tap& t = taps[i];
            const int32_t w0 = t.w[0], w1 = t.w[1], w2 = t.w[2], w3 = t.w[3];
            const uint8_t *p0 = row + t.at[0], *p1 = row + t.at[1], *p2 = row + t.at[2], *p3 = row + t.at[3];
            for (int c = 0; c < 3; ++c) out[c] = RangeLimit[(p0[c] * w0 + p1[c] * w1 + p2[c] * w2 + p3[c] * w3) >> 16];
        }
    }
};

}  // namespace

bool ResampleBicubic(Image* destination, const Image* source, ProgressWindow* progress) {
    if (destination->palette) return SetImportError(kSource, "Dst not 24bit");
    const int32_t dstW = destination->width, dstH = destination->height;
    if (dstW <= 0 || dstH <= 0) return true;
    if (source->width <= 0 || source->height <= 0) return SetImportError(kSource, "Src image is empty");

    std::unique_ptr<Image> expanded;
    if (source->palette) {
        expanded.reset(new Image(source->width, source->height, 3 * source->width, source->height, nullptr, 0));
        if (!clr_8to24bit(expanded.get(), source, progress)) return false;
        source = expanded.get();
    }
    if (progress) progress->SetLabel("Resampling image", 0, 100);

    const int32_t srcW = source->width, srcH = source->height;
    const int64_t hStep = ((int64_t)(srcW > 3 ? srcW - 3 : 0) << 16) / dstW;
    const int64_t vStep = ((int64_t)(srcH > 2 ? srcH - 2 : 0) << 16) / dstH;

    Resampler rs;
    for (int k = 0; k < 4; ++k)
        for (int f = 0; f < 256; ++f) rs.weights[k][f] = CubicWeight(k, f);
    rs.src = source;
    rs.dstW = dstW;
    // The columns' taps once, for every row; source pixels past the last are the last.
    rs.taps = static_cast<Tap*>(std::malloc(sizeof(Tap) * (size_t)dstW));
    const size_t bufBytes = 3 * (size_t)dstW;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(4 * bufBytes));
    if (!rs.taps || !block) {
        std::free(rs.taps);
        std::free(block);
        return SetImportError(kSource, "Out of memory");
    }
    int64_t a = 0;
    for (int32_t i = 0; i < dstW; ++i, a += hStep) {
        const int64_t n = a >> 16;
        const int f = (int)((a >> 8) & 255);
        for (int k = 0; k < 4; ++k) {
            int64_t j = n + k < srcW ? n + k : srcW - 1;
            rs.taps[i].at[k] = (uint32_t)(3 * j);
            rs.taps[i].w[k] = rs.weights[k][f];
        }
    }

    // buf[0..3] hold the filtered source rows n - 1 .. n + 2 (rows past the last are the last).
    uint8_t* buf[4] = {block, block + bufBytes, block + 2 * bufBytes, block + 3 * bufBytes};
    auto clampRow = [srcH](int64_t r) { return (int32_t)(r < 0 ? 0 : r >= srcH ? srcH - 1 : r); };
    for (int k = 1; k < 4; ++k) rs.Across(clampRow(k - 1), buf[k]);
    std::memcpy(buf[0], buf[1], bufBytes);
    int64_t current = 0;
    int64_t acc = 32768;
    for (int32_t j = 0; j < dstH; ++j) {
        if (progress && (dstH - 1 - j) % 32 == 0) progress->SetPos(j + 1, dstH);
        const int f = (int)((acc >> 8) & 255);
        const int64_t n = acc >> 16;
        acc += vStep;
        const int64_t d = n - current;
        if (d >= 1 && d <= 3) {
            uint8_t* old[4] = {buf[0], buf[1], buf[2], buf[3]};
            for (int k = 0; k < 4; ++k) buf[k] = old[(k + d) & 3];
            for (int64_t k = 4 - d; k < 4; ++k) rs.Across(clampRow(n - 1 + k), buf[k]);
        } else if (d >= 4) {
            for (int k = 0; k < 4; ++k) rs.Across(clampRow(n - 1 + k), buf[k]);
        }
        current = n;
        const int32_t w0 = rs.weights[0][f], w1 = rs.weights[1][f], w2 = rs.weights[2][f], w3 = rs.weights[3][f];
        uint8_t* out = destination->pixels + (size_t)j * destination->rowStride;
        const uint8_t *b0 = buf[0], *b1 = buf[1], *b2 = buf[2], *b3 = buf[3];
        for (size_t i = 0; i < bufBytes; ++i) out[i] = RangeLimit[(b0[i] * w0 + b1[i] * w1 + b2[i] * w2 + b3[i] * w3) >> 16];
    }
    std::free(block);
    std::free(rs.taps);
    return true;
}
