// Dequantisation and the three inverse DCTs: the accurate integer one (13-bit constants),
// the fast one (8-bit constants, quantisers prescaled) and the DC-only one of the
// one-eighth scale. The arithmetic is 32-bit two's complement throughout: it is done on
// unsigned words, so that a damaged file's huge coefficients wrap instead of overflowing.
// The SSE2 forms work on 16-bit lanes wherever a block's values allow it, to the same bytes.
#include <cmath>
#include <cstdlib>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
// AVX2 forms, chosen at run time, where the compiler can build them for x86.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define BRANTOR_IDCT_AVX2 1
#include <immintrin.h>
#endif
#endif

#include "error/import_error.h"
#include "jpeg/decoder.h"

namespace {

using W = uint32_t;
inline W Sar(W v, int n) { return (W)((int32_t)v >> n); }

struct RangeTable {
    uint8_t t[1024];
    constexpr RangeTable() : t() {
        for (int i = 0; i < 1024; ++i) t[i] = (uint8_t)(i < 128 ? i + 128 : i < 512 ? 255 : i < 896 ? 0 : i - 896);
    }
};
constexpr RangeTable kRange;

inline uint8_t Limit(W v) { return kRange.t[v & 1023]; }

// Zig-zag position of each natural index.
struct ZigZag {
    uint8_t pos[64];
    ZigZag() : pos() {
        for (int z = 0; z < 64; ++z) pos[kJpegNatural[z]] = (uint8_t)z;
    }
};

struct AanScale {
    int32_t s[64];
    AanScale() {
        const double pi = 3.14159265358979323846;
        double a[8];
        a[0] = 1.0;
        for (int k = 1; k < 8; ++k) a[k] = std::sqrt(2.0) * std::cos(k * pi / 16);
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v) s[8 * u + v] = (int32_t)std::lround(16384 * a[u] * a[v]);
    }
};

// The accurate IDCT's fixed point, written once for its scalar and SSE2 forms. The
// constants are the cosine terms times 2^13, rounded; the column pass keeps kPass1Bits
// more bits than a sample has, the row pass takes them off with the constants' 13 bits
// and the transform's factor of 8. A line of a DC term alone skips the multiplications.
constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;
constexpr int kColumnShift = kConstBits - kPass1Bits;
constexpr int kRowShift = kConstBits + kPass1Bits + 3;
constexpr int kFlatRowShift = kPass1Bits + 3;
constexpr int32_t Half(int shift) { return 1 << (shift - 1); }  // rounds the shift to nearest

constexpr int32_t kC0_298 = 2446;   // 0.298631336
constexpr int32_t kC0_390 = 3196;   // 0.390180644
constexpr int32_t kC0_541 = 4433;   // 0.541196100
constexpr int32_t kC0_765 = 6270;   // 0.765366865
constexpr int32_t kC0_899 = 7373;   // 0.899976223
constexpr int32_t kC1_175 = 9633;   // 1.175875602
constexpr int32_t kC1_501 = 12299;  // 1.501321110
constexpr int32_t kC1_847 = 15137;  // 1.847759065
constexpr int32_t kC1_961 = 16069;  // 1.961570560
constexpr int32_t kC2_053 = 16819;  // 2.053119869
constexpr int32_t kC2_562 = 20995;  // 2.562915447
constexpr int32_t kC3_072 = 25172;  // 3.072711026

// The even and odd parts of one 8-point transform of the accurate IDCT, in place of
// values v[0..7] (already dequantised); gives the eight results before descaling.
inline void Accurate8(const W* v, W* out) {
    W z1 = (v[2] + v[6]) * kC0_541;
    W t2 = z1 - v[6] * kC1_847;
    W t3 = z1 + v[2] * kC0_765;
    W t0 = (v[0] + v[4]) << kConstBits;
    W t1 = (v[0] - v[4]) << kConstBits;
    W e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
    W o0 = v[7], o1 = v[5], o2 = v[3], o3 = v[1];
    z1 = o0 + o3;
    W z2 = o1 + o2, z3 = o0 + o2, z4 = o1 + o3;
    W z5 = (z3 + z4) * kC1_175;
    o0 *= kC0_298;
    o1 *= kC2_053;
    o2 *= kC3_072;
    o3 *= kC1_501;
    z1 = (W)0 - z1 * kC0_899;
    z2 = (W)0 - z2 * kC2_562;
    z3 = (W)0 - z3 * kC1_961 + z5;
    z4 = (W)0 - z4 * kC0_390 + z5;
    o0 += z1 + z3;
    o1 += z2 + z4;
    o2 += z2 + z3;
    o3 += z1 + z4;
    out[0] = e10 + o3;
    out[1] = e11 + o2;
    out[2] = e12 + o1;
    out[3] = e13 + o0;
    out[4] = e13 - o0;
    out[5] = e12 - o1;
    out[6] = e11 - o2;
    out[7] = e10 - o3;
}

#if defined(__SSE2__)
// The accurate IDCT four columns (then four rows) at a time, with the same 32-bit
// arithmetic as the scalar one, so that its samples are the same bytes.
using V4 = __m128i;
inline V4 Mul(V4 a, int32_t c) {  // low 32 bits of each product
    const V4 b = _mm_set1_epi32(c);
    const V4 even = _mm_mul_epu32(a, b);
    const V4 odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), b);
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}
inline V4 MulV(V4 a, V4 b) {
    const V4 even = _mm_mul_epu32(a, b);
    const V4 odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}
inline V4 Add(V4 a, V4 b) { return _mm_add_epi32(a, b); }
inline V4 Sub(V4 a, V4 b) { return _mm_sub_epi32(a, b); }

inline void Accurate8V(const V4* v, V4* out) {
    V4 z1 = Mul(Add(v[2], v[6]), kC0_541);
    V4 t2 = Sub(z1, Mul(v[6], kC1_847));
    V4 t3 = Add(z1, Mul(v[2], kC0_765));
    V4 t0 = _mm_slli_epi32(Add(v[0], v[4]), kConstBits);
    V4 t1 = _mm_slli_epi32(Sub(v[0], v[4]), kConstBits);
    V4 e10 = Add(t0, t3), e13 = Sub(t0, t3), e11 = Add(t1, t2), e12 = Sub(t1, t2);
    V4 o0 = v[7], o1 = v[5], o2 = v[3], o3 = v[1];
    z1 = Add(o0, o3);
    V4 z2 = Add(o1, o2), z3 = Add(o0, o2), z4 = Add(o1, o3);
    V4 z5 = Mul(Add(z3, z4), kC1_175);
    o0 = Mul(o0, kC0_298);
    o1 = Mul(o1, kC2_053);
    o2 = Mul(o2, kC3_072);
    o3 = Mul(o3, kC1_501);
    z1 = Mul(z1, -kC0_899);
    z2 = Mul(z2, -kC2_562);
    z3 = Add(Mul(z3, -kC1_961), z5);
    z4 = Add(Mul(z4, -kC0_390), z5);
    o0 = Add(o0, Add(z1, z3));
    o1 = Add(o1, Add(z2, z4));
    o2 = Add(o2, Add(z2, z3));
    o3 = Add(o3, Add(z1, z4));
    out[0] = Add(e10, o3);
    out[1] = Add(e11, o2);
    out[2] = Add(e12, o1);
    out[3] = Add(e13, o0);
    out[4] = Sub(e13, o0);
    out[5] = Sub(e12, o1);
    out[6] = Sub(e11, o2);
    out[7] = Sub(e10, o3);
}

