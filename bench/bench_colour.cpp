// Colour reduction against libimagequant and bicubic resampling against stb_image_resize,
// on a 12-megapixel photograph made from a corpus photo with ImageMagick.
#include <libimagequant.h>
#include <stb/stb_image_resize.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "colour/colour.h"
#include "image/image.h"

namespace {

// 12,000,000 pixels, so 36,000,000 bytes at three a pixel and 48,000,000 at four.
constexpr int kW = 4000, kH = 3000;

// One picture in three layouts, filled by LoadPhoto, so that each library reads its own pixel
// format and no conversion falls into the timed loops.
struct Photo {
    std::vector<uint8_t> rgb;   // red, green, blue, as ImageMagick gives them
    std::vector<uint8_t> rgba;  // the same for libimagequant
    std::unique_ptr<Image> image;  // blue, green, red for ours
};

// The corpus photo enlarged to 12 megapixels; none when ImageMagick or the file is missing.
bool LoadPhoto(Photo* p) {
    // The "!" makes ImageMagick ignore the aspect ratio and give exactly this size. The output is
    // raw samples with no header, so its length is known beforehand.
    std::string cmd = "/usr/bin/convert '" + BenchPhotoPath() + "' -resize " +
                      std::to_string(kW) + "x" + std::to_string(kH) + "! -depth 8 rgb:- 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return false;
    p->rgb.resize((size_t)kW * kH * 3);
    size_t got = fread(p->rgb.data(), 1, p->rgb.size(), f);
    pclose(f);
    // popen succeeds as soon as the shell starts, even when convert or the photo is missing. The
    // byte count is what shows a failure.
    if (got != p->rgb.size()) return false;
    p->rgba.resize((size_t)kW * kH * 4);
    p->image.reset(new Image(kW, kH, 3 * kW, kH, nullptr, 0));
    // Rows are 3 * kW bytes with no padding, so one running pixel number addresses all three
    // buffers. Alpha 255 makes each pixel opaque, and red and blue change places for the Image.
    for (size_t i = 0; i < (size_t)kW * kH; ++i) {
        std::memcpy(&p->rgba[4 * i], &p->rgb[3 * i], 3);
        p->rgba[4 * i + 3] = 255;
        p->image->pixels[3 * i] = p->rgb[3 * i + 2];
        p->image->pixels[3 * i + 1] = p->rgb[3 * i + 1];
        p->image->pixels[3 * i + 2] = p->rgb[3 * i];
    }
    return true;
}

// PSNR of indexes through a red, green, blue palette against the photo.
double Psnr(const Photo& p, const uint8_t* indexes, const uint8_t* palette) {
    // The squared error is averaged over every sample of the three channels. A mean of 65.025, for
    // example, gives 65025 / 65.025 = 1000, which is 30 dB; a smaller error gives a higher figure.
    double se = 0;
    for (size_t i = 0; i < (size_t)kW * kH; ++i)
        for (int c = 0; c < 3; ++c) {
            double d = (double)palette[3 * indexes[i] + c] - p.rgb[3 * i + c];
            se += d * d;
        }
    double mse = se / ((double)kW * kH * 3);
    return 10 * std::log10(255.0 * 255.0 / mse);
}

uint8_t g_fresh[kPaletteBytes];

void OursReduce(benchmark::State& state, const Photo* p) {
    // Made once outside the loop, so the timing covers the reduction and not the allocation of the
    // destination.
    std::unique_ptr<Image> dst(new Image(kW, kH, kW, kH, g_fresh, 8));
    for (auto _ : state) {
        clr_Xto8bit(dst.get(), p->image.get(), 256, true, false, nullptr);
        benchmark::DoNotOptimize(dst->pixels[0]);
    }
}

// libimagequant at its default speed: quantise, then the dithered remap.
bool Liq(const Photo* p, std::vector<uint8_t>* out, uint8_t* palette) {
    // The attributes, image and result are made anew on each call, so their setup is part of the
    // time measured in TheirsReduce.
    liq_attr* attr = liq_attr_create();
    liq_image* img = liq_image_create_rgba(attr, p->rgba.data(), kW, kH, 0);
    liq_result* res = nullptr;
    bool ok = liq_image_quantize(img, attr, &res) == LIQ_OK;
    if (ok) {
        liq_set_dithering_level(res, 1.0f);
        ok = liq_write_remapped_image(res, img, out->data(), out->size()) == LIQ_OK;
        // Read only after the remap, since libimagequant may still adjust the palette while
        // remapping. The timed runs pass null and skip this copy; the PSNR run needs it in the
        // red, green, blue order Psnr expects.
        if (palette) {
            const liq_palette* pal = liq_get_palette(res);
            for (unsigned i = 0; i < pal->count; ++i) {
                palette[3 * i] = pal->entries[i].r;
                palette[3 * i + 1] = pal->entries[i].g;
                palette[3 * i + 2] = pal->entries[i].b;
            }
        }
        // A result exists only when the quantising succeeded, so it is freed inside this branch,
        // while the image and attributes are freed on both paths.
        liq_result_destroy(res);
    }
    liq_image_destroy(img);
    liq_attr_destroy(attr);
    return ok;
}

void TheirsReduce(benchmark::State& state, const Photo* p) {
    std::vector<uint8_t> out((size_t)kW * kH);
    for (auto _ : state) {
        if (!Liq(p, &out, nullptr)) {
            // The benchmark library requires the loop to be left after an error is reported.
            state.SkipWithError("libimagequant failed");
            break;
        }
        benchmark::DoNotOptimize(out[0]);
    }
}

void OursResample(benchmark::State& state, const Photo* p) {
    std::unique_ptr<Image> dst(new Image(1920, 1080, 3 * 1920, 1080, nullptr, 0));
    for (auto _ : state) {
        ResampleBicubic(dst.get(), p->image.get(), nullptr);
        benchmark::DoNotOptimize(dst->pixels[0]);
    }
}

void TheirsResample(benchmark::State& state, const Photo* p) {
    std::vector<uint8_t> out((size_t)1920 * 1080 * 3);
    for (auto _ : state) {
        // The strides are 12000 bytes in and 5760 out. Catmull-Rom is a cubic filter, and the
        // linear colour space means that samples are filtered as they stand, without gamma
        // conversion.
        stbir_resize_uint8_generic(p->rgb.data(), kW, kH, 3 * kW, out.data(), 1920, 1080, 3 * 1920, 3,
                                   STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM,
                                   STBIR_COLORSPACE_LINEAR, nullptr);
        benchmark::DoNotOptimize(out[0]);
    }
}

}  // namespace

void AddColourPairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes) {
    // Static because the lambdas below keep a pointer to it and run after this function has
    // returned.
    static Photo photo;
    if (!LoadPhoto(&photo)) {
        notes.push_back("colour: no 12-megapixel photo (ImageMagick or the corpus is missing); skipped");
        return;
    }
    const Photo* p = &photo;
    size_t bytes = photo.rgb.size();
    pairs.push_back({"reduce_256_dither_12MP", "libimagequant", [p](benchmark::State& s) { OursReduce(s, p); },
                     [p](benchmark::State& s) { TheirsReduce(s, p); }, bytes});
    pairs.push_back({"resample_12MP_to_1920x1080", "stb_image_resize", [p](benchmark::State& s) { OursResample(s, p); },
                     [p](benchmark::State& s) { TheirsResample(s, p); }, bytes});

    // Quality beside speed: PSNR of both reductions against the photo.
    std::unique_ptr<Image> ours(new Image(kW, kH, kW, kH, g_fresh, 8));
    // One untimed reduction with the same arguments as in OursReduce, so the quality reported
    // belongs to the work that is timed.
    clr_Xto8bit(ours.get(), photo.image.get(), 256, true, false, nullptr);
    std::vector<uint8_t> theirs((size_t)kW * kH);
    uint8_t theirPalette[kPaletteBytes] = {};
    char line[200];
    if (Liq(p, &theirs, theirPalette))
        std::snprintf(line, sizeof line, "PSNR of the 256-colour dithered reduction: ours %.2f dB, libimagequant %.2f dB",
                      Psnr(photo, ours->pixels, ours->palette), Psnr(photo, theirs.data(), theirPalette));
    else
        std::snprintf(line, sizeof line, "PSNR: ours %.2f dB, libimagequant failed", Psnr(photo, ours->pixels, ours->palette));
    notes.push_back(line);
}
