// The parts of the seam that are the same on every platform: the message sink around
// the platform's own box, and path parts.
#include <cstdio>
#include <cstring>

#include "platform/native.h"
#include "platform/platform.h"

namespace platform {

// A null hook means the platform's own box, so setting null again brings the box back.
static MessageHook g_hook = nullptr;
static QuestionHook g_questionHook = nullptr;

void SetMessageHook(MessageHook hook) { g_hook = hook; }
void SetQuestionHook(QuestionHook hook) { g_questionHook = hook; }

// A hook is not given the owner; whatever it returns is passed on unchanged as the answer.
int Ask(const char* caption, const char* text, unsigned style, void* owner) {
    return g_questionHook ? g_questionHook(caption, text, style) : native::AskBox(caption, text, style, owner);
}

void ShowMessage(const char* caption, const char* text) {
    if (g_hook)
        g_hook(caption, text);
    else
        native::ShowBox(caption, text);
}

// The message goes through ShowMessage, so a hook sees the text first, but its returning does not
// stop the exit.
void FatalStop(const char* text) {
    ShowMessage("QUIT!", text);
    native::EndProcess(1);
}

bool IsPathSeparator(char c) { return c == '\\' || c == ':' || c == '/'; }

const char* FileNamePart(const char* path) {
    const char* name = path;
    // Each separator moves the name past itself, so "a/b/c.jpg" gives "c.jpg" and "a/b/" gives the
    // empty string at its end.
    for (const char* s = path; *s; ++s)
        if (IsPathSeparator(*s)) name = s + 1;
    return name;
}

bool DirectoryPart(const char* path, char* out, size_t size) {
    size_t n = (size_t)(FileNamePart(path) - path);
    // Equal is refused too, because the zero needs a byte: "a/b.jpg" has n = 2 and needs a size of
    // 3.
    if (n >= size) return false;
    std::memcpy(out, path, n);
    out[n] = 0;
    return true;
}

bool JoinToFolder(const char* folder, const char* name, char* out, size_t size) {
    const bool asItIs = name[0] == '\\' || name[0] == '/' || std::strchr(name, ':');
    const int n = std::snprintf(out, size, "%s%s", asItIs ? "" : folder, name);
    // snprintf returns the length the whole text needs, so a result of size or more means it was
    // cut.
    return n >= 0 && (size_t)n < size;
}

}  // namespace platform
