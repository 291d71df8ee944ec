#include "formats/png_rows.h"

#include "formats/png_types.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline uint8_t Paeth(int a, int b, int c) {
    // p - a = b - c, p - b = a - c, p - c = a + b - 2c
    int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return (uint8_t)a;
    return (uint8_t)(pb <= pc ? b : c);
}

template <int U>
void Sub(uint8_t* row, size_t n) {
    for (size_t i = U; i < n; ++i) row[i] = (uint8_t)(row[i] + row[i - U]);
}

void Up(uint8_t* row, const uint8_t* prev, size_t n) {
    for (size_t i = 0; i < n; ++i) row[i] = (uint8_t)(row[i] + prev[i]);
}

template <int U>
void Average(uint8_t* row, const uint8_t* prev, size_t n) {
    size_t first = n < (size_t)U ? n : (size_t)U;
    if (!prev) {
        for (size_t i = U; i < n; ++i) row[i] = (uint8_t)(row[i] + (row[i - U] >> 1));
        return;
    }
    for (size_t i = 0; i < first; ++i) row[i] = (uint8_t)(row[i] + (prev[i] >> 1));
    for (size_t i = U; i < n; ++i) row[i] = (uint8_t)(row[i] + ((row[i - U] + prev[i]) >> 1));
}

template <int U>
void PaethRow(uint8_t* row, const uint8_t* prev, size_t n) {
    // Without a row above the predictor is always the left byte: Sub.
    if (!prev) return Sub<U>(row, n);
    size_t first = n < (size_t)U ? n : (size_t)U;
    for (size_t i = 0; i < first; ++i) row[i] = (uint8_t)(row[i] + prev[i]);
    for (size_t i = U; i < n; ++i) row[i] = (uint8_t)(row[i] + Paeth(row[i - U], prev[i], prev[i - U]));
}

#if defined(__SSE2__)
// Whole pixels of 3 or 4 bytes, one at a time in 16-bit lanes: the chain from pixel to
// pixel is the left neighbour, so lanes work on the channels side by side.
template <int U>
inline __m128i LoadPixel(const uint8_t* p) {
    // Put together in a register: a 3-byte copy through memory would stall the load.
    uint32_t v;
    if (U == 4)
        std::memcpy(&v, p, 4);
    else
        v = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)v), _mm_setzero_si128());
}

template <int U>
inline void StorePixel(uint8_t* p, __m128i v) {
    uint32_t w = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(v, v));
    if (U == 4) {
        std::memcpy(p, &w, 4);
    } else {
        p[0] = (uint8_t)w;
        p[1] = (uint8_t)(w >> 8);
        p[2] = (uint8_t)(w >> 16);
    }
}

inline __m128i Abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

template <int U>
void PixelSub(uint8_t* row, size_t n) {
    __m128i a = _mm_setzero_si128();
    for (size_t i = 0; i + U <= n; i += U) {
        a = _mm_add_epi8(LoadPixel<U>(row + i), a);
        StorePixel<U>(row + i, a);
    }
}

template <int U>
void PixelAverage(uint8_t* row, const uint8_t* prev, size_t n) {
    __m128i a = _mm_setzero_si128();
    for (size_t i = 0; i + U <= n; i += U) {
        __m128i b = LoadPixel<U>(prev + i);
        __m128i avg = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
        a = _mm_add_epi8(LoadPixel<U>(row + i), avg);
        StorePixel<U>(row + i, a);
    }
}

template <int U>
void PixelPaeth(uint8_t* row, const uint8_t* prev, size_t n) {
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (size_t i = 0; i + U <= n; i += U) {
        __m128i b = LoadPixel<U>(prev + i);
        __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        __m128i pa = Abs16(bc), pb = Abs16(ac), pc = Abs16(_mm_add_epi16(ac, bc));
        // b unless pc is smaller (then c); a over both unless pa is above the smaller.
        __m128i useC = _mm_cmpgt_epi16(pb, pc);
        __m128i bOrC = _mm_or_si128(_mm_andnot_si128(useC, b), _mm_and_si128(useC, c));
        __m128i notA = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
        __m128i pred = _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
        // Bytes in 16-bit lanes: a byte add wraps without touching the zero high byte.
        a = _mm_add_epi8(LoadPixel<U>(row + i), pred);
        StorePixel<U>(row + i, a);
        c = b;
    }
}
#endif

template <int U>
void Unfilter(uint8_t type, uint8_t* row, const uint8_t* prev, size_t n) {
#if defined(__SSE2__)
    // Rows of whole 3- and 4-byte pixels (8-bit RGB and RGBA, 16-bit grey with alpha).
    if ((U == 3 || U == 4) && n % U == 0) {
        if (type == kFilterSub || (type == kFilterPaeth && !prev)) return PixelSub<U>(row, n);
        if (type == kFilterAverage && prev) return PixelAverage<U>(row, prev, n);
        if (type == kFilterPaeth) return PixelPaeth<U>(row, prev, n);
    }
#endif
    switch (type) {
    case kFilterSub: Sub<U>(row, n); break;
    case kFilterUp:
        if (prev) Up(row, prev, n);
        break;
    case kFilterAverage: Average<U>(row, prev, n); break;
    case kFilterPaeth: PaethRow<U>(row, prev, n); break;
    default: break;  // None, and types no encoder writes: the bytes stay as stored
    }
}

