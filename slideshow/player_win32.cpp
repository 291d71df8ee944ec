#include "slideshow/player_win32.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <vector>

#include "app/late_win32.h"
#include "app/services_win32.h"
#include "error/import_error.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "slideshow/script.h"
#include "viewer/viewer_win32.h"

namespace {

constexpr int kMaxScriptsInScripts = 8;
int scriptsRunning = 0;

class ViewerHost : public SlideshowHost {
public:
    explicit ViewerHost(Viewer* v) : v_(v) {}
    bool WindowExists() override { return !v_->destroyed && IsWindow(v_->window); }
    void DispatchMessages() override { PumpMessages(); }
    void Sleep(uint32_t ms) override { ::Sleep(ms); }
    void Display(const char* file) override { LoadRoutine(v_, file, true); }
    void OpenWithShell(const char* verb, const char* file) override {
        late::ShellExecuteA(nullptr, verb, file, nullptr, "", SW_SHOWNORMAL);
    }
    void StartProgram(const char* line) override { RunProgram(line, nullptr); }

private:
    Viewer* v_;
};

}  // namespace

bool RunSlideshow(Viewer* v, const char* path) {
    // A script shown by a script shown by ... stops somewhere short of the stack's end.
    if (scriptsRunning >= kMaxScriptsInScripts) return true;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return SetImportError("bti_BTS", "Couldn't open file");
    const DWORD size = GetFileSize(file, nullptr);
    std::vector<uint8_t> script;
    DWORD got = 0;
    bool whole = size != INVALID_FILE_SIZE && size < 0x7FFFFFFF;
    if (whole) {
        script.resize((size_t)size + 1);
        whole = ReadFile(file, script.data(), size, &got, nullptr) && got == size;
    }
    CloseHandle(file);
    // Only a script read whole is played: a part of one would be another script.
    if (!whole) return SetImportError("bti_BTS", "Couldn't read file");
    script[size] = 0;
    size_t body = 0;
    if (!ScriptHeader(script.data(), script.size(), &body)) return SetImportError("bti_BTS", "Not an Brantor SlideShow file");
    const uint8_t maximised = settings->disp.bRunMaximized, autoSize = settings->disp.bAutoSize;
    settings->disp.bRunMaximized = 1;
    settings->disp.bAutoSize = 0;
    // The window is up from the start, maximised as a script plays: one whose pictures
    // all fail still has a window to close.
    if (!IsZoomed(v->window)) ShowWindow(v->window, SW_MAXIMIZE);
    UpdateWindow(v->window);
    ++scriptsRunning;
    ViewerHost host(v);
    ScriptReader reader(script.data(), script.size(), body);
    // Its pictures and documents are named from the script's folder, wherever it was
    // started from.
    char folder[platform::kPathBytes];
    if (!platform::DirectoryPart(path, folder, sizeof folder)) folder[0] = 0;
    RunBlock(host, reader, folder);
    --scriptsRunning;
    settings->disp.bRunMaximized = maximised;
    settings->disp.bAutoSize = autoSize;
    if (IsWindow(v->window)) DestroyWindow(v->window);
    return true;
}
