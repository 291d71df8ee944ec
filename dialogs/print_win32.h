// Printing one page: the print dialog, then the picture as large as the page allows,
// centred, its proportions kept on the device, and its file name centred at the bottom.
#pragma once
#include <windows.h>

#include <commdlg.h>

#include "image/image.h"

// True when the page was printed or the dialog cancelled; false with ImportError set
// when printing failed. A failed bitmap transfer only shows a message; the page goes on.
bool bte_Printer(HWND owner, Image* img);

// The printer calls bte_Printer makes, replaceable so that tests can make each one fail.
struct PrinterCalls {
    BOOL (*printDlg)(PRINTDLGA* pd);
    DWORD (*extendedError)();
    int (*getDeviceCaps)(HDC dc, int index);
    int (*startDoc)(HDC dc, const DOCINFOA* doc);
    int (*startPage)(HDC dc);
    int (*stretchDIBits)(HDC dc, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH, const void* bits,
                         const BITMAPINFO* info, UINT usage, DWORD rop);
    int (*endPage)(HDC dc);
    int (*endDoc)(HDC dc);
};
extern PrinterCalls printerCalls;  // the system's by default
PrinterCalls SystemPrinterCalls();
