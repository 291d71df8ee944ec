// A picture file into the viewer: decoded straight into the form the screen needs,
// converted, put in place of the previous pair, titled and sized.
#include <windows.h>

#include <cstring>
#include <memory>

#include "colour/colour.h"
#include "display/display.h"
#include "display/progress_win32.h"
#include "error/import_error.h"
#include "import/import.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "slideshow/player_win32.h"
#include "viewer/geometry.h"
#include "viewer/viewer_win32.h"

namespace {

// A picture that is on the screen sooner than this shows no progress window at all.
constexpr DWORD kProgressShowAfter = 200;  // milliseconds

}  // namespace

bool LoadIntoViewer(Viewer* v, const char* file, bool progress) {
    if (v->destroyed || !IsWindow(v->window)) return false;  // nothing loads into a closed window
    // A slideshow script plays in this window, which it closes when it ends.
    const size_t length = std::strlen(file);
    if (length >= 4 && lstrcmpiA(file + length - 4, ".BTS") == 0) {
        if (!RunSlideshow(v, file)) platform::ShowMessage(ImportErrorSource, ImportErrorMessage);
        return false;
    }
    std::unique_ptr<ProgressDialog> window(progress ? new ProgressDialog(platform::FileNamePart(file), "", kProgressShowAfter) : nullptr);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    std::unique_ptr<ImageHeaderInfo> ihi(ImageImpFile(file, window.get(), true));
    std::unique_ptr<Image> source;
    bool ok = ihi->recognised != 0;
    const DisplayOptions options = CurrentDisplayOptions();
    if (ok) {
        source.reset(NewDisplayImage(ihi->width, ihi->height, ihi->rowStride, ihi->rowCount, ihi->palette,
                                     ihi->bitsPerPixel, options));
        ok = Load(ihi.get(), source.get(), window.get(), false);
    }
    // The frames of an animation are not turned upright: a turned picture stays still.
    const bool turned = ihi->orientation != 1;
    ihi.reset();
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    if (!ok) {
        source.reset();
        window.reset();
        platform::ShowMessage(ImportErrorSource, ImportErrorMessage);
        return false;
    }
    Image* display = ConvertForDisplay(source.get(), options, window.get());
    StopViewerAnimation(v);
    ReplaceDisplayedPair(v->source, v->display, source.release(), display);
    window.reset();
    v->zoomStep = 0;
    v->current = file;

    char title[kTitleBytes];
    MakeViewerTitle(title, v->source->shortName, settings->disp.bTitleRes != 0, v->display->width, v->display->height,
                    v->source->bitsPerPixel);
    v->title = title;
    SetViewerTitle(v);
    if (!settings->disp.bRunMaximized && !IsZoomed(v->window)) {
        SizeWindowToImage(v);
    } else {
        if (!IsZoomed(v->window)) ShowWindow(v->window, SW_MAXIMIZE);
        RECT r;
        GetClientRect(v->window, &r);
        SendMessageA(v->window, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(r.right, r.bottom));
        if (IsWindowVisible(v->window))
            RedrawViewer(v);
        else
            UpdateWindow(v->window);
    }
    if (!turned) StartViewerAnimation(v, file);
    ++settings->stat.iOpen;
    return true;
}

bool SizeImageToWindow(Viewer* v, int32_t width, int32_t height) {
    int32_t w, h;
    FitImageToWindow(width, height, v->source->width, v->source->height, &w, &h);
    if (v->display->width == w && v->display->height == h) return false;
    std::unique_ptr<ProgressDialog> window(new ProgressDialog(v->source->shortName, "", kProgressShowAfter));
    const DisplayOptions options = CurrentDisplayOptions();
    Image* scaled = NewDisplayImage(w, h, 3 * w, h, nullptr, 24, options);
    if (!ResampleBicubic(scaled, v->source, window.get()))
        platform::ShowMessage(ImportErrorSource, ImportErrorMessage);
    scaled->SetPath(v->source->path);
    Image* shown = ConvertForDisplay(scaled, options, window.get());
    if (shown != scaled) delete scaled;
    ShowDisplayPicture(v, shown);
    return true;
}
