// Optional progress reporting for long routines. A routine given none reports nothing.
#pragma once
#include <cstdint>

class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    // Shows `label`, then the bar at done * 100 / total.
    virtual void SetLabel(const char* label, int32_t done, int32_t total) = 0;
    // Sets the bar to done * 100 / total; a total of 0 changes nothing.
    virtual void SetPos(int32_t done, int32_t total) = 0;
};

// What the bar shows for done of total (total not 0): done * 100 / total, worked out in
// 64 bits so that pictures of more than 21 million rows do not overflow it, and held to
// the bar's range 0 to 100.
inline int32_t ProgressPercent(int32_t done, int32_t total) {
    const int64_t p = (int64_t)done * 100 / total;
    return p < 0 ? 0 : p > 100 ? 100 : (int32_t)p;
}

// Routines that open a progress window of their own (saving) ask this factory for one.
// Until a front end installs a factory they get none.
using ProgressFactory = ProgressWindow* (*)(const char* title, const char* label);
void SetProgressFactory(ProgressFactory factory);
ProgressWindow* OpenProgressWindow(const char* title, const char* label);
