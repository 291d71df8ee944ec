// Win32 half of the platform seam: file mappings, message boxes, the global heap.
#include "platform/platform.h"

#include <windows.h>

namespace platform {

static MessageHook g_hook = nullptr;

MapResult MapFileReadOnly(const char* path, FileView* out) {
    *out = FileView{};
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (f == INVALID_HANDLE_VALUE) return MapResult::OpenFailed;
    DWORD high = 0;
    DWORD low = GetFileSize(f, &high);
    HANDLE m = (high == 0 && low != 0 && low != INVALID_FILE_SIZE)
                   ? CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 0, nullptr)
                   : nullptr;
    if (!m) {
        CloseHandle(f);
        return MapResult::MappingFailed;
    }
    void* v = MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0);
    if (!v) {
        CloseHandle(m);
        CloseHandle(f);
        return MapResult::ViewFailed;
    }
    out->file = f;
    out->mapping = m;
    out->view = static_cast<const uint8_t*>(v);
    out->size = low;
    return MapResult::Ok;
}

void UnmapFile(FileView* fv) {
    if (fv->view) UnmapViewOfFile(fv->view);
    if (fv->mapping) CloseHandle(fv->mapping);
    if (fv->file) CloseHandle(fv->file);
    *fv = FileView{};
}

bool IsPathSeparator(char c) { return c == '\\' || c == ':' || c == '/'; }

void SetMessageHook(MessageHook hook) { g_hook = hook; }

void ShowMessage(const char* caption, const char* text) {
    if (g_hook) {
        g_hook(caption, text);
        return;
    }
    MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONEXCLAMATION);
}

void FatalStop(const char* text) {
    ShowMessage("QUIT!", text);
    ExitProcess(1);
}

void* AllocPixels(size_t bytes) { return GlobalAlloc(GMEM_FIXED, bytes ? bytes : 1); }
void FreePixels(void* p) { GlobalFree(p); }

}  // namespace platform

namespace platform {

bool CreateFileBeside(const char* target, OutFile* out) {
    *out = OutFile{};
    char dir[MAX_PATH + 1];
    size_t n = 0;
    for (size_t i = 0; target[i]; ++i)
        if (target[i] == '\\' || target[i] == '/' || target[i] == ':') n = i + 1;
    if (n == 0) {
        lstrcpyA(dir, ".");
    } else {
        if (n > MAX_PATH - 14) return false;
        memcpy(dir, target, n);
        dir[n] = 0;
    }
    if (!GetTempFileNameA(dir, "btr", 0, out->tempPath)) return false;
    HANDLE h = CreateFileA(out->tempPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DeleteFileA(out->tempPath);
        return false;
    }
    out->handle = h;
    return true;
}

bool WriteBytes(OutFile* f, const void* data, size_t bytes) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        DWORD chunk = bytes > 0x10000000 ? 0x10000000 : (DWORD)bytes, done = 0;
        if (!WriteFile(f->handle, p, chunk, &done, nullptr) || done == 0) return false;
        p += done;
        bytes -= done;
    }
    return true;
}

bool CommitFile(OutFile* f, const char* target) {
    bool ok = CloseHandle(f->handle) != 0;
    f->handle = nullptr;
    ok = ok && MoveFileExA(f->tempPath, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFileA(f->tempPath);
    return ok;
}

void DiscardFile(OutFile* f) {
    if (f->handle) CloseHandle(f->handle);
    f->handle = nullptr;
    DeleteFileA(f->tempPath);
}

}  // namespace platform
