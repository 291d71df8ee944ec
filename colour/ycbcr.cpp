// YCbCr to blue, green, red through four tables indexed by a chroma byte.
#include <cmath>

#include "colour/colour.h"

namespace {

struct ChromaTables {
    int32_t redCr[256], blueCb[256], greenCr[256], greenCb[256];
    ChromaTables() {
        for (int i = 0; i < 256; ++i) {
            const double c = i - 127.5;
            // Red and blue offsets are whole numbers: Cr 255 gives 179 and Cr 0 gives -178. Blue
            // spans -225 to 226, so adding Y stays inside RangeLimit's -256 to 639.
            redCr[i] = (int32_t)std::trunc(1.402 * c + 0.5);
            blueCb[i] = (int32_t)std::trunc(1.772 * c + 0.5);
            // Green's two parts keep 14 fraction bits until they are summed. The 8192 is half a
            // unit, added in one table only so that the later shift by 14 rounds once.
            greenCr[i] = (int32_t)std::trunc(-0.71414 * 16384 * c);
            greenCb[i] = (int32_t)std::trunc(-0.34414 * 16384 * c + 8192);
        }
    }
};

const ChromaTables& Tables() {
    // Built on the first call, then shared by both converters.
    static const ChromaTables t;
    return t;
}

}  // namespace

void clr_YCbCrtoRGB(uint8_t* pixels, int32_t stride, int32_t width, int32_t height) {
    const ChromaTables& t = Tables();
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = pixels + (size_t)y * stride;
        for (int32_t x = 0; x < width; ++x, p += 3) {
            // All three bytes are read before the in-place writes replace them.
            const int Y = p[0], cb = p[1], cr = p[2];
            p[0] = RangeLimit[Y + t.blueCb[cb]];
            p[1] = RangeLimit[Y + ((t.greenCb[cb] + t.greenCr[cr]) >> 14)];
            p[2] = RangeLimit[Y + t.redCr[cr]];
        }
    }
}

void clr_YCbCrRowToBGR(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t n, uint8_t* bgr) {
    const ChromaTables& t = Tables();
    for (int32_t x = 0; x < n; ++x, bgr += 3) {
        const int Y = y[x];
        bgr[0] = RangeLimit[Y + t.blueCb[cb[x]]];
        bgr[1] = RangeLimit[Y + ((t.greenCb[cb[x]] + t.greenCr[cr[x]]) >> 14)];
        bgr[2] = RangeLimit[Y + t.redCr[cr[x]]];
    }
}
