// What every fuzz target does once: the default settings, and messages kept quiet.
#pragma once
#include "platform/platform.h"
#include "settings/settings.h"

inline void FuzzSetUpOnce() {
    static bool ready = [] {
        UseDefaultSettings();
        platform::SetMessageHook([](const char*, const char*) {});
        return true;
    }();
    (void)ready;
}
