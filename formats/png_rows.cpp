#include "formats/png_rows.h"

#include <cstdlib>
#include <cstring>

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

template <int U>
void Unfilter(uint8_t type, uint8_t* row, const uint8_t* prev, size_t n) {
    switch (type) {
    case 1: Sub<U>(row, n); break;
    case 2:
        if (prev) Up(row, prev, n);
        break;
    case 3: Average<U>(row, prev, n); break;
    case 4: PaethRow<U>(row, prev, n); break;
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
    switch (type * 100 + depth) {
    case 1:
    case 301: return Unpack<1>;
    case 2:
    case 302: return Unpack<2>;
    case 4:
    case 304: return Unpack<4>;
    case 8:
    case 308: return Copy8;
    case 16: return Pick<2>;
    case 208: return Reverse<1, 3>;
    case 216: return Reverse<2, 6>;
    case 408: return Pick<2>;
    case 416: return Pick<4>;
    case 608: return Reverse<1, 4>;
    case 616: return Reverse<2, 8>;
    default: return nullptr;
    }
}
