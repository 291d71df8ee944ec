// Printing for real: the test prefix's file printer (Wine's PostScript driver, A4 at
// 300 dpi, LPT1: written to a file) through the real print dialog, and every page
// rendered by Ghostscript and measured against the layout.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/print_layout.h"
#include "dialogs/print_win32.h"
#include "display/progress_win32.h"
#include "error/import_error.h"
#include "import/export.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "settings/settings.h"
#include "win32_support.h"

namespace {

// The fixture, MeasureDevice and FakePrintDlg open the printer by this name. The real print dialog
// is only answered with OK, so its pages go to the printer it preselects; the measurements hold
// only while that is this one.
const char kPrinter[] = "Brantor Test Printer";
// Key under HKEY_CURRENT_USER whose value "LPT1:" names, as a Unix path, the file the port writes
// to.
const char kSpooler[] = "Software\\Wine\\Printing\\Spooler";

// Caption and text of each message, in order, from Record while it is the platform's message hook.
std::vector<std::pair<std::string, std::string>> g_messages;
void Record(const char* caption, const char* text) { g_messages.emplace_back(caption, text); }

// Wine's drive Z: is the Unix root, so /tmp/a.ps becomes Z:\tmp\a.ps. The path passed in must be
// absolute.
std::string WindowsPath(const std::string& unixPath) {
    std::string p = "Z:" + unixPath;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Posts `button` to the print dialog once it shows; `seen` tells whether it did.
std::thread AnswerPrintDialog(int button, bool* seen) {
    *seen = false;
    // bte_Printer blocks its caller while the dialog is open, so the answer has to come from a
    // second thread. `seen` is written there without a lock: it must outlive the thread and be
    // read only after join().
    return std::thread([button, seen] {
        HWND dialog = nullptr;
        // Gives up after 20 seconds. The unsigned subtraction stays right when the tick count
        // wraps round to zero.
        for (DWORD start = GetTickCount(); !dialog && GetTickCount() - start < 20000; Sleep(50))
            dialog = FindWindowA("#32770", "Print");
        if (!dialog) return;
        *seen = true;
        // The window can be found by its title before it has finished setting itself up, so the
        // click waits a little.
        Sleep(300);
        PostMessageA(dialog, WM_COMMAND, button, 0);
    });
}

// A rendered page: three bytes per pixel (red, green, blue), top row first, no padding between
// rows. At() checks no bounds, so callers keep x and y inside the page.
struct Page {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return &rgb[3 * ((size_t)y * width + x)]; }
    bool Ink(int x, int y) const {
        const uint8_t* p = At(x, y);
        // A pixel is ink when one channel is below 250: (255, 255, 200) is ink, (251, 251, 251)
        // still counts as paper.
        return p[0] < 250 || p[1] < 250 || p[2] < 250;
    }
};

// The bounding box of every non-white pixel in rows [top, bottom); false when none.
bool InkBox(const Page& page, int top, int bottom, RECT* box) {
    *box = {page.width, page.height, -1, -1};
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < page.width; ++x)
            if (page.Ink(x, y)) {
                // The box starts inverted (left at the page width, right at -1), so the first ink
                // pixel sets all four sides. The sides are inclusive: ink in columns 10 to 19
                // gives left 10 and right 19, hence the "+ 1" where callers compare with a
                // position plus a width.
                box->left = std::min<LONG>(box->left, x);
                box->right = std::max<LONG>(box->right, x);
                box->top = std::min<LONG>(box->top, y);
                box->bottom = std::max<LONG>(box->bottom, y);
            }
    return box->right >= 0;
}

// The test printer's own page, the one bte_Printer lays out.
struct Device {
    PrintPage page;
    int offsetX, offsetY;  // the printable area's corner on the paper
    SIZE text;             // the name in the printer's current font
};

// Reads the printer through a device context of its own, without printing. The name is measured in
// the font a new context starts with, so the size fits the printed name only while bte_Printer
// draws it in that font too.
bool MeasureDevice(const char* name, Device* d) {
    HDC dc = CreateDCA("WINSPOOL", kPrinter, nullptr, nullptr);
    if (!dc) return false;
    d->page = {GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES), GetDeviceCaps(dc, ASPECTX), GetDeviceCaps(dc, ASPECTY)};
    // The layout counts from the corner of the printable area, the rendered page from the corner
    // of the paper. Adding these offsets turns the first into the second.
    d->offsetX = GetDeviceCaps(dc, PHYSICALOFFSETX);
    d->offsetY = GetDeviceCaps(dc, PHYSICALOFFSETY);
    GetTextExtentPoint32A(dc, name, (int)std::strlen(name), &d->text);
    DeleteDC(dc);
    return true;
}

