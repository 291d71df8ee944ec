#include "jpeg/expand.h"

#include <cstring>

#include "colour/colour.h"

#if defined(__SSE2__)
#include <emmintrin.h>
// AVX2 forms, chosen at run time, where the compiler can build them for x86.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define BRANTOR_EXPAND_AVX2 1
#include <immintrin.h>
#endif
#endif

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

// The faster forms: SSE2, which every machine running Brantor.exe has, 16 samples a step.
// A row's ragged end is done sample by sample or through small stack copies, so nothing
// is read or written past the samples and bytes the callers hand over.
#if defined(__SSE2__)
namespace {

// The conversion in 16-bit lanes (x = chroma - 128). The red and blue table terms are
// (717x + (x < 0 ? 1044 : 696)) >> 9 and (907x + (x < 0 ? 1201 : 729)) >> 9 for every
// byte; taking 512x out of the first and 1024x out of the second leaves products that
// fit 16 bits. The green term (greenCb + greenCr) >> 14 sums two truncated products and
// has no short form; with u = cb - 129 it is, for all 65536 chroma pairs,
//   (Hb u + Hr x + [u >= 0] + [x >= 0] + ((Lb u + Lr x + K) >> 16)) >> 14,
// the steps standing for the tables' truncation of their negative entries towards zero.
// (65536 H + L) / 2^30 is each slope to 32 bits, in 32-bit lanes from two multiply-adds
// of the 16-bit pairs (u, x); a step [v >= 0] is 1 + (v >> 15), K carrying the two 1s.
constexpr int16_t kGreenHb = -5638, kGreenLb = -25184, kGreenHr = -11700, kGreenLr = -30820;
constexpr int32_t kGreenK = -400704238;

inline __m128i Pair16(int16_t lo, int16_t hi) {
    return _mm_set1_epi32((int32_t)(((uint32_t)(uint16_t)hi << 16) | (uint16_t)lo));
}

// Green terms of four pixels, u and x in the low and high halves of each 32-bit lane.
inline __m128i GreenQuad(__m128i ux) {
    const __m128i h = _mm_madd_epi16(ux, Pair16(kGreenHb, kGreenHr));
    const __m128i steps = _mm_madd_epi16(_mm_srai_epi16(ux, 15), Pair16(1, 1));
    const __m128i l = _mm_madd_epi16(ux, Pair16(kGreenLb, kGreenLr));
    const __m128i low = _mm_srai_epi32(_mm_add_epi32(l, _mm_set1_epi32(kGreenK)), 16);
    return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(h, steps), low), 14);
}

// Blue, green, red of eight pixels as 16-bit values before clamping; y, cb, cr hold the
// bytes zero-extended to 16 bits.
inline void YccWords(__m128i y, __m128i cb, __m128i cr, __m128i* b, __m128i* g, __m128i* r) {
    const __m128i xb = _mm_sub_epi16(cb, _mm_set1_epi16(128));
    const __m128i xr = _mm_sub_epi16(cr, _mm_set1_epi16(128));
    const __m128i negB = _mm_srai_epi16(xb, 15), negR = _mm_srai_epi16(xr, 15);
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(xb, _mm_set1_epi16(-117)), _mm_set1_epi16(729));
    t = _mm_srai_epi16(_mm_add_epi16(t, _mm_and_si128(negB, _mm_set1_epi16(1201 - 729))), 9);
    *b = _mm_add_epi16(_mm_add_epi16(y, t), _mm_add_epi16(xb, xb));
    t = _mm_add_epi16(_mm_mullo_epi16(xr, _mm_set1_epi16(205)), _mm_set1_epi16(696));
    t = _mm_srai_epi16(_mm_add_epi16(t, _mm_and_si128(negR, _mm_set1_epi16(1044 - 696))), 9);
    *r = _mm_add_epi16(_mm_add_epi16(y, t), xr);

    const __m128i u = _mm_sub_epi16(xb, _mm_set1_epi16(1));
    const __m128i g0 = GreenQuad(_mm_unpacklo_epi16(u, xr)), g1 = GreenQuad(_mm_unpackhi_epi16(u, xr));
    *g = _mm_add_epi16(y, _mm_packs_epi32(g0, g1));
}

