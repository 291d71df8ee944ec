// The per-process App: it attaches the shared settings block, and the last instance saves it.
#pragma once
#include <windows.h>

#include "settings/settings.h"

class App {
public:
    // Attaches or creates the shared settings block; the first instance fills it from the
    // registry, after the installation check.
    explicit App(HINSTANCE instance);
    // Detaches; the last instance writes every setting back.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    HINSTANCE instance;
    HANDLE mapping;
    bool firstStart;
};

// The name of the shared block, and of the mutex that guards its creation, first fill
// and final save.
extern const char kSharedBlockName[];
extern const char kSharedMutexName[];
// The settings key under HKEY_CURRENT_USER.
extern const char kSettingsKey[];