inline void Transpose4(V4& a, V4& b, V4& c, V4& d) {
    V4 t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
    V4 t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t1);
    b = _mm_unpackhi_epi64(t0, t1);
    c = _mm_unpacklo_epi64(t2, t3);
    d = _mm_unpackhi_epi64(t2, t3);
}

void IdctAccurateSse2(uint8_t* out, const int32_t* coef, const int32_t* table, int32_t rowStride, int32_t sampleStride) {
    const V4 zero = _mm_setzero_si128();
    // A block of a DC coefficient alone (common in smooth parts of a photo): the two
    // passes' shortcuts give 64 equal samples.
    V4 any = _mm_loadu_si128(reinterpret_cast<const V4*>(coef));
    any = _mm_and_si128(any, _mm_set_epi32(-1, -1, -1, 0));
    for (int i = 4; i < 64; i += 4) any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const V4*>(coef + i)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, zero)) == 0xFFFF) {
        const uint8_t v = Limit(Sar(((W)coef[0] * (W)table[0] << kPass1Bits) + Half(kFlatRowShift), kFlatRowShift));
        for (int y = 0; y < 8; ++y, out += rowStride) {
            uint8_t* o = out;
            for (int x = 0; x < 8; ++x, o += sampleStride) *o = v;
        }
        return;
    }
    // ws[k][h]: workspace row k, columns 4h .. 4h + 3.
    V4 ws[8][2];
    for (int h = 0; h < 2; ++h) {
        V4 d[8];
        for (int k = 0; k < 8; ++k)
            d[k] = MulV(_mm_loadu_si128(reinterpret_cast<const V4*>(coef + 8 * k + 4 * h)),
                        _mm_loadu_si128(reinterpret_cast<const V4*>(table + 8 * k + 4 * h)));
        V4 r[8];
        Accurate8V(d, r);
        // Columns whose AC terms are all zero take d[0] scaled up, as the scalar form does.
        V4 ac = _mm_or_si128(_mm_or_si128(_mm_or_si128(d[1], d[2]), _mm_or_si128(d[3], d[4])), _mm_or_si128(_mm_or_si128(d[5], d[6]), d[7]));
        V4 flat = _mm_cmpeq_epi32(ac, zero);
        V4 dc = _mm_slli_epi32(d[0], kPass1Bits);
        const V4 round = _mm_set1_epi32(Half(kColumnShift));
        for (int k = 0; k < 8; ++k) {
            V4 full = _mm_srai_epi32(Add(r[k], round), kColumnShift);
            ws[k][h] = _mm_or_si128(_mm_and_si128(flat, dc), _mm_andnot_si128(flat, full));
        }
    }
    // Rows: four at a time, the workspace transposed so that w[k] holds entry k of rows.
    for (int half = 0; half < 2; ++half) {
        V4 w[8];
        for (int h = 0; h < 2; ++h) {
            V4 a = ws[4 * half][h], b = ws[4 * half + 1][h], c = ws[4 * half + 2][h], e = ws[4 * half + 3][h];
            Transpose4(a, b, c, e);
            w[4 * h] = a;
            w[4 * h + 1] = b;
            w[4 * h + 2] = c;
            w[4 * h + 3] = e;
        }
        V4 r[8];
        Accurate8V(w, r);
        V4 ac = _mm_or_si128(_mm_or_si128(_mm_or_si128(w[1], w[2]), _mm_or_si128(w[3], w[4])), _mm_or_si128(_mm_or_si128(w[5], w[6]), w[7]));
        V4 flat = _mm_cmpeq_epi32(ac, zero);
        V4 dc = _mm_srai_epi32(Add(w[0], _mm_set1_epi32(Half(kFlatRowShift))), kFlatRowShift);
        alignas(16) int32_t samples[8][4];
        for (int x = 0; x < 8; ++x) {
            V4 v = _mm_srai_epi32(Add(r[x], _mm_set1_epi32(Half(kRowShift))), kRowShift);
            v = _mm_or_si128(_mm_and_si128(flat, dc), _mm_andnot_si128(flat, v));
            // The range table: the low 10 bits taken as signed, shifted by 128, clamped.
            v = Add(_mm_srai_epi32(_mm_slli_epi32(v, 22), 22), _mm_set1_epi32(128));
            V4 packed = _mm_packs_epi32(v, v);
            packed = _mm_packus_epi16(packed, packed);
            V4 widened = _mm_unpacklo_epi16(_mm_unpacklo_epi8(packed, zero), zero);
            _mm_store_si128(reinterpret_cast<V4*>(samples[x]), widened);
        }
        for (int y = 0; y < 4; ++y) {
            uint8_t* o = out + (size_t)(4 * half + y) * rowStride;
            for (int x = 0; x < 8; ++x, o += sampleStride) *o = (uint8_t)samples[x][y];
        }
    }
}
#endif

// The fast IDCT's constants: its four multipliers times 2^8.
constexpr int32_t kF1_082 = 277;  // 1.082392200
constexpr int32_t kF1_414 = 362;  // 1.414213562
constexpr int32_t kF1_847 = 473;  // 1.847759065
constexpr int32_t kF2_613 = 669;  // 2.613125930

inline W Mul8(W x, int32_t c) { return Sar(x * (W)c, 8); }

inline void Fast8(const W* d, W* out) {
    W a10 = d[0] + d[4], a11 = d[0] - d[4], a13 = d[2] + d[6];
    W a12 = Mul8(d[2] - d[6], kF1_414) - a13;
    W t0 = a10 + a13, t3 = a10 - a13, t1 = a11 + a12, t2 = a11 - a12;
    W z13 = d[5] + d[3], z10 = d[5] - d[3], z11 = d[1] + d[7], z12 = d[1] - d[7];
    W t7 = z11 + z13;
    W b11 = Mul8(z11 - z13, kF1_414);
    W z5 = Mul8(z10 + z12, kF1_847);
    W b10 = Mul8(z12, kF1_082) - z5;
    W b12 = Mul8(z10, -kF2_613) + z5;
    W t6 = b12 - t7, t5 = b11 - t6, t4 = b10 + t5;
    out[0] = t0 + t7;
    out[1] = t1 + t6;
    out[2] = t2 + t5;
    out[3] = t3 - t4;
    out[4] = t3 + t4;
    out[5] = t2 - t5;
    out[6] = t1 - t6;
    out[7] = t0 - t7;
}

