// Printing one page: the print dialog, then the picture as large as the page allows,
// centred, its proportions kept on the device, and its file name centred at the bottom.
#pragma once
#include <windows.h>

#include "image/image.h"

// True when the page was printed or the dialog cancelled; false with ImportError set
// when printing failed. A failed bitmap transfer only shows a message; the page goes on.
bool bte_Printer(HWND owner, Image* img);
