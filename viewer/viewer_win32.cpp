/*
 * Runs the picture window: its messages, menu commands, folder walk, zoom and animation timer.
 * ViewerProc finds the Viewer through the window's user data and passes each message to a handler.
 * `source` is the picture as read and `display` the one drawn; they may be the same object, so
 * `display` is replaced through ShowDisplayPicture, or both through ReplaceDisplayedPair. Zoom
 * steps below 0 are resampled into `display`, while steps above 0 are stretched as they are
 * painted. After a change of picture, zoom, scroll or client size, ViewerSizeStep has to bring
 * margins and scroll up to date before RedrawViewer paints.
 */
#include "viewer/viewer_win32.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/late_win32.h"
#include "app/services_win32.h"
#include "colour/colour.h"
#include "dialogs/clipboard_win32.h"
#include "dialogs/file_dialogs_win32.h"
#include "dialogs/print_win32.h"
#include "dialogs/properties_win32.h"
#include "display/display.h"
#include "display/display_images_win32.h"
#include "error/import_error.h"
#include "import/export.h"
#include "import/import.h"
#include "index/items.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "settings/settings.h"
#include "viewer/geometry.h"

const char kViewerClass[] = "BrantorViewWnd";

namespace {

constexpr size_t kOpenBufferBytes = 16644;
constexpr int32_t kArrowStep = 8, kWheelStep = 3 * kArrowStep;

void PathTooLong() { platform::ShowMessage("Attention!", "Path too long"); }

// Opens one file in a new instance, its name in double quotes.
bool Spawn(const char* file) {
    char quoted[platform::kPathBytes + 2];
    // snprintf returns the length it needed, so a result at or above the buffer size means the
    // name was cut. The 2 extra bytes are for the quotes.
    if (std::snprintf(quoted, sizeof quoted, "\"%s\"", file) >= (int)sizeof quoted) {
        PathTooLong();
        return false;
    }
    return RunSelf(quoted);
}

// Asks with the Open dialog and hands every chosen file's full path to `each`, with
// whether it is the first; the first failure ends the walk.
template <typename Each>
bool EachChosenFile(HWND owner, Each each) {
    static char buffer[kOpenBufferBytes];
    if (!OpenImageDialog(owner, buffer, sizeof buffer, true)) return false;
    // The byte after the first terminator tells the two layouts apart: a second zero ends a single
    // full path, anything else begins the list of names, which an empty name closes.
    const char* first = buffer + std::strlen(buffer) + 1;
    if (!*first) return each(buffer, true);  // one file: its full path
    // Several: the directory, then the names.
    bool isFirst = true;
    for (const char* name = first; *name; name += std::strlen(name) + 1) {
        char path[platform::kPathBytes];
        const char* sep = buffer[std::strlen(buffer) - 1] == '\\' ? "" : "\\";
        if (std::snprintf(path, sizeof path, "%s%s%s", buffer, sep, name) >= (int)sizeof path) {
            PathTooLong();
            return false;
        }
        if (!each(path, isFirst)) return false;
        isFirst = false;
    }
    return true;
}

// The folder part of a path, with its backslash (or colon); empty for a bare name.
std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\:");
    // The separator is kept so that folder + name is a full path again: C:\pics\a.gif gives
    // C:\pics\.
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The folder's picture files, as full paths in the index's order.
void ListFolder(Viewer* v, const std::string& folder) {
    // Recorded before the search, so a folder that cannot be read counts as listed, with nothing
    // in it.
    v->listedFolder = folder;
    v->listing.clear();
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "*.*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (!ReaderClaimsName(found.cFileName)) continue;
        v->listing.push_back(folder + found.cFileName);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    // NeighbourPath takes the first greater or last smaller path, so the list must be sorted by
    // the same comparison it uses.
    std::sort(v->listing.begin(), v->listing.end(),
              [](const std::string& a, const std::string& b) { return CompareIndexPaths(a.c_str(), b.c_str()) < 0; });
}

void SetScrollTo(Viewer* v, int32_t x, int32_t y) {
    v->scrollX = x;
    v->scrollY = y;
    // Callers may pass positions outside the picture; this clamps them before anything is drawn.
    ViewerSizeStep(v);
    RedrawViewer(v);
}

// --- message handlers ---

void OnCreate(Viewer* v) {
    if (settings->disp.bUseMaxColors) AllColoursMode(v->window, true);
    AcceptDroppedFiles(v->window, true);
}

void OnDestroy(Viewer* v) {
    // Goes first, while the window that owns the timer still exists.
    StopViewerAnimation(v);
    AllColoursMode(v->window, false);
    AcceptDroppedFiles(v->window, false);
    // Shared system cursors are not destroyed; the references go.
    for (HCURSOR& c : v->cursors) c = nullptr;
    ReplaceDisplayedPair(v->source, v->display, nullptr, nullptr);
    // The Viewer outlives its window, and this flag makes LoadIntoViewer refuse any later load.
    // ViewerEntry frees the object once its message loop has ended.
    v->destroyed = true;
    ShowHelp(v->window, HELP_QUIT, 0);
    PostQuitMessage(0);
}

// One shown pixel x stands for display pixel x * display / shown; only the columns and
// rows in sight are stretched, so the zoom costs no memory.
void DrawEnlarged(Viewer* v, HDC dc, int32_t mx, int32_t my, int32_t w, int32_t h) {
    Image* d = v->display;
    HBITMAP bitmap = nullptr;
    // These two kinds hold a bitmap that can be selected into a memory DC; any other picture, or
    // one without its bitmap, draws itself.
    if (auto* section = dynamic_cast<DIBSImage*>(d))
        bitmap = section->section;
    else if (auto* device = dynamic_cast<DDBImage*>(d))
        bitmap = device->bitmap;
    if (!bitmap) {
        d->Draw(dc, v->scrollX, v->scrollY, mx, my, w, h);
        return;
    }
    const int64_t sw = ShownWidth(v), sh = ShownHeight(v);
    // The first display pixel in sight is rounded down and the end rounded up, so pixels partly in
    // view are included. A display 100 wide shown at 200, with scroll 51 and w 60, gives x0 = 25
    // and x1 = 56. The products are in 64 bits because a zoomed side times a picture side can pass
    // 32.
    const int64_t x0 = v->scrollX * (int64_t)d->width / sw, y0 = v->scrollY * (int64_t)d->height / sh;
    int64_t x1 = ((v->scrollX + (int64_t)w) * d->width + sw - 1) / sw;
    int64_t y1 = ((v->scrollY + (int64_t)h) * d->height + sh - 1) / sh;
    if (x1 > d->width) x1 = d->width;
    if (y1 > d->height) y1 = d->height;
    // The whole display pixels are mapped back to shown ones: 25 and 56 become 50 and 112, which
    // cover the wanted 51 to 111. Stretching exactly this span keeps each pixel's place the same
    // however far the picture is scrolled.
    const int64_t left = x0 * sw / d->width, top = y0 * sh / d->height;
    const int64_t right = x1 * sw / d->width, bottom = y1 * sh / d->height;
    // The window class shares one DC (CS_CLASSDC), so the clip and stretch mode set below would
    // carry over into later drawing unless restored.
    const int saved = SaveDC(dc);
    // The stretched span may begin before and end after the visible part, by one pixel on each
    // side in the example above; the clip keeps that out of the margins.
    IntersectClipRect(dc, mx, my, mx + w, my + h);
    SetStretchBltMode(dc, COLORONCOLOR);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    StretchBlt(dc, (int)(mx + left - v->scrollX), (int)(my + top - v->scrollY), (int)(right - left), (int)(bottom - top),
               memory, (int)x0, (int)y0, (int)(x1 - x0), (int)(y1 - y0), SRCCOPY);
    // The bitmap belongs to the picture, so it is taken out of the memory DC before that DC goes.
    SelectObject(memory, previous);
    DeleteDC(memory);
    RestoreDC(dc, saved);
}

void OnPaint(Viewer* v) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(v->window, &ps);
    if (!v->display) {
        // A slideshow's window before (or without) its first picture.
        RECT r;
        GetClientRect(v->window, &r);
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    } else if (!v->painting) {
        v->painting = true;
        const int32_t cw = v->clientW, ch = v->clientH, mx = v->marginX, my = v->marginY;
        // The margins are blackened before the picture. The near margin has the odd pixel, so a
        // far bar of the same width can reach one pixel into the picture's place: client 10 and
        // picture 7 put the bar at 8 to 10 and the picture at 2 to 9. Drawing the picture
        // afterwards covers that overlap.
        if (mx >= 1 || my >= 1) {
            HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
            if (mx < 1) {
                Rectangle(dc, 0, 0, cw, my);
                Rectangle(dc, 0, ch - my, cw, ch + 1);
            } else {
                Rectangle(dc, 0, 0, mx, ch);
                Rectangle(dc, cw - mx, 0, cw, ch);
                if (my > 0) {
                    Rectangle(dc, mx, 0, cw - mx, my);
                    Rectangle(dc, mx, ch - my, cw - mx, ch + 1);
                }
            }
            SelectObject(dc, oldBrush);
        }
        v->display->Realize(dc);
        const int32_t sw = ShownWidth(v), sh = ShownHeight(v);
        const int32_t w = sw < cw ? sw : cw, h = sh < ch ? sh : ch;
        // At steps of 0 and below, `display` already has the size to show and is drawn pixel for
        // pixel.
        if (v->zoomStep > 0)
            DrawEnlarged(v, dc, mx, my, w, h);
        else
            v->display->Draw(dc, v->scrollX, v->scrollY, mx, my, w, h);
        v->painting = false;
    }
    EndPaint(v->window, &ps);
}