// 16 pixels of blue, green, red bytes to 48 bytes of BGR at out, which must have 50 bytes
// of room: each pair of pixels is six bytes of a 64-bit lane, stored 6 bytes after the last.
inline void StoreBgr(__m128i b, __m128i g, __m128i r, uint8_t* out) {
    const __m128i lo = _mm_set1_epi16(0x00ff), hi = _mm_set1_epi16((int16_t)0xff00);
    // Words of pixel pairs: blue, green of the first; red of the first, blue of the
    // second; green, red of the second.
    const __m128i p = _mm_or_si128(_mm_and_si128(b, lo), _mm_slli_epi16(g, 8));
    const __m128i q = _mm_or_si128(_mm_and_si128(r, lo), _mm_and_si128(b, hi));
    const __m128i s = _mm_or_si128(_mm_srli_epi16(g, 8), _mm_and_si128(r, hi));
    const __m128i zero = _mm_setzero_si128();
    const __m128i pq0 = _mm_unpacklo_epi16(p, q), pq1 = _mm_unpackhi_epi16(p, q);
    const __m128i s0 = _mm_unpacklo_epi16(s, zero), s1 = _mm_unpackhi_epi16(s, zero);
    const __m128i v[4] = {_mm_unpacklo_epi32(pq0, s0), _mm_unpackhi_epi32(pq0, s0), _mm_unpacklo_epi32(pq1, s1),
                          _mm_unpackhi_epi32(pq1, s1)};
    for (int k = 0; k < 4; ++k) {
        _mm_storel_epi64((__m128i*)(out + 12 * k), v[k]);
        _mm_storeh_pi((__m64*)(out + 12 * k + 6), _mm_castsi128_ps(v[k]));
    }
}

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128((const __m128i*)p); }

// 16 pixels from Y, Cb, Cr bytes.
inline void YccToBgr16(__m128i y, __m128i cb, __m128i cr, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    __m128i b0, g0, r0, b1, g1, r1;
    YccWords(_mm_unpacklo_epi8(y, zero), _mm_unpacklo_epi8(cb, zero), _mm_unpacklo_epi8(cr, zero), &b0, &g0, &r0);
    YccWords(_mm_unpackhi_epi8(y, zero), _mm_unpackhi_epi8(cb, zero), _mm_unpackhi_epi8(cr, zero), &b1, &g1, &r1);
    StoreBgr(_mm_packus_epi16(b0, b1), _mm_packus_epi16(g0, g1), _mm_packus_epi16(r0, r1), out);
}

// (3 * near + far + round) >> 2 of 16 bytes, from byte averages. With h = (near + far) >> 1
// and e the parity of near + far: (near + h + 1) >> 1 is (3 near + far + 2 - e) >> 2, the
// round 2 value, since 3 near + far is odd where e is 1; (near + h + e) >> 1 is (3 near +
// far + e) >> 2, the round 1 value, since 3 near + far is even where e is 0.
inline __m128i Blend16Round2(__m128i near, __m128i far) {
    const __m128i up = _mm_avg_epu8(near, far);  // h + e
    const __m128i h = _mm_sub_epi8(up, _mm_and_si128(_mm_xor_si128(near, far), _mm_set1_epi8(1)));
    return _mm_avg_epu8(near, h);
}
inline __m128i Blend16Round1(__m128i near, __m128i far) {
    const __m128i up = _mm_avg_epu8(near, far);
    return _mm_sub_epi8(_mm_avg_epu8(near, up), _mm_and_si128(_mm_xor_si128(near, up), _mm_set1_epi8(1)));
}
inline __m128i Blend16(__m128i near, __m128i far, int round) {
    return round == 2 ? Blend16Round2(near, far) : Blend16Round1(near, far);
}

// Copies m < 16 bytes (m >= 1) into a zeroed 16-byte block.
inline __m128i LoadPart(const uint8_t* p, int32_t m) {
    alignas(16) uint8_t t[16] = {};
    std::memcpy(t, p, (size_t)m);
    return _mm_load_si128((const __m128i*)t);
}

