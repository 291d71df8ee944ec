#include "dialogs/clipboard_win32.h"

#include "dialogs/packed_dib.h"
#include "error/import_error.h"
#include "image/image.h"

namespace {
const char kSource[] = "bte_Clipboard()";
}

bool bte_Clipboard(HWND owner, const Image* img) {
    // The block is made and filled before the clipboard is emptied, so that a picture too
    // large for memory leaves the user's clipboard as it was.
    const uint64_t bytes = PackedDibBytes(img);
    HGLOBAL block = bytes <= 0x7FFFFFFF ? GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, (SIZE_T)bytes) : nullptr;
    uint8_t* p = block ? static_cast<uint8_t*>(GlobalLock(block)) : nullptr;
    if (!p) {
        if (block) GlobalFree(block);
        return SetImportError(kSource, "Not enough memory");
    }
    FillPackedDib(p, img, false);
    GlobalUnlock(block);
    if (!OpenClipboard(owner)) {
        GlobalFree(block);
        return SetImportError(kSource, "Couldn't open the clipboard");
    }
    EmptyClipboard();
    if (!SetClipboardData(CF_DIB, block)) {
        GlobalFree(block);
        CloseClipboard();
        return SetImportError(kSource, "Couldn't copy bitmap to clipboard");
    }
    CloseClipboard();
    return true;
}