bool OnSetCursor(Viewer* v, LPARAM lp) {
    // Outside the client area the default procedure picks the cursor, such as the sizing arrows on
    // the frame.
    if (LOWORD(lp) != HTCLIENT) return false;
    const ViewerCursor c = v->display ? CursorFor(ShownWidth(v), ShownHeight(v), v->clientW, v->clientH) : ViewerCursor::Arrow;
    // Loaded when first wanted: each is a trip to the server before the first picture.
    static const LPCSTR kNames[4] = {IDC_ARROW, IDC_SIZEWE, IDC_SIZENS, IDC_SIZEALL};
    HCURSOR& cursor = v->cursors[(int)c];
    if (!cursor) cursor = LoadCursorA(nullptr, kNames[(int)c]);
    SetCursor(cursor);
    return true;
}

void OnMinMaxInfo(MINMAXINFO* mm) {
    // The viewer has no menu bar: only the caption and the frame go above the screen.
    const int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // The maximised client area covers the screen exactly. With a screen of 1920 x 1080, a frame
    // of 8 and a caption of 23, the window starts at -8, -31 and measures 1936 x 1119. The track
    // size is raised as well, since it limits how large the window may become.
    mm->ptMaxPosition.x = -fx;
    mm->ptMaxPosition.y = -fy - caption;
    mm->ptMaxSize.x = mm->ptMaxTrackSize.x = sw + 2 * fx;
    mm->ptMaxSize.y = mm->ptMaxTrackSize.y = sh + 2 * fy + caption;
}