// Fixture for tests that print into a file. SetUp keeps the port's mapping, SpoolTo points the
// port to a new file, the test prints, Render turns the PostScript into pixels, and TearDown puts
// the mapping back. The port setting belongs to the whole user account, so two of these tests must
// not run at the same time.
class PrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseDefaultSettings();
        InstallProgressDialogs();
        g_messages.clear();
        platform::SetMessageHook(Record);
        HANDLE h = nullptr;
        // A failed ASSERT here makes gtest skip the test's body, so a missing printer or
        // Ghostscript shows up as its own message and not as a layout error.
        ASSERT_TRUE(OpenPrinterA(const_cast<char*>(kPrinter), &h, nullptr))
            << "the test printer is missing: scripts/wine_prefix.sh adds it to the prefix";
        ClosePrinter(h);
        ASSERT_TRUE(Exists("Z:\\usr\\bin\\gs")) << "Ghostscript is missing: scripts/setup.sh installs it";
        mapping = RegText(HKEY_CURRENT_USER, kSpooler, "LPT1:");
        ASSERT_FALSE(mapping.empty()) << "LPT1: of the test printer writes to no file";
        // Never shown; it only serves as the owner window bte_Printer asks for.
        owner = CreateWindowA("STATIC", "print owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        RegSetText(HKEY_CURRENT_USER, kSpooler, "LPT1:", mapping);
        DestroyWindow(owner);
        platform::SetMessageHook(nullptr);
        SetProgressFactory(nullptr);
    }
    // LPT1: of the test printer writes to a file of this test: its Windows name.
    std::string SpoolTo(const std::string& leaf) {
        // Keeps the directory with its slash: /spool/lpt1.ps and the leaf a.ps give /spool/a.ps.
        // Without a slash, rfind gives npos, npos + 1 is 0, and the leaf stands alone.
        std::string dir = mapping.substr(0, mapping.rfind('/') + 1);
        std::string unixName = dir + leaf;
        RegSetText(HKEY_CURRENT_USER, kSpooler, "LPT1:", unixName);
        // Removes what an earlier run left, so a file found later was written by this test.
        DeleteFileA(WindowsPath(unixName).c_str());
        return unixName;
    }
    // Ghostscript's 300-dpi rendering of a PostScript file (Unix names). A Unix program
    // started from Wine cannot be waited for: it renames its output when done.
    bool Render(const std::string& ps, Page* page) {
        const std::string ppm = ps + ".ppm";
        // The appearance of this file is the signal that Ghostscript is done, so an old one must
        // go first.
        DeleteFileA(WindowsPath(ppm).c_str());
        // Ghostscript writes to a .part file and mv renames it only after success, so the .ppm
        // name never shows a half-written page. The names stand unquoted in the shell line and
        // must hold no blanks.
        std::string line = "Z:\\bin\\sh -c \"/usr/bin/gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r300 -sOutputFile=" +
                           ppm + ".part " + ps + " && mv " + ppm + ".part " + ppm + "\"";
        PROCESS_INFORMATION pi;
        if (!StartProcess(line, &pi)) {
            ADD_FAILURE() << "could not start " << line;
            return false;
        }
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        // A failed Ghostscript run leaves no .ppm, so it also ends here as a timeout after 60
        // seconds; the caller's ASSERT reports it.
        for (DWORD start = GetTickCount(); !Exists(WindowsPath(ppm)); Sleep(100))
            if (GetTickCount() - start > 60000) return false;
        std::vector<uint8_t> bytes = ReadFileBytes(WindowsPath(ppm));
        DeleteFileA(WindowsPath(ppm).c_str());
        // P6, width, height, 255 (comment lines between), one white space, the pixels.
        size_t at = 0;
        int fields[3] = {};
        if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') {
            ADD_FAILURE() << "not a P6 page: " << bytes.size() << " bytes";
            return false;
        }
        at = 2;
        // Reads width, height and the largest channel value: "P6", a comment line, "2480 3508",
        // "255" gives 2480, 3508 and 255. The inner loop repeats because blanks may be followed by
        // a comment and that by more blanks.
        for (int& f : fields) {
            for (;;) {  // white space and comment lines before each field
                while (at < bytes.size() && std::isspace(bytes[at])) ++at;
                if (at >= bytes.size() || bytes[at] != '#') break;
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            }
            while (at < bytes.size() && std::isdigit(bytes[at])) f = f * 10 + (bytes[at++] - '0');
        }
        // Exactly one byte is skipped. Skipping all white space would swallow first pixel bytes
        // that happen to be 10 or 32.
        ++at;
        page->width = fields[0];
        page->height = fields[1];
        // The remaining bytes must be exactly one page: a cut-off file fails, and so does one with
        // a second page behind the first.
        if (bytes.size() - at != 3 * (size_t)page->width * page->height) {
            ADD_FAILURE() << "not a P6 page: " << bytes.size() << " bytes, " << page->width << "x" << page->height;
            return false;
        }
        page->rgb.assign(bytes.begin() + at, bytes.end());
        return true;
    }
    std::string mapping;
    HWND owner = nullptr;
};

