/*
 * Starts other programs and this one again, and gives windows their class registration, message
 * pump and help. RunSelf adds a message to StartSelf, which quotes the program path from the
 * shared settings through QuotePath and hands it to RunProgram. The settings must therefore hold
 * the program and help paths before these are used.
 */
#include "app/services_win32.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "settings/settings.h"

bool RunProgram(const char* program, const char* argument, const char* application) {
    char line[2100];
    if (argument)
        std::snprintf(line, sizeof line, "%s %s", program, argument);
    else
        std::snprintf(line, sizeof line, "%s", program);
    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(application, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    // Closing the handles does not end the new process; keeping them would leak two for every
    // start.
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return true;
}

bool QuotePath(const char* path, char* out, size_t size) {
    int n = std::snprintf(out, size, "\"%s\"", path);
    return n >= 0 && (size_t)n < size;
}

bool StartSelf(const char* argument) {
    // Room for two quotes beyond the longest path and its closing zero, so the quoted path fits
    // exactly.
    char program[sizeof settings->szProgramPath + 2];
    QuotePath(settings->szProgramPath, program, sizeof program);
    return RunProgram(program, argument, settings->szProgramPath);
}

bool RunSelf(const char* argument) {
    if (StartSelf(argument)) return true;
    platform::ShowMessage("Attention!", "Couldn't execute Brantor.EXE");
    return false;
}

bool RegisterProgramClass(HINSTANCE instance, const char* name, WNDPROC proc, UINT style, HCURSOR cursor) {
    WNDCLASSEXA c;
    std::memset(&c, 0, sizeof c);
    c.cbSize = sizeof c;
    c.style = style;
    c.lpfnWndProc = proc;
    c.hInstance = instance;
    c.hIcon = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_PROGRAM), IMAGE_ICON, 32, 32, LR_SHARED));
    c.hIconSm = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_INDEX), IMAGE_ICON, 16, 16, LR_SHARED));
    c.hCursor = cursor;
    c.lpszClassName = name;
    if (RegisterClassExA(&c)) return true;
    // A class registered earlier counts as success, so a repeated call does no harm.
    if (GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return true;
    WNDCLASSA plain;
    std::memset(&plain, 0, sizeof plain);
    plain.style = style;
    plain.lpfnWndProc = proc;
    plain.hInstance = instance;
    plain.hIcon = c.hIcon;
    plain.hCursor = cursor;
    plain.lpszClassName = name;
    return RegisterClassA(&plain) != 0;
}

void PumpMessages() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // PM_REMOVE has taken the quit message off the queue; without posting it again the
            // outer message loop would never see it.
            PostQuitMessage(0);
            return;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

void ShowHelp(HWND window, UINT command, ULONG_PTR datum) { WinHelpA(window, settings->szHelpPath, command, datum); }