void OnSize(Viewer* v, WPARAM kind) {
    // A minimised window has no useful client size, so margins and scroll stay as they were.
    if (kind == SIZE_MINIMIZED || kind == SIZE_MAXHIDE) return;
    ViewerSizeStep(v);
    // Posted, not sent, so the picture is replaced only after the current size message is done. A
    // picture that keeps its proportions often differs from the client area on one side, so the
    // command may be posted again; at 1:1 SizeImageToWindow then finds the fitted size in place
    // and changes nothing.
    if (settings->disp.bAutoSize && (v->display->width != v->clientW || v->display->height != v->clientH))
        PostMessageA(v->window, WM_COMMAND, IDM_SIZE_IMAGE, 0);
}

// Dragging pans: the picture follows the pointer, in screen coordinates.
void OnLButtonDown(Viewer* v) {
    GetCursorPos(&v->last);
    // Capture keeps the moves and the button's release coming when the pointer leaves the window.
    SetCapture(v->window);
    v->dragging = true;
}

void OnMouseMove(Viewer* v) {
    if (!v->dragging) return;
    POINT now;
    GetCursorPos(&now);
    // A pointer that moves 5 pixels right lowers the scroll by 5, which shifts the picture 5 to
    // the right. ViewerSizeStep then stops it at the edges.
    v->scrollX += v->last.x - now.x;
    v->scrollY += v->last.y - now.y;
    v->last = now;
    ViewerSizeStep(v);
    RedrawViewer(v);
}

void OnLButtonUp(Viewer* v) {
    // A release can arrive without a drag begun here, and then there is no capture to give up.
    if (!v->dragging) return;
    v->dragging = false;
    ReleaseCapture();
}

void OnDoubleClick(Viewer* v) {
    if (IsZoomed(v->window))
        SizeWindowToImage(v);
    else
        ShowWindow(v->window, SW_MAXIMIZE);
}

POINT ClientCentre(const Viewer* v) { return {v->clientW / 2, v->clientH / 2}; }

// Returns whether the key was used; an unused one goes on to the default procedure.
bool OnKey(Viewer* v, WPARAM key) {
    switch (key) {
    case VK_SPACE: StepThroughFolder(v, +1); return true;
    case VK_BACK: StepThroughFolder(v, -1); return true;
    case VK_RETURN: OnDoubleClick(v); return true;
    case VK_ADD:
    case VK_OEM_PLUS: ZoomViewer(v, v->zoomStep + 1, ClientCentre(v)); return true;
    case VK_SUBTRACT:
    case VK_OEM_MINUS: ZoomViewer(v, v->zoomStep - 1, ClientCentre(v)); return true;
    case '0':
    case VK_NUMPAD0: ZoomViewer(v, 0, ClientCentre(v)); return true;
    case 'P':
        if (!v->animation) return false;
        PauseViewerAnimation(v);
        return true;
    // These four keys go to the corners: Home top left, Page Up top right, Page Down bottom right,
    // End bottom left. A value beyond the far edge is clamped to it.
    case VK_HOME: SetScrollTo(v, 0, 0); return true;
    case VK_PRIOR: SetScrollTo(v, 99999, 0); return true;
    case VK_NEXT: SetScrollTo(v, 99999, 99999); return true;
    case VK_END: SetScrollTo(v, 0, 99999); return true;
    case VK_LEFT: SetScrollTo(v, v->scrollX - kArrowStep, v->scrollY); return true;
    case VK_RIGHT: SetScrollTo(v, v->scrollX + kArrowStep, v->scrollY); return true;
    case VK_UP: SetScrollTo(v, v->scrollX, v->scrollY - kArrowStep); return true;
    case VK_DOWN: SetScrollTo(v, v->scrollX, v->scrollY + kArrowStep); return true;
    default: return false;
    }
}

// The wheel scrolls as three presses of an arrow key a notch, across with Shift; with
// Ctrl it zooms about the pointer.
void OnWheel(Viewer* v, WPARAM wp, LPARAM lp) {
    // The high word is signed: turning towards the user gives a negative delta. Movements below a
    // notch add up in `wheelRest` until they make one.
    const int notches = WheelNotches(&v->wheelRest, (short)HIWORD(wp));
    if (!notches) return;
    const WORD keys = LOWORD(wp);
    if (keys & MK_CONTROL) {
        // Wheel messages carry screen coordinates, which can be negative on a monitor left of or
        // above the main one. ZoomViewer wants them relative to the client area.
        POINT at = {(short)LOWORD(lp), (short)HIWORD(lp)};
        ScreenToClient(v->window, &at);
        ZoomViewer(v, v->zoomStep + notches, at);
    } else if (keys & MK_SHIFT) {
        SetScrollTo(v, v->scrollX - notches * kWheelStep, v->scrollY);
    } else {
        SetScrollTo(v, v->scrollX, v->scrollY - notches * kWheelStep);
    }
}

void OnContextMenu(Viewer* v, LPARAM lp) {
    HMENU menu = BuildViewerMenu(v);
    const POINT at = ContextMenuPoint(v->window, lp);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, v->window, nullptr);
    // Destroys the File and View submenus too, as they are attached to this menu. The chosen
    // command arrives separately as WM_COMMAND.
    DestroyMenu(menu);
}

