/*
 * Shows a property sheet of three pages and carries the user's choices between its controls and
 * the global settings. Properties builds the pages, runs the sheet and then applies the colour
 * mode. Each page has a dialog procedure that fills its controls on WM_INITDIALOG, and the options
 * and index pages copy them back when they are left. Tables that pair control ids with setting
 * addresses serve both directions. SpawnURL, called from the program page, starts the command
 * registered for HTML files with an address put into it.
 */
#include "dialogs/properties_win32.h"

#include <commctrl.h>
#include <prsht.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/late_win32.h"
#include "app/services_win32.h"
#include "app/install_win32.h"
#include "app/registry_win32.h"
#include "display/display.h"
#include "display/display_images_win32.h"
#include "error/import_error.h"
#include "image/image.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "settings/settings.h"

const char kMakerWebAddress[] = "https://korvane.example/brantor/";

namespace {

// The checked state of a box as a setting byte, and back.
void ShowCheck(HWND page, int id, uint8_t value) {
    SendDlgItemMessageA(page, id, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
}
uint8_t ReadCheck(HWND page, int id) {
    // Only BST_CHECKED counts as 1, so a setting byte read back is 0 or 1 whatever nonzero value
    // it held before.
    return SendDlgItemMessageA(page, id, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

// Declared apart to carry the attribute, by which the compiler checks the arguments from the 4th
// on against the format in the 3rd.
void SetText(HWND page, int id, const char* format, ...) __attribute__((format(printf, 3, 4)));
void SetText(HWND page, int id, const char* format, ...) {
    char text[600];
    va_list args;
    va_start(args, format);
    // A text longer than 599 characters is cut, with its ending zero kept.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    SetDlgItemTextA(page, id, text);
}

// What every page does with a help request, and the answer to leaving: always allowed.
bool CommonMessage(HWND page, UINT message, LPARAM lParam, INT_PTR* result) {
    if (message == WM_HELP) {
        const HELPINFO* help = reinterpret_cast<const HELPINFO*>(lParam);
        // The item handle is the control the user asked about, so the help belongs to that control
        // and not to the page.
        ShowHelp(static_cast<HWND>(help->hItemHandle), HELP_CONTEXTPOPUP, (ULONG_PTR)help->iCtrlId);
        *result = TRUE;
        // True tells the page procedure to return `result` at once. With false it is left unset
        // and must not be read.
        return true;
    }
    (void)page;
    return false;
}

// To be called for WM_NOTIFY alone, since lParam points to an NMHDR only there. PSN_KILLACTIVE
// comes when another page is chosen and when OK is pressed.
bool Leaving(LPARAM lParam) { return reinterpret_cast<const NMHDR*>(lParam)->code == PSN_KILLACTIVE; }
INT_PTR AllowLeaving(HWND page) {
    // A dialog procedure's own return value only says that the message was handled; the answer to
    // a notification goes through DWLP_MSGRESULT, where FALSE lets the page go.
    SetWindowLongA(page, DWLP_MSGRESULT, FALSE);
    return TRUE;
}

const char* Architecture(WORD a) {
    static const char* const names[] = {"Intel", "Mips", "Alpha", "PPC"};
    // WORD is unsigned, so one comparison covers the range: 3 gives "PPC", while 9, the value for
    // 64-bit x86, gives "?".
    return a < 4 ? names[a] : "?";
}
const char* Platform(DWORD p) {
    static const char* const names[] = {"3.1 with Win32s", "95", "NT"};
    return p < 3 ? names[p] : "?";
}

INT_PTR CALLBACK ViewerPage(HWND page, UINT message, WPARAM, LPARAM lParam) {
    INT_PTR result;
    if (CommonMessage(page, message, lParam, &result)) return result;
    if (message == WM_INITDIALOG) {
        // For a property page, the lParam of WM_INITDIALOG points to the page's PROPSHEETPAGEA,
        // whose own lParam is the picture put there by Page. It is null when no picture is open,
        // and the two lines about it then keep the template's text.
        const Image* picture = reinterpret_cast<const Image*>(reinterpret_cast<const PROPSHEETPAGEA*>(lParam)->lParam);
        if (picture) {
            SetText(page, IDC_VIEWER_SOURCE, "Source: %s", picture->path);
            SetText(page, IDC_VIEWER_IMAGE, "Image: %dx%dx%d", picture->width, picture->height, picture->bitsPerPixel);
        }
        // Has to come before displayDescription is read on the next line.
        FillDisplayDescription();
        SetText(page, IDC_VIEWER_DISPLAY, "Display: %dx%dx%d", displayDescription.width, displayDescription.height,
                displayDescription.depth);
        SetText(page, IDC_VIEWER_OPENED, "%d", settings->stat.iOpen);
        SetText(page, IDC_VIEWER_SAVED, "%d", settings->stat.iSave);
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        SetText(page, IDC_VIEWER_CPU, "%d %s %d CPU", (int)si.dwNumberOfProcessors, Architecture(si.wProcessorArchitecture),
                (int)si.dwProcessorType);
        OSVERSIONINFOA vi;
        std::memset(&vi, 0, sizeof vi);
        // GetVersionExA needs the size to know which form of the structure it is given.
        vi.dwOSVersionInfoSize = sizeof vi;
        GetVersionExA(&vi);
        SetText(page, IDC_VIEWER_WINDOWS, "Windows %s v.%d.%d build %d", Platform(vi.dwPlatformId), (int)vi.dwMajorVersion,
                (int)vi.dwMinorVersion, (int)vi.dwBuildNumber);
        SetText(page, IDC_VIEWER_VERSION, "Brantor v.%X.%X", 3, 0);
        return TRUE;
    }
    if (message == WM_NOTIFY && Leaving(lParam)) return AllowLeaving(page);
    return FALSE;
}

INT_PTR CALLBACK ProgramPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result;
    if (CommonMessage(page, message, lParam, &result)) return result;
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDC_PROGRAM_UNINSTALL) Uninstall();
        // SpawnURL leaves its reason in the ImportError pair, which serves here as the title and
        // text of the message.
        if (LOWORD(wParam) == IDC_PROGRAM_WEB && !SpawnURL(kMakerWebAddress))
            platform::ShowMessage(ImportErrorSource, ImportErrorMessage);
        return TRUE;
    }
    if (message == WM_NOTIFY && Leaving(lParam)) return AllowLeaving(page);
    return FALSE;
}

struct CheckSetting {
    int id;
    uint8_t* value;
};

// Six hex digits, RRGGBB, as the background colour; false for anything else.
bool ParseBackground(const char* text, uint32_t* rgb) {
    uint32_t v = 0;
    int digits = 0;
    for (; text[digits]; ++digits) {
        const char c = text[digits];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        // Stops at the first character that is no hex digit and at a seventh digit, so at most 6 x
        // 4 = 24 bits are gathered. "FF8000" gives 0xFF8000; "FF80" fails the count after the
        // loop.
        if (d < 0 || digits == 6) return false;
        v = v << 4 | (uint32_t)d;
    }
    if (digits != 6) return false;
    *rgb = v;
    return true;
}

INT_PTR CALLBACK OptionsPage(HWND page, UINT message, WPARAM, LPARAM lParam) {
    SharedSettings::Disp& d = settings->disp;
    // Each row ties a check box to its setting byte, for filling the page as well as for reading
    // it. A new box needs only a row here and a control in the template.
    const CheckSetting boxes[] = {{IDC_OPTION_ALL_COLOURS, &d.bUseMaxColors},
                                  {IDC_OPTION_FIXED_PALETTE, &d.bFixedPalette},
                                  {IDC_OPTION_DITHER, &d.bDither},
                                  {IDC_OPTION_DITHER15, &d.bDither15},
                                  {IDC_OPTION_RUN_MAXIMIZED, &d.bRunMaximized},
                                  {IDC_OPTION_TITLE_RES, &d.bTitleRes},
                                  {IDC_OPTION_AUTOSIZE, &d.bAutoSize},
                                  {IDC_OPTION_FAST_DCT, &settings->jpeg.bFastDCT},
                                  {IDC_OPTION_FAST_UPSAMPLE, &settings->jpeg.bFastUnsubsample},
                                  {IDC_OPTION_AUTO_ROTATE, &settings->view.bAutoRotate}};
    INT_PTR result;
    if (CommonMessage(page, message, lParam, &result)) return result;
    if (message == WM_INITDIALOG) {
        for (const CheckSetting& b : boxes) ShowCheck(page, b.id, *b.value);
        SendDlgItemMessageA(page, IDC_OPTION_BACKGROUND, EM_LIMITTEXT, 6, 0);
        // The mask keeps the text to six digits, the form ParseBackground takes back: 0xFF is
        // shown as "0000FF".
        SetText(page, IDC_OPTION_BACKGROUND, "%06X", (unsigned)(settings->view.iBackground & 0xFFFFFF));
        return TRUE;
    }
    if (message == WM_NOTIFY && Leaving(lParam)) {
        // The settings change as soon as the page is left, not when the whole sheet closes.
        for (const CheckSetting& b : boxes) *b.value = ReadCheck(page, b.id);
        char text[16] = "";
        GetDlgItemTextA(page, IDC_OPTION_BACKGROUND, text, sizeof text);
        uint32_t rgb;
        if (ParseBackground(text, &rgb)) settings->view.iBackground = rgb;  // else the old colour stays
        return AllowLeaving(page);
    }
    return FALSE;
}

INT_PTR CALLBACK IndexPage(HWND page, UINT message, WPARAM, LPARAM lParam) {
    SharedSettings::Idx& x = settings->idx;
    const CheckSetting boxes[] = {{IDC_INDEX_SHOW_DIRS, &x.bShowDirs},
                                  {IDC_INDEX_SHOW_OTHER, &x.bShowOther},
                                  {IDC_INDEX_SHOW_RES, &x.bShowRes},
                                  {IDC_INDEX_SHOW_SIZE, &x.bShowSize}};
    struct Field {
        int id;
        // `low` is the least value accepted: 32 for the two icon sizes, 0 for the spacing, so that
        // icons may touch.
        int32_t* value;
        int32_t low;
    } const fields[] = {{IDC_INDEX_ICON_X, &x.iIconX, 32}, {IDC_INDEX_ICON_Y, &x.iIconY, 32},
                        {IDC_INDEX_SPACING, &x.iIconSpacing, 0}};
    INT_PTR result;
    if (CommonMessage(page, message, lParam, &result)) return result;
    if (message == WM_INITDIALOG) {
        for (const CheckSetting& b : boxes) ShowCheck(page, b.id, *b.value);
        for (const Field& f : fields) SetText(page, f.id, "%d", (int)*f.value);
        return TRUE;
    }
    if (message == WM_NOTIFY && Leaving(lParam)) {
        for (const CheckSetting& b : boxes) *b.value = ReadCheck(page, b.id);
        for (const Field& f : fields) {
            char text[33] = "";
            GetDlgItemTextA(page, f.id, text, sizeof text);
            *f.value = IndexFieldValue(text, *f.value, f.low);
        }
        return AllowLeaving(page);
    }
    return FALSE;
}

PROPSHEETPAGEA Page(HINSTANCE instance, int resource, DLGPROC procedure, const Image* picture) {
    PROPSHEETPAGEA p;
    std::memset(&p, 0, sizeof p);
    p.dwSize = sizeof p;
    p.dwFlags = PSP_HASHELP;
    p.hInstance = instance;
    p.pszTemplate = MAKEINTRESOURCEA(resource);
    p.pfnDlgProc = procedure;
    // Only the pointer is passed on, so the picture has to live as long as the sheet is open.
    p.lParam = (LPARAM)picture;
    return p;
}

}  // namespace