// Both two-pass IDCTs: columns, then rows, each with its shortcut for a line whose AC
// terms are all zero; the variant supplies the transform and the descaling.
template <class T>
void IdctTwoPass(uint8_t* out, const int32_t* coef, const int32_t* table, int32_t rowStride, int32_t sampleStride) {
    W ws[64];
    for (int col = 0; col < 8; ++col) {
        W d[8];
        for (int k = 0; k < 8; ++k) d[k] = (W)coef[8 * k + col] * (W)table[8 * k + col];
        if ((d[1] | d[2] | d[3] | d[4] | d[5] | d[6] | d[7]) == 0) {
            const W flat = T::ColumnFlat(d[0]);
            for (int k = 0; k < 8; ++k) ws[8 * k + col] = flat;
            continue;
        }
        W r[8];
        T::Transform(d, r);
        for (int k = 0; k < 8; ++k) ws[8 * k + col] = T::Column(r[k]);
    }
    for (int row = 0; row < 8; ++row, out += rowStride) {
        const W* w = ws + 8 * row;
        uint8_t* o = out;
        if ((w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) == 0) {
            const uint8_t v = Limit(T::RowFlat(w[0]));
            for (int x = 0; x < 8; ++x, o += sampleStride) *o = v;
            continue;
        }
        W r[8];
        T::Transform(w, r);
        for (int x = 0; x < 8; ++x, o += sampleStride) *o = Limit(T::Row(r[x]));
    }
}

struct AccurateForm {
    static void Transform(const W* v, W* r) { Accurate8(v, r); }
    static W ColumnFlat(W d0) { return d0 << kPass1Bits; }
    static W Column(W r) { return Sar(r + Half(kColumnShift), kColumnShift); }
    static W RowFlat(W w0) { return Sar(w0 + Half(kFlatRowShift), kFlatRowShift); }
    static W Row(W r) { return Sar(r + Half(kRowShift), kRowShift); }
};

struct FastForm {
    static void Transform(const W* v, W* r) { Fast8(v, r); }
    static W ColumnFlat(W d0) { return d0; }
    static W Column(W r) { return r; }
    static W RowFlat(W w0) { return Sar(w0, 5); }
    static W Row(W r) { return Sar(r, 5); }
};

using WideIdct = void (*)(uint8_t* out, const int32_t* coef, const int32_t* table, int32_t rowStride,
                         int32_t sampleStride);

// A block of 16-bit coefficients through a routine of full-width ones.
template <WideIdct kRoutine>
void Widened(uint8_t* out, int32_t stride, const int16_t* coef, const int32_t* wide, const JpegIdctTable* table) {
    if (wide) return kRoutine(out, wide, table->q, stride, 1);
    int32_t full[64];
    for (int i = 0; i < 64; ++i) full[i] = coef[i];
    kRoutine(out, full, table->q, stride, 1);
}

const IdctRoutine IdctAccurate = Widened<IdctTwoPass<AccurateForm>>;
const IdctRoutine IdctFast = Widened<IdctTwoPass<FastForm>>;

#if defined(__SSE2__)
// The 16-bit forms: eight columns (then eight rows) at a time, each pair of 16-bit values
// multiplied and summed into 32 bits (pmaddwd). Sums and products modulo 2^32 agree in
// any order, so wherever every dequantised value and every column-pass result fits 16
// bits these give the 32-bit forms' samples exactly; a block that does not fit, or given
// in full, goes through the 32-bit form.

// Inlined whole, so that the vectors stay in registers across both passes.
#define IDCT_INLINE inline __attribute__((always_inline))

// 32-bit results of lanes 0-3 (One32), or of all eight lanes (Pair32: 0-3 and 4-7). The
// column pass of a block whose coefficients lie in its top left quarter needs one.
struct One32 {
    V4 v;
};
struct Pair32 {
    V4 lo, hi;
};
IDCT_INLINE One32 operator+(One32 a, One32 b) { return {_mm_add_epi32(a.v, b.v)}; }
IDCT_INLINE One32 operator-(One32 a, One32 b) { return {_mm_sub_epi32(a.v, b.v)}; }
IDCT_INLINE One32 operator+(One32 a, V4 b) { return {_mm_add_epi32(a.v, b)}; }
IDCT_INLINE One32 Sar8(One32 a) { return {_mm_srai_epi32(a.v, 8)}; }
IDCT_INLINE Pair32 operator+(Pair32 a, Pair32 b) { return {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)}; }
IDCT_INLINE Pair32 operator-(Pair32 a, Pair32 b) { return {_mm_sub_epi32(a.lo, b.lo), _mm_sub_epi32(a.hi, b.hi)}; }
IDCT_INLINE Pair32 operator+(Pair32 a, V4 b) { return {_mm_add_epi32(a.lo, b), _mm_add_epi32(a.hi, b)}; }
IDCT_INLINE Pair32 Sar8(Pair32 a) { return {_mm_srai_epi32(a.lo, 8), _mm_srai_epi32(a.hi, 8)}; }

// Two rows of 16-bit values interleaved lane by lane, for pmaddwd.
template <class L>
struct Zipped {
    V4 lo, hi;
};
template <class L>
IDCT_INLINE Zipped<L> Zip(V4 a, V4 b) {
    if constexpr (std::is_same_v<L, One32>)
        return {_mm_unpacklo_epi16(a, b), V4()};
    else
        return {_mm_unpacklo_epi16(a, b), _mm_unpackhi_epi16(a, b)};
}
// a x first + b x second of each interleaved pair.
template <class L>
IDCT_INLINE L Dot(Zipped<L> p, int16_t a, int16_t b) {
    const V4 c = _mm_set1_epi32((int32_t)((uint32_t)(uint16_t)a | (uint32_t)(uint16_t)b << 16));
    if constexpr (std::is_same_v<L, One32>)
        return {_mm_madd_epi16(p.lo, c)};
    else
        return {_mm_madd_epi16(p.lo, c), _mm_madd_epi16(p.hi, c)};
}

// The accurate transform with the odd part's products multiplied out: each result is
// the same polynomial in the inputs as the scalar form's. `round` is added to every
// result; kUpperZero: inputs 4-7 are zero.
struct Accurate16 {
    template <class L, bool kUpperZero>
    static IDCT_INLINE void Transform(const V4* x, L* r, V4 round) {
        const Zipped<L> p04 = Zip<L>(x[0], x[4]), p26 = Zip<L>(x[2], x[6]), p31 = Zip<L>(x[3], x[1]);
        const L t0 = Dot(p04, 8192, 8192) + round, t1 = kUpperZero ? t0 : Dot(p04, 8192, -8192) + round;
        const L t3 = Dot(p26, kC0_541 + kC0_765, kC0_541), t2 = Dot(p26, kC0_541, kC0_541 - kC1_847);
        const L e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
        // o0..o3 of the scalar form, with z1..z5 expanded; inputs d7, d5, d3, d1.
        L o0 = Dot(p31, kC1_175 - kC1_961, kC1_175 - kC0_899);
        L o1 = Dot(p31, kC1_175 - kC2_562, kC1_175 - kC0_390);
        L o2 = Dot(p31, kC3_072 - kC2_562 - kC1_961 + kC1_175, kC1_175);
        L o3 = Dot(p31, kC1_175, kC1_501 - kC0_899 - kC0_390 + kC1_175);
        if constexpr (!kUpperZero) {
            const Zipped<L> p75 = Zip<L>(x[7], x[5]);
            o0 = o0 + Dot(p75, kC0_298 - kC0_899 - kC1_961 + kC1_175, kC1_175);
            o1 = o1 + Dot(p75, kC1_175, kC2_053 - kC2_562 - kC0_390 + kC1_175);
            o2 = o2 + Dot(p75, kC1_175 - kC1_961, kC1_175 - kC2_562);
            o3 = o3 + Dot(p75, kC1_175 - kC0_899, kC1_175 - kC0_390);
        }
        r[0] = e10 + o3;
        r[1] = e11 + o2;
        r[2] = e12 + o1;
        r[3] = e13 + o0;
        r[4] = e13 - o0;
        r[5] = e12 - o1;
        r[6] = e11 - o2;
        r[7] = e10 - o3;
    }
    static constexpr int32_t kRound1 = Half(kColumnShift), kRound2 = Half(kRowShift);
    static IDCT_INLINE V4 Column(V4 r) { return _mm_srai_epi32(r, kColumnShift); }
    // The result's low 10 bits after the shift, taken as signed (the range table's index).
    static IDCT_INLINE V4 Row(V4 r) { return _mm_srai_epi32(_mm_slli_epi32(r, 32 - 10 - kRowShift), 22); }
    static uint8_t Flat(int16_t dc, int32_t q) {
        return Limit(Sar(((W)dc * (W)q << kPass1Bits) + Half(kFlatRowShift), kFlatRowShift));
    }
    static void Exact(uint8_t* out, int32_t stride, const int32_t* coef, const int32_t* table) {
        IdctAccurateSse2(out, coef, table, stride, 1);
    }
};

