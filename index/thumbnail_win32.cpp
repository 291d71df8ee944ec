#include "index/thumbnail_win32.h"

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/late_win32.h"
#include "display/progress_win32.h"
#include "import/import.h"
#include "settings/settings.h"

namespace {

void ReleaseIcon(void* icon) { DestroyIcon(static_cast<HICON>(icon)); }

// Items release their icons through the list, which knows nothing of the shell.
const bool kReleaserSet = (SetIndexIconReleaser(ReleaseIcon), true);

void Fill(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int brush) {
    if (left >= right || top >= bottom) return;
    RECT r = {left, top, right, bottom};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(brush)));
}

void TakeIcon(IndexItem* item) {
    // ExtractAssociatedIcon may write the icon file's name into the buffer it is given.
    char path[MAX_PATH + sizeof item->path];
    std::snprintf(path, sizeof path, "%s", item->path);
    // ".." shows the icon of its own directory, ".".
    if (std::strcmp(item->name, "..") == 0) path[item->name - item->path + 1] = 0;
    WORD index = 1;
    item->icon = late::ExtractAssociatedIconA(GetModuleHandleA(nullptr), path, &index);
    // Where no associated icon can be had (Wine finds none for folders and most files),
    // the shell's own folder or document icon.
    if (!item->icon)
        item->icon = late::ExtractIconA(GetModuleHandleA(nullptr), "shell32.dll", item->kind == kIndexDirectory ? 3 : 0);
    if (item->icon == reinterpret_cast<HICON>(1)) item->icon = nullptr;
    item->width = GetSystemMetrics(SM_CXICON);
    item->height = GetSystemMetrics(SM_CYICON);
    item->bitsPerPixel = 4;
}

}  // namespace

IndexCellSize CurrentIndexBox() {
    IndexCellSize s = {settings->idx.iIconX, settings->idx.iIconY, settings->idx.iIconSpacing, 0, 0, 0};
    ClampIndexBox(&s.iconX, &s.iconY, &s.spacing);
    return s;
}

void CreateThumbnail(IndexItem* item, const DisplayOptions& options) {
    (void)kReleaserSet;
    ProgressDialog progress(item->name, "");
    if (item->kind == kIndexOther) {
        // Every format may claim the file: pictures with unusual extensions are found too.
        std::unique_ptr<ImageHeaderInfo> ihi(ImageImpFile(item->path, &progress, true));
        if (ihi->recognised) {
            item->kind = kIndexPicture;
            item->width = ihi->width;
            item->height = ihi->height;
            item->bitsPerPixel = ihi->bitsPerPixel;
            const IndexCellSize box = CurrentIndexBox();
            int32_t w, h;
            FitThumbnail(box.iconX, box.iconY, ihi->width, ihi->height, &w, &h);
            Image* scaled = NewDisplayImage(w, h, 3 * w, h, nullptr, 24, options);
            // No section or no memory: the item shows its icon. The decode reports to no
            // window: a bar redrawn some fifty times a thumbnail would cost more than the
            // one-eighth decode itself.
            if (scaled && scaled->pixels && Load(ihi.get(), scaled, nullptr, true)) {
                Image* shown = ConvertForDisplay(scaled, options, &progress);
                if (shown != scaled) delete scaled;
                item->thumbnail = shown;
            } else {
                delete scaled;
            }
        }
    }
    if (!item->thumbnail) TakeIcon(item);
}

void DrawIndexItem(const IndexItem* item, HDC dc, const IndexCellSize& s, int32_t column, int32_t row, int32_t scroll,
                   int32_t visibleBottom, bool pressed) {
    if (!IndexCellVisible(s, row, scroll, visibleBottom)) return;
    const IndexCellPlaces c = IndexCell(s, column, row, scroll);
    const Image* thumb = item->thumbnail;
    const bool placed = thumb || item->icon;
    int32_t px = 0, py = 0, pw = 0, ph = 0;
    if (placed) {
        pw = thumb ? thumb->width : item->width;
        ph = thumb ? thumb->height : item->height;
        IndexPicturePlace(c, s, pw, ph, &px, &py);
    }
    Fill(dc, c.frameLeft, c.frameTop, c.frameRight, c.frameBottom, BLACK_BRUSH);

    int32_t light[12], dark[12];
    IndexBevelLines(c, light, dark);
    POINT lightLine[6], darkLine[6];
    for (int i = 0; i < 6; ++i) {
        lightLine[i] = {light[2 * i], light[2 * i + 1]};
        darkLine[i] = {dark[2 * i], dark[2 * i + 1]};
    }
    HPEN white = CreatePen(PS_SOLID, 0, RGB(255, 255, 255));
    HPEN grey = CreatePen(PS_SOLID, 0, RGB(128, 128, 128));
    HGDIOBJ oldPen = SelectObject(dc, pressed ? grey : white);
    Polyline(dc, lightLine, 6);
    SelectObject(dc, pressed ? white : grey);
    Polyline(dc, darkLine, 6);

    if (!placed) {
        Fill(dc, c.boxLeft, c.boxTop, c.boxRight, c.boxBottom, LTGRAY_BRUSH);
    } else {
        if (py > c.boxTop) {
            Fill(dc, c.boxLeft, c.boxTop, c.boxRight, py, LTGRAY_BRUSH);
            Fill(dc, c.boxLeft, py + ph, c.boxRight, c.boxBottom, LTGRAY_BRUSH);
        }
        if (px > c.boxLeft) {
            Fill(dc, c.boxLeft, c.boxTop, px, c.boxBottom, LTGRAY_BRUSH);
            Fill(dc, px + pw, c.boxTop, c.boxRight, c.boxBottom, LTGRAY_BRUSH);
        }
    }
    SelectObject(dc, oldPen);
    DeleteObject(white);
    DeleteObject(grey);

    if (thumb) {
        Image* drawn = item->thumbnail;
        drawn->Realize(dc);
        drawn->Draw(dc, 0, 0, px, py, pw, ph);
    } else if (item->icon) {
        DrawIcon(dc, px, py, static_cast<HICON>(item->icon));
    }

    Fill(dc, c.cellLeft, c.cellTop, c.cellRight, c.frameTop, WHITE_BRUSH);
    Fill(dc, c.cellLeft, c.frameBottom, c.cellRight, c.cellBottom, WHITE_BRUSH);
    Fill(dc, c.cellLeft, c.frameTop, c.frameLeft, c.frameBottom, WHITE_BRUSH);

    char caption[sizeof item->path + 64];
    IndexCaption(item, settings->idx.bShowRes != 0, settings->idx.bShowSize != 0, caption, sizeof caption);
    // Each line within the cell, a name too long for it cut with "..."; names are shown
    // as they are: an "&" is no mnemonic.
    const char* line = caption;
    for (int32_t i = 0;; ++i) {
        const char* end = std::strchr(line, '\n');
        const int length = end ? (int)(end - line) : (int)std::strlen(line);
        const IndexTextLine at = IndexCaptionLine(c, s, i);
        RECT text = {at.left, at.top, at.right, at.bottom};
        // Names are UTF-8; GDI's narrow calls would read them in the font's code page.
        wchar_t wide[sizeof caption];
        const int n = MultiByteToWideChar(CP_UTF8, 0, line, length, wide, (int)(sizeof wide / sizeof wide[0]));
        DrawTextW(dc, wide, n, &text, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        if (!end) break;
        line = end + 1;
    }
}