// 16 chroma samples at x of the near row, blended with the far row unless that is null
// (the picture's first or last chroma row); m < 16 takes a ragged end.
inline __m128i Chroma(const uint8_t* near, const uint8_t* far, int round, int32_t x, int32_t m = 16) {
    const __m128i c = m < 16 ? LoadPart(near + x, m) : Load16(near + x);
    if (!far) return c;
    return Blend16(c, m < 16 ? LoadPart(far + x, m) : Load16(far + x), round);
}

void YccRowSse2(const uint8_t* y, const uint8_t* cbNear, const uint8_t* cbFar, const uint8_t* crNear,
                const uint8_t* crFar, int round, int32_t n, uint8_t* bgr) {
    int32_t x = 0;
    // A step writes 2 bytes past its 48, so it runs only where a pixel follows.
    for (; x + 16 < n; x += 16) {
        YccToBgr16(Load16(y + x), Chroma(cbNear, cbFar, round, x), Chroma(crNear, crFar, round, x),
                   bgr + 3 * (size_t)x);
    }
    const int32_t m = n - x;
    if (m <= 0) return;
    uint8_t t[64];
    YccToBgr16(LoadPart(y + x, m), Chroma(cbNear, cbFar, round, x, m), Chroma(crNear, crFar, round, x, m), t);
    std::memcpy(bgr + 3 * (size_t)x, t, 3 * (size_t)m);
}

// Sample i gives outputs 2i = (s[i-1] + 3 s[i] + 2) >> 2 and 2i+1 = (3 s[i] + s[i+1] + 1) >> 2.
// The doubling's middle from sample i on, 16 samples a step while a sample follows them;
// gives the sample it stopped at.
inline int32_t DoubleMiddleSse2(const uint8_t* in, int32_t n, uint8_t* out, int32_t i) {
    for (; i + 17 <= n; i += 16) {
        const __m128i c = Load16(in + i);
        const __m128i ev = Blend16Round2(c, Load16(in + i - 1)), od = Blend16Round1(c, Load16(in + i + 1));
        _mm_storeu_si128((__m128i*)(out + 2 * i), _mm_unpacklo_epi8(ev, od));
        _mm_storeu_si128((__m128i*)(out + 2 * i + 16), _mm_unpackhi_epi8(ev, od));
    }
    return i;
}

// The first and last samples, and the ragged end, as the plain form has them.
template <int32_t (*Middle)(const uint8_t*, int32_t, uint8_t*)>
void DoubleRowWith(const uint8_t* in, int32_t n, uint8_t* out) {
    if (n < 18) {
        JpegDoubleRowPlain(in, n, out);
        return;
    }
    out[0] = in[0];
    out[1] = (uint8_t)((3 * in[0] + in[1] + 1) >> 2);
    int32_t i = Middle(in, n, out);
    for (; i + 1 < n; ++i) {
        out[2 * i] = (uint8_t)((in[i - 1] + 3 * in[i] + 2) >> 2);
        out[2 * i + 1] = (uint8_t)((3 * in[i] + in[i + 1] + 1) >> 2);
    }
    out[2 * n - 2] = (uint8_t)((in[n - 2] + 3 * in[n - 1] + 2) >> 2);
    out[2 * n - 1] = in[n - 1];
}

int32_t DoubleFromOneSse2(const uint8_t* in, int32_t n, uint8_t* out) { return DoubleMiddleSse2(in, n, out, 1); }

#if defined(BRANTOR_EXPAND_AVX2)
// The same arithmetic with 16 pixels in one register, and SSSE3 byte shuffles building
// the 48 bytes of BGR.
#define AVX2_INLINE __attribute__((target("avx2"))) inline

AVX2_INLINE __m256i Pair16x(int16_t lo, int16_t hi) {
    return _mm256_set1_epi32((int32_t)(((uint32_t)(uint16_t)hi << 16) | (uint16_t)lo));
}

AVX2_INLINE __m256i GreenOct(__m256i ux) {
    const __m256i h = _mm256_madd_epi16(ux, Pair16x(kGreenHb, kGreenHr));
    const __m256i steps = _mm256_madd_epi16(_mm256_srai_epi16(ux, 15), Pair16x(1, 1));
    const __m256i l = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(ux, Pair16x(kGreenLb, kGreenLr)), _mm256_set1_epi32(kGreenK)), 16);
    return _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(h, steps), l), 14);
}

