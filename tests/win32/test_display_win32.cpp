// The display forms, the factory and conversion on this screen, progress windows and the
// all-colours mode. ctest runs these on 24-, 16- and 8-bit Xvfb screens.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "display/display.h"
#include "display/display_images_win32.h"
#include "app/app_win32.h"
#include "display/progress_win32.h"
#include "resources/resource_ids.h"
#include "settings/settings.h"
#include "win32_support.h"

namespace {

// A 32-bit top-down section of w x h in a memory context, to draw into and read back.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    uint32_t* bits = nullptr;
    int w, h;
    Canvas(int width, int height) : w(width), h(height) {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        void* p = nullptr;
        bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        previous = SelectObject(dc, bitmap);
        std::memset(bits, 0, (size_t)w * h * 4);
    }
    ~Canvas() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    uint32_t At(int x, int y) {
        GdiFlush();
        return bits[y * w + x] & 0xFFFFFF;
    }
};

std::vector<uint8_t> GreyPalette(int step) {
    std::vector<uint8_t> p(kPaletteBytes);
    for (int i = 0; i < 256; ++i) p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = (uint8_t)(i * step);
    return p;
}

void Fill24(Image* img, uint8_t b, uint8_t g, uint8_t r) {
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x) {
            uint8_t* p = img->pixels + (size_t)y * img->rowStride + 3 * x;
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
}

int LogicalPaletteSize(HPALETTE p) { return p ? GetPaletteEntries(p, 0, 0, nullptr) : 0; }

class Screen : public ::testing::Test {
protected:
    void SetUp() override {
        UseDefaultSettings();
        FillDisplayDescription();
        InstallDisplayImages();
        // The runs on other screens say which depth they expect.
        if (const char* want = getenv("BRANTOR_SCREEN_DEPTH")) {
            ASSERT_EQ(displayDescription.depth, atoi(want));
            ASSERT_EQ(displayDescription.paletteScreen, atoi(want) == 8 ? 1 : 0);
        }
    }
};

}  // namespace

TEST_F(Screen, SectionGeometry) {
    DIBSImage deep(101, 3, 303, 3, nullptr, 0);
    EXPECT_EQ(deep.rowStride, 304);
    BITMAP bm;
    ASSERT_TRUE(GetObjectA(deep.section, sizeof bm, &bm));
    EXPECT_EQ(bm.bmWidth, 101);
    EXPECT_EQ(bm.bmHeight, 4);  // rows + 1
    EXPECT_EQ(bm.bmBitsPixel, 24);
    auto grey = GreyPalette(1);
    DIBSImage eight(101, 2, 101, 5, grey.data(), 8);
    EXPECT_EQ(eight.rowStride, 104);
    ASSERT_TRUE(GetObjectA(eight.section, sizeof bm, &bm));
    EXPECT_EQ(bm.bmWidth, 104);
    EXPECT_EQ(bm.bmHeight, 6);
    EXPECT_EQ(eight.rowCount, 5);
    // The rows are the section's memory: a write shows in the section.
    std::memset(eight.pixels + 104, 7, 104);
    EXPECT_EQ(static_cast<uint8_t*>(bm.bmBits)[104], 7);
}

TEST_F(Screen, PalettesOfSections) {
    auto grey = GreyPalette(17);
    DIBSImage sixteen(4, 4, 4, 4, grey.data(), 4);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, sixteen.section);
    RGBQUAD table[256];
    EXPECT_EQ(GetDIBColorTable(dc, 0, 256, table), 256u);
    EXPECT_EQ(table[15].rgbRed, 255);
    SelectObject(dc, old);
    EXPECT_EQ(sixteen.logicalPalette, nullptr);  // made when first needed
    sixteen.Realize(dc);
    EXPECT_EQ(LogicalPaletteSize(sixteen.logicalPalette), 16);
    // A deep picture shown through a grey palette: all 256 entries.
    DIBSImage wide(4, 4, 4, 4, grey.data(), 16);
    wide.Realize(dc);
    EXPECT_EQ(LogicalPaletteSize(wide.logicalPalette), 256);
    // A new palette reaches the colour table, and the next Realize builds a new one.
    sixteen.palette[3 * 15] = 9;
    sixteen.PaletteChanged();
    EXPECT_EQ(sixteen.logicalPalette, nullptr);
    old = SelectObject(dc, sixteen.section);
    GetDIBColorTable(dc, 0, 256, table);
    SelectObject(dc, old);
    EXPECT_EQ(table[15].rgbRed, 9);
    sixteen.Realize(dc);
    PALETTEENTRY e;
    GetPaletteEntries(sixteen.logicalPalette, 15, 1, &e);
    EXPECT_EQ(e.peRed, 9);
    DeleteDC(dc);
}

