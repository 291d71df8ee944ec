// Brantor.exe: start-up. Attaches the shared settings, splits the command line, starts a
// process for every further file name, and runs this process's one role: the viewer,
// the index or the uninstallation.
#include <windows.h>

#include <cstring>

#include "app/app_win32.h"
#include "app/cmdline.h"
#include "app/install_win32.h"
#include "app/services_win32.h"
#include "display/display_images_win32.h"
#include "display/progress_win32.h"
#include "index/window_win32.h"
#include "platform/platform.h"
#include "viewer/viewer_win32.h"

namespace {

// The screen is described before the entry routine runs.
const bool kDisplayDescribed = (FillDisplayDescription(), true);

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

    static char buffer[kCommandLineBytes];
    char* argv[kMaxArguments];
    char self[MAX_PATH + 1] = "";
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    int argc = SplitCommandLine(GetCommandLineA(), buffer, argv, self);
    const char* first = argc > 1 ? argv[1] : nullptr;
    for (int i = 2; i < argc; ++i) {
        char quoted[kCommandLineBytes + 2];
        QuotePath(argv[i], quoted, sizeof quoted);
        StartSelf(quoted);
    }

    if (first && lstrcmpiA(first, "-UNINSTALL") == 0)
        Uninstall();
    else if (first && EndsWithNoCase(first, ".BTI"))
        IndexWindow(instance, first);
    else
        ViewerEntry(instance, first);

    delete app;
    return 0;
}
