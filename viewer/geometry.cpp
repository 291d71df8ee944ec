/*
 * The viewer's arithmetic on plain numbers and strings, without a window. PlaceAxis centres or
 * clamps one axis, and ScrollKeepingPoint proposes a scroll position for it after a zoom.
 * WindowForPicture applies FitAxis to width and height in turn. The zoom functions clamp their
 * step first, so a step out of range acts as the nearest limit.
 */
#include "viewer/geometry.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "formats/formats.h"
#include "import/import.h"
#include "index/items.h"
#include "index/layout.h"
#include "platform/platform.h"
#include "platform/utf8.h"

void PlaceAxis(int32_t client, int32_t picture, int32_t* margin, int32_t* scroll) {
    // Client 10 and picture 7 give 4 / 2 = 2, leaving 1 pixel on the far side. Client 100 and
    // picture 102 give -1 / 2 = 0, which takes the unscrolled branch.
    const int64_t m = ((int64_t)client - picture + 1) / 2;  // C++ division truncates toward zero
    if (m < 0) {
        *margin = 0;
        const int64_t limit = (int64_t)picture - client;
        if (*scroll < 0) *scroll = 0;
        if (*scroll > limit) *scroll = (int32_t)limit;
    } else {
        *margin = (int32_t)m;
        *scroll = 0;
    }
}

ViewerCursor CursorFor(int32_t pw, int32_t ph, int32_t cw, int32_t ch) {
    const bool wide = pw > cw, tall = ph > ch;
    if (wide && tall) return ViewerCursor::FourWay;
    if (wide) return ViewerCursor::Horizontal;
    if (tall) return ViewerCursor::Vertical;
    return ViewerCursor::Arrow;
}

void FitImageToWindow(int32_t width, int32_t height, int32_t sw, int32_t sh, int32_t* nw, int32_t* nh) {
    FitThumbnail(width < 1 ? 1 : width, height < 1 ? 1 : height, sw < 1 ? 1 : sw, sh < 1 ? 1 : sh, nw, nh);
    if (*nw < 1) *nw = 1;
    if (*nh < 1) *nh = 1;
}

namespace {

// One axis: the side held to the work area's, the start moved back into it.
void FitAxis(int32_t start, int64_t side, int32_t workStart, int32_t workEnd, int32_t* outStart, int32_t* outEnd) {
    const int64_t room = (int64_t)workEnd - workStart;
    if (side > room) side = room;
    if (side < 0) side = 0;
    int64_t at = start;
    if (at + side > workEnd) at = workEnd - side;
    // Tested last, so the work area's left or top edge wins over the far one.
    if (at < workStart) at = workStart;
    *outStart = (int32_t)at;
    *outEnd = (int32_t)(at + side);
}

}  // namespace

ScreenRect WindowForPicture(int32_t left, int32_t top, int32_t frameW, int32_t frameH, int32_t pictureW,
                            int32_t pictureH, const ScreenRect& work) {
    ScreenRect r;
    FitAxis(left, (int64_t)pictureW + frameW, work.left, work.right, &r.left, &r.right);
    FitAxis(top, (int64_t)pictureH + frameH, work.top, work.bottom, &r.top, &r.bottom);
    return r;
}

void MakeViewerTitle(char (&out)[kTitleBytes], const char* name, bool withSize, int32_t w, int32_t h, int32_t bpp) {
    char whole[platform::kPathBytes + 64];
    if (withSize)
        std::snprintf(whole, sizeof whole, "%s (%dx%dx%d) - Brantor v3.0", name, w, h, bpp);
    else
        std::snprintf(whole, sizeof whole, "%s - Brantor v3.0", name);
    platform::Utf8Copy(out, sizeof out, whole);
}

bool ReaderClaimsName(const char* name) {
    const char* dot = std::strrchr(name, '.');
    // A backslash or colon after the last dot means the dot belongs to a folder, not to an
    // extension.
    if (!dot || std::strchr(dot, '\\') || std::strchr(dot, ':')) return false;
    for (const FormatRow& row : FormatTable) {
        if (!row.header || row.header == bti_BTS) continue;
        const char* a = dot + 1;
        const char* b = row.extension;
        while (*a && *b && std::tolower((unsigned char)*a) == *b) ++a, ++b;
        // Both must end together, or "jp" would match "jpg". Only the name is lowered, so the
        // table's extensions have to be lower case.
        if (!*a && !*b) return true;
    }
    return false;
}

// The strict comparison steps over `current` itself, and the scan finds the nearest path only if
// `sorted` is in CompareIndexPaths order.
int NeighbourPath(const char* const* sorted, int count, const char* current, int direction) {
    if (direction > 0) {
        for (int i = 0; i < count; ++i)
            if (CompareIndexPaths(sorted[i], current) > 0) return i;
    } else {
        for (int i = count - 1; i >= 0; --i)
            if (CompareIndexPaths(sorted[i], current) < 0) return i;
    }
    return -1;
}

int WheelNotches(int* rest, int delta) {
    const int sum = *rest + delta;
    // A rest of 100 and a delta of 60 make 160: one notch, 40 kept.
    const int notches = sum / 120;  // toward zero, so either way keeps its remainder
    *rest = sum - notches * 120;
    return notches;
}

int ClampZoomStep(int step) { return step < -kZoomStepsOut ? -kZoomStepsOut : step > kZoomStepsIn ? kZoomStepsIn : step; }

namespace {

double ZoomFactor(int step) { return std::pow(2.0, step / 2.0); }

}  // namespace

int32_t ZoomedSide(int32_t side, int step) {
    const double s = std::floor(side * ZoomFactor(ClampZoomStep(step)) + 0.5);
    // Bounded before the cast, since converting a double out of int32_t's range is undefined.
    return s < 1 ? 1 : s > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)s;
}

int ZoomPercent(int step) { return (int)std::floor(100 * ZoomFactor(ClampZoomStep(step)) + 0.5); }

int32_t ScrollKeepingPoint(int32_t at, int32_t margin, int32_t scroll, int32_t oldSide, int32_t newSide) {
    int64_t inPicture = (int64_t)at - margin + scroll;
    if (inPicture < 0) inPicture = 0;
    if (inPicture > oldSide) inPicture = oldSide;
    const double point = oldSide > 0 ? (double)inPicture / oldSide : 0;
    // With `at` 100, margin 0, scroll 50 and a side growing from 300 to 600, the point is 150 /
    // 300 = 0.5 and the scroll 300 - 100 = 200. The result may be negative or too large until
    // clamped.
    const double s = std::floor(point * newSide - at + 0.5);
    return s < -0x7FFFFFFF ? -0x7FFFFFFF : s > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)s;
}

void AppendZoomToTitle(char (&title)[kTitleBytes], int step) {
    if (ClampZoomStep(step) == 0) return;
    const size_t n = std::strlen(title);
    char zoom[16];
    std::snprintf(zoom, sizeof zoom, " (%d%%)", ZoomPercent(step));
    platform::Utf8Copy(title + n, sizeof title - n, zoom);
}
