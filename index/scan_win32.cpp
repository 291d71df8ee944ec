#include "index/scan_win32.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "settings/settings.h"

int32_t ScanDirectory(IndexList* list) {
    list->Free();
    char dir[517];
    // A directory too long to read lists nothing: "\" would list the root in its place.
    DWORD n = GetCurrentDirectoryA(516, dir);
    if (n == 0 || n >= 516) return 0;
    size_t len = std::strlen(dir);
    if (len == 0 || dir[len - 1] != '\\') std::snprintf(dir + len, sizeof dir - len, "\\");
    WIN32_FIND_DATAA f;
    HANDLE find = FindFirstFileA("*.*", &f);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int32_t count = 0;
    do {
        if (std::strcmp(f.cFileName, ".") == 0) continue;
        const bool directory = (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (directory && !settings->idx.bShowDirs) continue;
        char path[1100];
        // A path too long for an item would be cut to another file's name: left out.
        if (std::snprintf(path, sizeof path, "%s%s", dir, f.cFileName) >= (int)sizeof(IndexItem::path)) continue;
        list->Insert(path, (uint64_t)f.nFileSizeHigh << 32 | f.nFileSizeLow, directory);
        ++count;
    } while (FindNextFileA(find, &f));
    FindClose(find);
    return count;
}