// Every pixel coloured, none white: the ink above the name is the picture.
uint8_t kTwoColours[768] = {200, 30, 30, 30, 30, 200};  // red, blue (red, green, blue)

// Left half mostly red, right half mostly blue, green rising from 0 in the top row to below 150 at
// the bottom. A mirrored, flipped or channel-swapped print therefore shows wrong colours. `stride`
// is the row length in bytes, at least 3 * w.
std::unique_ptr<Image> TrueColour(int w, int h, int stride) {
    std::unique_ptr<Image> img(new Image(w, h, stride, h, nullptr, 24));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img->pixels + (size_t)y * stride + 3 * x;
            p[0] = x < w / 2 ? 40 : 220;  // blue
            p[1] = (uint8_t)(y * 150 / h);
            p[2] = x < w / 2 ? 220 : 40;  // red
        }
    return img;
}

// One byte per pixel even when bpp is 1: the left half holds index 0 (red), the right half index 1
// (blue). Bytes between w and stride are not written.
std::unique_ptr<Image> TwoColours(int w, int h, int stride, int bpp) {
    std::unique_ptr<Image> img(new Image(w, h, stride, h, kTwoColours, bpp));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->pixels[(size_t)y * stride + x] = x < w / 2 ? 0 : 1;
    return img;
}

// The colour (red, green, blue) the picture's pixel (x, y) should print in.
void Expected(const Image& img, int x, int y, uint8_t rgb[3]) {
    const uint8_t* p = img.pixels + (size_t)y * img.rowStride;
    // The palette's presence decides, not the depth. Palette entries are red, green, blue already;
    // true-colour pixels lie blue first and are turned round.
    if (img.palette) {
        std::memcpy(rgb, img.palette + 3 * p[x], 3);
    } else {
        rgb[0] = p[3 * x + 2], rgb[1] = p[3 * x + 1], rgb[2] = p[3 * x];
    }
}

}  // namespace

