// VP8 key frames (the lossy payload of a WebP file): header and decode into blue, green, red rows.
#pragma once
#include <cstdint>

#include "image/progress.h"

struct Vp8Info {
    int32_t width, height;
};

// The frame header of a VP8 chunk's payload (the key frame's start code and sizes).
bool Vp8ReadHeader(const uint8_t* data, uint32_t size, Vp8Info* info);

// Decodes the key frame into blue, green, red rows (3 bytes a pixel) of `stride` bytes, `rows`
// pointing at the first; false with ImportError set ("bti_WEBP", "Corrupt VP8 frame") on damage,
// after writing every row (what the data did not reach cleared).
bool Vp8Decode(const uint8_t* data, uint32_t size, uint8_t* rows, int32_t stride, ProgressWindow* progress);
