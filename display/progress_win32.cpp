#include "display/progress_win32.h"

#include <commctrl.h>

#include "display/display.h"
#include "resources/resource_ids.h"
#include "settings/settings.h"

namespace {

HINSTANCE g_module = nullptr;
constexpr int kNoSlot = 256;

int TakeSlot() {
    for (int n = 0; n < kNoSlot; ++n) {
        uint32_t& word = settings->progressSlots[n / 32];
        if (!(word & (1u << (n % 32)))) {
            word |= 1u << (n % 32);
            return n;
        }
    }
    return kNoSlot;
}

// Slot 0 in the bottom-right corner, the next ones leftwards, then one row higher.
void Place(HWND w, int slot) {
    RECT r;
    GetWindowRect(w, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    const int perRow = displayDescription.width / (width + 1);
    if (perRow <= 0) return;
    const int x = displayDescription.width - (slot % perRow + 1) * (width + 1);
    const int y = displayDescription.height - (slot / perRow + 1) * (height + 1);
    MoveWindow(w, x, y, width + 1, height + 1, FALSE);
}

INT_PTR CALLBACK DialogProc(HWND w, UINT message, WPARAM, LPARAM lp) {
    if (message == WM_INITDIALOG && (int)lp < kNoSlot) Place(w, (int)lp);
    // Painted by the dispatching of messages: the controls held off draw with it.
    if (message == WM_PAINT)
        if (auto* dialog = reinterpret_cast<ProgressDialog*>(GetWindowLongPtrA(w, GWLP_USERDATA))) dialog->Release();
    return FALSE;
}

// The bar's window class comes with the common controls, loaded at the first window
// rather than with the program: most pictures are on the screen before one is wanted.
bool HaveProgressBars() {
    static const bool registered = [] {
        HMODULE controls = LoadLibraryA("comctl32.dll");
        auto init = reinterpret_cast<decltype(&InitCommonControlsEx)>(
            reinterpret_cast<void*>(controls ? GetProcAddress(controls, "InitCommonControlsEx") : nullptr));
        const INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_PROGRESS_CLASS};
        return init && init(&classes);
    }();
    return registered;
}

ProgressWindow* Factory(const char* title, const char* label) { return new ProgressDialog(title, label); }

}  // namespace

void SetProgressModule(HINSTANCE module) { g_module = module; }
void InstallProgressDialogs() { SetProgressFactory(Factory); }

ProgressDialog::ProgressDialog(const char* title, const char* label, DWORD showAfter)
    : window(nullptr), previousCursor(nullptr), opened(GetTickCount()), showAfter(showAfter) {
    slot = TakeSlot();
    lstrcpynA(this->title, title, sizeof this->title);
    lstrcpynA(this->label, label, sizeof this->label);
    if (showAfter)
        waiting = true;
    else
        Create();
    previousCursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
}

void ProgressDialog::Create() {
    waiting = false;
    if (!HaveProgressBars()) return;
    HINSTANCE module = g_module ? g_module : GetModuleHandleA(nullptr);
    window = CreateDialogParamA(module, MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, DialogProc, (LPARAM)slot);
    if (!window) return;
    SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)this);
    SetWindowTextA(window, title);
    SetDlgItemTextA(window, IDC_PROGRESS_LABEL, label);
    SendDlgItemMessageA(window, IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    if (percent) SendDlgItemMessageA(window, IDC_PROGRESS_BAR, PBM_SETPOS, (WPARAM)percent, 0);
    Repaint();
}

ProgressDialog::~ProgressDialog() {
    SetCursor(previousCursor);
    if (window) {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
    if (slot < kNoSlot) settings->progressSlots[slot / 32] &= ~(1u << (slot % 32));
}

void ProgressDialog::SetLabel(const char* label, int32_t done, int32_t total) {
    lstrcpynA(this->label, label, sizeof this->label);
    if (window) Change(IDC_PROGRESS_LABEL, WM_SETTEXT, 0, (LPARAM)label);
    SetPos(done, total);
    if (window) Repaint();
}

void ProgressDialog::SetPos(int32_t done, int32_t total) {
    if (total == 0) return;
    const int32_t p = ProgressPercent(done, total);
    const bool changed = p != percent;
    percent = p;
    // A full bar says nothing the closing window will not: it does not bring one up.
    if (waiting) {
        if (percent < 100 && GetTickCount() - opened >= showAfter) Create();
        return;
    }
    if (!window) return;
    if (changed) Change(IDC_PROGRESS_BAR, PBM_SETPOS, (WPARAM)percent, 0);
    Repaint();
}

// The label and the bar paint themselves at once when they change, each time a trip to
// the screen: from their first change until the next paint their drawing is held off.
void ProgressDialog::Change(int control, UINT message, WPARAM wp, LPARAM lp) {
    HWND c = GetDlgItem(window, control);
    const unsigned bit = control == IDC_PROGRESS_BAR ? 2 : 1;
    if (!(held & bit)) SendMessageA(c, WM_SETREDRAW, FALSE, 0);
    held |= bit;
    SendMessageA(c, message, wp, lp);
}

// The work runs inside a message handler and dispatches nothing meanwhile, so what changed
// is painted here; but painting at every step would cost the work more than the steps
// themselves, so at most about 30 times a second.
void ProgressDialog::Repaint() {
    const DWORD now = GetTickCount();
    if (!(held || fresh) || (!fresh && now - lastPaint < kPaintInterval)) return;
    Release();
    lastPaint = now;
    // After the first paint only the controls that changed are drawn: a paint is a trip to
    // the screen that costs by the area.
    const UINT whole = fresh ? RDW_INVALIDATE | RDW_ERASE : 0;
    fresh = false;
    RedrawWindow(window, nullptr, nullptr, whole | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void ProgressDialog::Release() {
    if (!held) return;
    const int controls[2] = {IDC_PROGRESS_LABEL, IDC_PROGRESS_BAR};
    for (int i = 0; i < 2; ++i) {
        if (!(held >> i & 1)) continue;
        HWND c = GetDlgItem(window, controls[i]);
        SendMessageA(c, WM_SETREDRAW, TRUE, 0);
        RedrawWindow(c, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
    }
    held = 0;
}
