// The least program that takes the hardware palette of an 8-bit screen: a 256-entry
// logical palette, realised as the foreground palette whenever the window may, and 256
// squares of its colours (PALETTEINDEX brushes, or one 8-bit section with a colour table
// of indexes or of the same colours). scripts/palette_shots.sh counts the colours that
// reach the X screen.
//   palette_probe [nocollapse|reserved|plain] [brush|dibpal|dibrgb] [nostatic] [seconds]
// Every 1.5 s it prints what the system reports: the palette caps, the entries the first
// realisation mapped, how many of its colours the system palette holds, the palette
// messages it got. It closes itself after `seconds` (default 20).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Shows one logical palette as a grid of 16 by 16 squares, 384 pixels a side, and prints how much
// of it the system took. The window procedure realises the palette on palette messages and before
// each paint, while the globals carry the counts to Report. Arguments must be read before the
// palette is made, because the chosen flag is stored in its entries. Timer 1 prints and timer 2
// destroys the window, which ends the message loop and lets main restore the static colours and
// delete the palette.
constexpr int kSide = 16, kSquare = 24;

BYTE g_flags = PC_NOCOLLAPSE;
enum Draw { kBrush, kDibPal, kDibRgb } g_draw = kBrush;
HPALETTE g_palette = nullptr;
// Set by main before the window is shown, then replaced only by a count above zero.
UINT g_realized = 0;
int g_queries = 0, g_changes = 0;

// Colours far from the twenty static ones: a red-green ramp over a middle blue.
PALETTEENTRY Colour(int i) {
    PALETTEENTRY e;
    // The low digit of i in base 16 gives red and the high one green, each from 8 to 248, so the
    // 256 colours all differ. For i = 35 the digits are 3 and 2, giving red 56 and green 40.
    e.peRed = (BYTE)((i % 16) * 16 + 8);
    e.peGreen = (BYTE)((i / 16) * 16 + 8);
    e.peBlue = 112;
    e.peFlags = g_flags;
    return e;
}

HPALETTE MakePalette() {
    // LOGPALETTE declares room for one entry only. This struct has the same layout with 256
    // entries, which is what makes the cast below work.
    struct {
        WORD version, count;
        PALETTEENTRY entries[256];
    } log;
    log.version = 0x300;
    log.count = 256;
    for (int i = 0; i < 256; ++i) log.entries[i] = Colour(i);
    return CreatePalette(reinterpret_cast<LOGPALETTE*>(&log));
}

UINT Realize(HWND w) {
    HDC dc = GetDC(w);
    // FALSE lets the palette be a foreground one when the window is active. The old palette is
    // selected back before the release, so that g_palette is in no device context when main
    // deletes it.
    HPALETTE old = SelectPalette(dc, g_palette, FALSE);
    UINT n = RealizePalette(dc);
    SelectPalette(dc, old, FALSE);
    ReleaseDC(w, dc);
    return n;
}

void PaintSquares(HDC dc) {
    if (g_draw == kBrush) {
        for (int i = 0; i < 256; ++i) {
            // The index refers to the palette selected in dc, so the caller must have selected and
            // realised g_palette first.
            HBRUSH b = CreateSolidBrush(PALETTEINDEX(i));
            // Square 35 is in column 3 and row 2, so it covers x 72 to 96 and y 48 to 72.
            RECT r = {(i % kSide) * kSquare, (i / kSide) * kSquare, (i % kSide + 1) * kSquare, (i / kSide + 1) * kSquare};
            FillRect(dc, &r, b);
            DeleteObject(b);
        }
        return;
    }
    const int n = kSide * kSquare;
    // The colour table must follow the header directly. It holds either 16-bit palette indexes or
    // RGB values, so the two share the same place.
    struct {
        BITMAPINFOHEADER h;
        union {
            RGBQUAD rgb[256];
            WORD index[256];
        } table;
    } info;
    std::memset(&info, 0, sizeof info);
    info.h.biSize = sizeof info.h;
    info.h.biWidth = n;
    // A negative height makes row 0 the top one, so the squares lie as in the brush drawing.
    info.h.biHeight = -n;
    info.h.biPlanes = 1;
    info.h.biBitCount = 8;
    info.h.biCompression = BI_RGB;
    info.h.biClrUsed = 256;
    for (int i = 0; i < 256; ++i) {
        if (g_draw == kDibPal) {
            info.table.index[i] = (WORD)i;
        } else {
            const PALETTEENTRY e = Colour(i);
            info.table.rgb[i] = {e.peBlue, e.peGreen, e.peRed, 0};
        }
    }
    const UINT usage = g_draw == kDibPal ? DIB_PAL_COLORS : DIB_RGB_COLORS;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), usage, &bits, nullptr, 0);
    if (!section) return;
    // Rows of a section are padded to a multiple of 4 bytes. 384 already is one, so y * n + x
    // finds the pixel without a separate stride.
    BYTE* p = static_cast<BYTE*>(bits);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) p[y * n + x] = (BYTE)((y / kSquare) * kSide + x / kSquare);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, section);
    BitBlt(dc, 0, 0, n, n, memory, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while it is selected, so the old one goes back first.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(section);
}