TEST_F(Screen, BothFormsDrawTheirRectangle) {
    if (displayDescription.depth < 24) GTEST_SKIP() << "colours compared exactly on true-colour screens";
    DIBSImage section(10, 8, 30, 8, nullptr, 0);
    Fill24(&section, 10, 20, 200);
    section.pixels[2 * section.rowStride + 3 * 4] = 99;  // pixel (4, 2) blue 99
    Canvas c(20, 20);
    ASSERT_TRUE(section.Draw(c.dc, 4, 2, 5, 6, 3, 3));
    EXPECT_EQ(c.At(5, 6), 0xC81463u);  // red 200, green 20, blue 99
    EXPECT_EQ(c.At(7, 8), 0xC8140Au);
    EXPECT_EQ(c.At(8, 8), 0u);
    // A device image of a picture whose stride is not a multiple of 4.
    Image plain(5, 3, 15, 3, nullptr, 0);
    Fill24(&plain, 1, 2, 3);
    plain.pixels[2 * 15 + 3 * 4 + 2] = 250;
    DDBImage device(&plain);
    EXPECT_EQ(device.rowStride, 16);
    ASSERT_NE(device.bitmap, nullptr);
    EXPECT_EQ(device.pixels, nullptr);
    Canvas d(8, 8);
    ASSERT_TRUE(device.Draw(d.dc, 0, 0, 1, 1, 5, 3));
    EXPECT_EQ(d.At(1, 1), 0x030201u);
    EXPECT_EQ(d.At(5, 3), 0xFA0201u);
}

// Thousands of live sections draw in turn: none holds a device context between draws.
TEST_F(Screen, TwentyThousandLiveSectionsDraw) {
    std::vector<std::unique_ptr<DIBSImage>> all;
    all.reserve(20000);
    for (int i = 0; i < 20000; ++i) {
        all.emplace_back(new DIBSImage(4, 4, 12, 4, nullptr, 0));
        std::memset(all.back()->pixels, i & 255, 48);
    }
    Canvas c(4, 4);
    for (auto& img : all) ASSERT_TRUE(img->Draw(c.dc, 0, 0, 0, 0, 4, 4));
    EXPECT_LT(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), 20000u + 100u);
}

TEST_F(Screen, FactoryAndConversionAtThisDepth) {
    const int depth = displayDescription.depth;
    auto grey = GreyPalette(1);
    struct Case { bool palette; DisplayOptions o; } cases[] = {
        {false, {0, 0, 1, 0}}, {false, {1, 0, 1, 0}}, {false, {0, 1, 0, 0}}, {false, {0, 0, 0, 1}},
        {true, {0, 0, 1, 0}},  {true, {0, 1, 1, 0}},  {true, {0, 1, 0, 1}}};
    for (auto& c : cases) {
        const uint8_t* pal = c.palette ? grey.data() : nullptr;
        std::unique_ptr<Image> decoded(NewDisplayImage(9, 5, c.palette ? 9 : 27, 5, pal, 8, c.o));
        const bool section = dynamic_cast<DIBSImage*>(decoded.get()) != nullptr;
        EXPECT_EQ(section, DecodesIntoSection(c.palette, depth, c.o)) << depth;
        if (c.palette)
            std::memset(decoded->pixels, 128, (size_t)decoded->rowStride * 5);
        else
            Fill24(decoded.get(), 30, 60, 90);
        Image* shown = ConvertForDisplay(decoded.get(), c.o, nullptr);
        DisplayConversion expected = ChooseDisplayConversion(c.palette, depth, c.o);
        EXPECT_EQ(shown == decoded.get(), expected.action == DisplayConversion::Unchanged) << depth;
        if (shown != decoded.get()) {
            EXPECT_NE(dynamic_cast<DIBSImage*>(shown), nullptr) << "converted pictures are sections";
            EXPECT_EQ(shown->palette != nullptr, expected.action == DisplayConversion::Reduce);
            delete shown;
        }
    }
}

