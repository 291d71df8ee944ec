// The frames of an animated WebP one after another, for showing it animated: each
// frame's place on the canvas, its duration and its blending and disposal rules, and its
// bitstream decoded into blue, green, red, alpha rows when asked. The iterator reads the
// file's bytes in place and holds nothing per frame.
#pragma once
#include <cstdint>
#include <vector>

#include "import/bytereader.h"
#include "import/chunks.h"

// A RIFF chunk: its type (big-endian FourCC), its length as the file says, and its
// payload as far as the enclosing data holds it.
struct RiffChunk {
    uint32_t type;
    uint32_t length;
    uint32_t start;
    uint32_t held;
};

// Chunks back to back from `at` up to `end`: a four-character type, a little-endian
// length, the payload and a pad byte after an odd length.
struct RiffWalker {
    ChunkWalker<ChunkLayout::kRiff> walk;
    RiffWalker(const uint8_t* data, uint32_t end, uint32_t at) : walk(data, end, at) {}
    bool Next(RiffChunk* c) {
        if (!walk.r.Has(8)) return false;
        const Chunk k = walk.Next();
        *c = {k.type, k.length, k.start, walk.Held(k)};
        walk.Skip(k);
        if (walk.r.isShort) walk.r.isShort = false, walk.r.pos = walk.r.size;  // a cut last chunk
        return true;
    }
    uint32_t Pos() const { return walk.r.pos; }  // of the next chunk's head
};

inline uint32_t Le24(ByteReader& r) {
    const uint32_t lo = r.Le16();
    return lo | ((uint32_t)r.U8() << 16);
}

// Decodes one frame's bitstream (a VP8L payload, or a VP8 one with an optional ALPH
// payload) of width x height pixels into `bgra` (4 bytes a pixel, rows one after
// another). False with ImportError set when the bitstream is damaged, cut short or of
// another size; the pixels are then not to be shown.
bool WebpDecodeBitstream(const uint8_t* image, uint32_t imageSize, bool lossless, const uint8_t* alpha,
                         uint32_t alphaSize, int32_t width, int32_t height, uint8_t* bgra);

struct WebpFrame {
    int32_t left = 0, top = 0, width = 0, height = 0;  // on the canvas, inside it
    uint32_t durationMs = 0;
    bool blend = true;     // alpha-blend onto the canvas; false: replace the rectangle
    bool dispose = false;  // the rectangle goes back to transparent after the frame is shown
    bool lossless = false;
    uint32_t imagePos = 0, imageSize = 0;  // the VP8 or VP8L payload
    uint32_t alphaPos = 0, alphaSize = 0;  // the ALPH payload; size 0: none
};

struct WebpFrames {
    const uint8_t* data = nullptr;
    uint32_t end = 0;  // of the RIFF data within the bytes
    int32_t canvasW = 0, canvasH = 0;
    int loopCount = 0;            // ANIM's count: 0 for ever, n plays in all
    uint8_t backgroundBGRA[4] = {0, 0, 0, 0};  // ANIM's colour (a hint; the canvas starts transparent)
    uint32_t firstChunk = 0, next = 0;
    bool damaged = false;  // the walk stopped at a frame that does not fit
};

// Reads the RIFF header, VP8X (which must say animated) and ANIM; false otherwise.
bool WebpFramesOpen(WebpFrames* w, const uint8_t* data, uint32_t size);
// The next ANMF frame, checked against its chunk and the canvas. False at the end of the
// frames, and at a frame that does not fit (then `damaged` is set).
bool WebpNextFrame(WebpFrames* w, WebpFrame* frame);
// Back to the first frame.
void WebpFramesRewind(WebpFrames* w);
// How many good frames the file starts with (stops counting at `atMost`).
int WebpCountFrames(const uint8_t* data, uint32_t size, int atMost);
// Decodes the frame's pixels into `bgra` (resized to width x height x 4).
bool WebpDecodeFrame(const WebpFrames& w, const WebpFrame& frame, std::vector<uint8_t>* bgra);