void OnDisplayChange(Viewer* v, WPARAM depth, LPARAM size) {
    // Read first, because the refill below overwrites it.
    const int32_t before = displayDescription.depth;
    FillDisplayDescription();
    // The message's figures are the new mode's.
    displayDescription.depth = (int32_t)depth;
    displayDescription.width = LOWORD(size);
    displayDescription.height = HIWORD(size);
    if ((int32_t)depth != before) {
        ResetZoom(v);
        // Made from `source` at its full size, so the zoom is reset first; a step below 0 would no
        // longer match the picture.
        ShowDisplayPicture(v, ConvertForDisplay(v->source, CurrentDisplayOptions(), nullptr));
    }
    SizeWindowToImage(v);
    RedrawViewer(v);
}

void DeleteFileCommand(Viewer* v) {
    if (!v->source->path[0]) return;
    if (platform::Ask(v->source->path, "Do you really want to delete this file form the disk?",
                      platform::kBoxYesNo | platform::kIconQuestion | platform::kDefaultSecond,
                      v->window) != platform::kAnswerYes)
        return;
    StopViewerAnimation(v);  // a mapped file cannot be deleted; the frame on screen stays
    if (DeleteFileA(v->source->path)) {
        v->source->path[0] = 0;
        // `shortName` points into `path` and could still show the old name after the first byte is
        // cleared. With the path empty, the menu no longer offers to delete the file.
        v->source->shortName = v->source->path;
    } else {
        platform::ShowMessage("Attention!", "Delete failed");
    }
}

void WallpaperCommand(Viewer* v) {
    HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    char path[platform::kPathBytes];
    // The 20 bytes held back take a backslash, the 17 letters of the file name and the terminator,
    // 19 in all. When the buffer is too small the call returns the size it needs, so the upper
    // test catches that as well as 0 for failure.
    UINT n = GetWindowsDirectoryA(path, sizeof path - 20);
    if (n > 0 && n < sizeof path - 20) {
        if (path[n - 1] != '\\') std::strcat(path, "\\");
        std::strcat(path, "Brantor Wallpaper");
        // The wallpaper is the picture as displayed, at its fitted or reduced size. The setting is
        // changed only once the file has been written.
        if (SaveAsRoutine(v, v->display, path, 0))
            SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, path, SPIF_UPDATEINIFILE | SPIF_SENDWININICHANGE);
    }
    SetCursor(previous);
}

void OnCommand(Viewer* v, int command) {
    switch (command) {
    case IDM_SPAWN: SpawnRoutine(v->window, nullptr); break;
    case IDM_LOAD_NEW: LoadRoutine(v, nullptr, true); break;
    case IDM_SAVE_AS:
        if (SaveAsRoutine(v, v->source, nullptr, 0)) ++settings->stat.iSave;
        break;
    case IDM_DELETE: DeleteFileCommand(v); break;
    case IDM_CLIPBOARD:
        if (!bte_Clipboard(v->window, v->source)) platform::ShowMessage(ImportErrorSource, ImportErrorMessage);
        break;
    case IDM_PRINT:
        if (!bte_Printer(v->window, v->source)) platform::ShowMessage(ImportErrorSource, ImportErrorMessage);
        break;
    case IDM_SIZE_WINDOW: SizeWindowToImage(v); break;
    case IDM_SIZE_IMAGE:
        // A second size command that comes in while one is running is dropped, so the picture is
        // not replaced underneath it.
        if (v->resizing) break;
        v->resizing = true;
        if (v->zoomStep != 0) {
            // The fitted picture replaces the zoomed one, whatever its size.
            ResetZoom(v);
            // A step below 0 leaves a reduced picture in `display`; at 1:1 it has to match
            // `source` again before it is fitted.
            if (v->display->width != v->source->width || v->display->height != v->source->height)
                ShowDisplayPicture(v, ConvertForDisplay(v->source, CurrentDisplayOptions(), nullptr));
            // The result is ignored here: even if the full-size picture already fits, the zoom has
            // gone and the window needs placing and painting anew.
            SizeImageToWindow(v, v->clientW, v->clientH);
            ViewerSizeStep(v);
            RedrawViewer(v);
        } else if (SizeImageToWindow(v, v->clientW, v->clientH)) {
            ViewerSizeStep(v);
            RedrawViewer(v);
        }
        v->resizing = false;
        break;
    case IDM_RESTORE_SIZE:
        // Nothing to restore when there is no zoom and the sizes already agree. ResetZoom must
        // come before the picture is remade, as it changes only the step and the title.
        if (v->zoomStep != 0) ResetZoom(v);
        else if (v->display->width == v->source->width && v->display->height == v->source->height) break;
        if (v->display->width != v->source->width || v->display->height != v->source->height)
            ShowDisplayPicture(v, ConvertForDisplay(v->source, CurrentDisplayOptions(), nullptr));
        SizeWindowToImage(v);
        RedrawViewer(v);
        break;
    case IDM_WALLPAPER: WallpaperCommand(v); break;
    case IDM_PROPERTIES:
        if (!Properties((HINSTANCE)GetWindowLongPtrA(v->window, GWLP_HINSTANCE), v->window, true, v->source))
            platform::ShowMessage(ImportErrorSource, ImportErrorMessage);
        RedrawViewer(v);
        break;
    case IDM_HELP: ShowHelp(v->window, HELP_CONTENTS, 0); break;
    case IDM_RESTORE_WINDOW: OnDoubleClick(v); break;
    case IDM_CLOSE_WINDOW: DestroyWindow(v->window); break;
    default: break;
    }
}

