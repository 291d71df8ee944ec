// The viewer's arithmetic that needs no window: where the picture sits in the client
// area, which cursor shows, the size "Size image to window" picks, and the title.
#pragma once
#include <cstddef>
#include <cstdint>

// One axis: a picture smaller than the client area is centred (the odd pixel of margin
// goes left or up) and not scrolled; a larger one has no margin and its scroll position
// is clamped to 0 .. picture - client.
void PlaceAxis(int32_t client, int32_t picture, int32_t* margin, int32_t* scroll);

enum class ViewerCursor { Arrow, Horizontal, Vertical, FourWay };
ViewerCursor CursorFor(int32_t pictureW, int32_t pictureH, int32_t clientW, int32_t clientH);

// The picture fitted into width x height (0 or less counts as 1) with its proportions
// kept; each side at least 1. Products in 64 bits.
void FitImageToWindow(int32_t width, int32_t height, int32_t sourceW, int32_t sourceH, int32_t* newW, int32_t* newH);

// A rectangle of the screen: left and top inside, right and bottom just outside.
struct ScreenRect {
    int32_t left, top, right, bottom;
};
// The window of "Size window to image": the picture's size and the frame's (`frameW`,
// `frameH`: window size less client size), at the window's top-left corner `now`; held
// to the work area's size, and moved up or left (but never out past the work area's top
// or left edge) so that all of it stays in the work area. A picture larger than that is
// panned in the window.
ScreenRect WindowForPicture(int32_t left, int32_t top, int32_t frameW, int32_t frameH, int32_t pictureW,
                            int32_t pictureH, const ScreenRect& work);

// "cat.gif - Brantor v3.0", with " (640x480x8)" after the name when `withSize`; at most
// 303 characters, cut beyond.
constexpr size_t kTitleBytes = 304;
void MakeViewerTitle(char (&out)[kTitleBytes], const char* shortName, bool withSize, int32_t w, int32_t h, int32_t bpp);

// --- Walking a folder, the wheel and the zoom ---

// Whether a reader of the format table claims `name` by its extension (letter case aside).
// Slideshow scripts are not pictures to step through: they take over the window.
bool ReaderClaimsName(const char* name);

// In `sorted` (paths ascending as the index orders them), the position of the neighbour
// of `current` one step in `direction` (+1 next, -1 previous): the first path after it, or
// the last one before it, whether or not `current` itself is listed. -1 at either end.
int NeighbourPath(const char* const* sorted, int count, const char* current, int direction);

// Whole notches of a wheel delta (WHEEL_DELTA 120 a notch, positive away from the user),
// the part below a notch kept in `rest` for the next message.
int WheelNotches(int* rest, int delta);

// Zoom steps of the square root of 2: 0 is 1:1, -8 one sixteenth, +8 sixteen times.
constexpr int kZoomStepsOut = 8, kZoomStepsIn = 8;
int ClampZoomStep(int step);
// A side of `side` pixels at zoom `step`, rounded, at least 1.
int32_t ZoomedSide(int32_t side, int step);
// The zoom as a percentage, rounded: 50 for -2, 141 for +1.
int ZoomPercent(int step);
// The scroll position that keeps the picture's point under client coordinate `at` in place
// when the picture shown on this axis grows from `oldSide` to `newSide` pixels (`margin` and
// `scroll` as they were); a pointer in a margin holds the picture's nearer edge. The result
// still goes through PlaceAxis.
int32_t ScrollKeepingPoint(int32_t at, int32_t margin, int32_t scroll, int32_t oldSide, int32_t newSide);
// " (50%)" after a title, within its bytes; nothing at 1:1.
void AppendZoomToTitle(char (&title)[kTitleBytes], int step);
