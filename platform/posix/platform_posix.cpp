// POSIX half of the platform seam: mmap for files, stderr for messages.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/native.h"
#include "platform/platform.h"

namespace platform {

namespace native {
void ShowBox(const char* caption, const char* text) { std::fprintf(stderr, "%s: %s\n", caption, text); }
void EndProcess(int code) { std::exit(code); }
// No one to ask on a terminal: the box's default answer.
int AskBox(const char* caption, const char* text, unsigned style, void*) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    if ((style & 0xF) == kBoxOk) return kAnswerOk;
    return (style & kDefaultSecond) ? kAnswerNo : kAnswerYes;
}
}  // namespace native

static int Fd(void* handle) { return (int)(reinterpret_cast<intptr_t>(handle) - 1); }
static void* Handle(int fd) { return reinterpret_cast<void*>((intptr_t)fd + 1); }

MapResult MapFileReadOnly(const char* path, FileView* out) {
    *out = FileView{};
    // Only regular files: opening a pipe or a device would wait for a writer or touch
    // the device, so look first and open without blocking.
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return MapResult::OpenFailed;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return MapResult::OpenFailed;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return MapResult::OpenFailed;
    }
    if (st.st_size <= 0 || st.st_size > 0xFFFFFFFFll) {
        close(fd);
        return MapResult::MappingFailed;
    }
    void* v = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (v == MAP_FAILED) {
        close(fd);
        return MapResult::ViewFailed;
    }
    posix_madvise(v, (size_t)st.st_size, POSIX_MADV_SEQUENTIAL);
    out->file = Handle(fd);
    out->view = static_cast<const uint8_t*>(v);
    out->size = (uint32_t)st.st_size;
    return MapResult::Ok;
}

void UnmapFile(FileView* fv) {
    if (fv->view) munmap(const_cast<uint8_t*>(fv->view), fv->size);
    if (fv->file) close(Fd(fv->file));
    *fv = FileView{};
}

void ReleaseReadBytes(const uint8_t* from, const uint8_t* to) {
    const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    const uintptr_t begin = ((uintptr_t)from + page - 1) & ~(page - 1), end = (uintptr_t)to & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

void* AllocPixels(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void FreePixels(void* p) { std::free(p); }

void PaintWhite(void*, int32_t, int32_t, int32_t, int32_t) {}

// The file a save replaces: the target itself, or the file at the end of its chain of
// symbolic links, so that saving through a link writes the file and keeps the link.
static bool ResolveLinks(const char* target, char* out, size_t size) {
    char cur[sizeof OutFile::target];
    if (std::snprintf(cur, sizeof cur, "%s", target) >= (int)sizeof cur) return false;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (lstat(cur, &st) != 0 || !S_ISLNK(st.st_mode))
            return std::snprintf(out, size, "%s", cur) < (int)size;
        char link[sizeof cur];
        ssize_t n = readlink(cur, link, sizeof link - 1);
        if (n < 0 || n >= (ssize_t)sizeof link - 1) return false;
        link[n] = 0;
        char next[sizeof cur];
        char dir[sizeof cur];
        if (link[0] == '/')
            dir[0] = 0;
        else if (!DirectoryPart(cur, dir, sizeof dir))
            return false;
        if (std::snprintf(next, sizeof next, "%s%s", dir, link) >= (int)sizeof next) return false;
        std::memcpy(cur, next, sizeof cur);
    }
    return false;  // a loop of links
}

// A device or a pipe (/dev/null, /dev/stdout into a pipe, a FIFO) is not replaced: it is
// opened and written as it is. stat follows every link, /proc's links to pipes too.
static bool OpenSpecial(const char* target, OutFile* out, bool* special) {
    struct stat st;
    *special = stat(target, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    if (!*special) return false;
    int fd;
    do fd = open(target, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // Made a regular file in the meantime: that one is replaced as any other.
    if (fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) {
        close(fd);
        *special = false;
        return false;
    }
    out->handle = Handle(fd);
    return true;
}

bool CreateFileBeside(const char* target, OutFile* out) {
    *out = OutFile{};
    bool special;
    if (OpenSpecial(target, out, &special)) return true;
    if (special) return false;
    char dir[520];
    if (!ResolveLinks(target, out->target, sizeof out->target) || !DirectoryPart(out->target, dir, sizeof dir))
        return false;
    if (std::snprintf(out->tempPath, sizeof out->tempPath, "%s.brantor-XXXXXX", dir) >= (int)sizeof out->tempPath)
        return false;
    int fd = mkstemp(out->tempPath);
    if (fd < 0) {
        out->tempPath[0] = 0;
        return false;
    }
    // A replaced file keeps its permission bits; a new one gets what the umask allows.
    struct stat st;
    mode_t mode;
    if (stat(out->target, &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    out->handle = Handle(fd);
    return true;
}

bool WriteBytes(OutFile* f, const void* data, size_t bytes) {
    int fd = Fd(f->handle);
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

CommitResult CommitFile(OutFile* f) {
    int fd = Fd(f->handle);
    f->handle = nullptr;
    const bool direct = f->tempPath[0] == 0;
    // Data a file system reports lost only at the flush or the close is a failed write.
    // A pipe, a terminal or a device that cannot be flushed has lost nothing.
    bool flushed = fsync(fd) == 0 || (direct && (errno == EINVAL || errno == EROFS || errno == ENOTSUP));
    bool closed = close(fd) == 0;
    if (direct) return flushed && closed ? CommitResult::Ok : CommitResult::WriteFailed;
    CommitResult result = CommitResult::Ok;
    if (!flushed || !closed)
        result = CommitResult::WriteFailed;
    else if (rename(f->tempPath, f->target) != 0)
        result = CommitResult::ReplaceFailed;
    if (result != CommitResult::Ok) unlink(f->tempPath);
    return result;
}

void DiscardFile(OutFile* f) {
    if (f->handle) close(Fd(f->handle));
    f->handle = nullptr;
    // Written straight into a device or pipe: there is nothing of ours to delete.
    if (f->tempPath[0]) unlink(f->tempPath);
}

void ScreenGeometry(int32_t* width, int32_t* height, int32_t* depth) {
    *width = 640;
    *height = 480;
    *depth = 24;
}

}  // namespace platform
