// brantor-bench: every pair of benchmarks in one run, then ours / theirs per pair.
#include <cstdio>
#include <map>

#include "bench/ratio.h"
#include "settings/settings.h"

namespace {

// Collects the times so that the pairs can be set side by side at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration) times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    UseDefaultSettings();
    std::vector<BenchPair> pairs;
    std::vector<std::string> notes;
#if BRANTOR_BENCH_JPEG_ONLY
    // brantor-bench-jpeg: the JPEG pairs alone, the set the 32-bit build has the peers for.
    AddJpegPairs(pairs, notes);
#else
    AddDecodePairs(pairs);
    AddColourPairs(pairs, notes);
    AddJpegPairs(pairs, notes);
    AddPngPairs(pairs);
    AddTiffPairs(pairs, notes);
    AddIffPairs(pairs, notes);
    AddPnmPairs(pairs, notes);
    AddPcxTgaPairs(pairs, notes);
    AddThumbPairs(pairs, notes);
#ifdef BRANTOR_BENCH_WEBP
    AddWebpPairs(pairs);
#endif
#if BRANTOR_BENCH_WEBP_VP8
    AddWebpVp8Pairs(pairs, notes);
#endif
#endif
    for (BenchPair& p : pairs) {
        auto* a = benchmark::RegisterBenchmark((p.name + "/ours").c_str(), p.ours)->Unit(benchmark::kMillisecond);
        auto* b = benchmark::RegisterBenchmark((p.name + "/" + p.peer).c_str(), p.theirs)->Unit(benchmark::kMillisecond);
        if (p.iterations > 0) {
            a->Iterations(p.iterations);
            b->Iterations(p.iterations);
        }
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nours / theirs (lower is faster):\n");
    for (const BenchPair& p : pairs) {
        auto a = reporter.times.find(p.name + "/ours");
        auto b = reporter.times.find(p.name + "/" + p.peer);
        if (a != reporter.times.end() && b != reporter.times.end())
            std::printf("  %-36s %6.3f  vs %-18s (%zu bytes)\n", p.name.c_str(), a->second / b->second, p.peer.c_str(),
                        p.bytes);
    }
    for (const std::string& n : notes) std::printf("%s\n", n.c_str());
    return 0;
}