// The fast transform: each product (x c) >> 8 of the scalar form taken from the 32-bit
// dot product of the 16-bit inputs that make up x, so exact while they fit.
struct Fast16 {
    template <class L, bool kUpperZero>
    static IDCT_INLINE void Transform(const V4* x, L* r, V4) {
        L t0, t1, t2, t3, t4, t5, t6, t7;
        if constexpr (kUpperZero) {
            // d4 .. d7 zero: a10 = a11 = d0, a13 = d2, z13 = d3, z10 = -d3, z11 = z12 = d1.
            const Zipped<L> p02 = Zip<L>(x[0], x[2]), p13 = Zip<L>(x[1], x[3]);
            const L a10 = Dot(p02, 1, 0), a12 = Sar8(Dot(p02, 0, kF1_414)) - Dot(p02, 0, 1);
            t0 = Dot(p02, 1, 1);
            t3 = Dot(p02, 1, -1);
            t1 = a10 + a12;
            t2 = a10 - a12;
            t7 = Dot(p13, 1, 1);
            const L b11 = Sar8(Dot(p13, kF1_414, -kF1_414)), z5 = Sar8(Dot(p13, kF1_847, -kF1_847));
            const L b10 = Sar8(Dot(p13, kF1_082, 0)) - z5, b12 = Sar8(Dot(p13, 0, kF2_613)) + z5;
            t6 = b12 - t7;
            t5 = b11 - t6;
            t4 = b10 + t5;
        } else {
            const Zipped<L> p04 = Zip<L>(x[0], x[4]), p26 = Zip<L>(x[2], x[6]), p17 = Zip<L>(x[1], x[7]),
                            p53 = Zip<L>(x[5], x[3]);
            const L a10 = Dot(p04, 1, 1), a11 = Dot(p04, 1, -1), a13 = Dot(p26, 1, 1);
            const L a12 = Sar8(Dot(p26, kF1_414, -kF1_414)) - a13;
            t0 = a10 + a13;
            t3 = a10 - a13;
            t1 = a11 + a12;
            t2 = a11 - a12;
            const L z13 = Dot(p53, 1, 1), z11 = Dot(p17, 1, 1);
            t7 = z11 + z13;
            const L b11 = Sar8(Dot(p17, kF1_414, kF1_414) + Dot(p53, -kF1_414, -kF1_414));  // (z11 - z13)
            const L z5 = Sar8(Dot(p17, kF1_847, -kF1_847) + Dot(p53, kF1_847, -kF1_847));   // (z10 + z12)
            const L b10 = Sar8(Dot(p17, kF1_082, -kF1_082)) - z5;                           // z12
            const L b12 = Sar8(Dot(p53, -kF2_613, kF2_613)) + z5;                           // z10
            t6 = b12 - t7;
            t5 = b11 - t6;
            t4 = b10 + t5;
        }
        r[0] = t0 + t7;
        r[1] = t1 + t6;
        r[2] = t2 + t5;
        r[3] = t3 - t4;
        r[4] = t3 + t4;
        r[5] = t2 - t5;
        r[6] = t1 - t6;
        r[7] = t0 - t7;
    }
    static constexpr int32_t kRound1 = 0, kRound2 = 0;
    static IDCT_INLINE V4 Column(V4 r) { return r; }
    static IDCT_INLINE V4 Row(V4 r) { return _mm_srai_epi32(_mm_slli_epi32(r, 32 - 10 - 5), 22); }
    static uint8_t Flat(int16_t dc, int32_t q) { return Limit(Sar((W)dc * (W)q, 5)); }
    static void Exact(uint8_t* out, int32_t stride, const int32_t* coef, const int32_t* table) {
        IdctTwoPass<FastForm>(out, coef, table, stride, 1);
    }
};

IDCT_INLINE V4 Load(const void* p) { return _mm_loadu_si128(static_cast<const V4*>(p)); }

// Lanes that may have saturated in packing to 16 bits (at either limit) or whose product
// spilled over 16 bits (`spill` not zero): none of them, or the block goes through the
// 32-bit form. One test for the whole block.
IDCT_INLINE bool Fits(V4 spill, V4 hi, V4 lo) {
    const V4 bad = _mm_or_si128(spill, _mm_or_si128(_mm_cmpeq_epi16(hi, _mm_set1_epi16(32767)),
                                                    _mm_cmpeq_epi16(lo, _mm_set1_epi16(-32768))));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(bad, _mm_setzero_si128())) == 0xFFFF;
}

// Coefficients x[k] times table entries q[k] in 16 bits; the lanes of the result's high
// half that are not the sign of its low half.
template <int n>
IDCT_INLINE V4 Dequantise(V4* x, const V4* q) {
    V4 spill = _mm_setzero_si128();
    for (int k = 0; k < n; ++k) {
        const V4 lo = _mm_mullo_epi16(x[k], q[k]);
        spill = _mm_or_si128(spill, _mm_xor_si128(_mm_mulhi_epi16(x[k], q[k]), _mm_srai_epi16(lo, 15)));
        x[k] = lo;
    }
    return spill;
}

// 8 x 8 16-bit values: rows to columns.
IDCT_INLINE void Transpose8(V4* v) {
    V4 a[8], b[8];
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = _mm_unpacklo_epi16(v[2 * i], v[2 * i + 1]);
        a[2 * i + 1] = _mm_unpackhi_epi16(v[2 * i], v[2 * i + 1]);
    }
    // a[2i]: rows 2i and 2i + 1 of columns 0-3, pair by pair; a[2i + 1]: of columns 4-7.
    for (int h = 0; h < 2; ++h) {
        b[4 * h] = _mm_unpacklo_epi32(a[h], a[h + 2]);
        b[4 * h + 1] = _mm_unpackhi_epi32(a[h], a[h + 2]);
        b[4 * h + 2] = _mm_unpacklo_epi32(a[h + 4], a[h + 6]);
        b[4 * h + 3] = _mm_unpackhi_epi32(a[h + 4], a[h + 6]);
    }
    for (int h = 0; h < 2; ++h) {
        v[4 * h] = _mm_unpacklo_epi64(b[4 * h], b[4 * h + 2]);
        v[4 * h + 1] = _mm_unpackhi_epi64(b[4 * h], b[4 * h + 2]);
        v[4 * h + 2] = _mm_unpacklo_epi64(b[4 * h + 1], b[4 * h + 3]);
        v[4 * h + 3] = _mm_unpackhi_epi64(b[4 * h + 1], b[4 * h + 3]);
    }
}

