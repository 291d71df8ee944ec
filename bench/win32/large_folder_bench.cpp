// A large folder under the index: how long the directory listing takes alone, and
// whether Brantor.exe's index of it gets to the end with its process alive.
//   large_folder_bench.exe DIR [PICTURES [OTHERS]]   (DIR is filled once: p*.gif and o*.txt)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "index/scan_win32.h"
#include "settings/settings.h"
#include "timing.h"

namespace {

// A 2 x 2 picture with a two-colour table.
const unsigned char kGif[] = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255, ',', 0, 0,
                              0, 0, 2, 0, 2, 0, 0, 2, 3, 0x44, 0x34, 0x05, 0, ';'};

void Write(const std::string& path, const void* data, DWORD size) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done;
    WriteFile(f, data, size, &done, nullptr);
    CloseHandle(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: large_folder_bench.exe DIR [PICTURES [OTHERS]]\n");
        return 2;
    }
    std::string dir = argv[1];
    if (dir.back() != '\\') dir += '\\';
    const int pictures = argc > 2 ? atoi(argv[2]) : 10000, others = argc > 3 ? atoi(argv[3]) : 2000;
    CreateDirectoryA(dir.c_str(), nullptr);
    char name[64];
    std::snprintf(name, sizeof name, "p%05d.gif", pictures - 1);
    if (GetFileAttributesA((dir + name).c_str()) == INVALID_FILE_ATTRIBUTES) {
        for (int i = 0; i < pictures; ++i) {
            std::snprintf(name, sizeof name, "p%05d.gif", i);
            Write(dir + name, kGif, sizeof kGif);
        }
        for (int i = 0; i < others; ++i) {
            std::snprintf(name, sizeof name, "o%05d.txt", i);
            Write(dir + name, "some text", 9);
        }
    }

    UseDefaultSettings();
    settings->idx.bShowDirs = 1;
    SetCurrentDirectoryA(dir.c_str());
    IndexList list;
    const double s0 = Now();
    const int32_t count = ScanDirectory(&list);
    const double scan = Now() - s0;
    list.Free();
    std::printf("scan of %d entries: %.1f ms\n", count, scan);

    // The whole index in Brantor.exe, every file shown (idx.bShowOther on).
    HKEY key;
    RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Korvane\\Brantor", &key);
    const BYTE on = 1;
    RegSetValueExA(key, "idx.bShowOther", 0, REG_BINARY, &on, 1);
    RegSetValueExA(key, "VersionNumber", 0, REG_SZ, (const BYTE*)"3.0", 4);  // no greeting
    RegCloseKey(key);
    PROCESS_INFORMATION pi = {};
    double shown;
    const double done = TimeIndex(dir.substr(0, dir.size() - 1), 3600000, &pi, &shown);
    if (!pi.hProcess) return 1;
    const bool alive = WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT;
    std::printf("index of %d entries: %s after %.1f s, process %s\n", count, done >= 0 ? "finished" : "not finished",
                done / 1000, alive ? "alive" : "ended");
    EndStarted(&pi);
    return alive && done >= 0 ? 0 : 1;
}
