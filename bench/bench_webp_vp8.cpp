// VP8 decoding against libwebp: a 12-megapixel photograph made by cwebp at quality 80 from a
// corpus photo, decoded into packed blue, green, red rows in memory (WebPDecodeBGRInto on
// their side, the VP8 payload through Vp8Decode on ours).
#include <webp/decode.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "formats/webp/vp8.h"

namespace {

using Bytes = std::vector<uint8_t>;

// payload points into file's own buffer, so once FindPayload has run, file must not be resized or
// reassigned, and a copy of the case would still point into the original's bytes.
struct Vp8Case {
    std::string name;
    Bytes file;
    const uint8_t* payload = nullptr;  // the VP8 chunk's data
    uint32_t payloadSize = 0;
    int32_t width = 0, height = 0;
};

// The "VP8 " chunk of a simple lossy file.
bool FindPayload(Vp8Case* c) {
    const Bytes& f = c->file;
    // The chunks start after the 12-byte RIFF header, and each has an 8-byte header of its own:
    // four letters, then the length in little-endian order.
    size_t pos = 12;
    while (f.size() >= 12 && pos + 8 <= f.size()) {
        const uint32_t len = f[pos + 4] | (f[pos + 5] << 8) | (f[pos + 6] << 16) | ((uint32_t)f[pos + 7] << 24);
        // The loop condition keeps pos + 8 within the file, so the subtraction cannot wrap below
        // zero.
        if (std::memcmp(&f[pos], "VP8 ", 4) == 0 && len <= f.size() - pos - 8) {
            c->payload = &f[pos + 8];
            c->payloadSize = len;
            Vp8Info info;
            if (!Vp8ReadHeader(c->payload, len, &info)) return false;
            c->width = info.width;
            c->height = info.height;
            return true;
        }
        // Chunks are padded to an even length: a chunk of 5 bytes moves pos on by 8 + 5 + 1 = 14.
        pos += 8 + (size_t)len + (len & 1);
    }
    return false;
}

void Ours(benchmark::State& state, const Vp8Case* c) {
    const int32_t stride = 3 * c->width;
    // Allocated once, before the timed loop, so neither side's figure includes the allocation.
    Bytes pixels((size_t)stride * c->height);
    for (auto _ : state) {
        if (!Vp8Decode(c->payload, c->payloadSize, pixels.data(), stride, nullptr)) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(pixels[0]);
    }
}

// libwebp is handed the whole file, so its time includes finding the chunk, which Ours had done
// beforehand.
void Theirs(benchmark::State& state, const Vp8Case* c) {
    const int32_t stride = 3 * c->width;
    Bytes pixels((size_t)stride * c->height);
    for (auto _ : state) {
        if (!WebPDecodeBGRInto(c->file.data(), c->file.size(), pixels.data(), pixels.size(), stride)) {
            state.SkipWithError("libwebp failed");
            break;
        }
        benchmark::DoNotOptimize(pixels[0]);
    }
}

}  // namespace

void AddWebpVp8Pairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes) {
    static std::vector<Vp8Case> cases;
    // Static, and sized before any address is taken: the lambdas below keep pointers to the
    // elements and are called after this function has returned.
    cases.resize(1);
    cases[0].name = "webp_vp8_12MP_q80";
    cases[0].file = CommandOutput("/usr/bin/convert '" + BenchPhotoPath() +
                                  "' -resize 4000x3000! ppm:- 2>/dev/null | /usr/bin/cwebp -quiet -q 80 -o - -- -");
    for (Vp8Case& c : cases) {
        if (!FindPayload(&c)) {
            notes.push_back("webp: cwebp or ImageMagick missing; " + c.name + " skipped");
            continue;
        }
        const Vp8Case* p = &c;
        pairs.push_back({c.name, "libwebp", [p](benchmark::State& s) { Ours(s, p); },
                         [p](benchmark::State& s) { Theirs(s, p); }, c.file.size()});
    }
}