TEST_F(Screen, ProgressWindowsTileFromTheBottomRight) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    std::unique_ptr<ProgressDialog> a(new ProgressDialog("first.gif", "Reading"));
    std::unique_ptr<ProgressDialog> b(new ProgressDialog("second.gif", ""));
    ASSERT_NE(a->window, nullptr);
    EXPECT_EQ(a->slot, 0);
    EXPECT_EQ(b->slot, 1);
    char title[64];
    GetWindowTextA(a->window, title, sizeof title);
    EXPECT_STREQ(title, "first.gif");
    GetDlgItemTextA(a->window, IDC_PROGRESS_LABEL, title, sizeof title);
    EXPECT_STREQ(title, "Reading");
    RECT ra, rb;
    GetWindowRect(a->window, &ra);
    GetWindowRect(b->window, &rb);
    EXPECT_EQ(ra.right, displayDescription.width);
    EXPECT_EQ(ra.bottom, displayDescription.height);
    EXPECT_EQ(rb.right, ra.left);
    EXPECT_EQ(rb.top, ra.top);
    EXPECT_TRUE(GetWindowLongA(a->window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    a->SetPos(50, 200);
    EXPECT_EQ(SendDlgItemMessageA(a->window, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0), 25);
    a->SetLabel("Decompressing", 0, 100);
    EXPECT_EQ(SendDlgItemMessageA(a->window, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0), 0);
    a->SetPos(7, 0);  // a total of 0 changes nothing
    EXPECT_EQ(SendDlgItemMessageA(a->window, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(settings->progressSlots[0], 3u);
    a.reset();
    EXPECT_EQ(settings->progressSlots[0], 2u);
    std::unique_ptr<ProgressDialog> c(new ProgressDialog("third.gif", ""));
    EXPECT_EQ(c->slot, 0);
    // All 256 slots taken: the next one opens unplaced and clears nothing.
    for (auto& w : settings->progressSlots) w = 0xFFFFFFFFu;
    std::unique_ptr<ProgressDialog> none(new ProgressDialog("none.gif", ""));
    EXPECT_EQ(none->slot, 256);
    none.reset();
    EXPECT_EQ(settings->progressSlots[7], 0xFFFFFFFFu);
}

TEST_F(Screen, AllColoursModeIsSharedByItsWindowsInOneProcess) {
    for (int i = 0; i < 20; ++i) settings->savedSysColors[i] = GetSysColor(i);
    const COLORREF window = GetSysColor(COLOR_WINDOW), text = GetSysColor(COLOR_WINDOWTEXT);
    HWND first = CreateWindowA("STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    HWND second = CreateWindowA("STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    HWND never = CreateWindowA("STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    AllColoursMode(first, true);
    AllColoursMode(second, true);  // of this or another instance
    AllColoursMode(second, true);  // a window counts once
    if (!displayDescription.paletteScreen) {
        EXPECT_EQ(settings->iAllColorsCount, 0) << "no palette: nothing changes";
        EXPECT_EQ(GetSysColor(COLOR_WINDOW), window);
    } else {
        EXPECT_EQ(settings->iAllColorsCount, 2);
        EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0));
        EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
        EXPECT_EQ(GetSysColor(COLOR_SCROLLBAR), RGB(0, 0, 0));
        AllColoursMode(never, false);  // never entered: ends nothing for the others
        EXPECT_EQ(settings->iAllColorsCount, 2);
        AllColoursMode(first, false);
        EXPECT_EQ(GetSysColor(COLOR_SCROLLBAR), RGB(0, 0, 0)) << "the first leaving restores nothing";
        AllColoursMode(second, false);
        EXPECT_EQ(settings->iAllColorsCount, 0);
        EXPECT_EQ(GetSysColor(COLOR_WINDOW), window);
        EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), text);
        AllColoursMode(second, false);
        EXPECT_EQ(settings->iAllColorsCount, 0);
    }
    for (HWND w : {first, second, never}) DestroyWindow(w);
}

// The second instance of the test below: attaches, enters the mode, says so, and leaves
// when told. Runs only when the test starts it.
TEST(AllColoursHelper, SecondInstance) {
    if (!getenv("BRANTOR_ALLCOLOURS_HELPER")) GTEST_SKIP() << "started by AllColoursModeAcrossTwoProcesses";
    FillDisplayDescription();
    App app(GetModuleHandleA(nullptr));
    HWND w = CreateWindowA("STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    AllColoursMode(w, true);
    HANDLE entered = OpenEventA(EVENT_MODIFY_STATE, FALSE, "BrantorTestEntered");
    HANDLE leave = OpenEventA(SYNCHRONIZE, FALSE, "BrantorTestLeave");
    ASSERT_TRUE(entered && leave);
    SetEvent(entered);
    WaitForSingleObject(leave, 30000);
    AllColoursMode(w, false);
    DestroyWindow(w);
    CloseHandle(entered);
    CloseHandle(leave);
}

// Two processes in the mode: the desktop gets its colours back only when the second leaves.
TEST_F(Screen, AllColoursModeAcrossTwoProcesses) {
    MarkInstalled();
    std::unique_ptr<App> app(new App(GetModuleHandleA(nullptr)));
    const COLORREF window = settings->savedSysColors[COLOR_WINDOW];
    HWND mine = CreateWindowA("STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    AllColoursMode(mine, true);
    HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, "BrantorTestEntered");
    HANDLE leave = CreateEventA(nullptr, TRUE, FALSE, "BrantorTestLeave");
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    SetEnvironmentVariableA("BRANTOR_ALLCOLOURS_HELPER", "1");
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(StartProcess(std::string("\"") + self + "\" --gtest_filter=AllColoursHelper.SecondInstance", &pi));
    SetEnvironmentVariableA("BRANTOR_ALLCOLOURS_HELPER", nullptr);
    ASSERT_EQ(WaitForSingleObject(entered, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(settings->iInstances, 2);
    const bool palette = displayDescription.paletteScreen != 0;
    EXPECT_EQ(settings->iAllColorsCount, palette ? 2 : 0);
    AllColoursMode(mine, false);  // this process leaves first
    DestroyWindow(mine);
    if (palette) EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0)) << "still in the mode for the other";
    SetEvent(leave);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(settings->iAllColorsCount, 0);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), window);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(entered);
    CloseHandle(leave);
    app.reset();
    UseDefaultSettings();  // the App took the settings with it
}

