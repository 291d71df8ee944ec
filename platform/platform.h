// The seam between the portable core and the operating system: a read-only view of a
// whole file, the message sink and pixel memory. Everything above it is platform-free.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// A whole file mapped read-only. The handles are opaque to the core.
struct FileView {
    void* file = nullptr;     // open file (HANDLE or fd + 1)
    void* mapping = nullptr;  // mapping object (Win32 only)
    const uint8_t* view = nullptr;
    uint32_t size = 0;
};

enum class MapResult { Ok, OpenFailed, MappingFailed, ViewFailed };

// Opens `path` for reading (shared read, sequential hint) and maps it whole.
// On failure whatever was opened is closed again.
MapResult MapFileReadOnly(const char* path, FileView* out);
void UnmapFile(FileView* fv);

// A file being written: a temporary beside the target, put in its place only once
// everything was written.
struct OutFile {
    void* handle = nullptr;
    char tempPath[600] = {0};
};
bool CreateFileBeside(const char* target, OutFile* out);
bool WriteBytes(OutFile* f, const void* data, size_t bytes);
// Closes the temporary and moves it over the target; on failure the temporary is deleted.
bool CommitFile(OutFile* f, const char* target);
// Closes and deletes the temporary.
void DiscardFile(OutFile* f);

// True for the characters that end a directory part of a path on this platform.
bool IsPathSeparator(char c);

// Message sink. Tests install a hook that receives every message instead of the
// platform's box or stderr line.
using MessageHook = void (*)(const char* caption, const char* text);
void SetMessageHook(MessageHook hook);
void ShowMessage(const char* caption, const char* text);
// "QUIT!" with `text` (which begins with "EXIT: "), then the process ends with code 1.
[[noreturn]] void FatalStop(const char* text);

// Pixel memory: one fixed, directly addressable block (the global heap on Win32).
void* AllocPixels(size_t bytes);
void FreePixels(void* p);

}  // namespace platform
