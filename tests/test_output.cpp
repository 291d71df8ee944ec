// The packed device-independent bitmap the clipboard and the printer are given.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dialogs/packed_dib.h"
#include "image/image.h"

namespace {

// Assembles the value lowest byte first, as the bitmap header stores it; the cast keeps a top byte
// of 0x80 or more from being shifted into a signed int's sign bit.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// The 0xEE fill makes any byte that FillPackedDib leaves unwritten fail the checks for zero in the
// header, table and padding.
std::vector<uint8_t> Pack(const Image& img, bool topDown) {
    std::vector<uint8_t> b((size_t)PackedDibBytes(&img), 0xEE);
    FillPackedDib(b.data(), &img, topDown);
    return b;
}

}  // namespace

TEST(PackedDib, HeaderTableRowsAndPadding) {
    struct Case {
        int w, h, stride;
        bool palette;
        int bits;
        // Pixel bytes of a row rounded up to a multiple of 4: 9 becomes 12.
        uint32_t rowBytes;
    } cases[] = {
        {101, 3, 303, false, 24, 304},  // rows padded to 304
        {101, 3, 308, false, 24, 304},  // a display image's wider rows: the extra bytes stay out
        {9, 2, 9, true, 1, 12},         // 1 bit a pixel is still one index a byte: 8 bits
        {4, 1, 4, true, 8, 4},
    };
    uint8_t palette[768];
    for (int i = 0; i < 768; ++i) palette[i] = (uint8_t)(i * 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        Image img(c.w, c.h, c.stride, c.h, c.palette ? palette : nullptr, c.bits);
        // Bytes outside the pixels, in the row stride and the spare row, must not show.
        std::memset(img.pixels, 0x77, (size_t)(c.h + 1) * c.stride);
        const int bpp = c.palette ? 1 : 3;
        // Neighbouring rows differ by 40 at the same x, so a swapped or shifted row is noticed;
        // values wrap at 256.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w * bpp; ++x) img.pixels[(size_t)y * c.stride + x] = (uint8_t)(x + 40 * y);
        for (bool topDown : {false, true}) {
            std::vector<uint8_t> b = Pack(img, topDown);
            const uint32_t table = c.palette ? 1024 : 0;
            // Stops here on a wrong size, since the checks below index up to it: 40 + 1024 + 12 *
            // 2 = 1088 for the 9 x 2 case.
            ASSERT_EQ(b.size(), 40 + table + (size_t)c.rowBytes * c.h);
            EXPECT_EQ(Get32(b, 0), 40u);
            EXPECT_EQ((int32_t)Get32(b, 4), c.w);
            // A negative height marks rows stored top first.
            EXPECT_EQ((int32_t)Get32(b, 8), topDown ? -c.h : c.h);
            EXPECT_EQ(b[12] | b[13] << 8, 1);
            EXPECT_EQ(b[14] | b[15] << 8, c.palette ? 8 : 24);
            for (size_t at = 16; at < 40; ++at) EXPECT_EQ(b[at], 0) << at;
            if (c.palette) {
                for (int i = 0; i < 256; ++i) {
                    // Table entries run blue, green, red, zero, while the image's palette runs
                    // red, green, blue.
                    EXPECT_EQ(b[40 + 4 * i], palette[3 * i + 2]);
                    EXPECT_EQ(b[41 + 4 * i], palette[3 * i + 1]);
                    EXPECT_EQ(b[42 + 4 * i], palette[3 * i]);
                    EXPECT_EQ(b[43 + 4 * i], 0);
                }
            }
            for (int i = 0; i < c.h; ++i) {
                // Bottom-up, stored row 0 of a 3-row picture is its row 2.
                const int y = topDown ? i : c.h - 1 - i;
                const uint8_t* row = &b[40 + table + (size_t)i * c.rowBytes];
                for (int x = 0; x < c.w * bpp; ++x) ASSERT_EQ(row[x], (uint8_t)(x + 40 * y)) << i << "," << x;
                for (uint32_t x = c.w * bpp; x < c.rowBytes; ++x) EXPECT_EQ(row[x], 0) << "padding " << x;
            }
        }
    }
}
