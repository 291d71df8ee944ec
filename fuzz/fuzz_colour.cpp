// The colour routines over pictures the input describes: the first bytes choose the
// sizes, the strides, palette or not, the options and the wanted count; the rest are
// the pixels. Every byte of row padding and of the spare row holds a guard value that
// must survive every routine.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "colour/colour.h"
#include "fuzz/fuzz_setup.h"

namespace {

const uint8_t kGuard = 0xC3;

struct Input {
    const uint8_t* data;
    size_t size, pos = 0;
    uint8_t Next() { return pos < size ? data[pos++] : 0; }
};

std::unique_ptr<Image> Make(Input& in, int32_t w, int32_t h, bool palette) {
    const int32_t bpp = palette ? 1 : 3;
    const int32_t stride = bpp * w + in.Next() % 5;
    uint8_t pal[kPaletteBytes];
    for (auto& b : pal) b = in.Next();
    std::unique_ptr<Image> img(new Image(w, h, stride, h, palette ? pal : nullptr, palette ? 8 : 24));
    std::memset(img->pixels, kGuard, ((size_t)h + 1) * stride);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t i = 0; i < bpp * w; ++i) img->pixels[(size_t)y * stride + i] = in.Next();
    return img;
}

void CheckGuards(const Image& img) {
    const int32_t bytes = img.palette ? img.width : 3 * img.width;
    for (int32_t y = 0; y <= img.height; ++y)
        for (int32_t i = y < img.height ? bytes : 0; i < img.rowStride; ++i)
            if (img.pixels[(size_t)y * img.rowStride + i] != kGuard) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUpOnce();
    Input in{data, size};
    const int32_t w = in.Next() % 97, h = in.Next() % 61;
    const uint8_t flags = in.Next();
    const int colours = in.Next() + (flags & 1 ? 1 : 0);
    const int32_t dw = in.Next() % 129, dh = in.Next() % 129;
    std::unique_ptr<Image> src = Make(in, w, h, flags & 2);
    std::unique_ptr<Image> dst8 = Make(in, w, h, true);
    clr_Xto8bit(dst8.get(), src.get(), colours, flags & 4, flags & 8, nullptr);
    CheckGuards(*dst8);
    std::unique_ptr<Image> dst24 = Make(in, w, h, false);
    if (src->palette)
        clr_8to24bit(dst24.get(), src.get(), nullptr);
    else
        clr_Dither24to15bit(dst24.get(), src.get(), nullptr);
    CheckGuards(*dst24);
    std::unique_ptr<Image> scaled = Make(in, dw, dh, false);
    ResampleBicubic(scaled.get(), src.get(), nullptr);
    CheckGuards(*scaled);
    CheckGuards(*src);
    return 0;
}
