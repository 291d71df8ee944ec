// EXIF blocks (a TIFF header and its IFDs, as JPEG's APP1 "Exif" segment and other
// formats' EXIF chunks hold them): the orientation of the first IFD.
#pragma once
#include <cstdint>

// The orientation tag of IFD0 (0x0112, one SHORT, 1 to 8) of a block that starts at its
// TIFF header ("II*\0" or "MM\0*"), in either byte order; 0 when the block has none or
// is damaged. Reads nothing outside the `size` bytes.
int ExifOrientation(const uint8_t* tiff, uint32_t size);

// The same for the body of a JPEG APP1 segment (after its length field), which starts
// with "Exif" and two zero bytes; 0 for any other APP1.
int ExifApp1Orientation(const uint8_t* body, uint32_t size);
