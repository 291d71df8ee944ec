// WebP lossless decoding against libwebp (WebPDecodeBGRInto: rows of the same form, blue,
// green, red), on pictures cwebp writes from a 12-megapixel photograph that ImageMagick
// scales: opaque at cwebp's default method, and with an alpha ramp, which we composite
// over the background and libwebp leaves as a fourth byte (WebPDecodeBGRAInto).
#include <unistd.h>
#include <webp/decode.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct WebpCase {
    std::string name;
    Bytes data;
    bool alpha;
};

void Libwebp(benchmark::State& state, const WebpCase* c) {
    int w = 0, h = 0;
    WebPGetInfo(c->data.data(), c->data.size(), &w, &h);
    const int bytes = c->alpha ? 4 : 3;
    for (auto _ : state) {
        std::vector<uint8_t> pixels((size_t)w * h * bytes);
        const uint8_t* ok = c->alpha ? WebPDecodeBGRAInto(c->data.data(), c->data.size(), pixels.data(), pixels.size(), w * bytes)
                                     : WebPDecodeBGRInto(c->data.data(), c->data.size(), pixels.data(), pixels.size(), w * bytes);
        if (!ok) {
            state.SkipWithError("libwebp failed");
            break;
        }
        benchmark::DoNotOptimize(pixels[0]);
    }
}

}  // namespace

void AddWebpPairs(std::vector<BenchPair>& pairs) {
    static std::vector<WebpCase> cases;
    const std::string photo = "'" + BenchPhotoPath() + "'";
    const std::string tmp = "/tmp/brantor_bench_webp_" + std::to_string(getpid()) + ".png";
    const std::string make = "/usr/bin/cwebp -quiet -lossless " + tmp + " -o - ; rm -f " + tmp;
    cases.push_back({"webp_lossless_4000x3000",
                     CommandOutput("/usr/bin/convert " + photo + " -resize 4000x3000! -strip png24:" + tmp + " && " + make),
                     false});
    cases.push_back({"webp_lossless_alpha_2000x1500",
                     CommandOutput("/usr/bin/convert " + photo + " -resize 2000x1500! -strip \\( +clone -fx 'i/w' \\) "
                                   "-compose CopyOpacity -composite png32:" + tmp + " && " + make),
                     true});
    for (const WebpCase& c : cases) {
        if (c.data.empty()) {
            std::fprintf(stderr, "bench: could not make %s\n", c.name.c_str());
            continue;
        }
        pairs.push_back({c.name, "libwebp", [&c](benchmark::State& s) { DecodeWithBrantor(s, c.data, "x.webp"); },
                         [&c](benchmark::State& s) { Libwebp(s, &c); }, c.data.size()});
    }
}
