// What a VP8 decode met on its way: for tests that show a set of frames exercises every
// mode, segment, filter and partition layout.
#pragma once
#include <cstdint>

#include "image/progress.h"

struct Vp8Stats {
    uint32_t ymodes[5];    // 16x16 luma modes DC, V, H, TrueMotion, and 4x4 (B_PRED) macroblocks
    uint32_t bmodes[10];   // subblock modes DC, TM, VE, HE, LD, RD, VR, VL, HD, HU
    uint32_t uvmodes[4];   // chroma modes DC, V, H, TrueMotion
    uint32_t segments[4];  // macroblocks in each segment
    uint32_t skipped;      // macroblocks without coefficients by their skip flag
    uint32_t probUpdates;  // token probabilities replaced by the frame header
    uint32_t partitions;   // token partitions
    uint8_t simpleFilter, filterLevel, sharpness, segmentMap;
};

// Vp8Decode, counting into `stats` (cleared first).
bool Vp8DecodeCounting(const uint8_t* data, uint32_t size, uint8_t* rows, int32_t stride, ProgressWindow* progress,
                       Vp8Stats* stats);

// Within one of these the decoder runs its plain loops where it has SSE2 ones (loop filters,
// DC-only residue, upsampling, colour), so that tests can hold the two to each other.
class Vp8PlainLoops {
public:
    Vp8PlainLoops();
    ~Vp8PlainLoops();
    Vp8PlainLoops(const Vp8PlainLoops&) = delete;
    Vp8PlainLoops& operator=(const Vp8PlainLoops&) = delete;

private:
    bool was_;
};
