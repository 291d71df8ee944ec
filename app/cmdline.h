// Splitting the process's command line in place.
#pragma once

constexpr int kCommandLineBytes = 2064;
constexpr int kMaxArguments = 49;  // argument 0 is the program's own path

// Copies at most 2063 characters of `commandLine` into `buffer` and splits it there:
// spaces separate (tabs do not), double quotes switch quoting and are removed.
// When the line begins with `program` unquoted (letters in any case), followed by a
// space or the end, that whole path is argument 0: a start by a command that did not
// quote a path with a space then still finds its files where they are.
// Returns the number of arguments recorded in `argv`.
int SplitCommandLine(const char* commandLine, char (&buffer)[kCommandLineBytes], char* argv[kMaxArguments],
                     const char* program = nullptr);

// Positions in `path`: the extension at its last '.' (the end when there is none), the
// file name just after the last backslash or colon before the extension (0 without).
void SplitPath(const char* path, int* namePos, int* extPos);