LRESULT CALLBACK ViewerProc(HWND w, UINT message, WPARAM wp, LPARAM lp) {
    // The first message that carries the creation parameter. `window` is set here because
    // WM_CREATE uses it before CreateWindowExA has returned.
    if (message == WM_NCCREATE) {
        Viewer* created = static_cast<Viewer*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
        created->window = w;
        SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    Viewer* v = ViewerOf(w);
    // Messages sent before WM_NCCREATE, such as WM_GETMINMAXINFO, find no Viewer yet.
    if (!v) return DefWindowProcA(w, message, wp, lp);
    switch (message) {
    case WM_CREATE: OnCreate(v); return 0;
    case WM_DESTROY: OnDestroy(v); return 0;
    // A slideshow shows the window before any picture has loaded, perhaps none ever does:
    // it is black, covers the screen and closes with Escape all the same.
    case WM_PAINT: OnPaint(v); return 0;
    case WM_SETCURSOR:
        if (OnSetCursor(v, lp)) return TRUE;
        break;
    case WM_GETMINMAXINFO: OnMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lp)); return 0;
    case WM_KEYDOWN:
        if (wp == VK_ESCAPE) {
            DestroyWindow(w);
            return 0;
        }
        break;
    default: break;
    }
    // Messages handled below count on a picture; those above work without one. A new handler that
    // reads `display` or `source` belongs below this line.
    if (!v->display) return DefWindowProcA(w, message, wp, lp);
    switch (message) {
    case WM_SIZE: OnSize(v, wp); break;
    case WM_LBUTTONDOWN: OnLButtonDown(v); return 0;
    case WM_MOUSEMOVE: OnMouseMove(v); return 0;
    case WM_LBUTTONUP: OnLButtonUp(v); return 0;
    case WM_LBUTTONDBLCLK: OnDoubleClick(v); return 0;
    case WM_KEYDOWN:
        if (OnKey(v, wp)) return 0;
        break;
    case WM_MOUSEWHEEL: OnWheel(v, wp, lp); return 0;
    case WM_TIMER:
        if (wp != kAnimationTimer) break;
        // KillTimer does not remove a timer message already in the queue, so one can still arrive
        // after a pause.
        if (!v->paused) NextAnimationFrame(v);
        return 0;
    case WM_CONTEXTMENU: OnContextMenu(v, lp); return 0;
    case WM_HELP:
        ShowHelp(w, HELP_CONTEXTPOPUP, (ULONG_PTR)reinterpret_cast<HELPINFO*>(lp)->iCtrlId);
        return TRUE;
    case WM_DROPFILES: HandleDrop(w, reinterpret_cast<HDROP>(wp)); return 0;
    case WM_QUERYNEWPALETTE: RedrawViewer(v); return TRUE;
    case WM_PALETTECHANGED:
        // Realising the palette sends this message to all top-level windows, this one included;
        // answering its own would set off an endless round.
        if ((HWND)wp != w) RedrawViewer(v);
        return 0;
    case WM_DISPLAYCHANGE: OnDisplayChange(v, wp, lp); return 0;
    case WM_COMMAND: OnCommand(v, LOWORD(wp)); return 0;
    default: break;
    }
    return DefWindowProcA(w, message, wp, lp);
}

}  // namespace

