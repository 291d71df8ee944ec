// The common dialogs, the common controls and the shell, bound at their first use instead
// of at start: loading them with the program costs every start some 40-60 ms under Wine,
// before any picture can be shown, and most runs of a viewer never open a dialog. Each
// call is the system's own once bound; when the library or the entry cannot be had it
// fails as the call would.
#pragma once
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <prsht.h>
#include <shellapi.h>

namespace late {

BOOL GetOpenFileNameA(OPENFILENAMEA* ofn);
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn);
BOOL PrintDlgA(PRINTDLGA* pd);
DWORD CommDlgExtendedError();

INT_PTR PropertySheetA(const PROPSHEETHEADERA* header);

UINT DragQueryFileA(HDROP drop, UINT index, char* name, UINT size);
void DragFinish(HDROP drop);
HICON ExtractAssociatedIconA(HINSTANCE instance, char* path, WORD* index);
HICON ExtractIconA(HINSTANCE instance, const char* file, UINT index);
HINSTANCE ShellExecuteA(HWND owner, const char* verb, const char* file, const char* parameters,
                        const char* directory, INT show);

}  // namespace late

// Lets `window` take dropped files or stops it, by the extended style that the shell's
// DragAcceptFiles sets, so that taking them needs no library loaded.
void AcceptDroppedFiles(HWND window, bool accept);