// The expected place comes from LayoutPrintPage, fed with the printer's own measures, and is
// compared with the ink really found on the rendered page. The picture sizes cover wide, tall,
// palette and padded rows.
TEST_F(PrintTest, PagesStandWhereTheLayoutPutsThem) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Image>()> make;
    } cases[] = {
        {"landscape.bmp", [] { return TrueColour(300, 150, 900); }},
        {"portrait.bmp", [] { return TrueColour(120, 240, 360); }},
        {"one bit.gif", [] { return TwoColours(64, 40, 64, 1); }},       // an 8-bit bitmap with 256 entries
        {"odd palette.gif", [] { return TwoColours(37, 50, 40, 8); }},  // stride 40, the bitmap's 40 too
        {"wide101.bmp", [] { return TrueColour(101, 60, 303); }},      // rows padded to 304 for the device
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Image> img = c.make();
        // The layout was measured with the bare file name, so the printed line must leave out the
        // directory.
        img->SetPath((std::string("C:\\pictures\\") + c.name).c_str());
        Device d;
        ASSERT_TRUE(MeasureDevice(c.name, &d));
        PrintLayout want;
        ASSERT_TRUE(LayoutPrintPage(d.page, d.text.cx, d.text.cy, img->width, img->height, &want));
        const std::string ps = SpoolTo("print_case.ps");
        bool seen;
        // Has to run before bte_Printer, which does not return until the dialog is answered.
        std::thread answer = AnswerPrintDialog(IDOK, &seen);
        const bool ok = bte_Printer(owner, img.get());
        // Joined before the first ASSERT: leaving the scope with a joinable std::thread would end
        // the whole program.
        answer.join();
        ASSERT_TRUE(seen) << "no print dialog";
        ASSERT_TRUE(ok) << ErrorPair();
        // gtest evaluates the streamed text only on failure, so g_messages[0] is not touched while
        // the list is empty.
        EXPECT_TRUE(g_messages.empty()) << g_messages[0].second;
        Page page;
        ASSERT_TRUE(Render(ps, &page)) << "Ghostscript rendered nothing of " << ps;
        ASSERT_EQ(page.width, d.page.width + 2 * d.offsetX) << "A4 at 300 dpi";

        // Splits the page: the rows above hold only the picture, the rows from here on only the
        // name.
        const int textTop = d.offsetY + want.textY;
        RECT picture;
        ASSERT_TRUE(InkBox(page, 0, textTop, &picture));
        EXPECT_NEAR(picture.left, d.offsetX + want.x, 1);
        EXPECT_NEAR(picture.top, d.offsetY + want.y, 1);
        EXPECT_NEAR(picture.right + 1, d.offsetX + want.x + want.width, 1);
        EXPECT_NEAR(picture.bottom + 1, d.offsetY + want.y + want.height, 1);
        // Colours at the centres of a grid of source pixels: the colour table's order and
        // the rows' stride.
        for (int gy = 1; gy < 8; gy += 2)
            for (int gx = 1; gx < 8; gx += 2) {
                // Odd eighths stay clear of the picture's borders and of the colour change in the
                // middle: width 300 gives columns 37, 112, 187 and 262, with the change at 150.
                const int sx = img->width * gx / 8, sy = img->height * gy / 8;
                // The half aims at the middle of the enlarged source pixel. With 120 pixels
                // printed 1200 wide, column 15 covers 150 to 159 and is read at 155.
                const int px = d.offsetX + want.x + (int)((sx + 0.5) * want.width / img->width);
                const int py = d.offsetY + want.y + (int)((sy + 0.5) * want.height / img->height);
                uint8_t rgb[3];
                Expected(*img, sx, sy, rgb);
                const uint8_t* got = page.At(px, py);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], rgb[k], 2) << "source pixel " << sx << "," << sy;
            }
        // The name: ink in its line, centred on the page.
        RECT name;
        ASSERT_TRUE(InkBox(page, textTop, d.offsetY + d.page.height, &name)) << "no name under the picture";
        EXPECT_GE(name.left, d.offsetX + want.textX);
        EXPECT_LE(name.right, d.offsetX + want.textX + d.text.cx);
        // Letters do not fill their measured box evenly on both sides, so the middle of the ink
        // may be off by a quarter of the line height.
        EXPECT_NEAR((name.left + name.right) / 2.0, d.offsetX + d.page.width / 2.0, d.text.cy / 4.0);
    }
}

// Cancelling counts as success: bte_Printer returns true and leaves the error pair, the message
// list and the port's file untouched.
TEST_F(PrintTest, CancelPrintsNothingAndSaysNothing) {
    std::unique_ptr<Image> img = TrueColour(20, 10, 60);
    img->SetPath("C:\\pictures\\cancelled.bmp");
    const std::string ps = SpoolTo("print_cancel.ps");
    bool seen;
    std::thread answer = AnswerPrintDialog(IDCANCEL, &seen);
    // Clears an error left by an earlier test, which would otherwise look like one from this call.
    SetImportError("", "");
    const bool ok = bte_Printer(owner, img.get());
    answer.join();
    ASSERT_TRUE(seen) << "no print dialog";
    EXPECT_TRUE(ok);
    EXPECT_TRUE(g_messages.empty());
    EXPECT_STREQ(ImportErrorMessage, "");
    EXPECT_FALSE(Exists(WindowsPath(ps))) << "a page was written";
}