Viewer* ViewerOf(HWND window) { return reinterpret_cast<Viewer*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

Viewer* CreateViewer(HINSTANCE instance) {
    if (!RegisterProgramClass(instance, kViewerClass, ViewerProc,
                              CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS | CS_CLASSDC | CS_BYTEALIGNCLIENT, nullptr))
        platform::FatalStop("EXIT: RegisterClassEx() failed");
    Viewer* v = new Viewer;
    // Created hidden and almost without size; SizeWindowToImage or maximising shows it once a
    // picture has loaded.
    HWND w = CreateWindowExA(WS_EX_ACCEPTFILES, kViewerClass, "Brantor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                             64, 0, nullptr, nullptr, instance, v);
    if (!w) platform::FatalStop("EXIT: CreateWindowEx() failed");
    return v;
}

// Owns the Viewer for the whole run. When loading fails or a slideshow has played, LoadRoutine
// returns false and the message loop is not entered; a window that is still there is then
// destroyed.
int ViewerEntry(HINSTANCE instance, const char* file) {
    Viewer* v = CreateViewer(instance);
    if (LoadRoutine(v, file, true)) {
        MSG m;
        // Ends on the quit message (0) as well as on an error (-1).
        while (GetMessageA(&m, nullptr, 0, 0) > 0) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    } else if (IsWindow(v->window)) {
        DestroyWindow(v->window);
        MSG m;  // the quit request the destruction posted
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {}
    }
    UnregisterClassA(kViewerClass, instance);
    // Only after the window is gone, because ViewerProc reaches the object through the window.
    delete v;
    return 0;
}

bool SpawnRoutine(HWND owner, const char* file) {
    if (file) return Spawn(file);
    return EachChosenFile(owner, [](const char* path, bool) { return Spawn(path); });
}

bool LoadRoutine(Viewer* v, const char* file, bool progress) {
    if (file) return LoadIntoViewer(v, file, progress);
    return EachChosenFile(v->window, [v, progress](const char* path, bool first) {
        // The first file goes into this window and each further one into an instance of its own.
        // If the first does not load, EachChosenFile stops and the rest are not opened.
        return first ? LoadIntoViewer(v, path, progress) : Spawn(path);
    });
}

void HandleDrop(HWND owner, HDROP drop) {
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = late::DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        char name[platform::kPathBytes];
        // The length comes without the terminator, so a length equal to the buffer size is already
        // too long. Such a file is skipped and the others still open.
        if (late::DragQueryFileA(drop, i, nullptr, 0) >= sizeof name) {
            PathTooLong();
            continue;
        }
        late::DragQueryFileA(drop, i, name, sizeof name);
        SpawnRoutine(owner, name);
    }
    late::DragFinish(drop);
}

// With a `name` it saves there in the given `format` without asking; otherwise the dialog starts
// from the picture's path and may change both. Cancelling returns false without a message.
bool SaveAsRoutine(Viewer* v, Image* picture, const char* name, int format) {
    char path[platform::kPathBytes];
    if (name) {
        std::snprintf(path, sizeof path, "%s", name);
    } else {
        std::snprintf(path, sizeof path, "%s", picture->path);
        if (!SaveImageDialog(v->window, path, sizeof path, &format)) return false;
    }
    if (SaveAs(format, path, picture)) return true;
    platform::ShowMessage(ImportErrorSource, ImportErrorMessage);
    return false;
}

void ShowDisplayPicture(Viewer* v, Image* picture) {
    // `source` may be the picture on display and must survive the change. The viewer takes over
    // `picture`, so it must not be a `display` that is about to be deleted here.
    if (v->display != v->source) delete v->display;
    v->display = picture;
}

void RedrawViewer(Viewer* v) {
    if (!v->display) return;
    HDC dc = GetDC(v->window);
    v->display->Realize(dc);
    ReleaseDC(v->window, dc);
    // Without erasing, since OnPaint covers the whole client area with margins and picture; an
    // erase before each scroll step or frame would flicker. UpdateWindow paints at once instead of
    // waiting for the queue.
    InvalidateRect(v->window, nullptr, FALSE);
    UpdateWindow(v->window);
}

void ViewerSizeStep(Viewer* v) {
    RECT r;
    GetClientRect(v->window, &r);
    v->clientW = r.right - r.left;
    v->clientH = r.bottom - r.top;
    // The client size is kept even before the first picture; margins and scroll mean nothing until
    // there is one.
    if (!v->display) return;
    PlaceAxis(v->clientW, ShownWidth(v), &v->marginX, &v->scrollX);
    PlaceAxis(v->clientH, ShownHeight(v), &v->marginY, &v->scrollY);
}

POINT ContextMenuPoint(HWND window, LPARAM lp) {
    POINT at = {(short)LOWORD(lp), (short)HIWORD(lp)};
    // Both are -1 when the menu was asked for from the keyboard, and it then opens at the middle
    // of the client area.
    if (at.x == -1 && at.y == -1) {
        RECT client;
        GetClientRect(window, &client);
        at = {client.right / 2, client.bottom / 2};
        ClientToScreen(window, &at);
    }
    return at;
}

void SizeWindowToImage(Viewer* v) {
    if (!v->display) return;
    // Restored before measuring, so that the position and frame below are those of the normal
    // window.
    if (IsZoomed(v->window)) ShowWindow(v->window, SW_RESTORE);
    v->scrollX = v->scrollY = 0;
    RECT win, client;
    GetWindowRect(v->window, &win);
    GetClientRect(v->window, &client);
    RECT area;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0))
        area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // Window size less client size is the frame: a window 216 wide with a client area of 200 has
    // 16, so a picture shown 640 wide asks for 656. The shown size includes the zoom.
    const ScreenRect r = WindowForPicture(win.left, win.top, (win.right - win.left) - client.right,
                                          (win.bottom - win.top) - client.bottom, ShownWidth(v), ShownHeight(v),
                                          {area.left, area.top, area.right, area.bottom});
    InvalidateRect(v->window, nullptr, FALSE);
    MoveWindow(v->window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    ShowWindow(v->window, SW_SHOW);
    UpdateWindow(v->window);
}

// The caller destroys the menu. Items are left out, not greyed, when they would have nothing to
// do, so it is built afresh each time it opens.
HMENU BuildViewerMenu(const Viewer* v) {
    HMENU menu = CreatePopupMenu(), file = CreatePopupMenu(), view = CreatePopupMenu();
    const bool zoomed = IsZoomed(v->window) != 0;
    AppendMenuA(menu, MF_STRING, IDM_SPAWN, "Spawn new...");
    AppendMenuA(menu, MF_STRING, IDM_LOAD_NEW, "Load new...");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    if (zoomed) {
        AppendMenuA(menu, MF_STRING, IDM_RESTORE_WINDOW, "Restore window");
        AppendMenuA(menu, MF_STRING, IDM_CLOSE_WINDOW, "Close window");
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    }
    AppendMenuA(file, MF_STRING, IDM_SAVE_AS, "Save as...");
    if (v->source && v->source->path[0]) AppendMenuA(file, MF_STRING, IDM_DELETE, "Delete file...");
    AppendMenuA(file, MF_STRING, IDM_CLIPBOARD, "Copy to clipboard");
    AppendMenuA(file, MF_STRING, IDM_PRINT, "Print image...");
    AppendMenuA(menu, MF_POPUP, (UINT_PTR)file, "File");
    if (v->display && (ShownWidth(v) != v->clientW || ShownHeight(v) != v->clientH)) {
        AppendMenuA(view, MF_STRING, IDM_SIZE_WINDOW, "Size window to image");
        AppendMenuA(view, MF_STRING, IDM_SIZE_IMAGE, "Size image to window");
    }
    if (v->display && v->source &&
        (v->display->width != v->source->width || v->display->height != v->source->height || v->zoomStep != 0))
        AppendMenuA(view, MF_STRING, IDM_RESTORE_SIZE, "Restore original size");
    if (displayDescription.sectionsAvailable) AppendMenuA(view, MF_STRING, IDM_WALLPAPER, "Use as desktop wallpaper");
    AppendMenuA(menu, MF_POPUP, (UINT_PTR)view, "View");
    AppendMenuA(menu, MF_STRING, IDM_PROPERTIES, "Properties");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, IDM_HELP, "Help");
    // Default items: "Spawn new...", and while maximised the two window items.
    SetMenuDefaultItem(menu, IDM_SPAWN, FALSE);
    // SetMenuDefaultItem marks a single item, so the two window items are given the default state
    // directly, after that call.
    if (zoomed) {
        MENUITEMINFOA info;
        std::memset(&info, 0, sizeof info);
        info.cbSize = sizeof info;
        info.fMask = MIIM_STATE;
        info.fState = MFS_DEFAULT;
        SetMenuItemInfoA(menu, IDM_RESTORE_WINDOW, FALSE, &info);
        SetMenuItemInfoA(menu, IDM_CLOSE_WINDOW, FALSE, &info);
    }
    return menu;
}

