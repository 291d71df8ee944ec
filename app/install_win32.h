// The first-run installation (version, path registration, file associations, the
// directory verb) and its undoing.
#pragma once
#include <windows.h>

// Runs inside the first instance's App construction with the settings key (or none).
void InstallationCheck(HKEY settingsKey);
// The uninstallation: asks, cleans the registry, optionally writes and starts the batch
// file that removes the program's files, and ends the process. Returns false when the
// user said No first or the batch file could not be made.
bool Uninstall();

// This program's version, 3.0, as major x 256 + minor.
constexpr int kVersionNumber = 0x300;