IDCT_INLINE void StoreRows(uint8_t* out, int32_t stride, V4 two) {
    _mm_storel_epi64(reinterpret_cast<V4*>(out), two);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out + stride), _mm_castsi128_ps(two));
}

// The row pass's results to samples: r[c] is sample column c of the eight rows, each
// value the range table's signed index, so that the signed saturation to bytes and the
// level shift give its entry.
template <class F>
IDCT_INLINE void StoreSamples(uint8_t* out, int32_t stride, const Pair32* r) {
    V4 c[8];
    for (int k = 0; k < 8; ++k) c[k] = _mm_packs_epi32(F::Row(r[k].lo), F::Row(r[k].hi));
    const V4 shift = _mm_set1_epi8((char)0x80);
    V4 p[4];
    for (int i = 0; i < 4; ++i) p[i] = _mm_xor_si128(_mm_packs_epi16(c[2 * i], c[2 * i + 1]), shift);
    // Bytes transposed: p[i] holds columns 2i and 2i + 1; the result two rows a vector.
    const V4 q0 = _mm_unpacklo_epi8(p[0], p[1]), q1 = _mm_unpackhi_epi8(p[0], p[1]);
    const V4 q2 = _mm_unpacklo_epi8(p[2], p[3]), q3 = _mm_unpackhi_epi8(p[2], p[3]);
    const V4 s0 = _mm_unpacklo_epi8(q0, q1), s1 = _mm_unpackhi_epi8(q0, q1);
    const V4 s2 = _mm_unpacklo_epi8(q2, q3), s3 = _mm_unpackhi_epi8(q2, q3);
    StoreRows(out, stride, _mm_unpacklo_epi32(s0, s2));
    StoreRows(out + 2 * (size_t)stride, stride, _mm_unpackhi_epi32(s0, s2));
    StoreRows(out + 4 * (size_t)stride, stride, _mm_unpacklo_epi32(s1, s3));
    StoreRows(out + 6 * (size_t)stride, stride, _mm_unpackhi_epi32(s1, s3));
}

// A block whose coefficients all lie in its top left 4 x 4 (most of a photo's): the
// column pass on four lanes of four inputs, the row pass on four inputs.
template <class F>
IDCT_INLINE bool Quarter(uint8_t* out, int32_t stride, V4* x, const int16_t* table) {
    // Columns 0-3 of rows 0 and 1, and of rows 2 and 3, a vector each.
    V4 rows[2] = {_mm_unpacklo_epi64(x[0], x[1]), _mm_unpacklo_epi64(x[2], x[3])};
    const V4 q[2] = {_mm_unpacklo_epi64(Load(table), Load(table + 8)),
                     _mm_unpacklo_epi64(Load(table + 16), Load(table + 24))};
    const V4 spill = Dequantise<2>(rows, q);
    x[0] = rows[0];
    x[1] = _mm_srli_si128(rows[0], 8);
    x[2] = rows[1];
    x[3] = _mm_srli_si128(rows[1], 8);
    One32 r1[8];
    F::template Transform<One32, true>(x, r1, _mm_set1_epi32(F::kRound1));
    // Workspace rows k and k + 1 (columns 0-3) a vector, then transposed to columns.
    V4 w[4];
    for (int k = 0; k < 4; ++k) w[k] = _mm_packs_epi32(F::Column(r1[2 * k].v), F::Column(r1[2 * k + 1].v));
    if (!Fits(spill, _mm_max_epi16(_mm_max_epi16(w[0], w[1]), _mm_max_epi16(w[2], w[3])),
              _mm_min_epi16(_mm_min_epi16(w[0], w[1]), _mm_min_epi16(w[2], w[3]))))
        return false;
    const V4 a = _mm_unpacklo_epi16(w[0], w[1]), b = _mm_unpackhi_epi16(w[0], w[1]);
    const V4 c = _mm_unpacklo_epi16(w[2], w[3]), d = _mm_unpackhi_epi16(w[2], w[3]);
    // a: rows 0 and 2, b: 1 and 3, c: 4 and 6, d: 5 and 7, column by column.
    const V4 e = _mm_unpacklo_epi16(a, b), f = _mm_unpackhi_epi16(a, b);
    const V4 g = _mm_unpacklo_epi16(c, d), h = _mm_unpackhi_epi16(c, d);
    const V4 zero = _mm_setzero_si128();
    V4 col[8] = {_mm_unpacklo_epi64(e, g), _mm_unpackhi_epi64(e, g), _mm_unpacklo_epi64(f, h), _mm_unpackhi_epi64(f, h),
                 zero, zero, zero, zero};
    Pair32 r2[8];
    F::template Transform<Pair32, true>(col, r2, _mm_set1_epi32(F::kRound2));
    StoreSamples<F>(out, stride, r2);
    return true;
}

template <class F>
bool Full(uint8_t* out, int32_t stride, V4* x, const int16_t* table) {
    V4 q[8];
    for (int k = 0; k < 8; ++k) q[k] = Load(table + 8 * k);
    const V4 spill = Dequantise<8>(x, q);
    Pair32 r[8];
    F::template Transform<Pair32, false>(x, r, _mm_set1_epi32(F::kRound1));
    V4 hi = _mm_set1_epi16(-32768), lo = _mm_set1_epi16(32767);
    for (int k = 0; k < 8; ++k) {
        x[k] = _mm_packs_epi32(F::Column(r[k].lo), F::Column(r[k].hi));
        hi = _mm_max_epi16(hi, x[k]);
        lo = _mm_min_epi16(lo, x[k]);
    }
    if (!Fits(spill, hi, lo)) return false;
    Transpose8(x);
    F::template Transform<Pair32, false>(x, r, _mm_set1_epi32(F::kRound2));
    StoreSamples<F>(out, stride, r);
    return true;
}

// A block given in full, or with a table or values that 16 bits do not hold.
template <class F>
void Exact(uint8_t* out, int32_t stride, const int16_t* coef, const int32_t* wide, const int32_t* table) {
    if (wide) return F::Exact(out, stride, wide, table);
    int32_t full[64];
    for (int i = 0; i < 64; ++i) full[i] = coef[i];
    F::Exact(out, stride, full, table);
}

template <class F>
void Idct16(uint8_t* out, int32_t stride, const int16_t* coef, const int32_t* wide, const JpegIdctTable* table) {
    if (wide || !table->fits) return Exact<F>(out, stride, coef, wide, table->q);
    V4 x[8];
    for (int k = 0; k < 8; ++k) x[k] = Load(coef + 8 * k);
    const V4 lower = _mm_or_si128(_mm_or_si128(x[4], x[5]), _mm_or_si128(x[6], x[7]));
    const V4 upper = _mm_or_si128(_mm_or_si128(x[0], x[1]), _mm_or_si128(x[2], x[3]));
    const V4 zero = _mm_setzero_si128();
    // A DC coefficient alone: the passes' shortcuts give 64 equal samples, in 32 bits.
    const V4 ac = _mm_or_si128(_mm_or_si128(_mm_and_si128(x[0], _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0)), lower),
                               _mm_or_si128(_mm_or_si128(x[1], x[2]), x[3]));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(ac, zero)) == 0xFFFF) {
        const V4 v = _mm_set1_epi8((char)F::Flat(coef[0], table->q[0]));
        for (int y = 0; y < 8; y += 2) StoreRows(out + (size_t)y * stride, stride, v);
        return;
    }
    // Coefficients outside the top left 4 x 4? Either way the block may prove too big for
    // 16 bits, and goes through the 32-bit form.
    const V4 outside = _mm_or_si128(lower, _mm_srli_si128(upper, 8));
    const bool done = _mm_movemask_epi8(_mm_cmpeq_epi16(outside, zero)) == 0xFFFF
                          ? Quarter<F>(out, stride, x, table->rows)
                          : Full<F>(out, stride, x, table->rows);
    if (!done) Exact<F>(out, stride, coef, nullptr, table->q);
}

