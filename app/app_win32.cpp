#include "app/app_win32.h"

#include <cstdio>
#include <cstring>

#include "app/cmdline.h"
#include "app/install_win32.h"
#include "app/registry_win32.h"
#include "platform/platform.h"

const char kSharedBlockName[] = "Brantor v3.0.DAT";
const char kSharedMutexName[] = "Brantor v3.0.MTX";
const char kSettingsKey[] = "Software\\Korvane\\Brantor";

namespace {

// Two instances started at once must not both take the block for new, nor may the last
// one save a record that was never filled: creation, first fill and final save hold
// this mutex.
class SharedLock {
public:
    SharedLock() : mutex_(CreateMutexA(nullptr, FALSE, kSharedMutexName)) {
        if (mutex_) WaitForSingleObject(mutex_, INFINITE);  // an abandoned mutex is ours too
    }
    ~SharedLock() {
        if (!mutex_) return;
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }

private:
    HANDLE mutex_;
};

// The settings key, created as needed; none when it cannot be had.
HKEY OpenSettingsKey() {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return nullptr;
    return key;
}

unsigned char* Field(const SettingEntry& e) { return reinterpret_cast<unsigned char*>(settings) + e.offset; }

// The type each kind of setting is stored with.
DWORD StoredType(SettingType t) {
    switch (t) {
    case SettingType::Text: return REG_SZ;
    case SettingType::Number: return REG_DWORD;
    case SettingType::Flag: return REG_BINARY;
    }
    return REG_BINARY;
}

void LoadSettings(HKEY key) {
    for (int i = 0; i < kSettingCount; ++i) {
        const SettingEntry& e = kSettingEntries[i];
        RegReadValue(key, e.name, StoredType(e.type), Field(e), (DWORD)e.size, (uint32_t)e.defaultValue);
    }
}

void SaveSettings(HKEY key) {
    for (int i = 0; i < kSettingCount; ++i) {
        const SettingEntry& e = kSettingEntries[i];
        unsigned char* p = Field(e);
        switch (e.type) {
        case SettingType::Text: {
            // Written with its zero even when the record's text lacks one.
            char text[1024];
            size_t n = strnlen(reinterpret_cast<char*>(p), (e.size < sizeof text ? e.size : sizeof text) - 1);
            std::memcpy(text, p, n);
            text[n] = 0;
            RegWriteValue(key, e.name, REG_SZ, text, (DWORD)n + 1);
            break;
        }
        case SettingType::Number: RegWriteValue(key, e.name, REG_DWORD, p, 4); break;
        case SettingType::Flag: RegWriteValue(key, e.name, REG_BINARY, p, 1); break;
        }
    }
}

void FirstFill() {
    std::memset(settings, 0, sizeof *settings);
    settings->iInstances = 1;
    for (int i = 0; i < 20; ++i) settings->savedSysColors[i] = GetSysColor(i);
    settings->iAllColorsCount = 0;
    GetModuleFileNameA(nullptr, settings->szProgramPath, sizeof settings->szProgramPath - 1);
    SplitPath(settings->szProgramPath, &settings->iProgramNamePos, &settings->iProgramExtPos);
    std::snprintf(settings->szHelpPath, sizeof settings->szHelpPath, "%.*s%s", settings->iProgramNamePos,
                  settings->szProgramPath, "Brantor.hlp");
    HKEY key = OpenSettingsKey();
    InstallationCheck(key);
    LoadSettings(key);
    if (key) RegCloseKey(key);
}

}  // namespace

App::App(HINSTANCE inst) : instance(inst), mapping(nullptr), firstStart(false) {
    SharedLock lock;
    mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedSettings),
                                 kSharedBlockName);
    if (!mapping) platform::FatalStop("EXIT: CreateFileMapping() failed");
    firstStart = GetLastError() != ERROR_ALREADY_EXISTS;
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedSettings));
    if (!view) platform::FatalStop("EXIT: MapViewOfFile() failed");
    settings = static_cast<SharedSettings*>(view);
    if (firstStart)
        FirstFill();
    else
        ++settings->iInstances;
}

App::~App() {
    SharedLock lock;
    if (--settings->iInstances < 1) {
        if (HKEY key = OpenSettingsKey()) {
            SaveSettings(key);
            RegCloseKey(key);
        }
    }
    UnmapViewOfFile(settings);
    settings = nullptr;
    CloseHandle(mapping);
}

bool RunProgram(const char* program, const char* argument, const char* application) {
    char line[2100];
    if (argument)
        std::snprintf(line, sizeof line, "%s %s", program, argument);
    else
        std::snprintf(line, sizeof line, "%s", program);
    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(application, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return true;
}

bool QuotePath(const char* path, char* out, size_t size) {
    int n = std::snprintf(out, size, "\"%s\"", path);
    return n >= 0 && (size_t)n < size;
}

bool StartSelf(const char* argument) {
    char program[sizeof settings->szProgramPath + 2];
    QuotePath(settings->szProgramPath, program, sizeof program);
    return RunProgram(program, argument, settings->szProgramPath);
}

bool RunSelf(const char* argument) {
    if (StartSelf(argument)) return true;
    platform::ShowMessage("Attention!", "Couldn't execute Brantor.EXE");
    return false;
}

bool RegisterProgramClass(HINSTANCE instance, const char* name, WNDPROC proc, UINT style, HCURSOR cursor) {
    WNDCLASSEXA c;
    std::memset(&c, 0, sizeof c);
    c.cbSize = sizeof c;
    c.style = style;
    c.lpfnWndProc = proc;
    c.hInstance = instance;
    c.hIcon = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(20), IMAGE_ICON, 32, 32, LR_SHARED));
    c.hIconSm = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(21), IMAGE_ICON, 16, 16, LR_SHARED));
    c.hCursor = cursor;
    c.lpszClassName = name;
    if (RegisterClassExA(&c)) return true;
    if (GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return true;
    WNDCLASSA plain;
    std::memset(&plain, 0, sizeof plain);
    plain.style = style;
    plain.lpfnWndProc = proc;
    plain.hInstance = instance;
    plain.hIcon = c.hIcon;
    plain.hCursor = cursor;
    plain.lpszClassName = name;
    return RegisterClassA(&plain) != 0;
}

void PumpMessages() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            PostQuitMessage(0);
            return;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

void ShowHelp(HWND window, UINT command, ULONG_PTR datum) { WinHelpA(window, settings->szHelpPath, command, datum); }
