/*
 * Walks a GIF's blocks in place and hands out one image description per call. GifFramesOpen checks
 * the header and sets the cursor `next` to the first block; GifNextFrame moves it from image to
 * image, and GifDecodeFrame unpacks pixels from the dataPos a description carries. Both structs
 * point into the caller's bytes, which must outlive them. Pixels come in stream order, and
 * GifStreamRowToImageRow finds their rows.
 */
#include "formats/gif_frames.h"

#include <cstring>

#include "formats/gif_lzw.h"

namespace {

uint32_t Le16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }

// Past the sub-blocks at `pos` and their ending zero; `size` when they run off the end.
uint32_t SkipSubBlocks(const uint8_t* d, uint32_t size, uint32_t pos) {
    while (pos < size) {
        const uint32_t n = d[pos];
        if (n == 0) return pos + 1;
        // The size byte does not count itself: a 3 moves four bytes on.
        pos += n + 1;
    }
    return size;
}

int TableBits(uint8_t flags) { return (flags & 7) + 1; }

}  // namespace

bool GifFramesOpen(GifFrames* g, const uint8_t* data, uint32_t size) {
    *g = GifFrames{};
    // Six bytes of signature and version, then seven of logical screen descriptor; the version is
    // not compared.
    if (size < 13 || std::memcmp(data, "GIF", 3) != 0) return false;
    g->data = data;
    g->size = size;
    g->screenW = (int32_t)Le16(data + 6);
    g->screenH = (int32_t)Le16(data + 8);
    uint32_t pos = 13;
    if (data[10] & 0x80) {
        g->globalBits = TableBits(data[10]);
        g->globalCount = 1 << g->globalBits;
        const uint32_t bytes = 3u * g->globalCount;
        if (pos + bytes > size) return false;
        g->global = data + pos;
        pos += bytes;
    }
    g->firstBlock = g->next = pos;
    return true;
}

void GifFramesRewind(GifFrames* g) {
    // loopCount stays as already read.
    g->next = g->firstBlock;
    g->framesRead = 0;
}

bool GifNextFrame(GifFrames* g, GifFrame* frame) {
    const uint8_t* d = g->data;
    const uint32_t size = g->size;
    // Control fields gather here until an image descriptor arrives, so a later control extension
    // overrides an earlier one, and *frame stays untouched on false.
    GifFrame f;
    uint32_t pos = g->next;
    while (pos < size) {
        const uint8_t introducer = d[pos++];
        if (introducer == 0x21) {
            if (pos >= size) return false;
            const uint8_t label = d[pos++];
            if (label == 0xF9 && pos + 5 <= size && d[pos] >= 4) {
                const uint8_t flags = d[pos + 1];
                f.disposal = (flags >> 2) & 7;
                f.delayMs = Le16(d + pos + 2) * 10;
                f.transparent = (flags & 1) ? d[pos + 4] : -1;
            } else if (label == 0xFF && pos + 12 <= size && d[pos] == 11 && std::memcmp(d + pos + 1, "NETSCAPE2.0", 11) == 0) {
                const uint32_t sub = pos + 12;
                if (sub + 4 <= size && d[sub] >= 3 && d[sub + 1] == 1) g->loopCount = (int)Le16(d + sub + 2);
            }
            pos = SkipSubBlocks(d, size, pos);
        } else if (introducer == 0x2C) {
            if (pos + 9 > size) return false;
            f.left = (int32_t)Le16(d + pos);
            f.top = (int32_t)Le16(d + pos + 2);
            f.width = (int32_t)Le16(d + pos + 4);
            f.height = (int32_t)Le16(d + pos + 6);
            const uint8_t flags = d[pos + 8];
            f.interlaced = (flags & 0x40) != 0;
            pos += 9;
            f.colours = g->global;
            f.colourCount = g->globalCount;
            f.bitsPerPixel = g->globalBits;
            if (flags & 0x80) {
                f.bitsPerPixel = TableBits(flags);
                f.colourCount = 1 << f.bitsPerPixel;
                const uint32_t bytes = 3u * f.colourCount;
                if (pos + bytes > size) return false;
                f.colours = d + pos;
                pos += bytes;
            }
            // With neither a local nor a global table the walk ends here, and `next` stays put, so
            // calling again fails the same way.
            if (!f.colours || pos >= size) return false;
            f.dataPos = pos;
            // Sub-blocks start after the code size byte. If they are cut off, `next` becomes
            // `size`: this image is still returned and the following call gives false.
            g->next = SkipSubBlocks(d, size, pos + 1);
            ++g->framesRead;
            *frame = f;
            return true;
        } else {
            return false;  // the trailer, or no block at all
        }
    }
    return false;
}

int GifCountFrames(const uint8_t* data, uint32_t size, int atMost) {
    GifFrames g;
    if (!GifFramesOpen(&g, data, size)) return 0;
    GifFrame f;
    int n = 0;
    while (n < atMost && GifNextFrame(&g, &f)) ++n;
    return n;
}

size_t GifDecodeFrame(const GifFrames& g, const GifFrame& frame, std::vector<uint8_t>* work) {
    const size_t pixels = (size_t)frame.width * (size_t)frame.height;
    if (pixels == 0) return 0;
    // The slack leaves room for the decoder's block copies past the last pixel.
    work->resize(pixels + kGifLzwSlack);
    return GifLzwDecode(work->data(), pixels, work->size(), g.data, g.size, frame.dataPos, frame.bitsPerPixel);
}

int32_t GifStreamRowToImageRow(int32_t k, int32_t height, bool interlaced) {
    if (!interlaced) return k;
    static const int32_t kFirst[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        // Rows this pass holds. For height 10 the passes hold 2, 1, 2 and 5; k = 3 drops to 1,
        // then 0, and lands in the third pass on row 2.
        const int32_t rows = kFirst[pass] < height ? (height - 1 - kFirst[pass]) / kStep[pass] + 1 : 0;
        if (k < rows) return kFirst[pass] + k * kStep[pass];
        k -= rows;
    }
    // Only an interlaced k at or past the height gets here.
    return -1;
}
