// recorder.exe ...: stands in for a web browser in the tests; writes its own command line
// to the file named by BRANTOR_RECORD.
#include <windows.h>

#include <cstdio>

int main() {
    char path[MAX_PATH];
    if (!GetEnvironmentVariableA("BRANTOR_RECORD", path, sizeof path)) return 1;
    FILE* f = std::fopen(path, "wb");
    if (!f) return 1;
    std::fputs(GetCommandLineA(), f);
    std::fclose(f);
    return 0;
}
