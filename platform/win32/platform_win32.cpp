// Win32 half of the platform seam: file mappings, message boxes, the global heap.
#include <windows.h>

#include "platform/native.h"
#include "platform/platform.h"

namespace platform {

namespace native {
void ShowBox(const char* caption, const char* text) { MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONEXCLAMATION); }
void EndProcess(int code) { ExitProcess((UINT)code); }
// The style and the answer pass through untranslated, since BoxStyle and Answer use the Win32
// message box values.
int AskBox(const char* caption, const char* text, unsigned style, void* owner) {
    return MessageBoxA(static_cast<HWND>(owner), text, caption, style);
}
}  // namespace native

MapResult MapFileReadOnly(const char* path, FileView* out) {
    *out = FileView{};
    // Sharing for reading only keeps others from opening the file for writing while it is mapped.
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (f == INVALID_HANDLE_VALUE) return MapResult::OpenFailed;
    DWORD high = 0;
    DWORD low = GetFileSize(f, &high);
    // The size must fit the view's 32 bits, and Win32 cannot map an empty file. INVALID_FILE_SIZE
    // also marks a failed query, so a file of exactly 0xFFFFFFFF bytes is turned away with it.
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

// Each part is released only if set, and the view is cleared afterwards, so a second call finds
// nothing to close.
void UnmapFile(FileView* fv) {
    if (fv->view) UnmapViewOfFile(fv->view);
    if (fv->mapping) CloseHandle(fv->mapping);
    if (fv->file) CloseHandle(fv->file);
    *fv = FileView{};
}

void ReleaseReadBytes(const uint8_t*, const uint8_t*) {}

// Fixed memory makes the handle the address itself, with no locking. Zero bytes become one.
void* AllocPixels(size_t bytes) { return GlobalAlloc(GMEM_FIXED, bytes ? bytes : 1); }
void FreePixels(void* p) { GlobalFree(p); }

void PaintWhite(void* dc, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The right and bottom edges are exclusive: x = 10 and w = 5 paint columns 10 to 14.
    RECT r = {x, y, x + w, y + h};
    FillRect(static_cast<HDC>(dc), &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

bool CreateFileBeside(const char* target, OutFile* out) {
    *out = OutFile{};
    // GetTempFileName takes a directory of at most MAX_PATH - 14 characters.
    char dir[MAX_PATH - 13];
    // The length check must come before the lstrcpyA below, which has no bound of its own.
    if (lstrlenA(target) >= (int)sizeof out->target || !DirectoryPart(target, dir, sizeof dir)) return false;
    lstrcpyA(out->target, target);
    // A bare file name has no directory part; the current directory is then where the target lies
    // too.
    if (!dir[0]) lstrcpyA(dir, ".");
    // With 0 as its number, GetTempFileName picks an unused name and creates the file.
    // CREATE_ALWAYS therefore reopens an existing file, and a failure there has to delete it.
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
        // WriteFile counts in 32 bits, so larger data goes in pieces of at most 0x10000000 bytes;
        // 0x18000000 bytes take two rounds.
        DWORD chunk = bytes > 0x10000000 ? 0x10000000 : (DWORD)bytes, done = 0;
        // A write that succeeds with nothing done counts as failed, or the loop would never end.
        if (!WriteFile(f->handle, p, chunk, &done, nullptr) || done == 0) return false;
        p += done;
        bytes -= done;
    }
    return true;
}

CommitResult CommitFile(OutFile* f) {
    // The handle is closed even when the flush fails, and before the move: the file was opened
    // without sharing and cannot be renamed while open.
    bool flushed = FlushFileBuffers(f->handle) != 0;
    bool closed = CloseHandle(f->handle) != 0;
    f->handle = nullptr;
    CommitResult result = CommitResult::Ok;
    if (!flushed || !closed)
        result = CommitResult::WriteFailed;
    else if (!MoveFileExA(f->tempPath, f->target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        result = CommitResult::ReplaceFailed;
    if (result != CommitResult::Ok) DeleteFileA(f->tempPath);
    return result;
}

void DiscardFile(OutFile* f) {
    // Closing comes first, as the unshared handle would block the deletion.
    if (f->handle) CloseHandle(f->handle);
    f->handle = nullptr;
    DeleteFileA(f->tempPath);
}

void ScreenGeometry(int32_t* width, int32_t* height, int32_t* depth) {
    HDC screen = GetDC(nullptr);
    *width = GetDeviceCaps(screen, HORZRES);
    *height = GetDeviceCaps(screen, VERTRES);
    *depth = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
}

}  // namespace platform
