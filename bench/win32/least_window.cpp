// The least Win32 program that opens a window: the yardstick of start-up times.
#include <windows.h>

static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(w, m, wp, lp);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    WNDCLASSA c = {};
    c.lpfnWndProc = Proc;
    c.hInstance = instance;
    c.lpszClassName = "LeastWindow";
    RegisterClassA(&c);
    HWND w = CreateWindowA("LeastWindow", "least", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, instance, nullptr);
    ShowWindow(w, show);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    return 0;
}
