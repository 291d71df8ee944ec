// The images of a GIF one after another, for showing it animated: each image's place,
// colours and graphic-control rules, and its pixels decoded when asked. The iterator
// reads the file's bytes in place and holds nothing per image, so a long animation
// costs no more than a short one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct GifFrame {
    int32_t left = 0, top = 0, width = 0, height = 0;  // on the logical screen
    bool interlaced = false;
    int disposal = 0;      // 0 none, 1 keep, 2 to the background, 3 to the canvas before
    int transparent = -1;  // the colour index left out, or -1
    uint32_t delayMs = 0;  // as the file gives it (hundredths of a second times ten)
    const uint8_t* colours = nullptr;  // red, green, blue entries: the local table or the global one
    int colourCount = 0;
    int bitsPerPixel = 0;  // the pixel mask's width, as the first image's reading takes it
    uint32_t dataPos = 0;  // the LZW minimum code size byte
};

struct GifFrames {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    int32_t screenW = 0, screenH = 0;
    const uint8_t* global = nullptr;  // the global colour table, or none
    int globalCount = 0, globalBits = 0;
    int loopCount = -1;  // NETSCAPE2.0's count (0: for ever), or -1 when the file has none
    uint32_t firstBlock = 0, next = 0;
    int framesRead = 0;
};

// Reads the header and the logical screen; false when the bytes are no GIF.
bool GifFramesOpen(GifFrames* g, const uint8_t* data, uint32_t size);
// The next image's description, skipping extensions (a graphic control extension applies
// to the image after it; a NETSCAPE2.0 one sets the loop count). False at the trailer, at
// the end of the bytes and at anything that is no block.
bool GifNextFrame(GifFrames* g, GifFrame* frame);
// Back to the first image.
void GifFramesRewind(GifFrames* g);
// How many images the file holds, walking it once (stops counting at `atMost`).
int GifCountFrames(const uint8_t* data, uint32_t size, int atMost);

// Decodes an image's pixels in stream order (one index a pixel, rows of `width`); returns
// how many were produced (an image cut short gives fewer). `work` is reused between calls.
size_t GifDecodeFrame(const GifFrames& g, const GifFrame& frame, std::vector<uint8_t>* work);
// The image row that stream row `k` of an image `height` rows high goes to.
int32_t GifStreamRowToImageRow(int32_t k, int32_t height, bool interlaced);
