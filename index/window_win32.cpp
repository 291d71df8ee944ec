/*
 * Runs the index window. CreateIndexWindow resets the process's one state record, makes the
 * directory current and creates the window; IndexWindow then runs the message loop, and IndexProc
 * hands messages to small helpers with that record. Creation posts a recreate command, whose
 * handler lists the directory and makes thumbnails one by one, pumping messages in between, so
 * paints, clicks and even closing can happen inside it. A paint that draws lays out the grid and
 * stores it with the scroll position; single-cell drawing, scrolling and hit tests work from that
 * stored grid.
 */
#include "index/window_win32.h"

#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "app/late_win32.h"
#include "app/services_win32.h"
#include "dialogs/properties_win32.h"
#include "display/display.h"
#include "display/display_images_win32.h"
#include "display/progress_win32.h"
#include "error/import_error.h"
#include "index/scan_win32.h"
#include "index/thumbnail_win32.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "settings/settings.h"
#include "viewer/viewer_win32.h"

const char kIndexClass[] = "BrantorIndexWnd";

namespace {

// Static, so it outlives its window: code coming back from a nested message loop can still read
// the record after the window is destroyed.
IndexState g_index;
// Made in Create and deleted in Destroy. Whoever selects it into a device context puts the old
// font back, since a font still selected cannot be deleted.
HFONT g_font = nullptr;

// Null until WM_NCCREATE has stored the record; messages arriving earlier get the default
// processing.
IndexState* IndexOf(HWND window) { return reinterpret_cast<IndexState*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

// Measures with the font selected in `dc`, so g_font must be selected first. Gives 0 when the
// measuring fails.
int32_t TextHeight(HDC dc) {
    SIZE size = {0, 0};
    GetTextExtentPoint32A(dc, "Jj", 2, &size);
    return size.cy;
}

// Reads the client area afresh. A visible scroll bar is not part of it, so the result can change
// when the bar comes or goes.
IndexGrid Layout(const IndexState* s, const IndexCellSize& box, int32_t textHeight) {
    RECT r;
    GetClientRect(s->window, &r);
    return IndexGridLayout(box.iconX, box.iconY, box.spacing, textHeight, settings->idx.bShowRes != 0,
                           settings->idx.bShowSize != 0, s->list.count, r.right - r.left, r.bottom - r.top);
}

void FillWhite(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    RECT r = {left, top, right, bottom};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

// Paints before it returns, so s->grid and s->scroll are current afterwards unless Paint gave up
// early. Nothing is erased first: the paint covers the whole client area itself.
void PaintNow(HWND w) {
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
}

// The grid into the paint message's device context.
void Paint(IndexState* s, HDC dc) {
    HWND w = s->window;
    const IndexCellSize box = CurrentIndexBox();
    // The thumbnails were fitted to another box, so the list must be rebuilt. The command is
    // posted because Recreate paints and pumps messages, which must not happen inside this paint.
    if (box.iconX != s->builtX || box.iconY != s->builtY) {
        PostMessageA(w, WM_COMMAND, IDM_RECREATE, 0);
        return;
    }
    // Changing the scroll bar below can send this window messages; a paint nested that way draws
    // nothing.
    if (s->painting) return;
    s->painting = true;
    HGDIOBJ oldFont = SelectObject(dc, g_font);
    const int32_t textHeight = TextHeight(dc);
    IndexGrid g = Layout(s, box, textHeight);
    int32_t scroll;
    // In 64 bits, as rows times cell height may pass the 32-bit range.
    const int64_t gridHeight = (int64_t)g.rows * g.cell.cellHeight;
    SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    SCROLLINFO now = {sizeof now, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(w, SB_VERT, &now);
    // Setting the bar redraws it, which costs as much as the cells: only when it changes.
    auto set = [&]() {
        if (si.nMin != now.nMin || si.nMax != now.nMax || si.nPage != now.nPage || si.nPos != now.nPos)
            SetScrollInfo(w, SB_VERT, &si, TRUE);
    };
    if (gridHeight <= g.clientHeight) {
        set();
        // The all-zero `si` was set first, so a later GetScrollPos gives 0 rather than the
        // position of a longer grid.
        ShowScrollBar(w, SB_VERT, FALSE);
        scroll = 0;
    } else {
        scroll = GetScrollPos(w, SB_VERT);
        // The bar's last position is nMax - nPage + 1, the same limit IndexScrollClamp keeps: a
        // grid of 1000 in a client height of 400 stops at 601.
        si.nMax = (int)(gridHeight > INT32_MAX ? INT32_MAX : gridHeight);
        si.nPage = (UINT)g.clientHeight;
        si.nPos = scroll;
        set();
    }
    // The bar may have come or gone, and the client width with it.
    g = Layout(s, box, textHeight);
    // Kept so that clicks and single-cell redraws use the geometry that is on the screen.
    s->grid = g;
    s->scroll = scroll;
    // The strip right of the last column belongs to no cell: 4 columns of 120 in a width of 500
    // leave 480 to 500.
    if (g.clientWidth > g.columns * g.cell.cellWidth)
        FillWhite(dc, g.columns * g.cell.cellWidth, 0, g.clientWidth, g.clientHeight);
    const IndexItem* item = s->list.first;
    // Runs on past the last item, so that empty places down to the client's bottom turn white too.
    for (int32_t row = 0;; ++row) {
        for (int32_t column = 0; column < g.columns; ++column) {
            const int64_t top = (int64_t)row * g.cell.cellHeight - scroll;
            // Rows wholly above the window are not drawn, but the item pointer still steps through
            // them: the list can only be walked from its start.
            if (top + g.cell.cellHeight > 0) {
                if (item) {
                    DrawIndexItem(item, dc, g.cell, column, row, scroll, scroll + g.clientHeight, false);
                } else {
                    const int32_t left = column * g.cell.cellWidth;
                    FillWhite(dc, left, (int32_t)top, left + g.cell.cellWidth, (int32_t)(top + g.cell.cellHeight));
                }
            }
            if (item) item = item->next;
        }
        // Tested after the row. With cells 100 high, scroll 50 and client height 200, row 2 (200 <
        // 250) goes on and row 3 (300) ends the loop.
        if ((int64_t)row * g.cell.cellHeight >= (int64_t)scroll + g.clientHeight) break;
    }
    SelectObject(dc, oldFont);
    s->painting = false;
}

void OnPaint(IndexState* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(s->window, &ps);
    // BeginPaint and EndPaint run even when minimised, because they validate the window; without
    // them WM_PAINT would keep coming.
    if (!IsIconic(s->window)) Paint(s, dc);
    EndPaint(s->window, &ps);
}

// Draws one cell straight to the window, outside any paint message. `index` is the place in the
// list: 7 in a grid of 3 columns is column 1, row 2. The check on columns also keeps the division
// from zero.
void DrawOne(IndexState* s, const IndexItem* item, int32_t index, bool pressed) {
    if (s->grid.columns <= 0) return;  // no paint has laid the grid out yet (minimised)
    HDC dc = GetDC(s->window);
    HGDIOBJ oldFont = SelectObject(dc, g_font);
    const IndexGrid& g = s->grid;
    DrawIndexItem(item, dc, g.cell, index % g.columns, index / g.columns, s->scroll, s->scroll + g.clientHeight,
                  pressed);
    SelectObject(dc, oldFont);
    ReleaseDC(s->window, dc);
}

// Only moves the bar; the repaint reads the position back from it and stores it in s->scroll. A
// line is 2 pixels, a page one row of cells.
void Scroll(IndexState* s, WPARAM request) {
    HWND w = s->window;
    int64_t pos = GetScrollPos(w, SB_VERT);
    switch (LOWORD(request)) {
    case SB_LINEUP: pos -= 2; break;
    case SB_LINEDOWN: pos += 2; break;
    case SB_PAGEUP: pos -= s->grid.cell.cellHeight; break;
    case SB_PAGEDOWN: pos += s->grid.cell.cellHeight; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
        // The 32-bit position: the message's own has 16 bits.
        SCROLLINFO si = {sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, 0};
        GetScrollInfo(w, SB_VERT, &si);
        pos = si.nTrackPos;
        break;
    }
    case SB_TOP: pos = 0; break;
    case SB_BOTTOM: pos = INT32_MAX; break;  // the clamp makes it the real bottom
    default: return;
    }
    SetScrollPos(w, SB_VERT, IndexScrollClamp(s->grid, pos), TRUE);
    PaintNow(w);
}

void Mouse(IndexState* s, bool down, LPARAM lp) {
    if (s->grid.cell.cellWidth <= 0) return;  // nothing laid out yet
    if (down) {
        s->pressed = true;
    } else {
        // A release counts only after a press. The class has CS_DBLCLKS, so a double click's
        // second press comes as another message and its release stops here: the item opens once.
        if (!s->pressed) return;
        s->pressed = false;
    }
    // The coordinates are signed 16-bit halves: 0xFFFF means -1, not 65535.
    const int32_t hit = IndexHitTest(s->grid, s->list.count, GetScrollPos(s->window, SB_VERT), (short)LOWORD(lp),
                                     (short)HIWORD(lp));
    IndexItem* item = hit >= 0 ? IndexItemAt(s->list, hit) : nullptr;
    if (!item) return;
    if (!down) {
        OpenIndexItem(item);
        // A failed start's box (or the shell's window) lets a recreate run, which frees
        // the list: the cell shows whatever stands there now.
        if (!IsWindow(s->window)) return;
        item = IndexItemAt(s->list, hit);
        if (!item) return;
    }
    DrawOne(s, item, hit, down);
}

void ContextMenu(IndexState* s, LPARAM lp) {
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, IDM_SPAWN, "Spawn viewer");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, IDM_PROPERTIES, "Properties");
    AppendMenuA(menu, MF_STRING, IDM_RECREATE, "Recreate");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, IDM_HELP, "Help");
    // FALSE means the item is named by its command, not by its position.
    SetMenuDefaultItem(menu, IDM_SPAWN, FALSE);
    const POINT at = ContextMenuPoint(s->window, lp);
    // The choice is not returned here: it reaches the window as WM_COMMAND and so goes to Command.
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, s->window, nullptr);
    DestroyMenu(menu);
}

