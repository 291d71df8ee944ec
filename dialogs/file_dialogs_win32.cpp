/*
 * Runs the system's Open and Save dialogs and turns their answers into a path, a folder to start
 * from next time and, for saving, an export format. Both fill an OPENFILENAMEA through Setup with
 * a filter list built just before. While the Open dialog is up, OpenHook gets the messages of the
 * added child template: a new selection renews the information line, and the index button passes
 * the folder's index file to RunSelf and cancels the dialog. The folders and the export type are
 * kept in the global settings, which also supply the starting values.
 */
#include "dialogs/file_dialogs_win32.h"

#include <commdlg.h>
#include <dlgs.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/late_win32.h"
#include "app/services_win32.h"
#include "dialogs/filters.h"
#include "error/import_error.h"
#include "import/import.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "settings/settings.h"

namespace {

// The directory of an answer: the characters before the separator that precedes the
// first file name.
void RememberDirectory(char* setting, const char* answer) {
    // "C:\pics\cat.gif" gives 8 characters before the name and 7 without the separator: "C:\pics".
    // "C:\cat.gif" gives 3, then 2, and goes back to 3. An answer with no directory stores an
    // empty string.
    const char* name = platform::FileNamePart(answer);
    size_t n = (size_t)(name - answer);
    if (n > 0) --n;  // the separator itself
    // A drive's root keeps its backslash ("C:\").
    if (n == 2 && answer[1] == ':') n = 3;
    // A directory that doesn't fit with its ending zero leaves the former setting in place.
    if (n >= platform::kPathBytes) return;
    std::memcpy(setting, answer, n);
    setting[n] = 0;
}

void Selection(HWND child) {
    HWND dialog = GetParent(child);
    char line[300] = "";
    if (settings->disp.bOpenInfo) {
        char path[256];
        if (DialogPath(dialog, CDM_GETFILEPATH, path, sizeof path)) DescribeFile(path, line, sizeof line);
    }
    // Set on each call, even when empty, so that the previous file's text goes away when the
    // option is off or no path is to be had.
    SetDlgItemTextA(child, IDC_OPEN_INFO, line);
}

void IndexButton(HWND child) {
    HWND dialog = GetParent(child);
    char folder[platform::kPathBytes];
    // Room is kept for a backslash and "index.bti".
    if (!DialogPath(dialog, CDM_GETFOLDERPATH, folder, sizeof folder - 11)) return;
    size_t len = std::strlen(folder);
    if (len == 0 || folder[len - 1] != '\\') std::strcat(folder, "\\");
    // Stored between the two additions, so that the setting gets the folder with its backslash but
    // without the index file's name.
    std::strcpy(settings->szLastImpDir, folder);
    std::strcat(folder, "index.bti");
    char quoted[platform::kPathBytes + 2];
    // The quotes keep a folder with spaces together as one argument.
    std::snprintf(quoted, sizeof quoted, "\"%s\"", folder);
    RunSelf(quoted);
    // Posted, not sent, so that the dialog closes only after this hook call has returned.
    // OpenImageDialog then sees an ordinary cancel: false and no message.
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

UINT_PTR CALLBACK OpenHook(HWND child, UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrA(child, GWLP_USERDATA, lp);
        HWND dialog = GetParent(child);
        HWND combo = GetDlgItem(dialog, cmb1);
        if (combo) {
            RECT r;
            GetWindowRect(combo, &r);
            // MoveWindow takes a child's position in its parent's client coordinates, so the
            // screen rectangle is converted first, as two points. A combo box's window height
            // covers its dropped list too, hence the ten times greater height.
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
            MoveWindow(combo, r.left, r.top, r.right - r.left, 10 * (r.bottom - r.top), FALSE);
        }
        SendMessageA(dialog, CDM_SETCONTROLTEXT, IDOK, (LPARAM) "View");
        return 0;
    }
    case WM_HELP:
        ShowHelp(child, HELP_CONTEXTPOPUP, (ULONG_PTR)reinterpret_cast<HELPINFO*>(lp)->iCtrlId);
        return TRUE;
    case WM_NOTIFY:
        if (reinterpret_cast<OFNOTIFYA*>(lp)->hdr.code == CDN_SELCHANGE) Selection(child);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wp) == IDC_OPEN_INDEX) IndexButton(child);
        return 0;
    default: return 0;
    }
}

OPENFILENAMEA Setup(HWND owner, const char* filters, DWORD filter, char* buffer, size_t size, const char* dir,
                    const char* title) {
    OPENFILENAMEA ofn;
    std::memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.hInstance = GetModuleHandleA(nullptr);
    ofn.lpstrFilter = filters;
    ofn.nFilterIndex = filter;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = (DWORD)size;
    ofn.lpstrInitialDir = dir;
    ofn.lpstrTitle = title;
    return ofn;
}

}  // namespace

