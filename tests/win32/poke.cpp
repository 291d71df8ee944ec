// poke.exe WHAT [VALUE]: sends the viewer window what a user would, for screenshots.
//   key VK | command N | menu X Y | maximize | page N (of an open property sheet; -1 cancels it)
#include <windows.h>

#include <prsht.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    HWND w = nullptr;
    for (int i = 0; i < 200 && !w; ++i, Sleep(50)) w = FindWindowA("BrantorViewWnd", nullptr);
    if (!w) return 1;
    const char* what = argv[1];
    const int value = argc > 2 ? atoi(argv[2]) : 0;
    if (!strcmp(what, "key")) PostMessageA(w, WM_KEYDOWN, (WPARAM)value, 0);
    else if (!strcmp(what, "command")) PostMessageA(w, WM_COMMAND, (WPARAM)value, 0);
    else if (!strcmp(what, "menu")) PostMessageA(w, WM_CONTEXTMENU, (WPARAM)w, MAKELPARAM(value, argc > 3 ? atoi(argv[3]) : value));
    else if (!strcmp(what, "maximize")) PostMessageA(w, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (!strcmp(what, "page")) {
        HWND sheet = nullptr;
        for (HWND c = GetTopWindow(nullptr); c && !sheet; c = GetWindow(c, GW_HWNDNEXT))
            if (GetWindow(c, GW_OWNER) == w) sheet = c;
        if (!sheet) return 1;
        if (value < 0)
            PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        else
            PostMessageA(sheet, PSM_SETCURSEL, (WPARAM)value, 0);
    }
    else return 2;
    return 0;
}
