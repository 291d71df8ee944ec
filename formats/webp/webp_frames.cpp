/*
 * Walks the ANMF chunks of an animated WebP held in memory, recording offsets into the caller's
 * bytes instead of copying payloads. Opening reads the headers and leaves a cursor behind VP8X;
 * each request for a frame moves it on, and a rewind puts it back. The bytes must outlive the
 * WebpFrames, because decoding goes back to them through the offsets.
 */
#include "formats/webp/webp_frames.h"

#include <cstring>

#include "import/chunks.h"

bool WebpFramesOpen(WebpFrames* w, const uint8_t* data, uint32_t size) {
    *w = WebpFrames{};
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0) return false;
    // 64 bits, as a length of 0xFFFFFFFC plus 8 would wrap to 4. Below 12 there is no room for the
    // WEBP tag.
    const uint64_t riffEnd = 8 + (uint64_t)ByteReader(data, size, 4).Le32();
    if (riffEnd < 12) return false;
    w->data = data;
    w->end = riffEnd < size ? (uint32_t)riffEnd : size;
    RiffWalker walk(data, w->end, 12);
    RiffChunk c;
    if (!walk.Next(&c) || c.type != FourCC("VP8X") || c.held < 10) return false;
    ByteReader x(data, w->end, c.start);
    const uint8_t flags = x.U8();
    if (!(flags & 0x02)) return false;
    x.Skip(3);
    w->canvasW = (int32_t)Le24(x) + 1;
    w->canvasH = (int32_t)Le24(x) + 1;
    // Just behind VP8X, not at the first ANMF: WebpNextFrame skips what lies between.
    w->firstChunk = w->next = walk.Pos();
    while (walk.Next(&c)) {  // ANIM comes before the frames
        if (c.type == FourCC("ANMF")) break;
        if (c.type != FourCC("ANIM") || c.held < 6) continue;
        ByteReader a(data, w->end, c.start);
        for (int i = 0; i < 4; ++i) w->backgroundBGRA[i] = a.U8();
        w->loopCount = a.Le16();
        break;
    }
    return true;
}

bool WebpNextFrame(WebpFrames* w, WebpFrame* frame) {
    if (!w->data || w->damaged) return false;
    RiffWalker walk(w->data, w->end, w->next);
    RiffChunk c;
    while (walk.Next(&c)) {
        // Moved on before the chunk is examined, so the next call resumes behind it.
        w->next = walk.Pos();
        if (c.type != FourCC("ANMF")) continue;
        // Every failing return below leaves this set, which ends the iteration until a rewind.
        w->damaged = true;  // until the frame is found whole
        if (c.held < 16) return false;
        ByteReader f(w->data, w->end, c.start);
        WebpFrame out;
        // Offsets are stored halved and sizes less one: 5 and 99 give left 10 and width 100, which
        // needs a canvas at least 110 wide.
        const int64_t fx = 2 * (int64_t)Le24(f), fy = 2 * (int64_t)Le24(f);
        const int64_t fw = (int64_t)Le24(f) + 1, fh = (int64_t)Le24(f) + 1;
        if (fx + fw > w->canvasW || fy + fh > w->canvasH) return false;
        out.left = (int32_t)fx;
        out.top = (int32_t)fy;
        out.width = (int32_t)fw;
        out.height = (int32_t)fh;
        out.durationMs = Le24(f);
        const uint8_t flags = f.U8();
        out.blend = !(flags & 0x02);
        out.dispose = flags & 0x01;
        // The sub-chunks follow the 16 bytes of frame fields and may not run past the held
        // payload.
        RiffWalker inner(w->data, c.start + c.held, c.start + 16);
        RiffChunk s;
        while (inner.Next(&s)) {
            if (s.type == FourCC("ALPH") && !out.alphaSize) {
                out.alphaPos = s.start;
                out.alphaSize = s.held;
            } else if (s.type == FourCC("VP8 ") || s.type == FourCC("VP8L")) {
                out.lossless = s.type == FourCC("VP8L");
                if (out.lossless) out.alphaSize = 0;
                out.imagePos = s.start;
                out.imageSize = s.held;
                w->damaged = false;
                *frame = out;
                return true;
            }
        }
        return false;  // a frame without a picture
    }
    w->next = w->end;
    return false;
}

void WebpFramesRewind(WebpFrames* w) {
    w->next = w->firstChunk;
    w->damaged = false;
}

// Nothing is decoded, so a frame whose bitstream is damaged inside still counts.
int WebpCountFrames(const uint8_t* data, uint32_t size, int atMost) {
    WebpFrames w;
    if (!WebpFramesOpen(&w, data, size)) return 0;
    WebpFrame f;
    int n = 0;
    while (n < atMost && WebpNextFrame(&w, &f)) ++n;
    return n;
}

// The offsets are not checked again, so `frame` must come from WebpNextFrame on the same data.
bool WebpDecodeFrame(const WebpFrames& w, const WebpFrame& frame, std::vector<uint8_t>* bgra) {
    bgra->resize((size_t)frame.width * (size_t)frame.height * 4);
    return WebpDecodeBitstream(w.data + frame.imagePos, frame.imageSize, frame.lossless,
                               frame.alphaSize ? w.data + frame.alphaPos : nullptr, frame.alphaSize, frame.width,
                               frame.height, bgra->data());
}
