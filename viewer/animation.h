// A GIF played frame by frame on a canvas the size of its logical screen: each frame
// drawn over what the previous one left (its transparent index shows the canvas), then
// disposed of as its graphic control extension says. Frames are decoded as they are due,
// so memory stays at the canvas, one saved canvas and one frame's indices.
// An animated WebP plays the same way: its frames blended onto (or replacing) a canvas
// kept with its transparency, which is shown over the background colour; memory stays at
// that canvas and one frame's pixels.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "formats/gif_frames.h"
#include "formats/webp/webp_frames.h"

struct FreeBytes {
    void operator()(uint8_t* p) const { std::free(p); }
};

struct Animation {
    bool webp = false;  // which of the two below plays
    GifFrames frames;
    WebpFrames webpFrames;
    // A WebP's canvas: blue, green, red, alpha; made at the first step, so that a canvas
    // too large to show costs nothing when the caller declines to play it.
    std::unique_ptr<uint8_t, FreeBytes> bgra;
    std::vector<uint8_t> pixels;  // a WebP frame being drawn
    WebpFrame webpShown;
    uint8_t background[3] = {255, 255, 255};  // blue, green, red
    std::vector<uint8_t> saved;    // the canvas before a frame that restores it (disposal 3)
    std::vector<uint8_t> indices;  // the frame being drawn
    GifFrame shown;                // the frame on the canvas, not yet disposed of
    bool anyShown = false;
    int playsLeft = 0;  // further plays after this one; -1 for ever
    int frameNumber = 0;  // of the frame on the canvas, from 0
    bool finished = false;
};

// Delays below 20 ms are taken as 100 ms, as players have long done.
uint32_t FrameDelayMs(uint32_t delayMs);

// The canvas size of a started animation, and its first frame's delay (as FrameDelayMs gives it).
int32_t AnimationWidth(const Animation& a);
int32_t AnimationHeight(const Animation& a);
uint32_t AnimationFirstDelayMs(const Animation& a);

// Prepares to play `data` (the whole file, which must outlive the animation) with the
// background `bgr`; false when it is no GIF or animated WebP, or holds fewer than two
// images. A GIF's loop count n plays the frames n more times after the first; 0 plays them
// for ever; without one they play once. A WebP's loop count is the plays in all (0: for ever).
bool StartAnimation(Animation* a, const uint8_t* data, uint32_t size, const uint8_t bgr[3]);

// Disposes of the frame on the canvas and draws the next one (after the last, the first
// again on a cleared canvas, while plays are left). `canvas` holds the logical screen in
// blue, green, red rows of `stride` bytes, top row first; the first call clears it to the
// background. Returns the new frame's delay in milliseconds, or 0 when the animation has
// ended (the canvas keeps the last frame, also when the next one is damaged).
uint32_t StepAnimation(Animation* a, uint8_t* canvas, int32_t stride);