void Recreate(IndexState* s) {
    // The messages pumped below may hold another recreate, which would free the list this one is
    // walking.
    if (s->creating) return;
    s->creating = true;
    HWND w = s->window;
    {
        // The block ends the progress window before the index window is resized.
        ProgressDialog progress("Creating index", "Reading directory");
        DisplayOptions options = CurrentDisplayOptions();
        // Changes this copy alone: thumbnails are converted with these two on, whatever the
        // current options say.
        options.bFixedPalette = 1;
        options.bDither = 1;
        // An index directory that cannot be made current lists nothing, not another one.
        if (SetCurrentDirectoryA(s->directory))
            ScanDirectory(&s->list);
        else
            s->list.Free();
        const IndexCellSize box = CurrentIndexBox();
        // Set before the paint, which would otherwise see a changed box and post another recreate
        // instead of drawing.
        s->builtX = box.iconX;
        s->builtY = box.iconY;
        // Lays out the grid for the new list; DrawOne depends on it.
        PaintNow(w);
        int32_t i = 0;
        for (IndexItem* item = s->list.first; item;) {
            // Keeps the windows responsive during a long build. The window may be destroyed in
            // here, hence the test after it.
            PumpMessages();
            if (!IsWindow(w)) break;
            DrawOne(s, item, i, true);
            CreateThumbnail(item, options);
            // A reader's warning box may have let the user close the window.
            if (!IsWindow(w)) break;
            progress.SetPos(i + 1, s->list.count);
            // Taken before the item may be removed, and after CreateThumbnail, during which
            // messages may run.
            IndexItem* next = item->next;
            if (!settings->idx.bShowOther && item->kind == kIndexOther) {
                s->list.Remove(item);
                // Cancels the step below: when the item at place 3 goes, the next one moves into
                // place 3. All later cells shift, so the whole grid is repainted.
                --i;
                PaintNow(w);
            } else {
                DrawOne(s, item, i, false);
            }
            item = next;
            ++i;
        }
    }
    s->creating = false;
    if (!IsWindow(w)) {
        // Destroy left the list alone because `creating` was set, so it is freed here.
        s->list.Free();
        return;
    }
    // Fits the window to whole cells, keeping its borders: outer width 520, client 500 and a grid
    // of 4 x 120 + 10 give 20 + 490 = 510. A maximised window keeps its size.
    if (!IsZoomed(w) && s->grid.columns > 0) {
        InvalidateRect(w, nullptr, FALSE);
        RECT outer, client;
        GetWindowRect(w, &outer);
        GetClientRect(w, &client);
        const IndexGrid& g = s->grid;
        const int32_t width = g.columns * g.cell.cellWidth + g.cell.spacing;
        const int32_t height = g.rows * g.cell.cellHeight + g.cell.spacing;
        MoveWindow(w, outer.left, outer.top, (outer.right - outer.left) - client.right + width,
                   (outer.bottom - outer.top) - client.bottom + height, TRUE);
    }
}

