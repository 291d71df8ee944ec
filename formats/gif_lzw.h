// The GIF variable-length-code LZW decoder.
#pragma once
#include <cstddef>
#include <cstdint>

// Bytes the decoder may write past the last pixel it produces when the buffer has room.
constexpr size_t kGifLzwSlack = 16;

// Decodes the image data at `pos` (the minimum code size byte, then sub-blocks) into
// `out`, one byte per pixel masked to `bitsPerPixel`. Produces at most `limit` pixels and
// writes nothing at or beyond `capacity`. Returns the number of pixels produced.
size_t GifLzwDecode(uint8_t* out, size_t limit, size_t capacity, const uint8_t* data, uint32_t size,
                    uint32_t pos, int bitsPerPixel);

// The most pixels `bytes` bytes of image data can expand to.
uint64_t GifLzwMaxPixels(uint64_t bytes);
