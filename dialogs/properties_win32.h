// The property sheet (Viewer or Index page, then Program and Options) and the web page
// opener of its Program page.
#pragma once
#include <windows.h>

#include <cstdint>

class Image;

// The maker's web page that the Program page's button opens.
extern const char kMakerWebAddress[];

// Shows the sheet modally for `parent`: with `viewerPageFirst` the Viewer page about
// `picture` first, else the Index page. True once it was shown and closed; false with
// ("Properties", "PropertySheet() failed") when it could not be shown.
bool Properties(HINSTANCE instance, HWND parent, bool viewerPageFirst, const Image* picture);

// Opens `address` with the program registered for HTML files. False with the
// ImportError pair (source "SpawnURL") when there is none or it cannot be started.
bool SpawnURL(const char* address);

// The Index page's reading of an edit field: the number it starts with, or `old` when it
// holds none; `low` and 1024 bound it.
int32_t IndexFieldValue(const char* text, int32_t old, int32_t low);
