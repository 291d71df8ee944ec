// The screen's side of the display: its description, the makers of display images for
// the portable factory, and the all-colours palette mode.
#include <windows.h>

#include "display/display.h"
#include "display/display_images_win32.h"
#include "settings/settings.h"

void FillDisplayDescription() {
    HDC screen = GetDC(nullptr);
    displayDescription.width = GetDeviceCaps(screen, HORZRES);
    displayDescription.height = GetDeviceCaps(screen, VERTRES);
    displayDescription.depth = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    displayDescription.paletteScreen = (GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) ? 1 : 0;
    ReleaseDC(nullptr, screen);
    LONG units = GetDialogBaseUnits();
    displayDescription.dialogUnitX = LOWORD(units);
    displayDescription.dialogUnitY = HIWORD(units);
    OSVERSIONINFOA version;
    ZeroMemory(&version, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    displayDescription.sectionsAvailable = !GetVersionExA(&version) || version.dwPlatformId != 0;
}

namespace {
Image* NewSection(int32_t w, int32_t h, int32_t stride, int32_t rows, const uint8_t* palette, int32_t bpp) {
    return new DIBSImage(w, h, stride, rows, palette, bpp);
}
Image* NewDevice(const Image* source) { return new DDBImage(source); }
}  // namespace

void InstallDisplayImages() { SetDisplayImageMakers(NewSection, NewDevice); }

// Elements 0 to 19 in the mode: 0 black, 1 white.
static const uint8_t kBlackAndWhite[20] = {0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0};

// Marks a window that counts in the mode: each is counted once, and one that never
// entered cannot end the mode for the others by leaving.
static const char kInAllColours[] = "BrantorAllColours";

void AllColoursMode(HWND window, bool enter) {
    INT elements[20];
    COLORREF colours[20];
    for (int i = 0; i < 20; ++i) elements[i] = i;
    if (enter) {
        if (!displayDescription.paletteScreen || GetPropA(window, kInAllColours)) return;
        if (!SetPropA(window, kInAllColours, (HANDLE)1)) return;
        if (settings->iAllColorsCount++ != 0) return;
        HDC dc = GetDC(window);
        SetSystemPaletteUse(dc, SYSPAL_NOSTATIC);
        ReleaseDC(window, dc);
        for (int i = 0; i < 20; ++i) colours[i] = kBlackAndWhite[i] ? RGB(255, 255, 255) : RGB(0, 0, 0);
        SetSysColors(20, elements, colours);
        return;
    }
    if (!RemovePropA(window, kInAllColours)) return;
    if (settings->iAllColorsCount == 0) return;
    if (--settings->iAllColorsCount > 0) return;
    HDC dc = GetDC(window);
    SetSystemPaletteUse(dc, SYSPAL_STATIC);
    ReleaseDC(window, dc);
    for (int i = 0; i < 20; ++i) colours[i] = settings->savedSysColors[i];
    SetSysColors(20, elements, colours);
}
