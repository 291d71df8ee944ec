// Brantor.exe: opens the picture named on the command line through the core and
// reports what it found.
#include <windows.h>

#include <cstdio>
#include <memory>

#include "app/cmdline.h"
#include "image/image.h"
#include "import/import.h"
#include "platform/platform.h"
#include "settings/settings.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    UseDefaultSettings();

    static char buffer[kCommandLineBytes];
    char* argv[kMaxArguments];
    int argc = SplitCommandLine(GetCommandLineA(), buffer, argv);
    if (argc < 2) {
        MessageBoxA(nullptr, "Name a picture file on the command line.", "Brantor v3.0", MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    std::unique_ptr<ImageHeaderInfo> ihi(ImageImpFile(argv[1], nullptr, true));
    bool ok = ihi->recognised != 0;
    std::unique_ptr<Image> image;
    if (ok) {
        image.reset(NewImageFor(ihi.get()));
        ok = Load(ihi.get(), image.get(), nullptr, false);
    }
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    if (!ok) {
        platform::ShowMessage(ImportErrorSource, ImportErrorMessage);
        return 0;
    }
    char line[400];
    std::snprintf(line, sizeof line, "%dx%dx%d, %s, %s", ihi->width, ihi->height, ihi->bitsPerPixel,
                  ihi->description, ihi->compression);
    MessageBoxA(nullptr, line, image->shortName, MB_OK | MB_ICONINFORMATION);
    return 0;
}