void Command(IndexState* s, int id) {
    switch (id) {
    case IDM_SPAWN: SpawnRoutine(s->window, nullptr); break;
    case IDM_PROPERTIES:
        if (!Properties(s->instance, s->window, false, nullptr))
            platform::ShowMessage(ImportErrorSource, ImportErrorMessage);
        // Shows changed caption settings at once; a changed box size makes this paint post a
        // recreate.
        PaintNow(s->window);
        break;
    case IDM_HELP: ShowHelp(s->window, HELP_CONTENTS, 0); break;
    case IDM_RECREATE: Recreate(s); break;
    default: break;
    }
}

void Create(IndexState* s) {
    HWND w = s->window;
    if (!g_font)
        g_font = CreateFontA(13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_RASTER_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "arial");
    SetScrollPos(w, SB_VERT, 0, FALSE);
    if (settings->disp.bUseMaxColors) AllColoursMode(w, true);
    AcceptDroppedFiles(w, true);
    const IndexCellSize box = CurrentIndexBox();
    s->builtX = box.iconX;
    s->builtY = box.iconY;
    // Posted, so the list is built once messages are being dispatched and not inside
    // CreateWindowExA.
    PostMessageA(w, WM_COMMAND, IDM_RECREATE, 0);
}

void Destroy(IndexState* s) {
    HWND w = s->window;
    // The recreate loop still walks the list: it frees it when it sees the window gone.
    if (!s->creating) s->list.Free();
    if (g_font) DeleteObject(g_font);
    // Cleared so that a later window's Create makes the font again.
    g_font = nullptr;
    AllColoursMode(w, false);
    AcceptDroppedFiles(w, false);
    ShowHelp(w, HELP_QUIT, 0);
    PostQuitMessage(0);
}