// Byte j of the 48 takes pixel j / 3 of channel j % 3 (blue, green, red); each mask twice,
// for the two 128-bit halves of a 32-pixel step.
struct BgrShuffles {
    alignas(32) int8_t m[3][3][32];
    constexpr BgrShuffles() : m() {
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                for (int j = 0; j < 32; ++j)
                    m[k][c][j] = (int8_t)((16 * k + j % 16) % 3 == c ? (16 * k + j % 16) / 3 : -128);
    }
};
constexpr BgrShuffles kBgrShuffles;

// Blue, green, red of 16 pixels as 16-bit values before clamping, from bytes zero-extended
// to 16 bits.
AVX2_INLINE void YccWordsAvx2(__m256i y, __m256i cb, __m256i cr, __m256i* b, __m256i* g, __m256i* r) {
    const __m256i xb = _mm256_sub_epi16(cb, _mm256_set1_epi16(128));
    const __m256i xr = _mm256_sub_epi16(cr, _mm256_set1_epi16(128));
    const __m256i negB = _mm256_srai_epi16(xb, 15), negR = _mm256_srai_epi16(xr, 15);
    __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(xb, _mm256_set1_epi16(-117)), _mm256_set1_epi16(729));
    t = _mm256_srai_epi16(_mm256_add_epi16(t, _mm256_and_si256(negB, _mm256_set1_epi16(1201 - 729))), 9);
    *b = _mm256_add_epi16(_mm256_add_epi16(y, t), _mm256_add_epi16(xb, xb));
    t = _mm256_add_epi16(_mm256_mullo_epi16(xr, _mm256_set1_epi16(205)), _mm256_set1_epi16(696));
    t = _mm256_srai_epi16(_mm256_add_epi16(t, _mm256_and_si256(negR, _mm256_set1_epi16(1044 - 696))), 9);
    *r = _mm256_add_epi16(_mm256_add_epi16(y, t), xr);

    // The unpacks and the pack work within each 128-bit half, so the pack puts the
    // pixels back in order.
    const __m256i u = _mm256_sub_epi16(xb, _mm256_set1_epi16(1));
    const __m256i g0 = GreenOct(_mm256_unpacklo_epi16(u, xr)), g1 = GreenOct(_mm256_unpackhi_epi16(u, xr));
    *g = _mm256_add_epi16(y, _mm256_packs_epi32(g0, g1));
}

// Three registers of BGR from blue, green, red bytes: each 128-bit half of one register
// is 16 bytes of the 48 of the pixels in the same half of the channels.
AVX2_INLINE void InterleaveBgrAvx2(__m256i b, __m256i g, __m256i r, __m256i v[3]) {
    for (int k = 0; k < 3; ++k) {
        const __m256i* m = (const __m256i*)kBgrShuffles.m[k];
        v[k] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, _mm256_load_si256(m)),
                                               _mm256_shuffle_epi8(g, _mm256_load_si256(m + 1))),
                               _mm256_shuffle_epi8(r, _mm256_load_si256(m + 2)));
    }
}

AVX2_INLINE void YccToBgr16Avx2(__m128i y8, __m128i cb8, __m128i cr8, uint8_t* out) {
    __m256i b, g, r;
    YccWordsAvx2(_mm256_cvtepu8_epi16(y8), _mm256_cvtepu8_epi16(cb8), _mm256_cvtepu8_epi16(cr8), &b, &g, &r);
    const __m256i bg = _mm256_permute4x64_epi64(_mm256_packus_epi16(b, g), 0xd8);
    const __m256i rr = _mm256_permute4x64_epi64(_mm256_packus_epi16(r, r), 0xd8);
    __m256i v[3];
    InterleaveBgrAvx2(_mm256_broadcastsi128_si256(_mm256_castsi256_si128(bg)),
                      _mm256_broadcastsi128_si256(_mm256_extracti128_si256(bg, 1)), rr, v);
    for (int k = 0; k < 3; ++k) _mm_storeu_si128((__m128i*)(out + 16 * k), _mm256_castsi256_si128(v[k]));
}

