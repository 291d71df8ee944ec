// Portable maps and Sun rasters: the decode of a 4000 x 3000 picture (the corpus photo
// enlarged by ImageMagick, written by netpbm) next to a memcpy of the pixel bytes the
// Image holds, into a buffer allocated each time as the Image's pixel memory is.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ratio.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 4000, kHeight = 3000;

struct Case {
    std::string name;
    const char* file;     // the name the reader is chosen by
    std::string command;  // netpbm's writer, fed the photo as a PPM
    int bytesPerPixel;    // in the Image
    Bytes data;
};

std::vector<Case>& Cases() {
    static std::vector<Case> c;
    return c;
}

void Memcpy(benchmark::State& state, size_t bytes) {
    Bytes src(bytes, 77);
    for (auto _ : state) {
        uint8_t* out = static_cast<uint8_t*>(std::malloc(bytes));
        std::memcpy(out, src.data(), bytes);
        benchmark::DoNotOptimize(out[bytes - 1]);
        std::free(out);
    }
}

}  // namespace

void AddPnmPairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes) {
    const std::string photo = "/usr/bin/convert '" + BenchPhotoPath() + "' -resize " + std::to_string(kWidth) + "x" +
                              std::to_string(kHeight) + "! -depth 8 ppm:-";
    const std::string grey = photo + " | /usr/bin/ppmtopgm";
    const std::string bits = grey + " | /usr/bin/pamditherbw -threshold | /usr/bin/pamtopnm";
    Cases() = {
        {"ppm_raw_4000x3000", "x.ppm", photo, 3, {}},
        {"pgm_raw_4000x3000", "x.pgm", grey, 1, {}},
        {"pbm_raw_4000x3000", "x.pbm", bits, 1, {}},
        {"pgm_plain_4000x3000", "x.pgm", grey + " | /usr/bin/pnmtoplainpnm", 1, {}},
        {"pbm_plain_4000x3000", "x.pbm", bits + " | /usr/bin/pnmtoplainpnm", 1, {}},
        {"ras_24bit_4000x3000", "x.ras", photo + " | /usr/bin/pnmtorast -standard", 3, {}},
        {"ras_8bit_4000x3000", "x.ras", grey + " | /usr/bin/pnmtorast -standard", 1, {}},
        {"ras_1bit_4000x3000", "x.ras", bits + " | /usr/bin/pnmtorast -standard", 1, {}},
    };
    for (Case& c : Cases()) {
        c.data = CommandOutput(c.command);
        if (c.data.size() < (size_t)kWidth * kHeight / 8) {
            notes.push_back(c.name + ": netpbm or ImageMagick missing; not measured");
            continue;
        }
        const Case* cp = &c;
        const size_t pixelBytes = (size_t)kWidth * kHeight * c.bytesPerPixel;
        pairs.push_back({c.name, "memcpy", [cp](benchmark::State& s) { DecodeWithBrantor(s, cp->data, cp->file); },
                         [pixelBytes](benchmark::State& s) { Memcpy(s, pixelBytes); }, c.data.size()});
    }
}
