// The picture onto the clipboard as a device-independent bitmap (CF_DIB).
#pragma once
#include <windows.h>

class Image;

// True when the clipboard holds the picture; false with the ImportError pair set, the
// clipboard then as it was.
bool bte_Clipboard(HWND owner, const Image* img);
