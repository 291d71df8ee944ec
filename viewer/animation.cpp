#include "viewer/animation.h"

#include <cstring>

namespace {

struct Rect {
    int32_t left, top, right, bottom;
};

// The frame's rectangle within the logical screen.
Rect Clip(const GifFrame& f, int32_t w, int32_t h) {
    Rect r = {f.left, f.top, f.left + f.width, f.top + f.height};
    if (r.right > w) r.right = w;
    if (r.bottom > h) r.bottom = h;
    if (r.left > r.right) r.left = r.right;
    if (r.top > r.bottom) r.top = r.bottom;
    return r;
}

void Fill(uint8_t* canvas, int32_t stride, const Rect& r, const uint8_t bgr[3]) {
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* p = canvas + (size_t)y * stride + 3 * (size_t)r.left;
        for (int32_t x = r.left; x < r.right; ++x, p += 3) std::memcpy(p, bgr, 3);
    }
}

void CopyRows(uint8_t* to, const uint8_t* from, int32_t stride, const Rect& r) {
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const size_t at = (size_t)y * stride + 3 * (size_t)r.left;
        std::memcpy(to + at, from + at, 3 * (size_t)(r.right - r.left));
    }
}

void Dispose(Animation* a, uint8_t* canvas, int32_t stride) {
    if (!a->anyShown) return;
    const Rect r = Clip(a->shown, a->frames.screenW, a->frames.screenH);
    if (a->shown.disposal == 2) Fill(canvas, stride, r, a->background);
    if (a->shown.disposal == 3 && !a->saved.empty()) CopyRows(canvas, a->saved.data(), stride, r);
}

void Draw(Animation* a, const GifFrame& f, uint8_t* canvas, int32_t stride) {
    const size_t produced = GifDecodeFrame(a->frames, f, &a->indices);
    const int32_t w = a->frames.screenW, h = a->frames.screenH;
    for (int32_t k = 0; k < f.height; ++k) {
        const size_t start = (size_t)k * f.width;
        if (start >= produced) break;  // an image cut short leaves the canvas below as it was
        const int32_t y = f.top + GifStreamRowToImageRow(k, f.height, f.interlaced);
        if (y < 0 || y >= h) continue;
        const uint8_t* in = a->indices.data() + start;
        uint8_t* out = canvas + (size_t)y * stride;
        int32_t n = f.width;
        if ((size_t)n > produced - start) n = (int32_t)(produced - start);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t x = f.left + i;
            if (x >= w) break;
            const int index = in[i];
            if (index == f.transparent || index >= f.colourCount) continue;
            const uint8_t* rgb = f.colours + 3 * index;
            uint8_t* p = out + 3 * (size_t)x;
            p[0] = rgb[2];
            p[1] = rgb[1];
            p[2] = rgb[0];
        }
    }
}

}  // namespace

uint32_t FrameDelayMs(uint32_t delayMs) { return delayMs < 20 ? 100 : delayMs; }

bool StartAnimation(Animation* a, const uint8_t* data, uint32_t size, const uint8_t bgr[3]) {
    *a = Animation{};
    std::memcpy(a->background, bgr, 3);
    if (GifCountFrames(data, size, 2) < 2) return false;
    if (!GifFramesOpen(&a->frames, data, size) || a->frames.screenW <= 0 || a->frames.screenH <= 0) return false;
    // The loop count is found on the way to the images: walk the file once for it.
    GifFrame f;
    while (GifNextFrame(&a->frames, &f)) {}
    a->playsLeft = a->frames.loopCount < 0 ? 0 : a->frames.loopCount == 0 ? -1 : a->frames.loopCount;
    GifFramesRewind(&a->frames);
    a->frameNumber = -1;
    return true;
}

uint32_t StepAnimation(Animation* a, uint8_t* canvas, int32_t stride) {
    if (a->finished) return 0;
    const Rect whole = {0, 0, a->frames.screenW, a->frames.screenH};
    if (a->frameNumber < 0) Fill(canvas, stride, whole, a->background);
    GifFrame f;
    if (!GifNextFrame(&a->frames, &f)) {
        if (a->playsLeft == 0) {
            a->finished = true;
            return 0;
        }
        if (a->playsLeft > 0) --a->playsLeft;
        GifFramesRewind(&a->frames);
        if (!GifNextFrame(&a->frames, &f)) {
            a->finished = true;
            return 0;
        }
        Fill(canvas, stride, whole, a->background);
        a->anyShown = false;
        a->frameNumber = -1;
    }
    Dispose(a, canvas, stride);
    if (f.disposal == 3) {
        a->saved.resize((size_t)stride * a->frames.screenH);
        CopyRows(a->saved.data(), canvas, stride, Clip(f, a->frames.screenW, a->frames.screenH));
    }
    Draw(a, f, canvas, stride);
    a->shown = f;
    a->anyShown = true;
    ++a->frameNumber;
    return FrameDelayMs(f.delayMs);
}
