// A picture as a packed device-independent bitmap, the form the clipboard and the
// printer take: the 40-byte header, 256 colour entries (blue, green, red, 0) for a
// palette picture, then the rows, one index or blue, green, red a pixel, each padded
// with zeros to a multiple of 4 bytes.
#pragma once
#include <cstdint>

class Image;

// Bytes of one row: width x (1 with a palette, else 3), rounded up to a multiple of 4.
uint64_t DibRowBytes(const Image* img);
// Bytes of the header and the colour entries.
uint32_t DibHeaderBytes(const Image* img);
// Fills `dst` with DibHeaderBytes bytes: the header (height negated with `topDown`) and,
// for a palette picture, the colour entries.
void FillDibHeader(uint8_t* dst, const Image* img, bool topDown);
// Header, colour entries and rows.
uint64_t PackedDibBytes(const Image* img);
// Fills `dst` with PackedDibBytes bytes: rows from the bottom up with a positive height,
// or from the top down with the height negated. Only each row's pixel bytes are read.
void FillPackedDib(uint8_t* dst, const Image* img, bool topDown);
