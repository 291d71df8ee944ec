#include "viewer/geometry.h"

#include <cstdio>

#include "index/layout.h"

void PlaceAxis(int32_t client, int32_t picture, int32_t* margin, int32_t* scroll) {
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
    if (withSize)
        std::snprintf(out, sizeof out, "%s (%dx%dx%d) - Brantor v3.0", name, w, h, bpp);
    else
        std::snprintf(out, sizeof out, "%s - Brantor v3.0", name);
}