bool StepThroughFolder(Viewer* v, int direction) {
    const std::string current = v->current;
    if (current.empty()) return false;
    const std::string folder = FolderOf(current);
    bool fresh = false;
    // The listing is kept from step to step and read again only for another folder or when a file
    // has vanished.
    if (v->listedFolder != folder) {
        ListFolder(v, folder);
        fresh = true;
    }
    for (;;) {
        // Built again on each pass, as erasing or relisting invalidates the pointers of the pass
        // before.
        std::vector<const char*> paths;
        for (const std::string& p : v->listing) paths.push_back(p.c_str());
        const int at = NeighbourPath(paths.data(), (int)paths.size(), current.c_str(), direction);
        if (at < 0) return false;
        const std::string next = v->listing[at];
        if (GetFileAttributesA(next.c_str()) != INVALID_FILE_ATTRIBUTES) {
            // Set before loading, since LoadIntoViewer sets it only on success. A file that cannot
            // be read is thus passed over by the next step instead of stopping the walk there.
            v->current = next;
            return LoadIntoViewer(v, next.c_str(), true);
        }
        // Gone since the folder was read: read it again (once a step) and look afresh.
        if (fresh) {
            // Once the folder has been read in this step, each missing file is struck from the
            // list, so the loop must end.
            v->listing.erase(v->listing.begin() + at);
        } else {
            ListFolder(v, folder);
            fresh = true;
        }
    }
}

int32_t ShownWidth(const Viewer* v) {
    if (!v->display) return 0;
    // A step below 0 is already in the size of `display`; applying it here too would shrink the
    // picture twice.
    return v->zoomStep > 0 ? ZoomedSide(v->display->width, v->zoomStep) : v->display->width;
}

int32_t ShownHeight(const Viewer* v) {
    if (!v->display) return 0;
    return v->zoomStep > 0 ? ZoomedSide(v->display->height, v->zoomStep) : v->display->height;
}

void SetViewerTitle(Viewer* v) {
    char title[kTitleBytes];
    // Works on a copy, so `v->title` stays without the percentage and repeated zooming does not
    // pile up suffixes.
    std::snprintf(title, sizeof title, "%s", v->title.c_str());
    AppendZoomToTitle(title, v->zoomStep);
    SetWindowTextA(v->window, title);
}

// Changes the step and the title only; the caller replaces a resampled `display`, places it and
// redraws.
void ResetZoom(Viewer* v) {
    if (v->zoomStep == 0) return;
    v->zoomStep = 0;
    SetViewerTitle(v);
}

namespace {

// The source resampled to w x h and converted for display; none (the error shown) when
// the resampling fails.
Image* ScaledForDisplay(Image* source, int32_t w, int32_t h, const DisplayOptions& options) {
    Image* scaled = NewDisplayImage(w, h, 3 * w, h, nullptr, 24, options);
    if (!ResampleBicubic(scaled, source, nullptr)) {
        delete scaled;
        platform::ShowMessage(ImportErrorSource, ImportErrorMessage);
        return nullptr;
    }
    scaled->SetPath(source->path);
    Image* shown = ConvertForDisplay(scaled, options, nullptr);
    // ConvertForDisplay may return the very picture it was given, which then belongs to the caller
    // and must not be freed.
    if (shown != scaled) delete scaled;
    return shown;
}

// Frames on a palette screen share the fixed palette: no new palette a frame, no flicker.
DisplayOptions FrameOptions() {
    DisplayOptions o = CurrentDisplayOptions();
    if (displayDescription.paletteScreen || displayDescription.depth <= 8) o.bFixedPalette = 1;
    return o;
}

void ScheduleFrame(Viewer* v) {
    KillTimer(v->window, kAnimationTimer);
    // A delay of 0 means the animation has ended, so no timer is set and the last frame stays.
    if (v->frameDelay && !v->paused) SetTimer(v->window, kAnimationTimer, v->frameDelay, nullptr);
}

}  // namespace

void StartViewerAnimation(Viewer* v, const char* file) {
    StopViewerAnimation(v);
    platform::FileView view;
    if (platform::MapFileReadOnly(file, &view) != platform::MapResult::Ok) return;
    uint8_t background[3];
    BackgroundBGR(background);
    Animation* a = new Animation;
    // The canvas is the logical screen: one too large for a picture is not played.
    if (!StartAnimation(a, view.view, view.size, background) ||
        (int64_t)AnimationWidth(*a) * AnimationHeight(*a) * 3 > kMaxPixelBytes || AnimationWidth(*a) <= 0) {
        delete a;
        platform::UnmapFile(&view);
        return;
    }
    v->animation = a;
    // The mapping is kept because frames are decoded from it as they fall due; StopViewerAnimation
    // releases it.
    v->animationFile = view;
    // The image loaded as a still stays up for the first frame's delay; NextAnimationFrame brings
    // in the canvas when the second is due.
    v->canvasShown = false;
    v->paused = false;
    v->frameDelay = AnimationFirstDelayMs(*a);
    ScheduleFrame(v);
}

