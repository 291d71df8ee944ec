// PNG decoding against libpng (png_read_image into rows of the same form: BGR for colour,
// indexes for a palette) and libspng (spng_decode_image: RGB8 for colour, the stored
// indexes for a palette), on pictures ImageMagick writes: a 12-megapixel photograph, a
// palette screenshot and an interlaced photograph; and a photograph with an alpha
// gradient against libpng compositing it over white (png_set_background).
#include <png.h>
#include <spng.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "image/image.h"
#include "import/import.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One encoded picture and the name its pair is reported under. The benchmark lambdas hold
// references to these objects, so they have to stay at the same address until the run is over.
struct PngCase {
    std::string name;
    Bytes data;
};

// Read position in a PNG held in memory. pos starts at 0 for each decode and stays at or below the
// data's size, because ReadFromMemory checks before it advances.
struct Reader {
    const Bytes* data;
    size_t pos;
};

// libpng's read callback has no way to report a short read: it either fills all n bytes or leaves
// through png_error, which jumps back to the setjmp in Libpng.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t n) {
    Reader* r = static_cast<Reader*>(png_get_io_ptr(png));
    // Comparing n with the bytes left, rather than adding it to pos, cannot wrap around.
    if (n > r->data->size() - r->pos) png_error(png, "short");
    std::memcpy(out, r->data->data() + r->pos, n);
    r->pos += n;
}

// libpng to blue, green, red: alpha stripped, or composited over white by libpng itself.
void Libpng(benchmark::State& state, const PngCase* c, bool composite = false) {
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        Reader r{&c->data, 0};
        std::vector<uint8_t> pixels;
        std::vector<png_bytep> rows;
        // setjmp returns 0 on the first pass. A later libpng error comes back here with a nonzero
        // value, so both structs are released and the run ends with an error.
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_read_struct(&png, &info, nullptr);
            state.SkipWithError("libpng failed");
            break;
        }
        png_set_read_fn(png, &r, ReadFromMemory);
        png_read_info(png, info);
        png_set_strip_16(png);
        if (composite) {
            png_color_16 white = {0, 255, 255, 255, 255};
            png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
        } else {
            png_set_strip_alpha(png);
        }
        png_set_bgr(png);
        png_set_interlace_handling(png);
        // Applies the transformations requested above to info, so it must follow them. The row
        // size read next is then that of the output: 2000 pixels with alpha removed give 6000
        // bytes, not 8000.
        png_read_update_info(png, info);
        const size_t rowBytes = png_get_rowbytes(png, info), h = png_get_image_height(png, info);
        pixels.resize(rowBytes * h);
        rows.resize(h);
        for (size_t y = 0; y < h; ++y) rows[y] = pixels.data() + y * rowBytes;
        png_read_image(png, rows.data());
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels[0]);
    }
}

// The context serves one decode, so creating and freeing it is part of the measured time. err is a
// plain code and can still be turned into text after the context is gone.
void Libspng(benchmark::State& state, const PngCase* c) {
    for (auto _ : state) {
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, c->data.data(), c->data.size());
        spng_ihdr ihdr;
        spng_get_ihdr(ctx, &ihdr);
        // SPNG_FMT_PNG keeps the stored form, so a palette picture yields indexes; otherwise each
        // pixel takes three bytes, 36,000,000 for 4000 x 3000.
        int fmt = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED ? SPNG_FMT_PNG : SPNG_FMT_RGB8;
        size_t n = 0;
        spng_decoded_image_size(ctx, fmt, &n);
        std::vector<uint8_t> pixels(n);
        int err = spng_decode_image(ctx, pixels.data(), n, fmt, 0);
        spng_ctx_free(ctx);
        if (err) {
            state.SkipWithError(spng_strerror(err));
            break;
        }
        benchmark::DoNotOptimize(pixels[0]);
    }
}

}  // namespace

void AddPngPairs(std::vector<BenchPair>& pairs) {
    static std::vector<PngCase> cases;
    const std::string photo = "'" + BenchPhotoPath() + "'";
    cases.push_back({"png_photo_4000x3000", CommandOutput("/usr/bin/convert " + photo + " -resize 4000x3000! -strip png24:-")});
    cases.push_back({"png_screenshot_pal8", CommandOutput("/usr/bin/convert logo: -filter point -resize 300% -colors 64 -strip png8:-")});
    cases.push_back({"png_interlaced_2000x1500", CommandOutput("/usr/bin/convert " + photo + " -resize 2000x1500! -strip -interlace PNG png24:-")});
    // The gradient is made 1500 x 2000 and turned by 90 degrees, which gives the photo's 2000 x
    // 1500 with opacity changing from side to side. Being static, it can be used by the lambdas
    // below without a capture.
    static PngCase alpha{"png_rgba_gradient_2000x1500",
                         CommandOutput("/usr/bin/convert " + photo + " -resize 2000x1500! \\( -size 1500x2000 gradient: -rotate 90 \\) "
                                       "-alpha off -compose CopyOpacity -composite -strip png32:-")};
    if (!alpha.data.empty())
        pairs.push_back({alpha.name, "libpng", [](benchmark::State& s) { DecodeWithBrantor(s, alpha.data, "x.png"); },
                         [](benchmark::State& s) { Libpng(s, &alpha, true); }, alpha.data.size()});
    // The lambdas capture references into the vector, so this loop must come after the last
    // push_back: growing the vector would move the elements.
    for (const PngCase& c : cases) {
        if (c.data.empty()) {
            std::fprintf(stderr, "bench: could not make %s\n", c.name.c_str());
            continue;
        }
        pairs.push_back({c.name, "libpng", [&c](benchmark::State& s) { DecodeWithBrantor(s, c.data, "x.png"); },
                         [&c](benchmark::State& s) { Libpng(s, &c); }, c.data.size()});
        // The suffix keeps the two pairs apart. The reporter stores times by benchmark name, and
        // without it both would write to the same "/ours" entry.
        pairs.push_back({c.name + "_vs_spng", "libspng", [&c](benchmark::State& s) { DecodeWithBrantor(s, c.data, "x.png"); },
                         [&c](benchmark::State& s) { Libspng(s, &c); }, c.data.size()});
    }
}
