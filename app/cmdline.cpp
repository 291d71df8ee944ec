/*
 * Cuts a command line into arguments inside the caller's buffer, and finds the name and extension
 * in a path. Nothing is allocated: argv points into the buffer, so the arguments live only as long
 * as it does.
 */
#include "app/cmdline.h"

#include <cctype>
#include <cstring>

namespace {

// The length of `program` when `line` begins with it, letters in any case, and a space
// or the end follows; 0 otherwise.
size_t LeadingProgram(const char* line, const char* program) {
    if (!program || !*program) return 0;
    size_t n = 0;
    for (; program[n]; ++n)
        if (std::tolower((unsigned char)line[n]) != std::tolower((unsigned char)program[n])) return 0;
    return line[n] == ' ' || line[n] == 0 ? n : 0;
}

}  // namespace

int SplitCommandLine(const char* commandLine, char (&buf)[kCommandLineBytes], char* argv[kMaxArguments],
                     const char* program) {
    std::strncpy(buf, commandLine, kCommandLineBytes - 1);
    buf[kCommandLineBytes - 1] = 0;
    int argc = 0;
    char* p = buf;
    if (size_t n = LeadingProgram(buf, program)) {
        argv[argc++] = buf;
        if (!buf[n]) return argc;
        buf[n] = 0;
        p = buf + n + 1;
    }
    for (;;) {
        while (*p == ' ') ++p;
        if (!*p) break;
        // Arguments past the 49th are still scanned but not recorded.
        if (argc < kMaxArguments) argv[argc++] = p;
        bool quoted = false;
        for (;;) {
            if (*p == '"') {
                quoted = !quoted;
                // The rest moves one place left together with its zero, so p already stands on the
                // next character: "a b" c becomes the two arguments a b and c.
                std::memmove(p, p + 1, std::strlen(p + 1) + 1);
                continue;
            }
            if (!*p) return argc;
            if (*p == ' ' && !quoted) {
                *p++ = 0;
                break;
            }
            ++p;
        }
    }
    return argc;
}

// C:\Dir\a.jpg gives name position 7 and extension position 8.
void SplitPath(const char* path, int* namePos, int* extPos) {
    const char* dot = std::strrchr(path, '.');
    int ext = dot ? (int)(dot - path) : (int)std::strlen(path);
    int name = 0;
    for (int i = 0; i < ext; ++i)
        if (path[i] == '\\' || path[i] == ':') name = i + 1;
    *namePos = name;
    *extPos = ext;
}
