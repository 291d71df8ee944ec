// The seam between the portable core and the operating system: a read-only view of a
// whole file, files written beside their target, path parts, the message sink and pixel
// memory. Everything above it is platform-free.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// Paths live in buffers of this size everywhere (515 characters and the zero).
constexpr size_t kPathBytes = 516;

// A whole file mapped read-only. The handles are opaque to the core.
struct FileView {
    void* file = nullptr;     // open file (HANDLE or fd + 1)
    void* mapping = nullptr;  // mapping object (Win32 only)
    const uint8_t* view = nullptr;
    uint32_t size = 0;
};

enum class MapResult { Ok, OpenFailed, MappingFailed, ViewFailed };

// Opens `path` for reading (shared read, sequential hint) and maps it whole. Anything
// but a regular file (a directory, a device, a pipe) does not open. On failure whatever
// was opened is closed again.
MapResult MapFileReadOnly(const char* path, FileView* out);
void UnmapFile(FileView* fv);
// Lets the memory of [from, to) of a mapped file go: the bytes stay the file's and are read
// from it again if touched, so a reader that is done with them keeps a smaller footprint.
// The pages wholly inside the range only; on Win32 nothing.
void ReleaseReadBytes(const uint8_t* from, const uint8_t* to);

// A file being written: a temporary beside the file it replaces, put in its place only
// once everything was written. On POSIX a target that is a device or a pipe is written
// straight into instead, and never replaced.
struct OutFile {
    void* handle = nullptr;
    char target[600] = {0};    // the file replaced (on POSIX, what a link names)
    char tempPath[600] = {0};  // empty when writing straight into the target
};
// False when the temporary cannot be made (no such directory, a path too long).
bool CreateFileBeside(const char* target, OutFile* out);
bool WriteBytes(OutFile* f, const void* data, size_t bytes);
enum class CommitResult { Ok, WriteFailed, ReplaceFailed };
// Flushes and closes the temporary and moves it over the target; on failure the
// temporary is deleted and the target left as it was.
CommitResult CommitFile(OutFile* f);
// Closes and deletes the temporary.
void DiscardFile(OutFile* f);

// True for the characters that end a directory part of a path: backslash, colon, slash.
bool IsPathSeparator(char c);
// The file-name part of a path: after the last separator, or the whole path.
const char* FileNamePart(const char* path);
// Copies the directory part of `path` (up to and with its last separator; empty when it
// has none) into `out`; false, with nothing usable in `out`, when it does not fit.
bool DirectoryPart(const char* path, char* out, size_t size);

// `name` as seen from `folder` (a directory part with its separator, or empty) into
// `out`: a name with a drive or a scheme (any colon), a rooted one ("\\x", "/x") and so
// a UNC one stay as they are; any other follows the folder. False when it does not fit.
bool JoinToFolder(const char* folder, const char* name, char* out, size_t size);

// Message sink. Tests install a hook that receives every message instead of the
// platform's box or stderr line.
using MessageHook = void (*)(const char* caption, const char* text);
void SetMessageHook(MessageHook hook);
void ShowMessage(const char* caption, const char* text);
// "QUIT!" with `text` (which begins with "EXIT: "), then the process ends with code 1.
[[noreturn]] void FatalStop(const char* text);

// Questions and greetings: a box with buttons, an icon or none, and the answer. The
// values are those of the Win32 message box.
enum BoxStyle : unsigned {
    kBoxOk = 0x0,
    kBoxYesNoCancel = 0x3,
    kBoxYesNo = 0x4,
    kIconNone = 0x0,
    kIconQuestion = 0x20,
    kIconExclamation = 0x30,
    kIconInformation = 0x40,
    kDefaultSecond = 0x100,  // the second button (No) is the default
};
enum Answer : int { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };
using QuestionHook = int (*)(const char* caption, const char* text, unsigned style);
void SetQuestionHook(QuestionHook hook);
// `owner`: the window the box belongs to (an HWND), or none.
int Ask(const char* caption, const char* text, unsigned style, void* owner = nullptr);

// Pixel memory: one fixed, directly addressable block (the global heap on Win32).
void* AllocPixels(size_t bytes);
void FreePixels(void* p);

// Fills a rectangle of a device context (an HDC) with white; nothing without a screen.
void PaintWhite(void* dc, int32_t x, int32_t y, int32_t width, int32_t height);

// The screen's width, height and bits per pixel; 640 x 480 x 24 where there is none.
void ScreenGeometry(int32_t* width, int32_t* height, int32_t* depth);

}  // namespace platform
