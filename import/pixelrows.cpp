/*
 * Expands and rearranges pixel data: PackBits runs are unpacked, bit planes and packed 1, 2 and 4
 * bit pixels become one byte per pixel, and colour pixels are reordered or blended over a
 * background. The routines write into buffers the caller supplies and rely on the counts given for
 * their size. What they share is a bit-spreading table, filled during static initialisation and
 * only read afterwards.
 */
#include "import/pixelrows.h"

#include <cstring>

const uint8_t* DecodePackBits(uint8_t* dst, const uint8_t* src, const uint8_t* end, uint32_t count,
                              uint32_t* produced) {
    uint32_t done = 0;
    while (done < count && src < end) {
        uint8_t n = *src++;
        // A control byte below 128 announces n + 1 literal bytes, one above 128 repeats the next
        // byte 257 - n times (254 gives 3), and 128 itself is skipped.
        if (n < 128) {
            uint32_t run = (uint32_t)n + 1;
            uint32_t avail = (uint32_t)(end - src);
            uint32_t take = run < avail ? run : avail;
            uint32_t put = take < count - done ? take : count - done;
            std::memcpy(dst + done, src, put);
            // The whole packet is consumed even when the output took only part of it, so the
            // returned position is on a packet boundary.
            src += take;
            if (take < run) {  // the source ran out inside the packet
                done += put;
                break;
            }
            done += run;
        } else if (n > 128) {
            if (src >= end) break;
            uint32_t run = 257u - n;
            uint32_t put = run < count - done ? run : count - done;
            std::memset(dst + done, *src++, put);
            done += run;
        }
    }
    // A cut run still adds its full length to done, which may therefore pass count.
    if (produced) *produced = done < count ? done : count;
    return src;
}

void CopyRows(uint8_t* dst, const uint8_t* src, uint32_t dstStride, uint32_t srcStride, uint32_t rows) {
    // Only the shorter stride is copied, so the extra bytes of wider destination rows keep what
    // they held.
    uint32_t len = dstStride < srcStride ? dstStride : srcStride;
    if (dst == src) {
        if (dstStride == srcStride) return;
        for (uint32_t r = rows; r-- > 0;)
            std::memmove(dst + (size_t)r * dstStride, src + (size_t)r * srcStride, len);
        return;
    }
    for (uint32_t r = 0; r < rows; ++r) std::memcpy(dst + (size_t)r * dstStride, src + (size_t)r * srcStride, len);
}

void SwapRedBlue(uint8_t* buf, uint32_t pixels, uint32_t rows, uint32_t stride) {
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t* p = buf + (size_t)r * stride;
        for (uint32_t i = 0; i < pixels; ++i, p += 3) {
            uint8_t t = p[0];
            p[0] = p[2];
            p[2] = t;
        }
    }
}

void InterleavePlanes(uint8_t* dst, const uint8_t* src, uint32_t count, uint32_t dist) {
    const uint8_t* r = src;
    const uint8_t* g = src + dist;
    // Widened before it is added, as twice the distance could wrap in 32 bits.
    const uint8_t* b = src + 2 * (size_t)dist;
    for (uint32_t i = 0; i < count; ++i, dst += 3) {
        dst[0] = b[i];
        dst[1] = g[i];
        dst[2] = r[i];
    }
}

// Each source byte spread to eight bytes holding one bit each, leftmost pixel first.
struct BitSpread {
    uint64_t bytes[256];
    BitSpread() {
        for (int v = 0; v < 256; ++v) {
            uint8_t out[8];
            for (int b = 0; b < 8; ++b) out[b] = (uint8_t)((v >> (7 - b)) & 1);
            // Copied as bytes, so the pixel order in memory is the same on either byte order: 0xA0
            // gives 1, 0, 1, 0, 0, 0, 0, 0.
            std::memcpy(&bytes[v], out, 8);
        }
    }
};
static const BitSpread kSpread;

// For readers that merge planes of their own; the table is made before any reader runs.
const uint64_t* BitSpreadTable() { return kSpread.bytes; }

// The planes of a row follow one another, planeBytes apart, and plane p supplies bit p of each
// pixel. Whole groups of eight are written: width 10 fills 16 bytes, so the destination needs the
// width rounded up to 8.
void PlanesToBytes(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t planes) {
    uint32_t planeBytes = (width + 7) / 8;
    // A shift of 8 or more would carry a bit into the neighbouring pixel's byte.
    if (planes > 8) planes = 8;
    for (uint32_t k = 0; k < planeBytes; ++k) {
        uint64_t acc = 0;
        for (uint32_t p = 0; p < planes; ++p) acc |= kSpread.bytes[src[p * planeBytes + k]] << p;
        std::memcpy(dst + 8 * (size_t)k, &acc, 8);
    }
}

void Unpack1Bit(uint8_t* dst, const uint8_t* src, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) std::memcpy(dst + 8 * (size_t)i, &kSpread.bytes[src[i]], 8);
}

// Here count is in source bytes, each giving four pixels from the high bits down: 0x1B becomes 0,
// 1, 2, 3.
void Unpack2Bit(uint8_t* dst, const uint8_t* src, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t v = src[i];
        dst[4 * (size_t)i] = v >> 6;
        dst[4 * (size_t)i + 1] = (v >> 4) & 3;
        dst[4 * (size_t)i + 2] = (v >> 2) & 3;
        dst[4 * (size_t)i + 3] = v & 3;
    }
}

void Unpack4Bit(uint8_t* dst, const uint8_t* src, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        dst[2 * (size_t)i] = src[i] >> 4;
        dst[2 * (size_t)i + 1] = src[i] & 15;
    }
}

namespace {
// (c * a + b * (255 - a)) / 255 rounded to nearest, exact for every c, b, a in 0..255.
inline uint8_t Mix(uint32_t c, uint32_t b, uint32_t a) {
    // For c 200, b 100, a 128, t is 38428 and the result 150, as 38300 / 255 is 150.2.
    uint32_t t = c * a + b * (255 - a) + 128;
    return (uint8_t)((t + (t >> 8)) >> 8);
}
}  // namespace

void BlendOverBackground(uint8_t* dst, const uint8_t* src, uint32_t n, const uint8_t bg[3]) {
    for (uint32_t i = 0; i < n; ++i, src += 4, dst += 3) {
        uint32_t a = src[3];
        // Read out before anything is written, because destination and source may be the same
        // buffer; writing 3 bytes per 4 read never reaches an unread pixel.
        uint8_t b = src[0], g = src[1], r = src[2];
        if (a == 255) {
            dst[0] = b, dst[1] = g, dst[2] = r;
        } else {
            dst[0] = Mix(b, bg[0], a), dst[1] = Mix(g, bg[1], a), dst[2] = Mix(r, bg[2], a);
        }
    }
}

void BlendAlphaOverBackground(uint8_t* bgr, const uint8_t* alpha, uint32_t n, const uint8_t bg[3]) {
    for (uint32_t i = 0; i < n; ++i, bgr += 3) {
        uint32_t a = alpha[i];
        if (a == 255) continue;
        bgr[0] = Mix(bgr[0], bg[0], a), bgr[1] = Mix(bgr[1], bg[1], a), bgr[2] = Mix(bgr[2], bg[2], a);
    }
}
