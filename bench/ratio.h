// Pairs of benchmarks, ours and the peer library's on the same input, run in one go;
// at the end each pair's time ratio ours / theirs is printed.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/image.h"
#include "import/import.h"

struct BenchPair {
    std::string name;
    std::string peer;  // the peer library's name
    std::function<void(benchmark::State&)> ours, theirs;
    size_t bytes = 0;  // size of the input, for the report
    int64_t iterations = 0;  // a fixed count, or 0 for Google Benchmark's choice
};

// Each area adds its pairs; the notes are printed after the ratios (quality figures).
void AddDecodePairs(std::vector<BenchPair>& pairs);
void AddColourPairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes);
void AddJpegPairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes);
void AddPngPairs(std::vector<BenchPair>& pairs);
void AddTiffPairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes);
void AddIffPairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes);
void AddPnmPairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes);
void AddPcxTgaPairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes);
void AddThumbPairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes);
void AddWebpPairs(std::vector<BenchPair>& pairs);
void AddWebpVp8Pairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes);

// The corpus folder: BRANTOR_CORPUS, or the shared one beside the source tree.
inline std::string BenchCorpus() {
    const char* corpus = std::getenv("BRANTOR_CORPUS");
    return corpus ? corpus : BRANTOR_DEFAULT_CORPUS;
}

// The corpus photograph the colour and JPEG pairs enlarge to 12 megapixels.
inline std::string BenchPhotoPath() { return BenchCorpus() + "/pillow/misc/sugarshack_bad_mpo_header.jpg"; }

// What a shell command writes on its standard output (the pictures ImageMagick and cjpeg
// make for the benches); empty when it cannot run.
inline std::vector<uint8_t> CommandOutput(const std::string& command) {
    std::vector<uint8_t> out;
    FILE* f = popen((command + " 2>/dev/null").c_str(), "r");
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    pclose(f);
    return out;
}

// Our side of a decoding pair: ImageImpFile over the bytes as a file called `name`, then
// Load into an Image of the announced geometry.
inline void DecodeWithBrantor(benchmark::State& state, const std::vector<uint8_t>& data, const char* name,
                              bool probe = false) {
    for (auto _ : state) {
        std::unique_ptr<ImageHeaderInfo> ihi(ImageImpMemory(data.data(), (uint32_t)data.size(), name, nullptr, probe));
        if (!ihi->recognised) {
            state.SkipWithError("not recognised");
            break;
        }
        std::unique_ptr<Image> img(NewImageFor(ihi.get()));
        if (!Load(ihi.get(), img.get(), nullptr, false)) {
            state.SkipWithError("not decoded");
            break;
        }
        benchmark::DoNotOptimize(img->pixels[0]);
    }
}
