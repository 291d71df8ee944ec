// Row routines shared by the readers. No state, no allocation, no failure.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Decodes PackBits packets until at least `count` bytes are produced (runs past `count`
// are cut) or the source ends at `sourceEnd`; returns the source position after the last
// packet consumed. `produced`, when given, receives the bytes written (at most `count`;
// fewer when the source ended first, a cut literal packet counting the bytes it had).
const uint8_t* DecodePackBits(uint8_t* destination, const uint8_t* source, const uint8_t* sourceEnd,
                              uint32_t count, uint32_t* produced = nullptr);
// The `count` bytes at `at` of data[0, size) into `destination`, as far as the data
// holds them, and zeros for the rest; returns the bytes copied.
inline size_t CopyHeld(uint8_t* destination, const uint8_t* data, uint64_t size, uint64_t at, size_t count) {
    uint64_t have = at < size ? size - at : 0;
    if (have > count) have = count;
    if (have) std::memcpy(destination, data + at, (size_t)have);
    if (have < count) std::memset(destination + have, 0, count - (size_t)have);
    return (size_t)have;
}
void CopyRows(uint8_t* destination, const uint8_t* source, uint32_t destinationStride,
              uint32_t sourceStride, uint32_t rows);
void SwapRedBlue(uint8_t* buffer, uint32_t pixelsPerRow, uint32_t rows, uint32_t rowStride);
void InterleavePlanes(uint8_t* destination, const uint8_t* source, uint32_t count, uint32_t planeDistance);
// Each byte value spread to eight bytes of one bit each, the leftmost pixel first (as a
// 64-bit word in memory order).
const uint64_t* BitSpreadTable();
void PlanesToBytes(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t planes);
void Unpack1Bit(uint8_t* destination, const uint8_t* source, uint32_t count);
void Unpack2Bit(uint8_t* destination, const uint8_t* source, uint32_t count);
void Unpack4Bit(uint8_t* destination, const uint8_t* source, uint32_t count);
// Blue, green, red, alpha pixels composited over `background` (blue, green, red) into
// `n` blue, green, red pixels, rounded; `destination` may be `source`. Opaque pixels keep
// their values exactly.
void BlendOverBackground(uint8_t* destination, const uint8_t* source, uint32_t n, const uint8_t background[3]);
// The same for pixels whose alpha is a plane of its own: `bgr` blended in place.
void BlendAlphaOverBackground(uint8_t* bgr, const uint8_t* alpha, uint32_t n, const uint8_t background[3]);
