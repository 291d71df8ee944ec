// Start-up under Wine, in one run: from process start to the first visible window, for
// the least window program and for Brantor.exe's viewer role (first instance, and a
// second one attaching to the shared settings). Prints medians and ours / theirs.
//   startup_bench.exe PICTURE [RUNS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Here() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

struct Find {
    DWORD pid;
    HWND found;
};
BOOL CALLBACK FindVisible(HWND w, LPARAM lp) {
    Find* f = reinterpret_cast<Find*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == f->pid && IsWindowVisible(w)) {
        f->found = w;
        return FALSE;
    }
    return TRUE;
}

LARGE_INTEGER g_freq;
double Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1000.0 * t.QuadPart / g_freq.QuadPart;
}

// Starts `cmd`, returns the milliseconds to its first visible window (or -1) and leaves
// the process running in `pi`.
double TimeToWindow(const std::string& cmd, PROCESS_INFORMATION* pi, HWND* window) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    double start = Now();
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, pi)) {
        std::fprintf(stderr, "cannot start %s: %lu\n", cmd.c_str(), GetLastError());
        return -1;
    }
    Find f = {pi->dwProcessId, nullptr};
    while (Now() - start < 30000) {
        EnumWindows(FindVisible, (LPARAM)&f);
        if (f.found) break;
        if (WaitForSingleObject(pi->hProcess, 0) == WAIT_OBJECT_0) {
            std::fprintf(stderr, "%s ended without a window\n", cmd.c_str());
            return -1;
        }
        Sleep(1);
    }
    *window = f.found;
    return f.found ? Now() - start : -1;
}

void End(PROCESS_INFORMATION* pi) {
    TerminateProcess(pi->hProcess, 0);
    WaitForSingleObject(pi->hProcess, 5000);
    CloseHandle(pi->hProcess);
    CloseHandle(pi->hThread);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QueryPerformanceFrequency(&g_freq);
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
        HWND w;
        leastTimes.push_back(TimeToWindow(least, &a, &w));
        End(&a);
        // A first instance: nobody holds the shared settings. It is ended without its
        // tear-down, so the registry stays as it was.
        firstTimes.push_back(TimeToWindow(brantor, &b, &w));
        // A second instance while the first still runs.
        secondTimes.push_back(TimeToWindow(brantor, &c, &w));
        End(&c);
        End(&b);
    }
    double l = Median(leastTimes), f = Median(firstTimes), s = Median(secondTimes);
    std::printf("median of %d runs, process start to first visible window:\n", runs);
    std::printf("  least window program   %8.1f ms\n", l);
    std::printf("  Brantor.exe, first     %8.1f ms   ours/theirs %.2f\n", f, f / l);
    std::printf("  Brantor.exe, second    %8.1f ms   ours/theirs %.2f   second/first %.2f\n", s, s / l, s / f);
    return 0;
}
