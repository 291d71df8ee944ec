#include "jpeg/expand.h"

#include <cstring>

#include "colour/colour.h"

void JpegDoubleRowPlain(const uint8_t* in, int32_t n, uint8_t* out) {
    if (n == 1) {
        out[0] = out[1] = in[0];
        return;
    }
    out[0] = in[0];
    for (int32_t i = 0; i + 1 < n; ++i) {
        out[2 * i + 1] = (uint8_t)((3 * in[i] + in[i + 1] + 1) >> 2);
        out[2 * i + 2] = (uint8_t)((in[i] + 3 * in[i + 1] + 2) >> 2);
    }
    out[2 * n - 1] = in[n - 1];
}

void JpegBlendRowsPlain(const uint8_t* near, const uint8_t* far, int round, int32_t n, uint8_t* out) {
    if (!far) {
        if (out != near) std::memcpy(out, near, (size_t)n);
        return;
    }
    for (int32_t x = 0; x < n; ++x) out[x] = (uint8_t)((3 * near[x] + far[x] + round) >> 2);
}

void JpegBlendYccToBgrPlain(const uint8_t* y, const uint8_t* cbNear, const uint8_t* cbFar, const uint8_t* crNear,
                            const uint8_t* crFar, int round, int32_t n, uint8_t* bgr) {
    uint8_t cb[256], cr[256];
    for (int32_t x = 0; x < n; x += 256) {
        const int32_t m = n - x < 256 ? n - x : 256;
        JpegBlendRowsPlain(cbNear + x, cbFar ? cbFar + x : nullptr, round, m, cb);
        JpegBlendRowsPlain(crNear + x, crFar ? crFar + x : nullptr, round, m, cr);
        clr_YCbCrRowToBGR(y + x, cb, cr, m, bgr + 3 * (size_t)x);
    }
}

void JpegDoubleRow(const uint8_t* in, int32_t n, uint8_t* out) { JpegDoubleRowPlain(in, n, out); }
void JpegBlendRows(const uint8_t* near, const uint8_t* far, int round, int32_t n, uint8_t* out) {
    JpegBlendRowsPlain(near, far, round, n, out);
}
void JpegYccToBgr(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t n, uint8_t* bgr) {
    clr_YCbCrRowToBGR(y, cb, cr, n, bgr);
}
void JpegBlendYccToBgr(const uint8_t* y, const uint8_t* cbNear, const uint8_t* cbFar, const uint8_t* crNear,
                       const uint8_t* crFar, int round, int32_t n, uint8_t* bgr) {
    JpegBlendYccToBgrPlain(y, cbNear, cbFar, crNear, crFar, round, n, bgr);
}
