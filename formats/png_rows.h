// The PNG reader's row work: undoing a row's filter and turning its samples into the
// Image's pixels (palette indexes, or blue, green, red).
#pragma once
#include <cstddef>
#include <cstdint>

// Undoes filter `type` over the `length` bytes of `row` (after its filter-type byte);
// `previous` is the restored row above, or null for the first row of a pass. `unit` is
// the filter unit in bytes (1 to 8). Unknown types leave the row as it is.
void PngUnfilter(uint8_t type, uint8_t* row, const uint8_t* previous, size_t length, int unit);

// Writes `width` pixels from a restored row; null for a pair the reader does not take.
using PngConvertRow = void (*)(uint8_t* out, const uint8_t* in, uint32_t width);
PngConvertRow PngRowConverter(int colourType, int bitDepth);

// Blue, green, red, alpha of `width` pixels of a restored grey+alpha or RGBA row (the high
// bytes of 16-bit samples).
void PngAlphaRow(uint8_t* bgra, const uint8_t* in, uint32_t width, int colourType, int bitDepth);
// The same for 8- and 16-bit grey or RGB rows whose tRNS names `key` (grey, or red, green,
// blue, compared at the full depth) as the one transparent colour.
void PngKeyRow(uint8_t* bgra, const uint8_t* in, uint32_t width, int colourType, int bitDepth, const uint16_t key[3]);
