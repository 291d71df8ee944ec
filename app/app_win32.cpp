/*
 * Keeps the settings record in a named file mapping shared by the running instances, and moves it
 * between that memory and the registry. The constructor maps the block, then either fills it or
 * raises iInstances; the destructor lowers that count and saves once it falls below one.
 * LoadSettings and SaveSettings both walk kSettingEntries, so the two must agree on the name and
 * type of each entry. The global settings pointer is set by the constructor and is null again
 * after the destructor.
 */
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
    // A null handle does not stop the start: the caller goes on without the lock, and the
    // destructor then releases nothing.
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
        // With no key RegReadValue still writes the default, so each listed field is set either
        // way.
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
            // The length stops one short of the smaller of field and buffer: a 260-byte field
            // without a zero gives n = 259 and 260 bytes written, which still fits the field when
            // read back.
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
    // One byte is held back so that the zero left by memset ends even a path that fills the field.
    GetModuleFileNameA(nullptr, settings->szProgramPath, sizeof settings->szProgramPath - 1);
    SplitPath(settings->szProgramPath, &settings->iProgramNamePos, &settings->iProgramExtPos);
    std::snprintf(settings->szHelpPath, sizeof settings->szHelpPath, "%.*s%s", settings->iProgramNamePos,
                  settings->szProgramPath, "Brantor.hlp");
    HKEY key = OpenSettingsKey();
    // InstallationCheck compares and registers szProgramPath, so the path has to be in place by
    // now.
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
    // Read before any further system call, which could replace the code that tells a new block
    // from an existing one.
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
    // Being a local, the lock is released only after the view and the mapping handle are closed,
    // so an instance waiting on the mutex cannot attach between the final save and the release of
    // the block.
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
