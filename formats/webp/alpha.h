// The alpha plane of an ALPH chunk: stored or compressed with the lossless coder, with
// its prediction filter undone.
#pragma once
#include <cstdint>

// Decodes the chunk's payload into width x height alpha bytes. False with ImportError set
// on damage ("Corrupt VP8L bitstream", "Corrupt WebP file") or an unknown method
// ("Unsupported WebP feature"); what the data did not reach is then 0 before the filter is
// undone (the filter carries the last values it did reach on).
bool AlphaDecode(const uint8_t* data, uint32_t size, int32_t width, int32_t height, uint8_t* alpha);