// Page Up, Page Down, End and Home scroll as the bar's page and end requests do.
bool Key(IndexState* s, WPARAM key) {
    HWND w = s->window;
    switch (key) {
    case VK_ESCAPE: DestroyWindow(w); return true;
    // Sent, not posted: the scrolling is done when this returns.
    case VK_PRIOR: SendMessageA(w, WM_VSCROLL, SB_PAGEUP, 0); return true;
    case VK_NEXT: SendMessageA(w, WM_VSCROLL, SB_PAGEDOWN, 0); return true;
    case VK_END: SendMessageA(w, WM_VSCROLL, SB_BOTTOM, 0); return true;
    case VK_HOME: SendMessageA(w, WM_VSCROLL, SB_TOP, 0); return true;
    default: return false;
    }
}

void Size(IndexState* s, WPARAM kind) {
    // A new width can change the number of columns and move every cell, so more than the newly
    // uncovered part must be redrawn.
    if (kind != SIZE_MINIMIZED && kind != SIZE_MAXSHOW) InvalidateRect(s->window, nullptr, FALSE);
}

// WM_DISPLAYCHANGE brings the bits per pixel in `depth`, the width in the low word of `size` and
// the height in its high word.
void DisplayChange(WPARAM depth, LPARAM size) {
    displayDescription.depth = (int32_t)depth;
    displayDescription.width = LOWORD(size);
    displayDescription.height = HIWORD(size);
}