// Painting is held to a few times a second, but what the window shows is set at once:
// steps far quicker than a paint each leave the label and the bar exactly where they were put.
TEST_F(Screen, ProgressStepsAreShownAtOnceHoweverQuick) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    std::unique_ptr<ProgressDialog> p(new ProgressDialog("steps.tif", "Opening"));
    ASSERT_NE(p->window, nullptr);
    struct Step {
        const char* label;  // or none for SetPos alone
        int32_t done, total;
        const char* shownLabel;
        int shownPos;
    };
    const Step steps[] = {
        {"Decompressing", 0, 100, "Decompressing", 0}, {nullptr, 1, 3, "Decompressing", 33},
        {nullptr, 2, 3, "Decompressing", 66},          {nullptr, 5, 0, "Decompressing", 66},
        {"Converting", 75, 100, "Converting", 75},     {nullptr, 199, 200, "Converting", 99},
        {"De-predicting", 0, 100, "De-predicting", 0}, {nullptr, 100, 100, "De-predicting", 100},
    };
    for (const Step& s : steps) {
        if (s.label)
            p->SetLabel(s.label, s.done, s.total);
        else
            p->SetPos(s.done, s.total);
        char label[64];
        GetDlgItemTextA(p->window, IDC_PROGRESS_LABEL, label, sizeof label);
        EXPECT_STREQ(label, s.shownLabel);
        EXPECT_EQ(SendDlgItemMessageA(p->window, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0), s.shownPos) << s.done;
    }
}

