// The viewer's speed under Wine, in one run, on a 12-megapixel picture:
//   first frame: process start to the viewer showing the picture, against the least
//     window program's start plus the decode of the same file (ImageImpFile + Load, what
//     brantor-cli runs);
//   a progress window: opening, steps and labels, closing;
//   a drag step: one mouse move while dragging, repaint included;
//   Space to the next picture of the folder (a copy of the same file), shown;
//   "Size image to window" to 1024 x 768, against the resampler plus the conversion.
//   viewer_bench.exe PICTURE [RUNS]
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "timing.h"
#include "colour/colour.h"
#include "display/display.h"
#include "display/display_images_win32.h"
#include "display/progress_win32.h"
#include "import/import.h"
#include "resources/resource_ids.h"
#include "settings/settings.h"
#include "viewer/geometry.h"
#include "viewer/viewer_win32.h"


int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: viewer_bench.exe PICTURE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? atoi(argv[2]) : 7;
    const char* file = argv[1];

    // First frame.
    std::vector<double> least, viewer, decode;
    for (int i = 0; i < runs; ++i) {
        PROCESS_INFORMATION a, b;
        least.push_back(TimeToWindow("\"" + Here() + "least_window.exe\"", nullptr, &a));
        EndStarted(&a);
        viewer.push_back(TimeToWindow("\"" + Here() + "Brantor.exe\" \"" + file + "\"", "BrantorViewWnd", &b));
        EndStarted(&b);
    }
    UseDefaultSettings();
    FillDisplayDescription();
    InstallDisplayImages();
    for (int i = 0; i < runs; ++i) {
        double t = Now();
        std::unique_ptr<ImageHeaderInfo> ihi(ImageImpFile(file, nullptr, true));
        std::unique_ptr<Image> img(NewImageFor(ihi.get()));
        Load(ihi.get(), img.get(), nullptr, false);
        decode.push_back(Now() - t);
    }
    const double l = Median(least), v = Median(viewer), d = Median(decode);
    std::printf("first frame of %s: %.1f ms; least window %.1f ms + decode %.1f ms = %.1f ms -> ratio %.2f (aim: 1.1)\n",
                file, v, l, d, l + d, v / (l + d));

    // In this process: what a progress window costs the work it reports on.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    std::vector<double> opens, steps, closes;
    for (int i = 0; i < runs; ++i) {
        double t = Now();
        std::unique_ptr<ProgressDialog> p(new ProgressDialog("progress.jpg", ""));
        opens.push_back(Now() - t);
        t = Now();
        for (int k = 0; k <= 200; ++k) {
            if (k % 50 == 0) p->SetLabel("Decompressing", k, 200);
            p->SetPos(k, 200);
        }
        steps.push_back(Now() - t);
        t = Now();
        p.reset();
        closes.push_back(Now() - t);
    }
    std::printf("progress window: open %.2f ms, 200 steps and 5 labels %.2f ms, close %.2f ms\n", Median(opens),
                Median(steps), Median(closes));

    // In this process: a viewer with the picture; where a load's time goes.
    InstallProgressDialogs();
    Viewer* view = CreateViewer(GetModuleHandleA(nullptr));
    std::vector<double> loads, sections;
    for (int i = 0; i < runs; ++i) {
        double t = Now();
        if (!LoadIntoViewer(view, file, true)) return 1;
        loads.push_back(Now() - t);
        t = Now();
        std::unique_ptr<ImageHeaderInfo> ihi(ImageImpFile(file, nullptr, true));
        std::unique_ptr<Image> img(NewDisplayImage(ihi->width, ihi->height, ihi->rowStride, ihi->rowCount, ihi->palette,
                                                   ihi->bitsPerPixel, CurrentDisplayOptions()));
        Load(ihi.get(), img.get(), nullptr, false);
        sections.push_back(Now() - t);
    }
    std::printf("load into a viewer in this process: %.1f ms (decode into a section alone %.1f ms)\n", Median(loads),
                Median(sections));
    // Space to the next picture of a folder (two copies of the file), against the first
    // frame of a new process and the load in this one.
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        const std::string dir = std::string(temp) + "brantor_space\\";
        CreateDirectoryA(dir.c_str(), nullptr);
        const char* dot = std::strrchr(file, '.');
        const std::string ext = dot ? dot : ".jpg";
        const std::string a = dir + "a" + ext, b = dir + "b" + ext;
        if (!CopyFileA(file, a.c_str(), FALSE) || !CopyFileA(file, b.c_str(), FALSE)) return 1;
        if (!LoadIntoViewer(view, a.c_str(), true)) return 1;
        std::vector<double> steps;
        for (int i = 0; i < runs; ++i) {
            const double t = Now();
            SendMessageA(view->window, WM_KEYDOWN, i % 2 ? VK_BACK : VK_SPACE, 0);
            UpdateWindow(view->window);
            GdiFlush();
            steps.push_back(Now() - t);
        }
        std::printf("Space to the next picture: %.1f ms (first frame of a new process %.1f ms, load here %.1f ms)\n",
                    Median(steps), v, Median(loads));
        DeleteFileA(a.c_str());
        DeleteFileA(b.c_str());
        RemoveDirectoryA(dir.c_str());
    }
    MoveWindow(view->window, 0, 0, 800, 600, TRUE);
    ViewerSizeStep(view);
    std::vector<double> drag;
    SetCursorPos(500, 400);
    SendMessageA(view->window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    for (int i = 0; i < 60; ++i) {
        SetCursorPos(500 - (i % 20), 400 - (i % 15));
        double t = Now();
        SendMessageA(view->window, WM_MOUSEMOVE, MK_LBUTTON, 0);
        GdiFlush();
        drag.push_back(Now() - t);
    }
    SendMessageA(view->window, WM_LBUTTONUP, 0, 0);
    std::printf("drag step: median %.2f ms, slowest %.2f ms\n", Median(drag), *std::max_element(drag.begin(), drag.end()));

    std::vector<double> sizing, resample, convert;
    for (int i = 0; i < runs; ++i) {
        // Back to the original each time so that every round resamples.
        SendMessageA(view->window, WM_COMMAND, IDM_RESTORE_SIZE, 0);
        double t = Now();
        SizeImageToWindow(view, 1024, 768);
        sizing.push_back(Now() - t);
        int32_t w, h;
        FitImageToWindow(1024, 768, view->source->width, view->source->height, &w, &h);
        std::unique_ptr<Image> scaled(NewDisplayImage(w, h, 3 * w, h, nullptr, 24, CurrentDisplayOptions()));
        t = Now();
        ResampleBicubic(scaled.get(), view->source, nullptr);
        resample.push_back(Now() - t);
        t = Now();
        Image* shown = ConvertForDisplay(scaled.get(), CurrentDisplayOptions(), nullptr);
        convert.push_back(Now() - t);
        if (shown != scaled.get()) delete shown;
    }
    const double s = Median(sizing), r = Median(resample), c = Median(convert);
    std::printf("size image to window 1024x768: %.1f ms; 1.2 x resample %.1f ms + conversion %.1f ms = %.1f ms -> ratio %.2f\n",
                s, r, c, 1.2 * r + c, s / (1.2 * r + c));
    DestroyWindow(view->window);
    return 0;
}
