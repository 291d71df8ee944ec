// Row routines shared by the readers. No state, no allocation, no failure.
#pragma once
#include <cstdint>

// Decodes PackBits packets until at least `count` bytes are produced (runs past `count`
// are cut) or the source ends at `sourceEnd`; returns the source position after the last
// packet consumed. `produced`, when given, receives the bytes written (at most `count`;
// fewer when the source ended first, a cut literal packet counting the bytes it had).
const uint8_t* DecodePackBits(uint8_t* destination, const uint8_t* source, const uint8_t* sourceEnd,
                              uint32_t count, uint32_t* produced = nullptr);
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
