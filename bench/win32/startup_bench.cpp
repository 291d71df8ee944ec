// Start-up under Wine, in one run: from process start to the first visible window, for
// the least window program and for Brantor.exe's viewer role (first instance, and a
// second one attaching to the shared settings). Prints medians and ours / theirs.
//   startup_bench.exe PICTURE [RUNS]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "timing.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_bench.exe PICTURE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? atoi(argv[2]) : 15;
    const std::string least = "\"" + Here() + "least_window.exe\"";
    const std::string brantor = "\"" + Here() + "Brantor.exe\" \"" + argv[1] + "\"";
    std::vector<double> leastTimes, firstTimes, secondTimes;
    for (int i = 0; i < runs; ++i) {
        PROCESS_INFORMATION a, b, c;
        leastTimes.push_back(TimeToWindow(least, nullptr, &a));
        EndStarted(&a);
        // A first instance: nobody holds the shared settings. It is ended without its
        // tear-down, so the registry stays as it was.
        firstTimes.push_back(TimeToWindow(brantor, nullptr, &b));
        // A second instance while the first still runs.
        secondTimes.push_back(TimeToWindow(brantor, nullptr, &c));
        EndStarted(&c);
        EndStarted(&b);
    }
    double l = Median(leastTimes), f = Median(firstTimes), s = Median(secondTimes);
    std::printf("median of %d runs, process start to first visible window:\n", runs);
    std::printf("  least window program   %8.1f ms\n", l);
    std::printf("  Brantor.exe, first     %8.1f ms   ours/theirs %.2f\n", f, f / l);
    std::printf("  Brantor.exe, second    %8.1f ms   ours/theirs %.2f   second/first %.2f\n", s, s / l, s / f);
    return 0;
}