#if defined(BRANTOR_IDCT_AVX2)
// The AVX2 forms: the same products and sums with all eight lanes of a pass's 32-bit
// results in one register. Each pass takes its inputs as four registers of interleaved
// pairs, p04 (inputs 0 and 4 of each of the eight lines), p26, p17 and p53; a pass whose
// inputs 4-7 are zero takes p13 in place of p17 (and no p53), one product for each odd
// term, and the fast form p02 in place of p04 and p26. The fast form's z12 and z10 are
// each one pair's, which keeps its products at the accurate form's count.
#define AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
using V8 = __m256i;

AVX2_INLINE V8 Dot8(V8 p, int16_t a, int16_t b) {
    return _mm256_madd_epi16(p, _mm256_set1_epi32((int32_t)((uint32_t)(uint16_t)a | (uint32_t)(uint16_t)b << 16)));
}
AVX2_INLINE V8 Add8(V8 a, V8 b) { return _mm256_add_epi32(a, b); }
AVX2_INLINE V8 Sub8(V8 a, V8 b) { return _mm256_sub_epi32(a, b); }
AVX2_INLINE V8 Sar8x8(V8 a) { return _mm256_srai_epi32(a, 8); }

AVX2_INLINE void Outputs(V8 t0, V8 t1, V8 t2, V8 t3, V8 o0, V8 o1, V8 o2, V8 o3, V8* r) {
    r[0] = Add8(t0, o3);
    r[1] = Add8(t1, o2);
    r[2] = Add8(t2, o1);
    r[3] = Add8(t3, o0);
    r[4] = Sub8(t3, o0);
    r[5] = Sub8(t2, o1);
    r[6] = Sub8(t1, o2);
    r[7] = Sub8(t0, o3);
}

// kUpperZero: inputs 4-7 are zero, p[2] is p13 and p[3] is not read (nor p[1] where the
// form's kPairs02 has p[0] as p02).
template <bool kUpperZero>
AVX2_INLINE void AccurateAvx2(const V8* p, V8* r, V8 round) {
    const V8 p04 = p[0], p26 = p[1];
    const V8 t0 = Add8(Dot8(p04, 8192, 8192), round), t1 = kUpperZero ? t0 : Add8(Dot8(p04, 8192, -8192), round);
    const V8 t3 = Dot8(p26, kC0_541 + kC0_765, kC0_541), t2 = Dot8(p26, kC0_541, kC0_541 - kC1_847);
    // o0..o3 of the scalar form as the sums of each input times its multiplier.
    V8 o0, o1, o2, o3;
    if constexpr (kUpperZero) {
        const V8 p13 = p[2];
        o0 = Dot8(p13, kC1_175 - kC0_899, kC1_175 - kC1_961);
        o1 = Dot8(p13, kC1_175 - kC0_390, kC1_175 - kC2_562);
        o2 = Dot8(p13, kC1_175, kC3_072 - kC2_562 - kC1_961 + kC1_175);
        o3 = Dot8(p13, kC1_501 - kC0_899 - kC0_390 + kC1_175, kC1_175);
    } else {
        const V8 p17 = p[2], p53 = p[3];
        o0 = Add8(Dot8(p17, kC1_175 - kC0_899, kC0_298 - kC0_899 - kC1_961 + kC1_175),
                  Dot8(p53, kC1_175, kC1_175 - kC1_961));
        o1 = Add8(Dot8(p17, kC1_175 - kC0_390, kC1_175),
                  Dot8(p53, kC2_053 - kC2_562 - kC0_390 + kC1_175, kC1_175 - kC2_562));
        o2 = Add8(Dot8(p17, kC1_175, kC1_175 - kC1_961),
                  Dot8(p53, kC1_175 - kC2_562, kC3_072 - kC2_562 - kC1_961 + kC1_175));
        o3 = Add8(Dot8(p17, kC1_501 - kC0_899 - kC0_390 + kC1_175, kC1_175 - kC0_899),
                  Dot8(p53, kC1_175 - kC0_390, kC1_175));
    }
    Outputs(Add8(t0, t3), Add8(t1, t2), Sub8(t1, t2), Sub8(t0, t3), o0, o1, o2, o3, r);
}

template <bool kUpperZero>
AVX2_INLINE void FastAvx2(const V8* p, V8* r, V8) {
    // z11 + z13, then (z11 - z13), (z10 + z12), z12 and z10 of the scalar form times their
    // multipliers: z10 = d5 - d3, z11 = d1 + d7, z12 = d1 - d7, z13 = d5 + d3.
    V8 t0, t1, t2, t3, t4, t5, t6, t7;
    if constexpr (kUpperZero) {
        // d4 .. d7 zero: a10 = a11 = d0, a13 = d2, z13 = d3, z10 = -d3, z11 = z12 = d1. A
        // whole k added after a product's (x >> 8) goes into it as (x + 256 k) >> 8.
        const V8 p02 = p[0], p13 = p[2];
        t0 = Dot8(p02, 1, 1);
        t3 = Dot8(p02, 1, -1);
        t1 = Sar8x8(Dot8(p02, 256, kF1_414 - 256));  // a11 + a12
        t2 = Sub8(Dot8(p02, 2, 0), t1);              // 2 a11 - t1
        t7 = Dot8(p13, 1, 1);
        const V8 z5 = Sar8x8(Dot8(p13, kF1_847, -kF1_847));
        t6 = Add8(Sar8x8(Dot8(p13, -256, kF2_613 - 256)), z5);  // b12 - t7
        t5 = Sub8(Sar8x8(Dot8(p13, kF1_414, -kF1_414)), t6);
        t4 = Add8(Sub8(Sar8x8(Dot8(p13, kF1_082, 0)), z5), t5);
    } else {
        const V8 p04 = p[0], p26 = p[1], p17 = p[2], p53 = p[3];
        const V8 a10 = Dot8(p04, 1, 1), a11 = Dot8(p04, 1, -1), a13 = Dot8(p26, 1, 1);
        const V8 a12 = Sub8(Sar8x8(Dot8(p26, kF1_414, -kF1_414)), a13);
        t0 = Add8(a10, a13);
        t1 = Add8(a11, a12);
        t2 = Sub8(a11, a12);
        t3 = Sub8(a10, a13);
        t7 = Add8(Dot8(p17, 1, 1), Dot8(p53, 1, 1));
        const V8 b11 = Sar8x8(Add8(Dot8(p17, kF1_414, kF1_414), Dot8(p53, -kF1_414, -kF1_414)));
        const V8 z5 = Sar8x8(Add8(Dot8(p17, kF1_847, -kF1_847), Dot8(p53, kF1_847, -kF1_847)));
        const V8 b10 = Sub8(Sar8x8(Dot8(p17, kF1_082, -kF1_082)), z5);
        const V8 b12 = Add8(Sar8x8(Dot8(p53, -kF2_613, kF2_613)), z5);
        t6 = Sub8(b12, t7);
        t5 = Sub8(b11, t6);
        t4 = Add8(b10, t5);
    }
    r[0] = Add8(t0, t7);
    r[1] = Add8(t1, t6);
    r[2] = Add8(t2, t5);
    r[3] = Sub8(t3, t4);
    r[4] = Add8(t3, t4);
    r[5] = Sub8(t2, t5);
    r[6] = Sub8(t1, t6);
    r[7] = Sub8(t0, t7);
}

