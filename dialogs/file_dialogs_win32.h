// The Open dialog (with the information line and the "Index" button) and the Save
// dialog, remembering their folders and the export format in the shared settings.
#pragma once
#include <windows.h>

#include <cstddef>

// True with one full path, or a directory and names (each ended by a zero, all by one
// more), in `buffer`.
bool OpenImageDialog(HWND owner, char* buffer, size_t size, bool multiple);
// True with the chosen path in `name` (which holds the picture's name on entry) and the
// 0-based export format.
bool SaveImageDialog(HWND owner, char* name, size_t size, int* format);
// The information line for a file: its size line, a reader's message, or empty.
void DescribeFile(const char* path, char* line, size_t size);
// Asks the Open dialog for a path (CDM_GETFILEPATH, CDM_GETFOLDERPATH) into `buffer`.
// False, with `buffer` empty, when there is none or it does not fit: the dialog then
// answers with the size it needs and leaves the buffer as it was.
bool DialogPath(HWND dialog, UINT message, char* buffer, size_t size);
