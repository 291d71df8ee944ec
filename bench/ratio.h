// Pairs of benchmarks, ours and the peer library's on the same input, run in one go;
// at the end each pair's time ratio ours / theirs is printed.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

struct BenchPair {
    std::string name;
    std::string peer;  // the peer library's name
    std::function<void(benchmark::State&)> ours, theirs;
    size_t bytes = 0;  // size of the input, for the report
};

// Each area adds its pairs; the notes are printed after the ratios (quality figures).
void AddDecodePairs(std::vector<BenchPair>& pairs);
void AddColourPairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes);
void AddJpegPairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes);
void AddPngPairs(std::vector<BenchPair>& pairs);
void AddTiffPairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes);

// The corpus photograph the colour and JPEG pairs enlarge to 12 megapixels.
inline std::string BenchPhotoPath() {
    const char* corpus = std::getenv("BRANTOR_CORPUS");
    return std::string(corpus ? corpus : BRANTOR_DEFAULT_CORPUS) + "/pillow/misc/sugarshack_bad_mpo_header.jpg";
}
