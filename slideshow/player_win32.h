// Plays a slideshow script in a viewer window, which is closed when the script ends.
#pragma once

struct Viewer;

// True after the script has run (the window is then destroyed); false with the
// ImportError pair (source "bti_BTS") when the script cannot be read or is none, the
// window left open. Scripts shown by scripts nest at most 8 deep; deeper ones are skipped.
bool RunSlideshow(Viewer* v, const char* path);
