// The progress window: the dialog of template IDD_PROGRESS with a label and a bar, placed by a
// slot shared by all instances so that windows of several instances tile from the
// bottom-right corner of the screen.
#pragma once
#include <windows.h>

#include "image/progress.h"

class ProgressDialog : public ProgressWindow {
public:
    ProgressDialog(const char* title, const char* label);
    ~ProgressDialog() override;
    void SetLabel(const char* label, int32_t done, int32_t total) override;
    void SetPos(int32_t done, int32_t total) override;
    // Lets the controls whose drawing is held off draw again, and marks them for painting.
    void Release();

    HWND window;
    HCURSOR previousCursor;
    int slot;  // 0 to 255, or 256 when none was free

private:
    static constexpr DWORD kPaintInterval = 33;  // milliseconds
    void Change(int control, UINT message, WPARAM wp, LPARAM lp);
    void Repaint();
    unsigned held = 0;    // the controls whose drawing is held off until the next paint: 1 label, 2 bar
    bool fresh = true;    // not painted yet
    DWORD lastPaint = 0;
};

// The module whose template IDD_PROGRESS the dialogs use (Brantor.exe's own by default).
void SetProgressModule(HINSTANCE module);
// Makes every OpenProgressWindow of the core a ProgressDialog.
void InstallProgressDialogs();
