// Index thumbnails of 50 photographs of about 12 megapixels (made by make_thumb_set.py
// from corpus photos into the build folder), one file an iteration: ours is what the
// index does for each file (ImageImpFile with probing, the fitted 24-bit picture for an
// 88 x 66 box, Load reduced), theirs libjpeg-turbo's one-eighth decode from the same file
// followed by a box-filter shrink to the same fitted size.
#include <cstdio>
// libjpeg's header wants stdio first.
#include <jpeglib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "image/image.h"
#include "import/import.h"
#include "index/layout.h"

namespace {

const int32_t kBoxW = 88, kBoxH = 66;

// Paths shared by both sides. AddThumbPairs fills the list before any benchmark runs and leaves it
// either with 50 entries or empty; the pair is registered only in the first case, so the modulo by
// its size never divides by zero.
std::vector<std::string>& Files() {
    static std::vector<std::string> files;
    return files;
}

// k starts at 0 on every call, here and in Theirs, so both sides go through the files in the same
// order. An error ends the run, and the reporter then records no time for it.
void Ours(benchmark::State& state) {
    const std::vector<std::string>& files = Files();
    size_t k = 0;
    for (auto _ : state) {
        const std::string& f = files[k++ % files.size()];
        std::unique_ptr<ImageHeaderInfo> ihi(ImageImpFile(f.c_str(), nullptr, true));
        if (!ihi->recognised) {
            state.SkipWithError("not recognised");
            break;
        }
        int32_t w, h;
        // The size comes from the header, before any pixels are decoded, so that Load can write
        // straight into a picture of the final size.
        FitThumbnail(kBoxW, kBoxH, ihi->width, ihi->height, &w, &h);
        Image thumb(w, h, 3 * w, h, nullptr, 0);
        if (!Load(ihi.get(), &thumb, nullptr, true)) {
            state.SkipWithError("not decoded");
            break;
        }
        benchmark::DoNotOptimize(thumb.pixels[0]);
    }
}

// Each output pixel is the mean of the source pixels whose centres fall in its cell.
void BoxShrink(const uint8_t* src, int32_t sw, int32_t sh, int32_t comps, uint8_t* dst, int32_t dw, int32_t dh) {
    // Column boundaries: output column x takes source columns x0[x] up to but not including x0[x +
    // 1]. From 500 to 88 columns the boundaries begin 0, 5, 11, so cells are 5 or 6 wide, and the
    // last boundary is sw, so no column is lost or counted twice. The output must not be larger
    // than the source, or a cell would be empty and the division below would be by zero.
    std::vector<int32_t> x0(dw + 1);
    for (int32_t x = 0; x <= dw; ++x) x0[x] = (int32_t)((int64_t)x * sw / dw);
    std::vector<uint32_t> sum(3 * (size_t)dw);
    for (int32_t y = 0; y < dh; ++y) {
        const int32_t ya = (int32_t)((int64_t)y * sh / dh), yb = (int32_t)((int64_t)(y + 1) * sh / dh);
        std::fill(sum.begin(), sum.end(), 0);
        for (int32_t sy = ya; sy < yb; ++sy) {
            const uint8_t* row = src + (size_t)sy * sw * comps;
            for (int32_t x = 0; x < dw; ++x) {
                uint32_t* s = &sum[3 * (size_t)x];
                for (int32_t sx = x0[x]; sx < x0[x + 1]; ++sx)
                    for (int32_t c = 0; c < comps; ++c) s[c] += row[sx * comps + c];
            }
        }
        uint8_t* out = dst + (size_t)y * dw * 3;
        for (int32_t x = 0; x < dw; ++x) {
            // n is the number of source pixels in the cell, and adding n / 2 rounds to nearest: a
            // sum of 110 over 30 pixels gives 125 / 30 = 4. A one-component source repeats its
            // only channel in all three output bytes.
            const uint32_t n = (uint32_t)(yb - ya) * (uint32_t)(x0[x + 1] - x0[x]);
            for (int32_t c = 0; c < 3; ++c) out[3 * x + c] = (uint8_t)((sum[3 * (size_t)x + (comps == 3 ? c : 0)] + n / 2) / n);
        }
    }
}

void Theirs(benchmark::State& state) {
    const std::vector<std::string>& files = Files();
    size_t k = 0;
    for (auto _ : state) {
        const std::string& f = files[k++ % files.size()];
        FILE* in = std::fopen(f.c_str(), "rb");
        if (!in) {
            state.SkipWithError("cannot open");
            break;
        }
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        // The standard handler prints a message and exits the program on a fatal error, so the
        // libjpeg calls below have no failure branches. It must be in place before the
        // decompressor is created.
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, in);
        jpeg_read_header(&cinfo, TRUE);
        // jpeg_read_header sets the default output settings, so the colour order and scale are
        // changed after it and before jpeg_start_decompress. A greyscale file keeps its single
        // component.
        if (cinfo.num_components == 3) cinfo.out_color_space = JCS_EXT_BGR;
        cinfo.scale_num = 1;
        cinfo.scale_denom = 8;
        jpeg_start_decompress(&cinfo);
        // The output dimensions are final only after jpeg_start_decompress. At one eighth, 4000 x
        // 3000 becomes 500 x 375.
        const int32_t comps = cinfo.output_components;
        const size_t rowBytes = (size_t)cinfo.output_width * comps;
        std::vector<uint8_t> pixels(rowBytes * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels.data() + rowBytes * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        int32_t w, h;
        // Fitted from the full-size dimensions, as in Ours, and not from the reduced ones, whose
        // rounding could change the result.
        FitThumbnail(kBoxW, kBoxH, (int32_t)cinfo.image_width, (int32_t)cinfo.image_height, &w, &h);
        std::vector<uint8_t> thumb(3 * (size_t)w * h);
        BoxShrink(pixels.data(), (int32_t)cinfo.output_width, (int32_t)cinfo.output_height, comps, thumb.data(), w, h);
        // Valid only once every scanline has been read, which the loop above ensures. The file is
        // closed last because the decompressor reads from it.
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(in);
        benchmark::DoNotOptimize(thumb[0]);
    }
}

}  // namespace

void AddThumbPairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes) {
    const std::string dir = BRANTOR_THUMB_DIR;
    // The source folder macro is a string literal, joined to its neighbours at compile time. The
    // single quotes let the shell accept paths with spaces.
    const std::string make = "/usr/bin/python3 -W ignore '" BRANTOR_SOURCE_DIR "/bench/make_thumb_set.py' '" +
                             BenchCorpus() + "' '" + dir + "'";
    if (std::system(make.c_str()) != 0) {
        notes.push_back("thumbs: make_thumb_set.py failed (Pillow missing?); thumbnails skipped");
        return;
    }
    size_t bytes = 0;
    for (int i = 0; i < 50; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/photo%02d.jpg", i);
        const std::string path = dir + name;
        FILE* f = std::fopen(path.c_str(), "rb");
        // A file that cannot be opened is passed over here and caught by the count check after the
        // loop.
        if (!f) continue;
        std::fseek(f, 0, SEEK_END);
        bytes += (size_t)std::ftell(f);
        std::fclose(f);
        Files().push_back(path);
    }
    // The average size and the iteration count below both assume exactly 50 files, so a partial
    // set is dropped altogether.
    if (Files().size() != 50) {
        notes.push_back("thumbs: the 50 photographs are not all there; thumbnails skipped");
        Files().clear();
        return;
    }
    // Every file twice in each run, so both sides see the same mix.
    BenchPair p{"thumbs_50x12MP_per_file", "libjpeg-turbo-1/8+box", Ours, Theirs, bytes / 50};
    // A count above zero makes main fix it for both benchmarks instead of letting the library
    // choose, which could stop partway through the list and average a different mix of files.
    p.iterations = 100;
    pairs.push_back(p);
    notes.push_back("thumbs: 50 files in " + dir + ", " + std::to_string(bytes / 1024) + " KB in all");
}
