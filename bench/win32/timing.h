// What the Win32 benchmarks share: the program's folder, a millisecond clock, medians,
// and the time from a process's start to its first visible window.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

inline std::string Here() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

inline double Now() {
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1000.0 * t.QuadPart / freq.QuadPart;
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

struct WindowSearch {
    DWORD pid;
    const char* cls;  // a window class, or any
    HWND found;
};

inline BOOL CALLBACK FindVisibleWindow(HWND w, LPARAM lp) {
    WindowSearch* f = reinterpret_cast<WindowSearch*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof cls);
    if (pid == f->pid && IsWindowVisible(w) && (!f->cls || lstrcmpA(cls, f->cls) == 0)) {
        f->found = w;
        return FALSE;
    }
    return TRUE;
}

// Starts `cmd` and returns the milliseconds to its first visible window of class `cls`
// (any without), or -1; the process keeps running in `pi`.
inline double TimeToWindow(const std::string& cmd, const char* cls, PROCESS_INFORMATION* pi) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    const double start = Now();
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, pi)) {
        std::fprintf(stderr, "cannot start %s: %lu\n", cmd.c_str(), GetLastError());
        return -1;
    }
    WindowSearch f = {pi->dwProcessId, cls, nullptr};
    while (Now() - start < 60000) {
        EnumWindows(FindVisibleWindow, (LPARAM)&f);
        if (f.found) return Now() - start;
        if (WaitForSingleObject(pi->hProcess, 0) == WAIT_OBJECT_0) break;
        Sleep(1);
    }
    std::fprintf(stderr, "%s showed no window\n", cmd.c_str());
    return -1;
}

// A visible top-level window of the process with that class and title (either may be
// null): looked up by name, which costs Wine's server far less than a walk over every
// window would, so that the looking slows the program looked at as little as can be.
inline HWND FindProcessWindow(DWORD pid, const char* cls, const char* title) {
    for (HWND w = FindWindowExA(nullptr, nullptr, cls, title); w; w = FindWindowExA(nullptr, w, cls, title)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid && IsWindowVisible(w)) return w;
    }
    return nullptr;
}

// Starts Brantor.exe on DIR\index.bti and returns the milliseconds until the index is
// complete, that is until the "Creating index" progress window it shows while making the
// thumbnails has gone again (or, should that window come and go between two looks, until
// the index window has been sized to its grid); -1 when that takes longer than `limitMs`
// or the process ends first. `shown`: the milliseconds to the index window. The process
// keeps running in `pi`.
inline double TimeIndex(const std::string& dir, double limitMs, PROCESS_INFORMATION* pi, double* shown) {
    std::string line = "\"" + Here() + "Brantor.exe\" \"" + dir + "\\index.bti\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    const double start = Now();
    *shown = -1;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, pi)) {
        std::fprintf(stderr, "cannot start %s: %lu\n", line.c_str(), GetLastError());
        return -1;
    }
    bool seenCreating = false;
    RECT first = {};
    while (Now() - start < limitMs) {
        HWND index = FindProcessWindow(pi->dwProcessId, "BrantorIndexWnd", nullptr);
        const bool creating = index && FindProcessWindow(pi->dwProcessId, nullptr, "Creating index");
        if (index) {
            RECT r;
            GetWindowRect(index, &r);
            if (*shown < 0) {
                *shown = Now() - start;
                first = r;
            }
            seenCreating = seenCreating || creating;
            if (seenCreating ? !creating : !EqualRect(&r, &first)) return Now() - start;
        }
        if (WaitForSingleObject(pi->hProcess, 0) == WAIT_OBJECT_0) break;
        Sleep(10);
    }
    return -1;
}

inline void EndStarted(PROCESS_INFORMATION* pi) {
    TerminateProcess(pi->hProcess, 0);
    WaitForSingleObject(pi->hProcess, 5000);
    CloseHandle(pi->hProcess);
    CloseHandle(pi->hThread);
}
