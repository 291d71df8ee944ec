// The whole index under Wine, once: Brantor.exe started on DIR\index.bti, timed from the
// process start until the index is complete, that is until the "Creating index" progress
// window it shows while making the thumbnails has gone again (or, should that window
// come and go between two looks, until the index window has been sized to its grid).
// Prints the milliseconds to the index window and to the complete index, then keeps the
// index open HOLD milliseconds more (for a screenshot); exit 1 when the index did not
// complete within two minutes.
//   index_bench.exe DIR [HOLD]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "timing.h"

namespace {

// A visible top-level window of the process with that class and title (either may be
// null): looked up by name, which costs Wine's server far less than a walk over every
// window would, so that the looking slows the program looked at as little as can be.
HWND Find(DWORD pid, const char* cls, const char* title) {
    for (HWND w = FindWindowExA(nullptr, nullptr, cls, title); w; w = FindWindowExA(nullptr, w, cls, title)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid && IsWindowVisible(w)) return w;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: index_bench.exe DIR [HOLD]\n");
        return 2;
    }
    std::string dir = argv[1];
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    const std::string cmd = "\"" + Here() + "Brantor.exe\" \"" + dir + "\\index.bti\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    std::string line = cmd;
    const double start = Now();
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "cannot start %s: %lu\n", cmd.c_str(), GetLastError());
        return 1;
    }
    double shown = -1, done = -1;
    bool seenCreating = false;
    RECT first = {};
    while (Now() - start < 120000) {
        HWND index = Find(pi.dwProcessId, "BrantorIndexWnd", nullptr);
        const bool creating = index && Find(pi.dwProcessId, nullptr, "Creating index");
        if (index) {
            RECT r;
            GetWindowRect(index, &r);
            if (shown < 0) {
                shown = Now() - start;
                first = r;
            }
            seenCreating = seenCreating || creating;
            const bool resized = !EqualRect(&r, &first);
            if (seenCreating ? !creating : resized) {
                done = Now() - start;
                break;
            }
        }
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) break;
        Sleep(10);
    }
    if (done >= 0) {
        // A repaint of the finished grid, sent to the other process and waited for: the
        // median of 20.
        Sleep(300);
        HWND index = Find(pi.dwProcessId, "BrantorIndexWnd", nullptr);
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
    EndStarted(&pi);
    return done >= 0 ? 0 : 1;
}
