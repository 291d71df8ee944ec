// The progress window: the dialog of template IDD_PROGRESS with a label and a bar, placed by a
// slot shared by all instances so that windows of several instances tile from the
// bottom-right corner of the screen.
#pragma once
#include <windows.h>

#include "image/progress.h"

class ProgressDialog : public ProgressWindow {
public:
    // With `showAfter` milliseconds the dialog is made only by the first step that comes
    // that long after the opening, so that work quicker than that pays nothing for it; the
    // slot, the hourglass, the label and the position are taken at once all the same.
    ProgressDialog(const char* title, const char* label, DWORD showAfter = 0);
    ~ProgressDialog() override;
    void SetLabel(const char* label, int32_t done, int32_t total) override;
    void SetPos(int32_t done, int32_t total) override;
    // Lets the controls whose drawing is held off draw again, and marks them for painting.
    void Release();

    HWND window;  // none while the dialog waits to be shown, or when it could not be made
    HCURSOR previousCursor;
    int slot;  // 0 to 255, or 256 when none was free

    // What the window shows or will show when made.
    int32_t Percent() const { return percent; }
    const char* Label() const { return label; }

private:
    static constexpr DWORD kPaintInterval = 33;  // milliseconds
    void Create();
    void Change(int control, UINT message, WPARAM wp, LPARAM lp);
    void Repaint();
    char title[260] = "";
    char label[128] = "";
    int32_t percent = 0;
    DWORD opened = 0;
    DWORD showAfter = 0;
    bool waiting = false;  // not made yet, to be made by a step after `showAfter`
    unsigned held = 0;    // the controls whose drawing is held off until the next paint: 1 label, 2 bar
    bool fresh = true;    // not painted yet
    DWORD lastPaint = 0;
};

// The module whose template IDD_PROGRESS the dialogs use (Brantor.exe's own by default).
void SetProgressModule(HINSTANCE module);
// Makes every OpenProgressWindow of the core a ProgressDialog.
void InstallProgressDialogs();
