// Brantor.exe: start-up. Attaches the shared settings, splits the command line, starts a
// process for every further file name, and runs this process's one role.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/app_win32.h"
#include "app/cmdline.h"
#include "app/install_win32.h"
#include "display/display.h"
#include "display/display_images_win32.h"
#include "display/progress_win32.h"
#include "image/image.h"
#include "import/import.h"
#include "platform/platform.h"

namespace {

// The screen is described before the entry routine runs.
const bool kDisplayDescribed = (FillDisplayDescription(), true);

// The viewer role until the viewer window exists: decodes the picture into the image
// the display would use, converts it for the screen, and reports its size line.
void ShowPicture(const char* path) {
    ProgressDialog* progress = new ProgressDialog(platform::FileNamePart(path), "");
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    std::unique_ptr<ImageHeaderInfo> ihi(ImageImpFile(path, progress, true));
    bool ok = ihi->recognised != 0;
    std::unique_ptr<Image> image;
    if (ok) {
        DisplayOptions options = CurrentDisplayOptions();
        image.reset(NewDisplayImage(ihi->width, ihi->height, ihi->rowStride, ihi->rowCount, ihi->palette,
                                    ihi->bitsPerPixel, options));
        ok = Load(ihi.get(), image.get(), progress, false);
    }
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    Image* shown = ok ? ConvertForDisplay(image.get(), CurrentDisplayOptions(), progress) : nullptr;
    if (shown != image.get()) delete shown;
    delete progress;
    if (!ok) {
        platform::ShowMessage(ImportErrorSource, ImportErrorMessage);
        return;
    }
    ++settings->stat.iOpen;
    char line[400];
    std::snprintf(line, sizeof line, "%dx%dx%d, %s, %s", ihi->width, ihi->height, ihi->bitsPerPixel,
                  ihi->description, ihi->compression);
    MessageBoxA(nullptr, line, image->shortName, MB_OK | MB_ICONINFORMATION);
}

bool EndsWithNoCase(const char* text, const char* tail) {
    size_t n = std::strlen(text), m = std::strlen(tail);
    return n >= m && lstrcmpiA(text + n - m, tail) == 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    (void)kDisplayDescribed;
    InstallDisplayImages();
    InstallProgressDialogs();
    SetProgressModule(instance);
    App* app = new App(instance);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    static char buffer[kCommandLineBytes];
    char* argv[kMaxArguments];
    int argc = SplitCommandLine(GetCommandLineA(), buffer, argv);
    const char* first = argc > 1 ? argv[1] : nullptr;
    for (int i = 2; i < argc; ++i) {
        char quoted[kCommandLineBytes + 2];
        std::snprintf(quoted, sizeof quoted, "\"%s\"", argv[i]);
        RunProgram(settings->szProgramPath, quoted, settings->szProgramPath);
    }

    if (!first)
        platform::Ask("Brantor v3.0", "Name a picture file on the command line.", platform::kBoxOk | platform::kIconInformation);
    else if (lstrcmpiA(first, "-UNINSTALL") == 0)
        Uninstall();
    else if (std::strlen(first) >= 4 && EndsWithNoCase(first, ".BTI"))
        platform::ShowMessage("Attention!", "The index window is not available in this version.");
    else
        ShowPicture(first);

    delete app;
    return 0;
}