void Report(HWND w) {
    HDC dc = GetDC(w);
    PALETTEENTRY system[256];
    // Without a hardware palette this returns 0, and both counts below stay 0.
    const UINT got = GetSystemPaletteEntries(dc, 0, 256, system);
    int distinct = 0;
    for (UINT i = 0; i < got; ++i) {
        bool seen = false;
        for (UINT j = 0; j < i && !seen; ++j)
            seen = system[j].peRed == system[i].peRed && system[j].peGreen == system[i].peGreen &&
                   system[j].peBlue == system[i].peBlue;
        if (!seen) ++distinct;
    }
    // The break counts each of our colours once at most, even if several system entries hold it,
    // so the highest result is 256.
    int ours = 0;
    for (int i = 0; i < 256; ++i) {
        const PALETTEENTRY e = Colour(i);
        for (UINT j = 0; j < got; ++j)
            if (system[j].peRed == e.peRed && system[j].peGreen == e.peGreen && system[j].peBlue == e.peBlue) {
                ++ours;
                break;
            }
    }
    std::printf("palette_probe: rastercaps-palette=%d sizepalette=%d numreserved=%d colorres=%d realized=%u "
                "system-entries=%u system-distinct=%d ours-in-system=%d syspal-use=%u queries=%d changes=%d\n",
                (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) ? 1 : 0, GetDeviceCaps(dc, SIZEPALETTE),
                GetDeviceCaps(dc, NUMRESERVED), GetDeviceCaps(dc, COLORRES), g_realized, got, distinct,
                ours, GetSystemPaletteUse(dc), g_queries, g_changes);
    // Output to a pipe or file is buffered, so without the flush the lines would show only at the
    // end.
    std::fflush(stdout);
    ReleaseDC(w, dc);
}

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_QUERYNEWPALETTE: {
        ++g_queries;
        // Realising the same palette again maps nothing new: keep the first count.
        if (const UINT n = Realize(w)) g_realized = n;
        InvalidateRect(w, nullptr, FALSE);
        return TRUE;
    }
    case WM_PALETTECHANGED:
        ++g_changes;
        // wp is the window that caused the change. Realising in answer to our own change could
        // send the message again without end.
        if ((HWND)wp != w) {
            Realize(w);
            InvalidateRect(w, nullptr, FALSE);
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        // A device context from BeginPaint starts with the default palette, so the selection has
        // to be made for each paint.
        HPALETTE old = SelectPalette(dc, g_palette, FALSE);
        RealizePalette(dc);
        PaintSquares(dc);
        SelectPalette(dc, old, FALSE);
        EndPaint(w, &ps);
        return 0;
    }
    case WM_TIMER:
        if (wp == 1) Report(w);
        if (wp == 2) DestroyWindow(w);
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(w, m, wp, lp);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool nostatic = false;
    int seconds = 20;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "nocollapse")) g_flags = PC_NOCOLLAPSE;
        else if (!std::strcmp(argv[i], "reserved")) g_flags = PC_RESERVED;
        else if (!std::strcmp(argv[i], "plain")) g_flags = 0;
        else if (!std::strcmp(argv[i], "brush")) g_draw = kBrush;
        else if (!std::strcmp(argv[i], "dibpal")) g_draw = kDibPal;
        else if (!std::strcmp(argv[i], "dibrgb")) g_draw = kDibRgb;
        else if (!std::strcmp(argv[i], "nostatic")) nostatic = true;
        else seconds = std::atoi(argv[i]);
    }
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = "PaletteProbe";
    RegisterClassA(&wc);
    g_palette = MakePalette();
    // AdjustWindowRect moves left and top below zero to make room for the frame, hence the
    // differences used for the width and height.
    RECT r = {0, 0, kSide * kSquare, kSide * kSquare};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND w = CreateWindowA("PaletteProbe", "PaletteProbe", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, instance, nullptr);
    if (nostatic) {
        HDC dc = GetDC(w);
        // This has to come before the first realisation, since it decides how many system entries
        // are free for our colours.
        SetSystemPaletteUse(dc, SYSPAL_NOSTATIC);
        ReleaseDC(w, dc);
    }
    g_realized = Realize(w);
    ShowWindow(w, SW_SHOW);
    UpdateWindow(w);
    SetTimer(w, 1, 1500, nullptr);
    SetTimer(w, 2, (UINT)seconds * 1000, nullptr);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    if (nostatic) {
        // The window is destroyed by now, so the screen's device context is used to give the
        // static colours back.
        HDC dc = GetDC(nullptr);
        SetSystemPaletteUse(dc, SYSPAL_STATIC);
        ReleaseDC(nullptr, dc);
    }
    DeleteObject(g_palette);
    return 0;
}