void StopViewerAnimation(Viewer* v) {
    if (!v->animation) return;
    KillTimer(v->window, kAnimationTimer);
    // Deleted before the file is unmapped, as the animation reads from the mapping. The pictures
    // are left alone, so the current frame stays on screen.
    delete v->animation;
    v->animation = nullptr;
    platform::UnmapFile(&v->animationFile);
    v->animationFile = platform::FileView{};
    v->frameDelay = 0;
    v->paused = false;
}

void PauseViewerAnimation(Viewer* v) {
    if (!v->animation) return;
    v->paused = !v->paused;
    // Pausing only removes the timer. Resuming waits the current frame's whole delay again,
    // whatever part of it had passed.
    ScheduleFrame(v);
}

void NextAnimationFrame(Viewer* v) {
    Animation* a = v->animation;
    if (!a || !v->source || !v->display) return;
    // Stopped while the frame is decoded and converted; ScheduleFrame starts it again with the new
    // frame's delay.
    KillTimer(v->window, kAnimationTimer);
    const DisplayOptions options = FrameOptions();
    if (!v->canvasShown) {
        // The second frame is due: the canvas, with the first frame drawn and disposed of,
        // takes the place of the first image as it was read.
        const int32_t w = AnimationWidth(*a), h = AnimationHeight(*a);
        Image* canvas = NewDisplayImage(w, h, 3 * w, h, nullptr, 24, options);
        if (!canvas->pixels) {  // no memory for it: the first image stays
            delete canvas;
            StopViewerAnimation(v);
            return;
        }
        canvas->SetPath(v->source->path);
        std::memcpy(canvas->comment, v->source->comment, sizeof canvas->comment);
        if (!StepAnimation(a, canvas->pixels, canvas->rowStride)) {  // not even the first frame again
            delete canvas;
            StopViewerAnimation(v);
            return;
        }
        // The first call above drew frame one on the cleared canvas; this one draws frame two,
        // which is due now, and its delay is the one to wait.
        v->frameDelay = StepAnimation(a, canvas->pixels, canvas->rowStride);
        // A picture fitted to the window or zoomed out keeps its size when the canvas takes over.
        // Steps above 0 are stretched in painting and need no resampling here.
        const bool sized = v->display->width != v->source->width || v->display->height != v->source->height;
        const int32_t dw = v->display->width, dh = v->display->height;
        Image* shown = sized && v->zoomStep <= 0 ? ScaledForDisplay(canvas, dw, dh, options)
                                                 : ConvertForDisplay(canvas, options, nullptr);
        if (!shown) shown = ConvertForDisplay(canvas, options, nullptr);
        // From here on the canvas is `source`, and later frames are drawn straight into its
        // pixels.
        ReplaceDisplayedPair(v->source, v->display, canvas, shown);
        v->canvasShown = true;
        ViewerSizeStep(v);
    } else {
        v->frameDelay = StepAnimation(a, v->source->pixels, v->source->rowStride);
        // When both are one object, the step above has already changed what is displayed.
        if (v->display != v->source) {
            // The display picture is made again from the new frame at the size it has.
            Image* shown = v->display->width == v->source->width && v->display->height == v->source->height
                               ? ConvertForDisplay(v->source, options, nullptr)
                               : ScaledForDisplay(v->source, v->display->width, v->display->height, options);
            // If resampling fails, the previous frame's picture stays on display.
            if (shown) ShowDisplayPicture(v, shown);
        }
    }
    RedrawViewer(v);
    ScheduleFrame(v);
}

void ZoomViewer(Viewer* v, int step, POINT at) {
    if (!v->display || !v->source) return;
    step = ClampZoomStep(step);
    Image* replacement = nullptr;
    const DisplayOptions options = CurrentDisplayOptions();
    if (step < 0) {
        const int32_t w = ZoomedSide(v->source->width, step), h = ZoomedSide(v->source->height, step);
        // Resampled from `source`, not from the reduced `display`, so zooming in and out does not
        // add up losses. A picture already at this size is kept.
        if (v->zoomStep >= 0 || v->display->width != w || v->display->height != h) {
            replacement = ScaledForDisplay(v->source, w, h, options);
            // Nothing has been changed yet, so a failure leaves the old zoom and picture as they
            // were.
            if (!replacement) return;
        }
    } else if (v->display->width != v->source->width || v->display->height != v->source->height) {
        replacement = ConvertForDisplay(v->source, options, nullptr);
    }
    // At a limit the clamped step equals the present one, and further zooming ends here.
    if (step == v->zoomStep && !replacement) return;
    // Taken before the picture and step change, because both functions read them.
    const int32_t oldW = ShownWidth(v), oldH = ShownHeight(v);
    if (replacement) ShowDisplayPicture(v, replacement);
    v->zoomStep = step;
    // The margins are still those of the old size here, as ScrollKeepingPoint needs;
    // ViewerSizeStep then sets the new ones and clamps the scroll.
    v->scrollX = ScrollKeepingPoint(at.x, v->marginX, v->scrollX, oldW, ShownWidth(v));
    v->scrollY = ScrollKeepingPoint(at.y, v->marginY, v->scrollY, oldH, ShownHeight(v));
    ViewerSizeStep(v);
    SetViewerTitle(v);
    RedrawViewer(v);
}