// 32 pixels: the low unpacks hold pixels 0-7 and 16-23, the high ones 8-15 and 24-31, so
// the packs give each channel's 32 bytes in order.
AVX2_INLINE void YccToBgr32Avx2(__m256i y8, __m256i cb8, __m256i cr8, uint8_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i b0, g0, r0, b1, g1, r1;
    YccWordsAvx2(_mm256_unpacklo_epi8(y8, zero), _mm256_unpacklo_epi8(cb8, zero), _mm256_unpacklo_epi8(cr8, zero),
                 &b0, &g0, &r0);
    YccWordsAvx2(_mm256_unpackhi_epi8(y8, zero), _mm256_unpackhi_epi8(cb8, zero), _mm256_unpackhi_epi8(cr8, zero),
                 &b1, &g1, &r1);
    __m256i v[3];
    InterleaveBgrAvx2(_mm256_packus_epi16(b0, b1), _mm256_packus_epi16(g0, g1), _mm256_packus_epi16(r0, r1), v);
    // Bytes 0-47 are the low halves of v, 48-95 the high ones.
    _mm256_storeu_si256((__m256i*)out, _mm256_permute2x128_si256(v[0], v[1], 0x20));
    _mm256_storeu_si256((__m256i*)(out + 32), _mm256_permute2x128_si256(v[2], v[0], 0x30));
    _mm256_storeu_si256((__m256i*)(out + 64), _mm256_permute2x128_si256(v[1], v[2], 0x31));
}

AVX2_INLINE __m256i Load32(const uint8_t* p) { return _mm256_loadu_si256((const __m256i*)p); }

// Blend16Round2 and Blend16Round1 on 32 bytes.
AVX2_INLINE __m256i Blend32(__m256i near, __m256i far, int round) {
    const __m256i one = _mm256_set1_epi8(1), up = _mm256_avg_epu8(near, far);
    if (round == 2) return _mm256_avg_epu8(near, _mm256_sub_epi8(up, _mm256_and_si256(_mm256_xor_si256(near, far), one)));
    return _mm256_sub_epi8(_mm256_avg_epu8(near, up), _mm256_and_si256(_mm256_xor_si256(near, up), one));
}

AVX2_INLINE __m256i Chroma32(const uint8_t* near, const uint8_t* far, int round, int32_t x) {
    const __m256i c = Load32(near + x);
    return far ? Blend32(c, Load32(far + x), round) : c;
}

// kRound 0: no far rows (nothing blended), else the round of the blend.
template <int kRound>
__attribute__((target("avx2"))) void YccRowAvx2For(const uint8_t* y, const uint8_t* cbNear, const uint8_t* cbFar,
                                                   const uint8_t* crNear, const uint8_t* crFar, int32_t n,
                                                   uint8_t* bgr) {
    if (!kRound) cbFar = crFar = nullptr;
    int32_t x = 0;
    for (; x + 32 <= n; x += 32) {
        YccToBgr32Avx2(Load32(y + x), Chroma32(cbNear, cbFar, kRound, x), Chroma32(crNear, crFar, kRound, x),
                       bgr + 3 * (size_t)x);
    }
    if (x + 16 <= n) {
        YccToBgr16Avx2(Load16(y + x), Chroma(cbNear, cbFar, kRound, x), Chroma(crNear, crFar, kRound, x),
                       bgr + 3 * (size_t)x);
        x += 16;
    }
    const int32_t m = n - x;
    if (m <= 0) return;
    uint8_t t[48];
    YccToBgr16Avx2(LoadPart(y + x, m), Chroma(cbNear, cbFar, kRound, x, m), Chroma(crNear, crFar, kRound, x, m), t);
    std::memcpy(bgr + 3 * (size_t)x, t, 3 * (size_t)m);
}

void YccRowAvx2(const uint8_t* y, const uint8_t* cbNear, const uint8_t* cbFar, const uint8_t* crNear,
                const uint8_t* crFar, int round, int32_t n, uint8_t* bgr) {
    // One chroma component blended and not the other: never so in the decoder.
    if (!cbFar != !crFar)
        YccRowSse2(y, cbNear, cbFar, crNear, crFar, round, n, bgr);
    else if (!cbFar)
        YccRowAvx2For<0>(y, cbNear, nullptr, crNear, nullptr, n, bgr);
    else if (round == 2)
        YccRowAvx2For<2>(y, cbNear, cbFar, crNear, crFar, n, bgr);
    else
        YccRowAvx2For<1>(y, cbNear, cbFar, crNear, crFar, n, bgr);
}

