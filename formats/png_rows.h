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
