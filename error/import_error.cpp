/*
 * Keeps one failure in two static buffers; each call overwrites both, so they must be read before
 * the next failure.
 */
#include "error/import_error.h"

#include <cstdarg>
#include <cstdio>

char ImportErrorSource[256];
char ImportErrorMessage[256];

bool SetImportError(const char* source, const char* format, ...) {
    std::snprintf(ImportErrorSource, sizeof ImportErrorSource, "%s", source);
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(ImportErrorMessage, sizeof ImportErrorMessage, format, ap);
    va_end(ap);
    return false;
}
