/*
 * Prints an image on one page through the printer the user picks in the system's dialog.
 * bte_Printer gets the device context, has the page laid out from the printer's measures, prepares
 * the header and rows, and only then starts the document, so that a shortage of memory or a page
 * too small leaves no print job behind. Most printer calls go through the global table
 * printerCalls. The context, the copied rows and the progress dialog have owners that release them
 * on each return.
 */
#include "dialogs/print_win32.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "app/late_win32.h"
#include "dialogs/packed_dib.h"
#include "dialogs/print_layout.h"
#include "display/progress_win32.h"
#include "error/import_error.h"
#include "platform/platform.h"

namespace {

const char kSource[] = "bte_Printer()";

// The text goes in as an argument, so a percent sign in it is not read as a format.
bool Fail(const char* message) { return SetImportError(kSource, "%s", message); }

// The rows at the bitmap's 4-byte stride: the Image's own memory when its stride is
// that already, else a copy (in `copy`, freed by the caller). None when memory is short.
const uint8_t* DibRows(const Image* img, uint8_t** copy) {
    *copy = nullptr;
    const int64_t rowBytes = (int64_t)img->width * (img->palette ? 1 : 3);
    const int64_t stride = (int64_t)DibRowBytes(img);
    // With equal strides the caller gets the image's own memory and `copy` stays null, so there is
    // nothing to free.
    if (stride == img->rowStride) return img->pixels;
    const int64_t bytes = stride * img->height;
    // Matters where size_t has 32 bits and the product could be cut. The block is asked for with
    // at least 1 byte, as calloc may answer null for none, which would look like a shortage of
    // memory.
    if ((uint64_t)bytes > (uint64_t)SIZE_MAX) return nullptr;
    *copy = static_cast<uint8_t*>(std::calloc((size_t)(bytes ? bytes : 1), 1));
    if (!*copy) return nullptr;
    // Only pixel bytes are copied; the padding keeps the zeros from calloc.
    for (int32_t y = 0; y < img->height; ++y)
        std::memcpy(*copy + (size_t)(y * stride), img->pixels + (size_t)y * img->rowStride, (size_t)rowBytes);
    return *copy;
}

struct DcDeleter {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
using PrinterDc = std::unique_ptr<std::remove_pointer<HDC>::type, DcDeleter>;

// The print dialog; on success the printer's device context. False with `cancelled`
// set when the user cancelled, without when the dialog itself failed.
bool AskForPrinter(HWND owner, PrinterDc* dc, bool* cancelled) {
    PRINTDLGA pd = {};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = owner;
    // PD_RETURNDC makes the dialog create the context. Copies and collating are left to the
    // printer driver, so the document is sent once.
    pd.Flags = PD_RETURNDC | PD_NOSELECTION | PD_NOPAGENUMS | PD_USEDEVMODECOPIESANDCOLLATE;
    pd.nCopies = 1;
    const BOOL chosen = printerCalls.printDlg(&pd);
    // An error code of 0 after a refusal means that the user cancelled.
    const DWORD error = chosen ? 0 : printerCalls.extendedError();
    // The dialog hands these blocks to its caller, chosen or not.
    if (pd.hDevMode) GlobalFree(pd.hDevMode);
    if (pd.hDevNames) GlobalFree(pd.hDevNames);
    // Taken over before the result is judged, so that a context is released in either case.
    // Success without a context counts as a failure, not as a cancel.
    dc->reset(pd.hDC);
    *cancelled = !chosen && error == 0;
    return chosen && pd.hDC;
}

}  // namespace

// Lambdas that capture nothing convert to the plain function pointers of the table.
PrinterCalls SystemPrinterCalls() {
    return {[](PRINTDLGA* pd) { return late::PrintDlgA(pd); },
            [] { return late::CommDlgExtendedError(); },
            [](HDC dc, int index) { return GetDeviceCaps(dc, index); },
            [](HDC dc, const DOCINFOA* doc) { return StartDocA(dc, doc); },
            [](HDC dc) { return StartPage(dc); },
            [](HDC dc, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH, const void* bits,
               const BITMAPINFO* info, UINT usage, DWORD rop) {
                return StretchDIBits(dc, x, y, w, h, srcX, srcY, srcW, srcH, bits, info, usage, rop);
            },
            [](HDC dc) { return EndPage(dc); },
            [](HDC dc) { return EndDoc(dc); }};
}

PrinterCalls printerCalls = SystemPrinterCalls();

bool bte_Printer(HWND owner, Image* img) {
    PrinterDc dc;
    bool cancelled = false;
    if (!AskForPrinter(owner, &dc, &cancelled)) return cancelled || Fail("PrintDlg() failed");
    HDC printer = dc.get();
    if (!(printerCalls.getDeviceCaps(printer, RASTERCAPS) & RC_BITBLT)) return Fail("Printer can't use bitmaps!");

    auto caps = printerCalls.getDeviceCaps;
    const PrintPage page = {caps(printer, HORZRES), caps(printer, VERTRES), caps(printer, ASPECTX), caps(printer, ASPECTY)};
    const char* name = img->shortName;
    const int nameLength = (int)std::strlen(name);
    SIZE text = {0, 0};
    GetTextExtentPoint32A(printer, name, nameLength, &text);
    PrintLayout layout;
    // LayoutPrintPage has set the error already.
    if (!LayoutPrintPage(page, text.cx, text.cy, img->width, img->height, &layout)) return false;
    alignas(4) uint8_t info[40 + 1024];  // the header, and the colour entries of a palette picture
    // The rows are handed over from the top down, as they lie in memory, so the height in the
    // header has to be negative.
    FillDibHeader(info, img, true);
    uint8_t* copy = nullptr;
    const uint8_t* rows = DibRows(img, &copy);
    // Holds null when no copy was made, and then frees nothing.
    std::unique_ptr<uint8_t, decltype(&std::free)> copyOwner(copy, &std::free);
    if (!rows) return Fail("Not enough memory");

    std::unique_ptr<ProgressDialog> progress(new ProgressDialog(name, "Printing"));
    DOCINFOA doc = {};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = name;
    if (printerCalls.startDoc(printer, &doc) <= 0) return Fail("StartDoc() failed");
    if (printerCalls.startPage(printer) <= 0) {
        // The document has been started by now and must be ended even though it has no page.
        printerCalls.endDoc(printer);
        return Fail("StartPage() failed");
    }
    // The name is UTF-8; GDI's narrow call would read it in the font's code page.
    std::wstring wideName(nameLength > 0 ? (size_t)nameLength : 0, L'\0');
    // UTF-8 text never needs more UTF-16 units than it has bytes, so nameLength is room enough: an
    // "é" takes 2 bytes but 1 unit. The returned count, not the string's size, is therefore the
    // length to draw.
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, name, nameLength, &wideName[0], nameLength);
    TextOutW(printer, layout.textX, layout.textY, wideName.c_str(), wideLength > 0 ? wideLength : 0);
    const int lines = printerCalls.stretchDIBits(printer, layout.x, layout.y, layout.width, layout.height, 0, 0,
                                                 img->width, img->height, rows,
                                                 reinterpret_cast<const BITMAPINFO*>(info), DIB_RGB_COLORS, SRCCOPY);
    if (lines == 0 || lines == (int)GDI_ERROR) platform::ShowMessage("Attention!", "StretchBlt() failed");
    progress->SetPos(100, 100);
    printerCalls.endPage(printer);
    printerCalls.endDoc(printer);
    return true;
}