// 32 samples a step; the unpacks work within 128-bit halves, so the outputs of samples
// 0-7 and 16-23 come in the low ones, 8-15 and 24-31 in the high.
__attribute__((target("avx2"))) int32_t DoubleFromOneAvx2(const uint8_t* in, int32_t n, uint8_t* out) {
    int32_t i = 1;
    for (; i + 33 <= n; i += 32) {
        const __m256i c = Load32(in + i);
        const __m256i ev = Blend32(c, Load32(in + i - 1), 2), od = Blend32(c, Load32(in + i + 1), 1);
        const __m256i lo = _mm256_unpacklo_epi8(ev, od), hi = _mm256_unpackhi_epi8(ev, od);
        _mm256_storeu_si256((__m256i*)(out + 2 * i), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256((__m256i*)(out + 2 * i + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    return DoubleMiddleSse2(in, n, out, i);
}
#undef AVX2_INLINE
#endif

using YccRow = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, int, int32_t,
                        uint8_t*);

bool HasAvx2() {
#if defined(BRANTOR_EXPAND_AVX2)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

YccRow& SelectedYccRow() {
#if defined(BRANTOR_EXPAND_AVX2)
    static YccRow row = HasAvx2() ? YccRowAvx2 : YccRowSse2;
#else
    static YccRow row = YccRowSse2;
#endif
    return row;
}

using DoubleRowFn = void (*)(const uint8_t*, int32_t, uint8_t*);

DoubleRowFn& SelectedDoubleRow() {
#if defined(BRANTOR_EXPAND_AVX2)
    static DoubleRowFn row = HasAvx2() ? DoubleRowWith<DoubleFromOneAvx2> : DoubleRowWith<DoubleFromOneSse2>;
#else
    static DoubleRowFn row = DoubleRowWith<DoubleFromOneSse2>;
#endif
    return row;
}

}  // namespace

void JpegDoubleRow(const uint8_t* in, int32_t n, uint8_t* out) { SelectedDoubleRow()(in, n, out); }

void JpegBlendRows(const uint8_t* near, const uint8_t* far, int round, int32_t n, uint8_t* out) {
    if (!far) {
        if (out != near) std::memmove(out, near, (size_t)n);
        return;
    }
    int32_t x = 0;
    for (; x + 16 <= n; x += 16) {
        _mm_storeu_si128((__m128i*)(out + x), Blend16(Load16(near + x), Load16(far + x), round));
    }
    for (; x < n; ++x) out[x] = (uint8_t)((3 * near[x] + far[x] + round) >> 2);
}

void JpegYccToBgr(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t n, uint8_t* bgr) {
    SelectedYccRow()(y, cb, nullptr, cr, nullptr, 1, n, bgr);
}

void JpegBlendYccToBgr(const uint8_t* y, const uint8_t* cbNear, const uint8_t* cbFar, const uint8_t* crNear,
                       const uint8_t* crFar, int round, int32_t n, uint8_t* bgr) {
    SelectedYccRow()(y, cbNear, cbFar, crNear, crFar, round, n, bgr);
}

JpegKernelSet JpegBestKernelSet() { return HasAvx2() ? JpegKernelSet::kAvx2 : JpegKernelSet::kSse2; }

bool JpegUseKernelSet(JpegKernelSet set) {
    if (set == JpegKernelSet::kSse2) {
        SelectedYccRow() = YccRowSse2;
        SelectedDoubleRow() = DoubleRowWith<DoubleFromOneSse2>;
        return true;
    }
#if defined(BRANTOR_EXPAND_AVX2)
    if (set == JpegKernelSet::kAvx2 && HasAvx2()) {
        SelectedYccRow() = YccRowAvx2;
        SelectedDoubleRow() = DoubleRowWith<DoubleFromOneAvx2>;
        return true;
    }
#endif
    return false;
}

#else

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

JpegKernelSet JpegBestKernelSet() { return JpegKernelSet::kPlain; }
bool JpegUseKernelSet(JpegKernelSet set) { return set == JpegKernelSet::kPlain; }

#endif