bool DialogPath(HWND dialog, UINT message, char* buffer, size_t size) {
    if (size == 0) return false;
    buffer[0] = 0;
    LRESULT n = SendMessageA(dialog, message, (WPARAM)size, (LPARAM)buffer);
    // The count includes the ending zero, so an answer equal to `size` still fits, while 300 for a
    // buffer of 256 is refused.
    if (n <= 0 || (size_t)n > size) {
        buffer[0] = 0;
        return false;
    }
    buffer[size - 1] = 0;
    return true;
}

void DescribeFile(const char* path, char* line, size_t size) {
    // A recognised file gives a line such as "640x480x8, " followed by its description and
    // compression. Otherwise the reader's message is taken from ImportErrorMessage, which makes
    // the order of these steps matter.
    std::unique_ptr<ImageHeaderInfo> ihi(ImageImpFile(path, nullptr, false));
    if (ihi->recognised)
        std::snprintf(line, size, "%dx%dx%d, %s, %s", ihi->width, ihi->height, ihi->bitsPerPixel, ihi->description,
                      ihi->compression);
    else if (std::strncmp(ImportErrorMessage, "Couldn't open", 13) == 0)
        line[0] = 0;
    else
        std::snprintf(line, size, "%s", ImportErrorMessage);
}

bool OpenImageDialog(HWND owner, char* buffer, size_t size, bool multiple) {
    static char filters[4096];
    BuildOpenFilter(filters, sizeof filters);
    // The zeros mean no proposed name, and they leave a second zero after a single path, on which
    // the test for several files below depends.
    std::memset(buffer, 0, size);
    OPENFILENAMEA ofn = Setup(owner, filters, 1, buffer, size, settings->szLastImpDir, "Open image file");
    ofn.Flags = OFN_EXPLORER | OFN_LONGNAMES | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY |
                OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | (multiple ? OFN_ALLOWMULTISELECT : 0);
    ofn.lpfnHook = OpenHook;
    ofn.lpTemplateName = MAKEINTRESOURCEA(IDD_OPEN_EXTENSION);
    BOOL ok = late::GetOpenFileNameA(&ofn);
    DWORD error = ok ? 0 : late::CommDlgExtendedError();
    // A result too large for the buffer is no reason to drop the extensions.
    if (!ok && error != 0 && error != FNERR_BUFFERTOOSMALL) {
        // The second try uses the plain dialog, without hook or template and for one file only.
        // The buffer is cleared again because the first try may have written to it.
        ofn.Flags &= ~(DWORD)(OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_ALLOWMULTISELECT);
        std::memset(buffer, 0, size);
        ok = late::GetOpenFileNameA(&ofn);
        error = ok ? 0 : late::CommDlgExtendedError();
    }
    if (!ok) {
        if (error != 0) platform::ShowMessage("Attention!", "GetOpenFileName() failed");
        return false;
    }
    // A multiple selection has the directory first and no separator after it.
    const bool several = buffer[std::strlen(buffer) + 1] != 0;
    // With several files the first string is the directory already; with one it is a full path
    // that has to be cut.
    if (several)
        std::snprintf(settings->szLastImpDir, sizeof settings->szLastImpDir, "%s", buffer);
    else
        RememberDirectory(settings->szLastImpDir, buffer);
    return true;
}

bool SaveImageDialog(HWND owner, char* name, size_t size, int* format) {
    static char filters[1024];
    BuildSaveFilter(filters, sizeof filters);
    ProposeSaveName(name);
    OPENFILENAMEA ofn = Setup(owner, filters, (DWORD)settings->iLastExpType + 1, name, size, settings->szLastExpDir,
                              "Save image as");
    ofn.Flags = OFN_EXPLORER | OFN_LONGNAMES | OFN_PATHMUSTEXIST | OFN_SHAREAWARE | OFN_HIDEREADONLY;
    // Answering No opens the dialog again with the refused path still in `name` as the proposal;
    // Cancel gives up.
    for (;;) {
        if (!late::GetSaveFileNameA(&ofn)) {
            if (late::CommDlgExtendedError() != 0) platform::ShowMessage("Attention!", "GetSaveFileName() failed");
            return false;
        }
        const char* pattern = FilterPattern(filters, (int)ofn.nFilterIndex);
        // The extension is added before the test for an existing file, so that the question
        // concerns the final name.
        if (!AddDefaultExtension(name, size, pattern)) {
            platform::ShowMessage("Attention!", "Path too long");
            return false;
        }
        if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES) {
            int answer = platform::Ask(name, "File already exists!\nOverwrite it?",
                                       platform::kBoxYesNoCancel | platform::kIconExclamation, owner);
            if (answer == platform::kAnswerCancel) return false;
            if (answer == platform::kAnswerNo) continue;
        }
        *format = ExportFormatFor(name, pattern, (int)ofn.nFilterIndex - 1);
        RememberDirectory(settings->szLastExpDir, name);
        // This can differ from the filter picked in the dialog, when the typed extension belongs
        // to another format. The setting is 0-based, the dialog's filter index 1-based.
        settings->iLastExpType = *format;
        return true;
    }
}