// With low = 32 and old = 48, "abc" or an empty field gives 48, "5" gives 32, "5000" gives 1024
// and "64 px" gives 64, since reading stops after the digits.
int32_t IndexFieldValue(const char* text, int32_t old, int32_t low) {
    int value;
    // A field holding no number keeps what was there; a box over 1024 would make every
    // later index unusable once saved.
    if (std::sscanf(text, "%d", &value) != 1) return old;
    if (value < low) return low;
    return value > 1024 ? 1024 : value;
}

bool Properties(HINSTANCE instance, HWND parent, bool viewerPageFirst, const Image* picture) {
    // The first place goes to the viewer page, with the picture, or to the index page; the other
    // two pages are the same in both cases. `nPages` below has to match this array.
    PROPSHEETPAGEA pages[3] = {
        viewerPageFirst ? Page(instance, IDD_PAGE_VIEWER, ViewerPage, picture)
                        : Page(instance, IDD_PAGE_INDEX, IndexPage, nullptr),
        Page(instance, IDD_PAGE_PROGRAM, ProgramPage, nullptr), Page(instance, IDD_PAGE_OPTIONS, OptionsPage, nullptr)};
    PROPSHEETHEADERA sheet;
    std::memset(&sheet, 0, sizeof sheet);
    sheet.dwSize = sizeof sheet;
    // PSH_PROPSHEETPAGE makes the sheet read `ppsp` as an array of page structures instead of page
    // handles. PSH_NOAPPLYNOW removes the Apply button.
    sheet.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_USEICONID | PSH_PROPTITLE | PSH_HASHELP;
    sheet.hwndParent = parent;
    sheet.hInstance = instance;
    sheet.pszIcon = MAKEINTRESOURCEA(IDI_INDEX);
    sheet.pszCaption = "Brantor";
    sheet.nPages = 3;
    sheet.nStartPage = 0;
    sheet.ppsp = pages;
    // The sheet is drawn in the system's own colours.
    AllColoursMode(parent, false);
    // The sheet is modal, so the call returns only after it has closed, and the page array on the
    // stack lasts long enough.
    INT_PTR shown = late::PropertySheetA(&sheet);
    // Read after the sheet has closed, so that a change on the options page takes effect at once.
    // It comes before the test for failure, so that the mode is set again in that case too.
    if (settings->disp.bUseMaxColors) AllColoursMode(parent, true);
    if (shown < 0) return SetImportError("Properties", "PropertySheet() failed");
    return true;
}

