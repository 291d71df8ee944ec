// The whole index under Wine, once: Brantor.exe started on DIR\index.bti, timed from the
// process start until the index is complete (TimeIndex), then repainted. Prints the
// milliseconds to the index window, to the complete index and of a repaint, then keeps
// the index open HOLD milliseconds more (for a screenshot); exit 1 when the index did not
// complete within two minutes.
//   index_bench.exe DIR [HOLD]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "timing.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: index_bench.exe DIR [HOLD]\n");
        return 2;
    }
    std::string dir = argv[1];
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    PROCESS_INFORMATION pi = {};
    double shown;
    const double done = TimeIndex(dir, 120000, &pi, &shown);
    if (done >= 0) {
        // A repaint of the finished grid, sent to the other process and waited for: the
        // median of 20.
        Sleep(300);
        HWND index = FindProcessWindow(pi.dwProcessId, "BrantorIndexWnd", nullptr);
        std::vector<double> paints;
        for (int i = 0; index && i < 20; ++i) {
            const double t = Now();
            InvalidateRect(index, nullptr, FALSE);
            UpdateWindow(index);
            paints.push_back(Now() - t);
        }
        std::printf("index window %.1f ms, index complete %.1f ms, repaint %.2f ms\n", shown, done,
                    paints.empty() ? -1.0 : Median(paints));
        std::fflush(stdout);
        if (argc > 2) Sleep((DWORD)std::atoi(argv[2]));
    } else {
        std::fprintf(stderr, "the index did not complete\n");
    }
    if (pi.hProcess) EndStarted(&pi);
    return done >= 0 ? 0 : 1;
}