struct AccurateAvx2Form {
    template <bool kUpperZero>
    static AVX2_INLINE void Transform(const V8* p, V8* r, V8 round) { AccurateAvx2<kUpperZero>(p, r, round); }
    static constexpr bool kPairs02 = false;
    static AVX2_INLINE V8 Column(V8 r) { return _mm256_srai_epi32(r, kColumnShift); }
    static AVX2_INLINE V8 Row(V8 r) { return _mm256_srai_epi32(_mm256_slli_epi32(r, 32 - 10 - kRowShift), 22); }
};
struct FastAvx2Form {
    template <bool kUpperZero>
    static AVX2_INLINE void Transform(const V8* p, V8* r, V8 round) { FastAvx2<kUpperZero>(p, r, round); }
    static constexpr bool kPairs02 = true;
    static AVX2_INLINE V8 Column(V8 r) { return r; }
    static AVX2_INLINE V8 Row(V8 r) { return _mm256_srai_epi32(_mm256_slli_epi32(r, 32 - 10 - 5), 22); }
};
template <class F>
struct Avx2Of;
template <>
struct Avx2Of<Accurate16> {
    using T = AccurateAvx2Form;
};
template <>
struct Avx2Of<Fast16> {
    using T = FastAvx2Form;
};

// Rows a and b of 16-bit values, a in the low half.
AVX2_INLINE V8 TwoRows(const int16_t* a, const int16_t* b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load(a)), Load(b), 1);
}

template <class F, bool kUpperZero>
AVX2_INLINE bool BlockAvx2(uint8_t* out, int32_t stride, const V8* c, const int16_t* paired) {
    using A = typename Avx2Of<F>::T;
    // Dequantised in the table's order of rows: 0 | 2, 4 | 6, 1 | 5, 7 | 3.
    V8 x[4], spill = _mm256_setzero_si256();
    for (int k = 0; k < 4; ++k) {
        if (kUpperZero && k == 1) {  // rows 4 and 6
            x[k] = _mm256_setzero_si256();
            continue;
        }
        const V8 q = _mm256_loadu_si256(reinterpret_cast<const V8*>(paired + 16 * k));
        x[k] = _mm256_mullo_epi16(c[k], q);
        spill = _mm256_or_si256(spill, _mm256_xor_si256(_mm256_mulhi_epi16(c[k], q), _mm256_srai_epi16(x[k], 15)));
    }
    // Rows interleaved column by column: p04, p26, then p17, p53; with rows 4-7 zero
    // those two are (d1, 0) and (0, d3), together p13.
    // Or with kPairs02, p02 and p13 straight from rows 0 | 2 and 1 | 3, columns 4-7 zero.
    V8 p[4];
    if constexpr (kUpperZero && A::kPairs02) {
        const V8 odd = _mm256_or_si256(x[2], x[3]);
        p[0] = _mm256_zextsi128_si256(_mm_unpacklo_epi16(_mm256_castsi256_si128(x[0]), _mm256_extracti128_si256(x[0], 1)));
        p[1] = p[3] = _mm256_setzero_si256();
        p[2] = _mm256_zextsi128_si256(_mm_unpacklo_epi16(_mm256_castsi256_si128(odd), _mm256_extracti128_si256(odd, 1)));
    } else {
        for (int h = 0; h < 2; ++h) {
            const V8 lo = _mm256_unpacklo_epi16(x[2 * h], x[2 * h + 1]);
            const V8 hi = _mm256_unpackhi_epi16(x[2 * h], x[2 * h + 1]);
            p[2 * h] = _mm256_permute2x128_si256(lo, hi, 0x20);
            p[2 * h + 1] = _mm256_permute2x128_si256(lo, hi, 0x31);
        }
        if constexpr (kUpperZero) p[2] = _mm256_or_si256(p[2], p[3]);
    }
    V8 r[8];
    A::template Transform<kUpperZero>(p, r, _mm256_set1_epi32(F::kRound1));
    // Workspace rows a and a + 4 packed (and saturated) to 16 bits: halves of columns
    // 0-3 and 4-7, put in order, then each row's values paired as the row pass takes them.
    const V8 order = !kUpperZero   ? _mm256_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 14, 15, 10, 11, 6, 7, 0, 1, 8, 9,
                                                      4, 5, 12, 13, 2, 3, 14, 15, 10, 11, 6, 7)
                     : A::kPairs02 ? _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5,
                                                      8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15)
                                   : _mm256_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 8, 9,
                                                      4, 5, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    V8 t[4], hi = _mm256_set1_epi16(-32768), lo = _mm256_set1_epi16(32767);
    for (int a = 0; a < 4; ++a) {
        const V8 w = _mm256_packs_epi32(A::Column(r[a]), A::Column(r[a + 4]));
        hi = _mm256_max_epi16(hi, w);
        lo = _mm256_min_epi16(lo, w);
        t[a] = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(w, 0xD8), order);
    }
    const V8 bad = _mm256_or_si256(spill, _mm256_or_si256(_mm256_cmpeq_epi16(hi, _mm256_set1_epi16(32767)),
                                                          _mm256_cmpeq_epi16(lo, _mm256_set1_epi16(-32768))));
    if (!_mm256_testz_si256(bad, bad)) return false;
    // t[a]: pairs (0, 4), (2, 6), (1, 7), (5, 3) of row a | of row a + 4, or (1, 3) and
    // (5, 7) for columns 4-7 zero, and with kPairs02 (0, 2), (4, 6) for the first two;
    // each pair to one register for the eight rows.
    const V8 u0 = _mm256_unpacklo_epi32(t[0], t[1]), u1 = _mm256_unpackhi_epi32(t[0], t[1]);
    const V8 u2 = _mm256_unpacklo_epi32(t[2], t[3]), u3 = _mm256_unpackhi_epi32(t[2], t[3]);
    p[0] = _mm256_unpacklo_epi64(u0, u2);
    p[1] = _mm256_unpackhi_epi64(u0, u2);
    p[2] = _mm256_unpacklo_epi64(u1, u3);
    p[3] = _mm256_unpackhi_epi64(u1, u3);
    A::template Transform<kUpperZero>(p, r, _mm256_set1_epi32(F::kRound2));
    // r[x]: sample column x of rows 0-3 | rows 4-7, as the range table's signed index.
    const V8 c01 = _mm256_packs_epi32(A::Row(r[0]), A::Row(r[1])), c23 = _mm256_packs_epi32(A::Row(r[2]), A::Row(r[3]));
    const V8 c45 = _mm256_packs_epi32(A::Row(r[4]), A::Row(r[5])), c67 = _mm256_packs_epi32(A::Row(r[6]), A::Row(r[7]));
    const V8 shift = _mm256_set1_epi8((char)0x80);
    const V8 across = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13,
                                       2, 6, 10, 14, 3, 7, 11, 15);
    // Columns 0-3 and 4-7 of each row, four bytes each.
    const V8 left = _mm256_shuffle_epi8(_mm256_xor_si256(_mm256_packs_epi16(c01, c23), shift), across);
    const V8 right = _mm256_shuffle_epi8(_mm256_xor_si256(_mm256_packs_epi16(c45, c67), shift), across);
    const V8 even = _mm256_unpacklo_epi32(left, right), odd = _mm256_unpackhi_epi32(left, right);
    // even: rows 0, 1 | 4, 5; odd: rows 2, 3 | 6, 7.
    StoreRows(out, stride, _mm256_castsi256_si128(even));
    StoreRows(out + 2 * (size_t)stride, stride, _mm256_castsi256_si128(odd));
    StoreRows(out + 4 * (size_t)stride, stride, _mm256_extracti128_si256(even, 1));
    StoreRows(out + 6 * (size_t)stride, stride, _mm256_extracti128_si256(odd, 1));
    return true;
}