// Between two of its own paints the window may be painted by the dispatching of messages
// (the index's loop does so): the controls changed meanwhile are drawn then too.
TEST_F(Screen, ProgressControlsDrawWhenTheWindowIsPaintedByDispatching) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    std::unique_ptr<ProgressDialog> p(new ProgressDialog("pumped.tif", "Opening"));
    ASSERT_NE(p->window, nullptr);
    HWND label = GetDlgItem(p->window, IDC_PROGRESS_LABEL), bar = GetDlgItem(p->window, IDC_PROGRESS_BAR);
    p->SetLabel("Reading", 1, 3);  // just after the first paint: held for the next one
    p->SetPos(2, 3);
    RedrawWindow(p->window, nullptr, nullptr, RDW_INVALIDATE);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    EXPECT_TRUE(IsWindowVisible(label));
    EXPECT_TRUE(IsWindowVisible(bar));
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 66);
    EXPECT_FALSE(GetUpdateRect(bar, nullptr, FALSE)) << "the bar was painted";
}

// A window that waits to be shown: quick work makes none, its slot and its steps are
// taken at once, and the first step after the wait brings it up showing them.
TEST_F(Screen, WaitingProgressWindowComesUpWithTheStepsTakenMeanwhile) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    const DWORD wait = 150;
    std::unique_ptr<ProgressDialog> p(new ProgressDialog("wait.jpg", "Opening", wait));
    EXPECT_EQ(p->window, nullptr);
    EXPECT_EQ(p->slot, 0);
    EXPECT_EQ(settings->progressSlots[0], 1u);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_WAIT));
    p->SetLabel("Decompressing", 1, 4);
    EXPECT_EQ(p->window, nullptr) << "made before its time";
    EXPECT_STREQ(p->Label(), "Decompressing");
    EXPECT_EQ(p->Percent(), 25);
    Sleep(wait + 20);
    p->SetPos(4, 4);
    EXPECT_EQ(p->window, nullptr) << "a full bar brings no window up";
    p->SetPos(2, 4);
    ASSERT_NE(p->window, nullptr);
    char text[64];
    GetWindowTextA(p->window, text, sizeof text);
    EXPECT_STREQ(text, "wait.jpg");
    GetDlgItemTextA(p->window, IDC_PROGRESS_LABEL, text, sizeof text);
    EXPECT_STREQ(text, "Decompressing");
    EXPECT_EQ(SendDlgItemMessageA(p->window, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0), 50);
    RECT r;
    GetWindowRect(p->window, &r);
    EXPECT_EQ(r.right, displayDescription.width);
    EXPECT_EQ(r.bottom, displayDescription.height);
    p->SetPos(3, 4);
    EXPECT_EQ(SendDlgItemMessageA(p->window, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0), 75);
    p.reset();
    EXPECT_EQ(settings->progressSlots[0], 0u);
    // Work over before the wait leaves nothing behind.
    std::unique_ptr<ProgressDialog> quick(new ProgressDialog("quick.jpg", "", wait));
    quick->SetLabel("Reading", 0, 100);
    EXPECT_EQ(quick->window, nullptr);
    quick.reset();
    EXPECT_EQ(settings->progressSlots[0], 0u);
}
