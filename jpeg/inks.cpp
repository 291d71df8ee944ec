// Four-component pictures (CMYK, or YCCK as Adobe's APP14 names it) become blue, green,
// red in place, row by row as the output stage makes them. Adobe's files store every ink
// inverted (255 = no ink), so each colour is its inverted ink times the inverted black,
// over 255 to the nearest.
#include <cstddef>

#include "colour/colour.h"
#include "jpeg/decoder.h"

namespace {

inline uint8_t Ink(int ink, int black) { return (uint8_t)((ink * black + 127) / 255); }

}  // namespace

void JpegInksToBGR(uint8_t* row, int32_t width, bool ycck, uint8_t* black) {
    if (ycck) {
        // Y, Cb, Cr moved to three-byte pixels and turned to blue, green, red as a colour
        // file's are: those are the inks themselves, so their complements are the
        // inverted cyan, magenta and yellow that a CMYK file would store.
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + (size_t)4 * x;
            uint8_t* o = row + (size_t)3 * x;
            black[x] = p[3];
            const uint8_t y = p[0], cb = p[1], cr = p[2];
            o[0] = y, o[1] = cb, o[2] = cr;
        }
        clr_YCbCrtoRGB(row, 0, width, 1);
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* o = row + (size_t)3 * x;
            o[0] = Ink(255 - o[0], black[x]);
            o[1] = Ink(255 - o[1], black[x]);
            o[2] = Ink(255 - o[2], black[x]);
        }
        return;
    }
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = row + (size_t)4 * x;
        const uint8_t c = p[0], m = p[1], y = p[2], k = p[3];
        uint8_t* o = row + (size_t)3 * x;
        o[0] = Ink(y, k);
        o[1] = Ink(m, k);
        o[2] = Ink(c, k);
    }
}

bool JpegIsYcck(const JpegDecoder* d) { return d->components == 4 && d->adobe && d->adobeTransform != 0; }
