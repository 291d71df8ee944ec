#include "app/late_win32.h"

namespace {

// One library, loaded at the first call of one of its entries and kept.
struct Library {
    const char* name;
    HMODULE module;
    bool tried;
};

Library g_dialogs = {"comdlg32.dll", nullptr, false};
Library g_shell = {"shell32.dll", nullptr, false};
Library g_controls = {"comctl32.dll", nullptr, false};

FARPROC Entry(Library& library, const char* name) {
    if (!library.tried) {
        library.tried = true;
        library.module = LoadLibraryA(library.name);
    }
    return library.module ? GetProcAddress(library.module, name) : nullptr;
}

// The entry `name` of `library` as a pointer of the system's own declaration's type.
template <class F>
F Bound(F& slot, Library& library, const char* name) {
    if (!slot) slot = reinterpret_cast<F>(reinterpret_cast<void*>(Entry(library, name)));
    return slot;
}

}  // namespace

namespace late {

BOOL GetOpenFileNameA(OPENFILENAMEA* ofn) {
    static decltype(&::GetOpenFileNameA) f;
    return Bound(f, g_dialogs, "GetOpenFileNameA") ? f(ofn) : FALSE;
}

BOOL GetSaveFileNameA(OPENFILENAMEA* ofn) {
    static decltype(&::GetSaveFileNameA) f;
    return Bound(f, g_dialogs, "GetSaveFileNameA") ? f(ofn) : FALSE;
}

BOOL PrintDlgA(PRINTDLGA* pd) {
    static decltype(&::PrintDlgA) f;
    return Bound(f, g_dialogs, "PrintDlgA") ? f(pd) : FALSE;
}

// Without the library no dialog ran: nothing to report, as after a cancel.
DWORD CommDlgExtendedError() {
    static decltype(&::CommDlgExtendedError) f;
    return Bound(f, g_dialogs, "CommDlgExtendedError") ? f() : 0;
}

// -1 is the sheet's own failure.
INT_PTR PropertySheetA(const PROPSHEETHEADERA* header) {
    static decltype(&::PropertySheetA) f;
    return Bound(f, g_controls, "PropertySheetA") ? f(header) : -1;
}

UINT DragQueryFileA(HDROP drop, UINT index, char* name, UINT size) {
    static decltype(&::DragQueryFileA) f;
    return Bound(f, g_shell, "DragQueryFileA") ? f(drop, index, name, size) : 0;
}

void DragFinish(HDROP drop) {
    static decltype(&::DragFinish) f;
    if (Bound(f, g_shell, "DragFinish")) f(drop);
}

HICON ExtractAssociatedIconA(HINSTANCE instance, char* path, WORD* index) {
    static decltype(&::ExtractAssociatedIconA) f;
    return Bound(f, g_shell, "ExtractAssociatedIconA") ? f(instance, path, index) : nullptr;
}

HICON ExtractIconA(HINSTANCE instance, const char* file, UINT index) {
    static decltype(&::ExtractIconA) f;
    return Bound(f, g_shell, "ExtractIconA") ? f(instance, file, index) : nullptr;
}

// Values up to 32 are failures; 31 is "no association", the least wrong of them here.
HINSTANCE ShellExecuteA(HWND owner, const char* verb, const char* file, const char* parameters,
                        const char* directory, INT show) {
    static decltype(&::ShellExecuteA) f;
    return Bound(f, g_shell, "ShellExecuteA") ? f(owner, verb, file, parameters, directory, show)
                                               : reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_NOASSOC));
}

}  // namespace late

void AcceptDroppedFiles(HWND window, bool accept) {
    const LONG style = GetWindowLongA(window, GWL_EXSTYLE);
    const LONG wanted = accept ? style | WS_EX_ACCEPTFILES : style & ~WS_EX_ACCEPTFILES;
    if (wanted != style) SetWindowLongA(window, GWL_EXSTYLE, wanted);
}