// Bit fields most significant first, one byte each.
template <int Bits>
void Unpack(uint8_t* out, const uint8_t* in, uint32_t width) {
    constexpr int perByte = 8 / Bits;
    constexpr uint8_t mask = (uint8_t)((1 << Bits) - 1);
    uint32_t whole = width / perByte;
    for (uint32_t i = 0; i < whole; ++i, out += perByte) {
        uint8_t v = in[i];
        for (int k = 0; k < perByte; ++k) out[k] = (uint8_t)((v >> (8 - Bits * (k + 1))) & mask);
    }
    for (uint32_t k = 0; k < width % perByte; ++k) out[k] = (uint8_t)((in[whole] >> (8 - Bits * (k + 1))) & mask);
}

void Copy8(uint8_t* out, const uint8_t* in, uint32_t width) { std::memcpy(out, in, width); }

// One output byte from the first byte of every `Step` bytes.
template <int Step>
void Pick(uint8_t* out, const uint8_t* in, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x) out[x] = in[(size_t)Step * x];
}

// Blue, green, red from the first bytes of each sample (Sample bytes a sample, Step a pixel).
template <int Sample, int Step>
void Reverse(uint8_t* out, const uint8_t* in, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x, out += 3, in += Step) {
        uint8_t r = in[0], g = in[Sample], b = in[2 * Sample];
        out[0] = b;
        out[1] = g;
        out[2] = r;
    }
}

}  // namespace

void PngUnfilter(uint8_t type, uint8_t* row, const uint8_t* prev, size_t n, int unit) {
    switch (unit) {
    case 1: Unfilter<1>(type, row, prev, n); break;
    case 2: Unfilter<2>(type, row, prev, n); break;
    case 3: Unfilter<3>(type, row, prev, n); break;
    case 4: Unfilter<4>(type, row, prev, n); break;
    case 6: Unfilter<6>(type, row, prev, n); break;
    case 8: Unfilter<8>(type, row, prev, n); break;
    default: break;
    }
}

PngConvertRow PngRowConverter(int type, int depth) {
    struct Converter {
        uint8_t type, depth;
        PngConvertRow convert;
    };
    // Grey and palette rows unpack alike; 16-bit samples keep their high byte, alpha is dropped.
    static const Converter kConverters[] = {
        {kPngGrey, 1, Unpack<1>},       {kPngGrey, 2, Unpack<2>},        {kPngGrey, 4, Unpack<4>},
        {kPngGrey, 8, Copy8},           {kPngGrey, 16, Pick<2>},         {kPngRgb, 8, Reverse<1, 3>},
        {kPngRgb, 16, Reverse<2, 6>},   {kPngPalette, 1, Unpack<1>},     {kPngPalette, 2, Unpack<2>},
        {kPngPalette, 4, Unpack<4>},    {kPngPalette, 8, Copy8},         {kPngGreyAlpha, 8, Pick<2>},
        {kPngGreyAlpha, 16, Pick<4>},   {kPngRgbAlpha, 8, Reverse<1, 4>}, {kPngRgbAlpha, 16, Reverse<2, 8>},
    };
    for (const Converter& c : kConverters)
        if (c.type == type && c.depth == depth) return c.convert;
    return nullptr;
}

void PngAlphaRow(uint8_t* o, const uint8_t* in, uint32_t width, int type, int depth) {
    const int sample = depth / 8;
    if (type == kPngGreyAlpha) {
        for (uint32_t x = 0; x < width; ++x, o += 4, in += 2 * sample) {
            o[0] = o[1] = o[2] = in[0];
            o[3] = in[sample];
        }
        return;
    }
    if (sample == 1) {
        for (uint32_t x = 0; x < width; ++x, o += 4, in += 4) {
            const uint8_t r = in[0], g = in[1], b = in[2], a = in[3];
            o[0] = b, o[1] = g, o[2] = r, o[3] = a;
        }
        return;
    }
    for (uint32_t x = 0; x < width; ++x, o += 4, in += 8) {
        const uint8_t r = in[0], g = in[2], b = in[4], a = in[6];
        o[0] = b, o[1] = g, o[2] = r, o[3] = a;
    }
}

void PngKeyRow(uint8_t* o, const uint8_t* in, uint32_t width, int type, int depth, const uint16_t key[3]) {
    const int sample = depth / 8;
    auto at = [sample](const uint8_t* p) -> uint32_t { return sample == 2 ? (uint32_t)p[0] << 8 | p[1] : p[0]; };
    if (type == kPngGrey) {
        for (uint32_t x = 0; x < width; ++x, o += 4, in += sample) {
            o[0] = o[1] = o[2] = in[0];
            o[3] = at(in) == key[0] ? 0 : 255;
        }
        return;
    }
    for (uint32_t x = 0; x < width; ++x, o += 4, in += 3 * sample) {
        o[0] = in[2 * sample], o[1] = in[sample], o[2] = in[0];
        const bool clear = at(in) == key[0] && at(in + sample) == key[1] && at(in + 2 * sample) == key[2];
        o[3] = clear ? 0 : 255;
    }
}