// The same path through the real program: the dialog belongs to another process, but FindWindowA
// finds it by title all the same.
TEST_F(PrintTest, BrantorPrintsTheOpenPicture) {
    MarkInstalled();
    std::unique_ptr<Image> img = TrueColour(40, 30, 120);
    const std::string file = TempDir() + "viewer print.bmp";
    ASSERT_TRUE(SaveAs(0, file.c_str(), img.get()));
    const std::string ps = SpoolTo("print_viewer.ps");
    PROCESS_INFORMATION pi;
    // The file name contains a blank, so both paths are quoted on the command line.
    ASSERT_TRUE(StartProcess("\"" + Here() + "Brantor.exe\" \"" + file + "\"", &pi));
    HWND viewer = FindViewer("viewer print.bmp - Brantor v3.0", 20000);
    ASSERT_NE(viewer, nullptr);
    bool seen;
    std::thread answer = AnswerPrintDialog(IDOK, &seen);
    // Posted and not sent: a sent message would return only when the viewer has finished with the
    // print dialog.
    PostMessageA(viewer, WM_COMMAND, IDM_PRINT, 0);
    answer.join();
    EXPECT_TRUE(seen) << "no print dialog";
    // The page is complete once the driver has written its trailer.
    std::string page;
    // Reads the whole file again each time, for at most 20 seconds; after a timeout the checks
    // below fail with what was read.
    for (DWORD start = GetTickCount(); page.find("%%EOF") == std::string::npos && GetTickCount() - start < 20000; Sleep(100)) {
        std::vector<uint8_t> bytes = ReadFileBytes(WindowsPath(ps));
        page.assign(bytes.begin(), bytes.end());
    }
    EXPECT_NE(page.find("%%Title: viewer print.bmp"), std::string::npos) << "no page of the picture";
    EXPECT_NE(page.find("%%EOF"), std::string::npos);
    PostMessageA(viewer, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

namespace {

// One printer call made to fail; the rest go to the test printer.
enum class Fault { DialogFails, DialogCancelled, NoBitmaps, NoAspect, StartDoc, StartPage, StretchDIBits };
// The replaced calls are a plain function and lambdas without captures, so they learn the current
// case and report back through these globals.
Fault g_fault;
HDC g_dc;
HGLOBAL g_blocks[2];
int g_endDocs, g_endPages;
// Looked at before anything else can allocate: a freed handle is soon handed out again.
bool g_looked, g_blocksFreed;
// GlobalFlags answers GMEM_INVALID_HANDLE for a handle that has been freed. Both blocks must be
// gone.
bool BlocksFreed() {
    return GlobalFlags(g_blocks[0]) == GMEM_INVALID_HANDLE && GlobalFlags(g_blocks[1]) == GMEM_INVALID_HANDLE;
}

// Stands in for the dialog. It hands out both blocks even when it returns FALSE, so bte_Printer
// has to free them on each way out.
BOOL FakePrintDlg(PRINTDLGA* pd) {
    for (HGLOBAL& b : g_blocks) b = GlobalAlloc(GMEM_MOVEABLE, 64);
    pd->hDevMode = g_blocks[0];
    pd->hDevNames = g_blocks[1];
    // Failure and cancel look alike here; only the extended error, non-zero for a failure, tells
    // them apart.
    if (g_fault == Fault::DialogFails || g_fault == Fault::DialogCancelled) return FALSE;
    pd->hDC = g_dc = CreateDCA("WINSPOOL", kPrinter, nullptr, nullptr);
    return TRUE;
}

}  // namespace

// Each case replaces the printer calls, runs bte_Printer once, puts the real calls back and then
// checks the result, the report and that nothing is left behind.
TEST_F(PrintTest, FailuresReportCleanUpAndTheBitmapFailureGoesOn) {
    struct Case {
        Fault fault;
        bool result;
        const char* pair;     // ImportError, or "" when none is set
        const char* box;      // the message box's text, or ""
        // A document that was started must be ended, so this is 1 from StartPage on and 0 for the
        // steps before it.
        int endDocs;
        bool pageWritten;
    } cases[] = {
        {Fault::DialogFails, false, "bte_Printer(): PrintDlg() failed", "", 0, false},
        {Fault::DialogCancelled, true, "", "", 0, false},
        {Fault::NoBitmaps, false, "bte_Printer(): Printer can't use bitmaps!", "", 0, false},
        {Fault::NoAspect, false, "bte_Printer(): Page too small", "", 0, false},
        {Fault::StartDoc, false, "bte_Printer(): StartDoc() failed", "", 0, false},
        {Fault::StartPage, false, "bte_Printer(): StartPage() failed", "", 1, false},
        {Fault::StretchDIBits, true, "", "StretchBlt() failed", 1, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE((int)c.fault);
        g_fault = c.fault;
        g_dc = nullptr;
        g_endDocs = g_endPages = 0;
        // Starts from the real calls, so a replacement from the case before does not carry over.
        printerCalls = SystemPrinterCalls();
        printerCalls.printDlg = FakePrintDlg;
        printerCalls.extendedError = [] { return (DWORD)(g_fault == Fault::DialogFails ? CDERR_DIALOGFAILURE : 0); };
        g_looked = false;
        printerCalls.getDeviceCaps = [](HDC dc, int index) {
            // Looks only at the first query after the dialog; by a later one, a new allocation
            // could have taken over a freed handle.
            if (!g_looked) g_looked = true, g_blocksFreed = BlocksFreed();
            if (g_fault == Fault::NoBitmaps && index == RASTERCAPS) return GetDeviceCaps(dc, index) & ~RC_BITBLT;
            if (g_fault == Fault::NoAspect && index == ASPECTY) return 0;
            return GetDeviceCaps(dc, index);
        };
        printerCalls.startDoc = [](HDC dc, const DOCINFOA* doc) { return g_fault == Fault::StartDoc ? 0 : StartDocA(dc, doc); };
        printerCalls.startPage = [](HDC dc) { return g_fault == Fault::StartPage ? 0 : StartPage(dc); };
        // Zero copied lines means failure. Unlike the other faults this one only shows a message:
        // the page and document are still finished and the result is true.
        if (c.fault == Fault::StretchDIBits)
            printerCalls.stretchDIBits = [](HDC, int, int, int, int, int, int, int, int, const void*, const BITMAPINFO*,
                                            UINT, DWORD) { return 0; };
        printerCalls.endPage = [](HDC dc) { return ++g_endPages, EndPage(dc); };
        printerCalls.endDoc = [](HDC dc) { return ++g_endDocs, EndDoc(dc); };

        std::unique_ptr<Image> img = TwoColours(16, 16, 16, 8);
        img->SetPath("C:\\pictures\\faulty.gif");
        const std::string ps = SpoolTo("print_fault.ps");
        SetImportError("", "");
        g_messages.clear();
        const bool ok = bte_Printer(owner, img.get());
        // Before the checks, because a failing ASSERT leaves the test at once and would keep the
        // replaced calls in place.
        printerCalls = SystemPrinterCalls();

        EXPECT_EQ(ok, c.result);
        EXPECT_EQ(*ImportErrorSource ? ErrorPair() : std::string(), c.pair);
        if (*c.box) {
            ASSERT_EQ(g_messages.size(), 1u);
            EXPECT_EQ(g_messages[0].first, "Attention!");
            EXPECT_EQ(g_messages[0].second, c.box);
        } else {
            EXPECT_TRUE(g_messages.empty());
        }
        EXPECT_EQ(g_endDocs, c.endDocs);
        // When the dialog fails or is cancelled, no device query may have taken the look, so it is
        // taken now.
        EXPECT_TRUE(g_looked ? g_blocksFreed : BlocksFreed()) << "the dialog's blocks are kept";
        // GetObjectType gives 0 for a deleted handle. In the two dialog cases no context was
        // created and g_dc is still null.
        if (g_dc) EXPECT_EQ(GetObjectType(g_dc), 0u) << "the printer's device context is kept";
        EXPECT_EQ(FindWindowA("#32770", "faulty.gif"), nullptr) << "the progress window stays";
        std::vector<uint8_t> bytes = ReadFileBytes(WindowsPath(ps));
        // Judged by the PostScript trailer, so a file that was begun but not completed does not
        // count as a page.
        const bool written = std::string(bytes.begin(), bytes.end()).find("%%EOF") != std::string::npos;
        EXPECT_EQ(written, c.pageWritten);
    }
}