template <class F>
__attribute__((target("avx2"))) void Idct16Avx2(uint8_t* out, int32_t stride, const int16_t* coef,
                                                const int32_t* wide, const JpegIdctTable* table) {
    if (wide || !table->fits) return Exact<F>(out, stride, coef, wide, table->q);
    // Rows 0 | 2, 4 | 6, 1 | 5, 7 | 3, as the table's 16-bit copy has them.
    const V8 c[4] = {TwoRows(coef, coef + 16), TwoRows(coef + 32, coef + 48), TwoRows(coef + 8, coef + 40),
                     TwoRows(coef + 56, coef + 24)};
    const V8 others = _mm256_or_si256(_mm256_or_si256(c[1], c[2]), c[3]);
    const V8 ac = _mm256_or_si256(
        others, _mm256_and_si256(c[0], _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)));
    // A DC coefficient alone: the passes' shortcuts give 64 equal samples, in 32 bits.
    if (_mm256_testz_si256(ac, ac)) {
        const V4 v = _mm_set1_epi8((char)F::Flat(coef[0], table->q[0]));
        for (int y = 0; y < 8; y += 2) StoreRows(out + (size_t)y * stride, stride, v);
        return;
    }
    // All within the top left 4 x 4: rows 4-7 and columns 4-7 zero, inputs 4-7 of both passes.
    const V8 right = _mm256_setr_epi16(0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1, -1);
    const V8 lower = _mm256_setr_epi16(0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const V8 upper = _mm256_setr_epi16(-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1, -1);
    const V8 outside = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(c[0], right), c[1]),
                                       _mm256_or_si256(_mm256_and_si256(c[2], lower), _mm256_and_si256(c[3], upper)));
    const bool done = _mm256_testz_si256(outside, outside) ? BlockAvx2<F, true>(out, stride, c, table->paired)
                                                           : BlockAvx2<F, false>(out, stride, c, table->paired);
    if (!done) Exact<F>(out, stride, coef, nullptr, table->q);
}

bool HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
bool& UseAvx2() {
    static bool use = HasAvx2();
    return use;
}
#undef AVX2_INLINE
#endif
#endif

void IdctDcOnly(uint8_t* out, int32_t, const int16_t* coef, const int32_t* wide, const JpegIdctTable* table) {
    *out = Limit(Sar((W)(wide ? wide[0] : coef[0]) * (W)table->q[0], 3));
}

}  // namespace

const uint8_t IdctRangeLimit[1024] = {
#define R(i) kRange.t[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0),   R64(64),  R64(128), R64(192), R64(256), R64(320), R64(384), R64(448),
    R64(512), R64(576), R64(640), R64(704), R64(768), R64(832), R64(896), R64(960),
#undef R64
#undef R8
#undef R
};

void JpegPrepareIdctTable(JpegIdctTable* t) {
    // The AVX2 form's rows, two a register: 0 and 2, 4 and 6, 1 and 5, 7 and 3.
    static const int kPairedRows[8] = {0, 2, 4, 6, 1, 5, 7, 3};
    t->fits = true;
    for (int i = 0; i < 64; ++i) {
        t->fits = t->fits && t->q[i] >= -32768 && t->q[i] <= 32767;
        t->rows[i] = (int16_t)t->q[i];
    }
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 8; ++i) t->paired[8 * k + i] = t->rows[8 * kPairedRows[k] + i];
}

IdctRoutine JpegAccurateIdctPlain() { return IdctAccurate; }
IdctRoutine JpegAccurateIdctInstalled() {
#if defined(BRANTOR_IDCT_AVX2)
    if (UseAvx2()) return Idct16Avx2<Accurate16>;
#endif
#if defined(__SSE2__)
    return Idct16<Accurate16>;
#else
    return IdctAccurate;
#endif
}
IdctRoutine JpegFastIdctPlain() { return IdctFast; }
IdctRoutine JpegFastIdctInstalled() {
#if defined(BRANTOR_IDCT_AVX2)
    if (UseAvx2()) return Idct16Avx2<Fast16>;
#endif
#if defined(__SSE2__)
    return Idct16<Fast16>;
#else
    return IdctFast;
#endif
}

bool JpegHasIdctAvx2() {
#if defined(BRANTOR_IDCT_AVX2)
    return HasAvx2();
#else
    return false;
#endif
}

bool JpegUseIdctAvx2(bool on) {
    if (on && !JpegHasIdctAvx2()) return false;
#if defined(BRANTOR_IDCT_AVX2)
    UseAvx2() = on;
#endif
    return true;
}

bool DCTOpen(JpegDecoder* d) {
    static const AanScale aan;
    static const ZigZag kZigZag;
    for (int i = 0; i < d->scanCount; ++i) {
        JpegComponent* c = d->scan[i];
        if (c->quantTable < 0 || c->quantTable > 3) return SetImportError("DCTOpen", "Invalid quantization table no");
        const uint32_t* q = d->quant[c->quantTable];
        if (!c->dequant) {
            c->dequant = static_cast<JpegIdctTable*>(std::malloc(sizeof(JpegIdctTable)));
            if (!c->dequant) return SetImportError("DCTOpen", "Out of memory");
            for (int n = 0; n < 64; ++n) {
                const int32_t qv = (int32_t)q[kZigZag.pos[n]];
                c->dequant->q[n] = d->fastDCT && !d->eighth ? (int32_t)(((int64_t)qv * aan.s[n]) >> 12) : qv;
            }
            JpegPrepareIdctTable(c->dequant);
        }
        d->idct = d->eighth ? IdctDcOnly : d->fastDCT ? JpegFastIdctInstalled() : JpegAccurateIdctInstalled();
    }
    return true;
}
void DCTClose(JpegDecoder* d) {
    for (int i = 0; i < d->scanCount; ++i) {
        std::free(d->scan[i]->dequant);
        d->scan[i]->dequant = nullptr;
    }
}
