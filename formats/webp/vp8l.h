// The lossless WebP bitstream (VP8L): header, prefix codes, colour cache, backward
// references and the four transforms, decoded to 32-bit ARGB words (alpha in the top byte).
#pragma once
#include <cstdint>

#include "image/progress.h"

struct Vp8lHeader {
    int32_t width, height;
    bool alphaUsed;
};

// The 5-byte header at the start of a VP8L chunk's payload: signature, sizes, alpha hint
// and version 0. False (nothing set in ImportError) when it is not one.
bool Vp8lReadHeader(const uint8_t* data, uint32_t size, Vp8lHeader* header);

// Decodes a width x height image stream into `argb` (width * height words, row after row).
// `headered`: the stream starts with the 5-byte header (a VP8L chunk); otherwise it is the
// bare image stream of a compressed alpha plane. On damage or a short stream: false with
// ("bti_WEBP", "Corrupt VP8L bitstream"), the pixels the data reached decoded and the rest
// 0 (transparent black).
bool Vp8lDecode(const uint8_t* data, uint32_t size, int32_t width, int32_t height, bool headered,
                uint32_t* argb, ProgressWindow* progress);

// Receives rows [y, y + n) of the picture, `n` rows of width words one after another, in
// order from the top; valid only during the call.
using Vp8lRowSink = void (*)(void* context, int32_t y, int32_t n, const uint32_t* rows);
// The same, handing the rows to `sink` as they are decoded (every row once, cleared
// rows where the data did not reach).
bool Vp8lDecode(const uint8_t* data, uint32_t size, int32_t width, int32_t height, bool headered,
                Vp8lRowSink sink, void* context, ProgressWindow* progress);
