/*
 * Plays animated GIF and WebP data onto a caller's canvas of 3-byte BGR pixels, top row first.
 * StartAnimation picks the format, refuses data with fewer than two frames and works out the
 * repeats; each StepAnimation then draws one frame and returns the milliseconds to wait, or 0 once
 * playing has ended. GIF frames build up on the caller's canvas itself, so it must be left
 * unchanged between steps. WebP frames build up on a private canvas with alpha, from which the
 * caller's is repainted at each step.
 */
#include "viewer/animation.h"

#include <cstring>

#include "import/import.h"
#include "import/pixelrows.h"

namespace {

// right and bottom lie just outside the rectangle, so equal edges mean it is empty.
struct Rect {
    int32_t left, top, right, bottom;
};

// The frame's rectangle within the logical screen.
Rect Clip(const GifFrame& f, int32_t w, int32_t h) {
    // On a screen 10 wide, a frame at left 8 with width 5 ends at 13 and is cut to 10. One at left
    // 12 also gets right 10, and its left is then pulled back to 10, which leaves an empty
    // rectangle instead of a negative width.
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

// Applies the disposal of the frame shown last, just before the next is drawn: 2 paints its area
// with the background, 3 puts back what was saved from under it, and other values leave it.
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
        // Interlaced rows arrive out of order, so a row off the screen is skipped and the loop
        // goes on; a later one may land inside.
        const int32_t y = f.top + GifStreamRowToImageRow(k, f.height, f.interlaced);
        if (y < 0 || y >= h) continue;
        const uint8_t* in = a->indices.data() + start;
        uint8_t* out = canvas + (size_t)y * stride;
        int32_t n = f.width;
        // With width 10 and 25 indices produced, row 2 starts at 20 and has just 5 left to draw.
        if ((size_t)n > produced - start) n = (int32_t)(produced - start);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t x = f.left + i;
            if (x >= w) break;
            const int index = in[i];
            // The transparent index, and any index past the colour table, leaves the canvas pixel
            // as it was.
            if (index == f.transparent || index >= f.colourCount) continue;
            const uint8_t* rgb = f.colours + 3 * index;
            uint8_t* p = out + 3 * (size_t)x;
            p[0] = rgb[2];
            p[1] = rgb[1];
            p[2] = rgb[0];
        }
    }
}

// WebP: the canvas keeps its transparency; what is shown is it over the background.
void ShowWebp(const Animation* a, uint8_t* canvas, int32_t stride) {
    const int32_t w = a->webpFrames.canvasW;
    for (int32_t y = 0; y < a->webpFrames.canvasH; ++y)
        BlendOverBackground(canvas + (size_t)y * stride, a->bgra.get() + (size_t)y * w * 4, (uint32_t)w,
                            a->background);
}

// Makes the area transparent instead of painting the background, which ShowWebp adds later.
// Neither this nor DrawWebp clips, so the frame must lie within the canvas.
void ClearWebp(Animation* a, const WebpFrame& f) {
    const size_t w = (size_t)a->webpFrames.canvasW;
    for (int32_t y = f.top; y < f.top + f.height; ++y)
        std::memset(a->bgra.get() + ((size_t)y * w + (size_t)f.left) * 4, 0, (size_t)f.width * 4);
}

// The frame over the canvas: source-over with both alphas, or in place of what was there.
void DrawWebp(Animation* a, const WebpFrame& f) {
    const size_t w = (size_t)a->webpFrames.canvasW;
    for (int32_t y = 0; y < f.height; ++y) {
        const uint8_t* in = a->pixels.data() + (size_t)y * f.width * 4;
        uint8_t* out = a->bgra.get() + ((size_t)(f.top + y) * w + (size_t)f.left) * 4;
        if (!f.blend) {
            std::memcpy(out, in, (size_t)f.width * 4);
            continue;
        }
        for (int32_t x = 0; x < f.width; ++x, in += 4, out += 4) {
            const uint32_t sa = in[3];
            if (sa == 255) {
                std::memcpy(out, in, 4);
                continue;
            }
            if (sa == 0) continue;
            const uint32_t da = out[3] * (255 - sa);  // the canvas's share, scaled by 255
            const uint32_t oa = sa * 255 + da;        // the result's alpha, scaled by 255
            // With colour 200 at alpha 128 over 100 at alpha 255, da is 32385 and oa is 65025,
            // which gives colour 150 and alpha 255. oa cannot be zero, as sa is at least 1 here.
            for (int c = 0; c < 3; ++c) out[c] = (uint8_t)((in[c] * sa * 255 + out[c] * da + oa / 2) / oa);
            out[3] = (uint8_t)((oa + 127) / 255);
        }
    }
}

