// The process-wide services every window uses: starting programs and this program again,
// the message pump, the program's window classes and the help file.
#pragma once
#include <windows.h>

#include <cstddef>

// Starts "program argument" (or the program alone) as a new process and does not wait.
// With `application` the executable is named exactly, so that a path with spaces cannot
// be taken for a shorter one.
bool RunProgram(const char* program, const char* argument, const char* application = nullptr);
// Starts this program again with the argument, its path in double quotes at the head of
// the command line so that a folder with a space stays one argument in the new process;
// false, without a word, when it can't.
bool StartSelf(const char* argument);
// StartSelf, with "Attention!" / "Couldn't execute Brantor.EXE" when it can't.
bool RunSelf(const char* argument);
// `path` in double quotes, one argument of a command line however many spaces it has;
// false when it does not fit in `size`.
bool QuotePath(const char* path, char* out, size_t size);
// Dispatches every waiting message; a quit request is posted again and ends the pump.
void PumpMessages();
// Registers a window class of the program (its large and small icon, no background brush), by
// the extended call or, failing that, the plain one; true when it is registered.
bool RegisterProgramClass(HINSTANCE instance, const char* name, WNDPROC proc, UINT style, HCURSOR cursor);
// Opens the help file beside the program with a help command and its datum.
void ShowHelp(HWND window, UINT command, ULONG_PTR datum);
