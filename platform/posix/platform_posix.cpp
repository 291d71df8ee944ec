// POSIX half of the platform seam: mmap for files, stderr for messages.
#include "platform/platform.h"

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

static MessageHook g_hook = nullptr;

MapResult MapFileReadOnly(const char* path, FileView* out) {
    *out = FileView{};
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return MapResult::OpenFailed;
    struct stat st;
    bool statted = fstat(fd, &st) == 0;
    if (statted && S_ISDIR(st.st_mode)) {
        close(fd);
        return MapResult::OpenFailed;  // as on Win32, a directory does not open as a file
    }
    if (!statted || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > 0xFFFFFFFFll) {
        close(fd);
        return MapResult::MappingFailed;
    }
    void* v = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (v == MAP_FAILED) {
        close(fd);
        return MapResult::ViewFailed;
    }
    posix_madvise(v, (size_t)st.st_size, POSIX_MADV_SEQUENTIAL);
    out->file = reinterpret_cast<void*>((intptr_t)fd + 1);
    out->view = static_cast<const uint8_t*>(v);
    out->size = (uint32_t)st.st_size;
    return MapResult::Ok;
}

void UnmapFile(FileView* fv) {
    if (fv->view) munmap(const_cast<uint8_t*>(fv->view), fv->size);
    if (fv->file) close((int)(reinterpret_cast<intptr_t>(fv->file) - 1));
    *fv = FileView{};
}

bool IsPathSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

void SetMessageHook(MessageHook hook) { g_hook = hook; }

void ShowMessage(const char* caption, const char* text) {
    if (g_hook) {
        g_hook(caption, text);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

void FatalStop(const char* text) {
    ShowMessage("QUIT!", text);
    std::exit(1);
}

void* AllocPixels(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void FreePixels(void* p) { std::free(p); }

}  // namespace platform

namespace platform {

static void DirectoryOf(const char* target, char* dir, size_t size) {
    const char* name = target;
    for (const char* s = target; *s; ++s)
        if (*s == '/') name = s + 1;
    size_t n = (size_t)(name - target);
    if (n == 0) {
        std::snprintf(dir, size, "./");
    } else {
        if (n >= size) n = size - 1;
        std::memcpy(dir, target, n);
        dir[n] = 0;
    }
}

bool CreateFileBeside(const char* target, OutFile* out) {
    *out = OutFile{};
    char dir[520];
    DirectoryOf(target, dir, sizeof dir);
    if (std::snprintf(out->tempPath, sizeof out->tempPath, "%s.brantor-XXXXXX", dir) >= (int)sizeof out->tempPath)
        return false;
    int fd = mkstemp(out->tempPath);
    if (fd < 0) return false;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    out->handle = reinterpret_cast<void*>((intptr_t)fd + 1);
    return true;
}

bool WriteBytes(OutFile* f, const void* data, size_t bytes) {
    int fd = (int)(reinterpret_cast<intptr_t>(f->handle) - 1);
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        ssize_t n = write(fd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        bytes -= (size_t)n;
    }
    return true;
}

bool CommitFile(OutFile* f, const char* target) {
    int fd = (int)(reinterpret_cast<intptr_t>(f->handle) - 1);
    f->handle = nullptr;
    bool ok = close(fd) == 0 && rename(f->tempPath, target) == 0;
    if (!ok) unlink(f->tempPath);
    return ok;
}

void DiscardFile(OutFile* f) {
    if (f->handle) close((int)(reinterpret_cast<intptr_t>(f->handle) - 1));
    f->handle = nullptr;
    unlink(f->tempPath);
}

}  // namespace platform