bool SpawnURL(const char* address) {
    char type[257], key[300], command[257];
    // The default value of the extension's key names its file class, and the class has the command
    // under shell\open\command. ".htm" is asked only when ".html" gives nothing.
    if (!RegReadDefault(HKEY_CLASSES_ROOT, ".html", type, sizeof type - 1) &&
        !RegReadDefault(HKEY_CLASSES_ROOT, ".htm", type, sizeof type - 1))
        return SetImportError("SpawnURL", "No WWW browser found!");
    std::snprintf(key, sizeof key, "%s\\shell\\open\\command", type);
    if (!RegReadDefault(HKEY_CLASSES_ROOT, key, command, sizeof command - 1))
        return SetImportError("SpawnURL", ".html association corrupt");
    char line[2100];
    const char* placeholder = nullptr;
    // Finds the last "%1" of the command; the address takes its place and the text around it
    // stays. From "browser.exe" "%1" the two quotes about the placeholder remain, so they enclose
    // the address.
    for (const char* p = std::strstr(command, "%1"); p; p = std::strstr(p + 1, "%1")) placeholder = p;
    if (placeholder)
        std::snprintf(line, sizeof line, "%.*s%s%s", (int)(placeholder - command), command, address, placeholder + 2);
    else
        std::snprintf(line, sizeof line, "%s%s%s", command, address, "");
    if (!RunProgram(line, nullptr)) return SetImportError("SpawnURL", "Couldn't launch WWW browser!");
    return true;
}