LRESULT CALLBACK IndexProc(HWND w, UINT message, WPARAM wp, LPARAM lp) {
    // The record comes as CreateWindowExA's last argument. Its window is set here because
    // WM_CREATE needs it before CreateWindowExA returns. The message then goes on to the default
    // processing, as a zero answer would stop the creation.
    if (message == WM_NCCREATE) {
        IndexState* created = static_cast<IndexState*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
        created->window = w;
        SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    IndexState* s = IndexOf(w);
    if (!s) return DefWindowProcA(w, message, wp, lp);
    // A message handled here is answered here; only the others get the default processing.
    switch (message) {
    case WM_CREATE: Create(s); break;
    case WM_PAINT: OnPaint(s); break;
    case WM_VSCROLL: Scroll(s, wp); break;
    case WM_KEYDOWN:
        if (!Key(s, wp)) return DefWindowProcA(w, message, wp, lp);
        break;
    case WM_LBUTTONDOWN: Mouse(s, true, lp); break;
    case WM_LBUTTONUP: Mouse(s, false, lp); break;
    case WM_CONTEXTMENU: ContextMenu(s, lp); break;
    case WM_COMMAND: Command(s, LOWORD(wp)); break;
    case WM_SIZE: Size(s, wp); break;
    case WM_DROPFILES: HandleDrop(w, reinterpret_cast<HDROP>(wp)); break;
    // Painting realises the thumbnails' palettes again.
    case WM_QUERYNEWPALETTE: PaintNow(w); break;
    case WM_PALETTECHANGED:
        if ((HWND)wp != w) PaintNow(w);  // not for its own realising, which would loop
        break;
    case WM_HELP: ShowHelp(w, HELP_CONTEXTPOPUP, (ULONG_PTR)reinterpret_cast<HELPINFO*>(lp)->iCtrlId); break;
    case WM_DISPLAYCHANGE: DisplayChange(wp, lp); break;
    case WM_DESTROY: Destroy(s); break;
    default: return DefWindowProcA(w, message, wp, lp);
    }
    return 0;
}

}  // namespace

IndexState* CurrentIndex() { return &g_index; }

IndexItem* IndexItemAt(const IndexList& list, int32_t index) {
    IndexItem* item = list.first;
    for (int32_t i = 0; item && i < index; ++i) item = item->next;
    // A negative index leaves the loop unrun with the first item in hand, so it is turned away
    // here; one past the end has already run to null.
    return index >= 0 ? item : nullptr;
}

HWND CreateIndexWindow(HINSTANCE instance, const char* path) {
    IndexState* s = &g_index;
    // The items must go before the record is overwritten, which would lose the pointers to them.
    s->list.Free();
    *s = IndexState();
    s->instance = instance;
    char directory[platform::kPathBytes];
    if (!platform::DirectoryPart(path, directory, sizeof directory)) directory[0] = 0;
    if (directory[0]) SetCurrentDirectoryA(directory);
    char current[platform::kPathBytes + 1];
    // Reading the directory back turns a relative path into a full one.
    const DWORD n = GetCurrentDirectoryA(platform::kPathBytes, current);
    // A directory that cannot be read back keeps the name it was given; it lists nothing.
    if (n == 0 || n >= platform::kPathBytes) std::snprintf(current, sizeof current, "%s", directory);
    if (!IndexDirectoryAndTitle(current, s->directory, sizeof s->directory, s->title, sizeof s->title))
        std::snprintf(s->title, sizeof s->title, " - Brantor Index");
    if (!RegisterProgramClass(instance, kIndexClass, IndexProc, CS_DBLCLKS | CS_CLASSDC | CS_PARENTDC | CS_BYTEALIGNCLIENT,
                              LoadCursor(nullptr, IDC_ARROW)))
        platform::FatalStop("EXIT: RegisterClassEx() failed");
    HWND w = CreateWindowExA(WS_EX_ACCEPTFILES, kIndexClass, s->title, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_VSCROLL,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, s);
    if (!w) platform::FatalStop("EXIT: CreateWindowEx() failed");
    return w;
}

int IndexWindow(HINSTANCE instance, const char* path) {
    HWND w = CreateIndexWindow(instance, path);
    // Shows the window's first paint before the loop reaches the posted recreate.
    UpdateWindow(w);
    MSG m;
    // Ends on WM_QUIT (0), which Destroy posts, and on an error (-1).
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    UnregisterClassA(kIndexClass, instance);
    return 0;
}

void OpenIndexItem(const IndexItem* item) {
    // Sixteen more bytes cover the longest addition: two quotes and the 10 characters of
    // "\index.bti". The quotes keep a path with spaces one argument.
    char argument[sizeof item->path + 16];
    switch (item->kind) {
    case kIndexDirectory:
        std::snprintf(argument, sizeof argument, "\"%s\\index.bti\"", item->path);
        RunSelf(argument);
        break;
    case kIndexPicture:
        std::snprintf(argument, sizeof argument, "\"%s\"", item->path);
        RunSelf(argument);
        break;
    default:
        // The shell may run messages before it is done with the name, and the item may
        // be gone by then.
        std::snprintf(argument, sizeof argument, "%s", item->path);
        late::ShellExecuteA(nullptr, "open", argument, nullptr, "", SW_SHOWNORMAL);
        break;
    }
}
