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

// Routines that open a progress window of their own (saving) ask this factory for one.
// Until a front end installs a factory they get none.
using ProgressFactory = ProgressWindow* (*)(const char* title, const char* label);
void SetProgressFactory(ProgressFactory factory);
ProgressWindow* OpenProgressWindow(const char* title, const char* label);
