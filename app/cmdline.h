// Splitting the process's command line in place.
#pragma once

constexpr int kCommandLineBytes = 2064;
constexpr int kMaxArguments = 49;  // argument 0 is the program's own path

// Copies at most 2063 characters of `commandLine` into `buffer` and splits it there:
// spaces separate (tabs do not), double quotes switch quoting and are removed.
// Returns the number of arguments recorded in `argv`.
int SplitCommandLine(const char* commandLine, char (&buffer)[kCommandLineBytes], char* argv[kMaxArguments]);

// Positions in `path`: the extension at its last '.' (the end when there is none), the
// file name just after the last backslash or colon before the extension (0 without).
void SplitPath(const char* path, int* namePos, int* extPos);