bool StartWebp(Animation* a, const uint8_t* data, uint32_t size) {
    if (WebpCountFrames(data, size, 2) < 2) return false;
    if (!WebpFramesOpen(&a->webpFrames, data, size)) return false;
    // The product is taken in 64 bits so that large canvas sides cannot overflow before the limit
    // is checked.
    const int64_t n = (int64_t)a->webpFrames.canvasW * a->webpFrames.canvasH;
    if (4 * n > kMaxPixelBytes) return false;
    a->webp = true;
    // A count of 0 repeats for ever, kept as -1. Otherwise it counts all plays: 3 leaves 2 after
    // the first.
    a->playsLeft = a->webpFrames.loopCount == 0 ? -1 : a->webpFrames.loopCount - 1;
    a->frameNumber = -1;
    return true;
}

uint32_t StepWebp(Animation* a, uint8_t* canvas, int32_t stride) {
    const size_t canvasBytes = (size_t)a->webpFrames.canvasW * (size_t)a->webpFrames.canvasH * 4;
    if (!a->bgra) {
        a->bgra.reset(static_cast<uint8_t*>(std::calloc(canvasBytes, 1)));
        if (!a->bgra) {  // no memory for it: what is on screen stays
            a->finished = true;
            return 0;
        }
    }
    WebpFrame f;
    if (!WebpNextFrame(&a->webpFrames, &f)) {
        if (a->playsLeft == 0 || a->webpFrames.damaged) {
            a->finished = true;
            // No frame was ever drawn, so the caller's canvas still needs the background.
            if (a->frameNumber < 0) ShowWebp(a, canvas, stride);
            return 0;
        }
        if (a->playsLeft > 0) --a->playsLeft;
        WebpFramesRewind(&a->webpFrames);
        // A second failure straight after the rewind ends playing; there is no further retry.
        if (!WebpNextFrame(&a->webpFrames, &f)) {
            a->finished = true;
            return 0;
        }
        std::memset(a->bgra.get(), 0, canvasBytes);
        a->anyShown = false;
        a->frameNumber = -1;
    }
    // Decoding comes before the disposal below, so a failure leaves the canvas untouched.
    if (!WebpDecodeFrame(a->webpFrames, f, &a->pixels)) {  // a damaged frame: the last good one stays
        a->finished = true;
        if (a->frameNumber < 0) ShowWebp(a, canvas, stride);
        return 0;
    }
    if (a->anyShown && a->webpShown.dispose) ClearWebp(a, a->webpShown);
    DrawWebp(a, f);
    ShowWebp(a, canvas, stride);
    a->webpShown = f;
    a->anyShown = true;
    ++a->frameNumber;
    return FrameDelayMs(f.durationMs);
}

}  // namespace

int32_t AnimationWidth(const Animation& a) { return a.webp ? a.webpFrames.canvasW : a.frames.screenW; }
int32_t AnimationHeight(const Animation& a) { return a.webp ? a.webpFrames.canvasH : a.frames.screenH; }

uint32_t AnimationFirstDelayMs(const Animation& a) {
    if (a.webp) {
        // Works on a copy of the reader, so asking for the delay does not move the playing
        // position.
        WebpFrames w = a.webpFrames;
        WebpFramesRewind(&w);
        WebpFrame f;
        return WebpNextFrame(&w, &f) ? FrameDelayMs(f.durationMs) : 0;
    }
    GifFrames g = a.frames;
    GifFramesRewind(&g);
    GifFrame f;
    return GifNextFrame(&g, &f) ? FrameDelayMs(f.delayMs) : 0;
}

// Delays of 0 to 19 ms become 100; 20 and above stay as they are.
uint32_t FrameDelayMs(uint32_t delayMs) { return delayMs < 20 ? 100 : delayMs; }

bool StartAnimation(Animation* a, const uint8_t* data, uint32_t size, const uint8_t bgr[3]) {
    *a = Animation{};
    std::memcpy(a->background, bgr, 3);
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0) return StartWebp(a, data, size);
    if (GifCountFrames(data, size, 2) < 2) return false;
    if (!GifFramesOpen(&a->frames, data, size) || a->frames.screenW <= 0 || a->frames.screenH <= 0) return false;
    // The loop count is found on the way to the images: walk the file once for it.
    GifFrame f;
    while (GifNextFrame(&a->frames, &f)) {}
    // Without a loop count the file plays once, and 0 repeats for ever. Unlike WebP, a GIF count
    // gives the repeats after the first play, so 3 means four plays.
    a->playsLeft = a->frames.loopCount < 0 ? 0 : a->frames.loopCount == 0 ? -1 : a->frames.loopCount;
    GifFramesRewind(&a->frames);
    a->frameNumber = -1;
    return true;
}

uint32_t StepAnimation(Animation* a, uint8_t* canvas, int32_t stride) {
    if (a->finished) return 0;
    if (a->webp) return StepWebp(a, canvas, stride);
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
        // A new round starts from a clean background, and clearing anyShown keeps the last frame's
        // disposal from being applied to it.
        Fill(canvas, stride, whole, a->background);
        a->anyShown = false;
        a->frameNumber = -1;
    }
    Dispose(a, canvas, stride);
    // Saved after the previous frame's disposal and before this one is drawn, so it holds exactly
    // what must return later. The buffer has the canvas's full size so that both share the same
    // offsets, though only the frame's rectangle is copied.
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
