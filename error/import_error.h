// The ImportError pair: the most recent failure, as the failing routine's name and its
// message. Every floor reports through it, so it includes nothing of the project.
#pragma once

extern char ImportErrorSource[256];
extern char ImportErrorMessage[256];

// Sets both texts (printf-style message, each cut to 255 characters); returns false so
// that a failing routine can `return SetImportError(...)`.
bool SetImportError(const char* source, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
