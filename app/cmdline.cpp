#include "app/cmdline.h"

#include <cstring>

int SplitCommandLine(const char* commandLine, char (&buf)[kCommandLineBytes], char* argv[kMaxArguments]) {
    std::strncpy(buf, commandLine, kCommandLineBytes - 1);
    buf[kCommandLineBytes - 1] = 0;
    int argc = 0;
    char* p = buf;
    for (;;) {
        while (*p == ' ') ++p;
        if (!*p) break;
        if (argc < kMaxArguments) argv[argc++] = p;
        bool quoted = false;
        for (;;) {
            if (*p == '"') {
                quoted = !quoted;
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

void SplitPath(const char* path, int* namePos, int* extPos) {
    const char* dot = std::strrchr(path, '.');
    int ext = dot ? (int)(dot - path) : (int)std::strlen(path);
    int name = 0;
    for (int i = 0; i < ext; ++i)
        if (path[i] == '\\' || path[i] == ':') name = i + 1;
    *namePos = name;
    *extPos = ext;
}
