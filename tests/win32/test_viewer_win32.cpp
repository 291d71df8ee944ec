// The viewer in this process: loading, placing, the mouse and keys, the menu, the
// commands, drops, and the Open and Save dialogs driven from a second thread.
#include <windows.h>

#include <commdlg.h>
#include <dlgs.h>
#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/late_win32.h"
#include "dialogs/file_dialogs_win32.h"
#include "fixtures.h"
#include "display/display.h"
#include "display/display_images_win32.h"
#include "display/progress_win32.h"
#include "import/export.h"
#include "import/import.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "settings/settings.h"
#include "viewer/geometry.h"
#include "viewer/viewer_win32.h"
#include "win32_support.h"

namespace {

// Filled by Record through the message hook, which ViewerTest::SetUp installs after emptying the
// list. A test that calls for one message or for silence therefore sees what its own steps caused,
// and a test that counts messages inside a loop has to clear the list itself on each pass.
std::vector<std::pair<std::string, std::string>> g_messages;
std::vector<std::string> g_questions;
// What Reply gives back to a question. SetUp empties the lists but leaves this value from the test
// before, so a test that expects a question sets its answer first.
int g_answer = IDNO;
void Record(const char* caption, const char* text) { g_messages.emplace_back(caption, text); }
// Keeps caption and text as one string joined by " | ", so that a single comparison covers both;
// the flags are ignored. The answer is read at the moment of the question, which lets a test, or
// its second thread, change g_answer between two questions.
int Reply(const char* caption, const char* text, unsigned) {
    g_questions.push_back(std::string(caption) + " | " + text);
    return g_answer;
}

// A true-colour BMP of w x h whose pixel (x, y) is (x, y, 128), saved as `name`.
std::string Picture(const std::string& name, int w, int h) {
    // The stride is 3 * w with no padding to four bytes. The loops below go through img.rowStride
    // and not w, so the fill stays right whatever stride the image keeps.
    Image img(w, h, 3 * w, h, nullptr, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img.pixels + (size_t)y * img.rowStride + 3 * x;
            // The bytes lie blue, green, red, so a pixel reads back as RGB(x, y, 128). Red and
            // green keep the low eight bits of the position: column 499 is stored as 243 and row
            // 399 as 143, which is why expectations for large pictures mask with 255.
            p[0] = 128;
            p[1] = (uint8_t)y;
            p[2] = (uint8_t)x;
        }
    std::string path = TempDir() + name;
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a string. Format 0 is the one the Save dialog test gets back for its
    // .bmp name.
    EXPECT_TRUE(SaveAs(0, path.c_str(), &img));
    return path;
}

// Runs this thread's message loop for about `ms` milliseconds, so that posted commands and timers
// get handled while a test waits. The subtraction is unsigned and stays correct when the tick
// count wraps round. PM_REMOVE also takes a WM_QUIT out of the queue without ending the loop.
void Pump(DWORD ms) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < ms;) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        Sleep(5);
    }
}

// Resizes the window so that its client area is w x h.
void SetClient(Viewer* v, int w, int h) {
    RECT win, client;
    GetWindowRect(v->window, &win);
    GetClientRect(v->window, &client);
    // The client rectangle starts at 0, so right and bottom are its size, and window size minus
    // client size is what frame and caption take. With a window of 216 x 239 around a client of
    // 200 x 200, that is 16 x 39, and a wanted client of 180 x 100 asks for a window of 196 x 139.
    MoveWindow(v->window, win.left, win.top, w + (win.right - win.left) - client.right,
               h + (win.bottom - win.top) - client.bottom, TRUE);
    // Lets whatever the size change posted run before the caller looks at the viewer's fields.
    Pump(20);
}

// A drag with the left button by (dx, dy) screen pixels.
void Drag(Viewer* v, int dx, int dy) {
    // The three mouse messages carry position 0, so the distance can come just from the real
    // pointer. Each SetCursorPos must therefore stand before the message that is to see it. Moving
    // the pointer by (-20, -10) pulls the picture left and up, which raises the scroll position by
    // (20, 10).
    SetCursorPos(400, 400);
    SendMessageA(v->window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    SetCursorPos(400 + dx, 400 + dy);
    SendMessageA(v->window, WM_MOUSEMOVE, MK_LBUTTON, 0);
    SendMessageA(v->window, WM_LBUTTONUP, 0, 0);
}

// Gives the menu's texts in order, with "-" for a separator. For a null menu GetMenuItemCount
// returns -1 and the loop does not run, so a submenu that SubMenu did not find shows up as an
// empty list in the comparison and not as a crash.
std::vector<std::string> MenuTexts(HMENU menu) {
    std::vector<std::string> texts;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char text[64] = "";
        GetMenuStringA(menu, i, text, sizeof text, MF_BYPOSITION);
        // A separator has the identifier 0 and no text. An item that opens a submenu reports
        // (UINT)-1 as its identifier, so it keeps its name here.
        texts.push_back(GetMenuItemID(menu, i) == 0 && !*text ? "-" : text);
    }
    return texts;
}

// Matches the whole text, so the name must be given exactly as shown, dots included. The handle
// belongs to the parent menu and goes with it: callers destroy the parent and leave this one
// alone.
HMENU SubMenu(HMENU menu, const char* name) {
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char text[64] = "";
        GetMenuStringA(menu, i, text, sizeof text, MF_BYPOSITION);
        if (std::string(text) == name) return GetSubMenu(menu, i);
    }
    return nullptr;
}

// Where the pop-up menu shows for a context-menu message with `lp`: its window's
// rectangle, read from a second thread, which then closes it with Escape.
RECT MenuPlace(HWND window, LPARAM lp) {
    RECT place = {0, 0, 0, 0};
    // A pop-up menu runs its own message loop inside the SendMessageA below, so this thread is
    // held there until the menu closes. The finder has to be running before that call. It gives up
    // after ten seconds, and the rectangle then stays all zeros.
    std::thread t([&] {
        HWND menu = nullptr;
        for (DWORD start = GetTickCount(); !menu && GetTickCount() - start < 10000; Sleep(20)) {
            // "#32768" is the window class Windows gives to menus. A menu window can exist before
            // it is placed and shown, hence the visibility test before its rectangle is taken.
            HWND m = FindWindowA("#32768", nullptr);
            if (m && IsWindowVisible(m)) menu = m;
        }
        if (!menu) return;
        GetWindowRect(menu, &place);
        PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    SendMessageA(window, WM_CONTEXTMENU, (WPARAM)window, lp);
    // `place` is written by the other thread and lives on this stack, so the join must come before
    // it is read and before the function returns.
    t.join();
    return place;
}

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process is prepared and both hooks are in place before the viewer is created, so a
        // message or question raised during creation lands in the lists and opens no real box that
        // would wait for a user.
        PrepareViewerProcess();
        g_messages.clear();
        g_questions.clear();
        platform::SetMessageHook(Record);
        platform::SetQuestionHook(Reply);
        v = CreateViewer(GetModuleHandleA(nullptr));
    }
    void TearDown() override {
        // Some tests close the window themselves, hence the check. The window goes before the
        // Viewer is deleted, because closing it still works on that object: after Escape its
        // `source` and `display` are null.
        if (IsWindow(v->window)) DestroyWindow(v->window);
        // Empties the queue while the hooks are still set. A quit request left by the closed
        // window would otherwise end a modal loop in a later test.
        Pump(10);
        delete v;
        platform::SetMessageHook(nullptr);
        platform::SetQuestionHook(nullptr);
        SetProgressFactory(nullptr);
    }
    std::string Title() {
        char t[400];
        GetWindowTextA(v->window, t, sizeof t);
        return t;
    }
    Viewer* v = nullptr;
};

}  // namespace

TEST_F(ViewerTest, LoadTitlesAndSizesTheWindow) {
    // The bare program name stands in the caption until a picture is loaded; the version joins it
    // with the first file name.
    EXPECT_EQ(Title(), "Brantor");
    std::string cat = Picture("cat.bmp", 200, 80);
    ASSERT_TRUE(LoadIntoViewer(v, cat.c_str(), true));
    EXPECT_EQ(Title(), "cat.bmp - Brantor v3.0");
    EXPECT_EQ(v->clientW, 200);
    EXPECT_EQ(v->clientH, 80);
    // The count of opened pictures is 1 after one load, so this relies on SetUp leaving it at 0.
    EXPECT_EQ(settings->stat.iOpen, 1);
    // The setting is read when a title is made, so it takes a new load to show. The added part is
    // width x height x bits: 200x80x24.
    settings->disp.bTitleRes = 1;
    ASSERT_TRUE(LoadIntoViewer(v, cat.c_str(), false));
    EXPECT_EQ(Title(), "cat.bmp (200x80x24) - Brantor v3.0");
    // A damaged file keeps the pictures and the title, and says why.
    std::string bad = TempDir() + "bad.gif";
    WriteFileBytes(bad, {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B});
    Image* before = v->source;
    // Repeated so that anything a failed load leaves behind has a hundred chances to show. The
    // message list is cleared at the top of each round, which makes the count of one hold per
    // load.
    for (int i = 0; i < 100; ++i) {
        g_messages.clear();
        ASSERT_FALSE(LoadIntoViewer(v, bad.c_str(), true));
        ASSERT_EQ(g_messages.size(), 1u);
        EXPECT_EQ(g_messages[0].first, "bti_GIF");
        EXPECT_EQ(g_messages[0].second, "No image found");
    }
    // Compares pointers: the very same Image object must still be in place, not an equal one that
    // was loaded anew.
    EXPECT_EQ(v->source, before);
    EXPECT_EQ(Title(), "cat.bmp (200x80x24) - Brantor v3.0");
}

TEST_F(ViewerTest, SmallPicturesAreCentredWithBlackBands) {
    // (Windows are at least about 110 pixels wide.)
    ASSERT_TRUE(LoadIntoViewer(v, Picture("small.bmp", 200, 80).c_str(), false));
    SetClient(v, 201, 90);
    // The spare space is halved and rounded up: 201 - 200 leaves 1, and (1 + 1) / 2 = 1; 90 - 80
    // leaves 10, and (10 + 1) / 2 = 5. An odd spare pixel thus goes to the left and top bands.
    EXPECT_EQ(v->marginX, 1);
    EXPECT_EQ(v->marginY, 5);
    RedrawViewer(v);
    HDC dc = GetDC(v->window);
    // The mask drops the top byte of the COLORREF and keeps the three colours. A failed GetPixel
    // gives CLR_INVALID, which is still 0xFFFFFF after the mask and so cannot pass for black.
    EXPECT_EQ(GetPixel(dc, 0, 40) & 0xFFFFFF, 0u);
    EXPECT_EQ(GetPixel(dc, 50, 2) & 0xFFFFFF, 0u);
    // Client point (11, 25) less the margins (1, 5) is picture point (10, 20), which Picture
    // painted in its own coordinates.
    EXPECT_EQ(GetPixel(dc, 1 + 10, 5 + 20), RGB(10, 20, 128));
    ReleaseDC(v->window, dc);
    // Dragging a picture that fits moves nothing.
    Drag(v, -20, -10);
    EXPECT_EQ(v->scrollX, 0);
    EXPECT_EQ(v->scrollY, 0);
}

TEST_F(ViewerTest, KeysAndDragScrollALargePicture) {
    ASSERT_TRUE(LoadIntoViewer(v, Picture("large.bmp", 500, 400).c_str(), false));
    SetClient(v, 200, 200);
    struct Case { WPARAM key; int x, y; } cases[] = {
        {VK_NEXT, 300, 200}, {VK_HOME, 0, 0}, {VK_PRIOR, 300, 0}, {VK_END, 0, 200}, {VK_RIGHT, 8, 200},
        {VK_DOWN, 8, 200},   {VK_UP, 8, 192}, {VK_LEFT, 0, 192},  {VK_LEFT, 0, 192}};
    // The keys act one after the other, each from where the last one ended. The limits are 500 -
    // 200 = 300 across and 400 - 200 = 200 down. The four page keys go to the corners and an arrow
    // moves 8 pixels: Down at 200 stays at 200, Up then gives 192, and the second Left stays at 0.
    for (auto& c : cases) {
        SendMessageA(v->window, WM_KEYDOWN, c.key, 0);
        EXPECT_EQ(v->scrollX, c.x) << c.key;
        EXPECT_EQ(v->scrollY, c.y) << c.key;
    }
    SendMessageA(v->window, WM_KEYDOWN, VK_NEXT, 0);
    HDC dc = GetDC(v->window);
    // Client point (199, 199) plus the scroll position (300, 200) is picture point (499, 399), the
    // last pixel. An error of one pixel in the scroll limit would change this colour.
    EXPECT_EQ(GetPixel(dc, 199, 199), RGB(499 & 255, 399 & 255, 128)) << "the bottom-right corner exactly";
    ReleaseDC(v->window, dc);
    SendMessageA(v->window, WM_KEYDOWN, VK_HOME, 0);
    Drag(v, -20, -10);
    EXPECT_EQ(v->scrollX, 20);
    EXPECT_EQ(v->scrollY, 10);
    // The cursor says which way the picture can move.
    SendMessageA(v->window, WM_SETCURSOR, (WPARAM)v->window, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    // The picture is larger than the client area both ways, so the four-way arrow is due.
    // LoadCursor returns the same shared handle for a system cursor each time, which makes
    // comparing handles enough.
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_SIZEALL));
    // Escape closes the window; nothing loads into it afterwards.
    SendMessageA(v->window, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(IsWindow(v->window));
    // Closing the window releases both pictures and nulls the pointers, while the Viewer object
    // itself lives until TearDown. A later load has to be refused, since it has no window left to
    // show in.
    EXPECT_EQ(v->source, nullptr);
    EXPECT_EQ(v->display, nullptr);
    EXPECT_FALSE(LoadIntoViewer(v, Picture("late.bmp", 4, 4).c_str(), false));
}

TEST_F(ViewerTest, TheMenuFollowsThePicture) {
    std::string path = Picture("menu.bmp", 240, 160);
    ASSERT_TRUE(LoadIntoViewer(v, path.c_str(), false));
    // BuildViewerMenu makes a new menu from the viewer's present state at each call, and the
    // caller owns it. That is why the menu is destroyed and built again after each change below;
    // an old handle would still show the old items.
    HMENU menu = BuildViewerMenu(v);
    EXPECT_EQ(MenuTexts(menu), (std::vector<std::string>{"Spawn new...", "Load new...", "-", "File", "View", "Properties",
                                                         "-", "Help"}));
    EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), (UINT)IDM_SPAWN);
    EXPECT_EQ(MenuTexts(SubMenu(menu, "File")),
              (std::vector<std::string>{"Save as...", "Delete file...", "Copy to clipboard", "Print image..."}));
    // At exactly the window's size: no sizing items, only the wallpaper where sections exist.
    EXPECT_EQ(MenuTexts(SubMenu(menu, "View")), (std::vector<std::string>{"Use as desktop wallpaper"}));
    DestroyMenu(menu);
    SetClient(v, 180, 100);
    menu = BuildViewerMenu(v);
    EXPECT_EQ(MenuTexts(SubMenu(menu, "View")),
              (std::vector<std::string>{"Size window to image", "Size image to window", "Use as desktop wallpaper"}));
    DestroyMenu(menu);
    SendMessageA(v->window, WM_COMMAND, IDM_SIZE_IMAGE, 0);
    // The smaller of the two ratios decides, so that the whole picture fits: 180 / 240 = 0.75 and
    // 100 / 160 = 0.625, giving 240 * 0.625 = 150 by 160 * 0.625 = 100.
    EXPECT_EQ(v->display->width, 150);
    EXPECT_EQ(v->display->height, 100);
    menu = BuildViewerMenu(v);
    // 150 x 100 in a client of 180 x 100: sizing items, and the original size to go back to.
    EXPECT_EQ(MenuTexts(SubMenu(menu, "View")), (std::vector<std::string>{"Size window to image", "Size image to window",
                                                                          "Restore original size", "Use as desktop wallpaper"}));
    DestroyMenu(menu);
    SendMessageA(v->window, WM_COMMAND, IDM_RESTORE_SIZE, 0);
    // The original size comes back for the picture and the window alike: the client area, 180 x
    // 100 until now, is 240 x 160 again.
    EXPECT_EQ(v->display->width, 240);
    EXPECT_EQ(v->clientW, 240);
    EXPECT_EQ(v->clientH, 160);
    // Maximised: two more items, and the size limits put only the frame and caption off screen.
    ShowWindow(v->window, SW_MAXIMIZE);
    Pump(20);
    menu = BuildViewerMenu(v);
    EXPECT_EQ(MenuTexts(menu)[3], "Restore window");
    EXPECT_EQ(MenuTexts(menu)[4], "Close window");
    DestroyMenu(menu);
    MINMAXINFO mm = {};
    SendMessageA(v->window, WM_GETMINMAXINFO, 0, (LPARAM)&mm);
    // With a frame of 4 and a caption of 19, the window starts at -23 and is the screen height
    // plus 27 high. Its client area then begins at row 0 and ends at the last screen row, since
    // the lower frame of 4 lies below the screen.
    EXPECT_EQ(mm.ptMaxPosition.y, -GetSystemMetrics(SM_CYFRAME) - GetSystemMetrics(SM_CYCAPTION));
    EXPECT_EQ(mm.ptMaxSize.y, GetSystemMetrics(SM_CYSCREEN) + 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION));
    SendMessageA(v->window, WM_COMMAND, IDM_RESTORE_WINDOW, 0);
    EXPECT_FALSE(IsZoomed(v->window));
    EXPECT_EQ(v->clientW, 240);
}

TEST_F(ViewerTest, SizeWindowToImageKeepsTheWindowInTheWorkArea) {
    RECT work;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    // The right and bottom of a window rectangle lie one past its last pixel, as do those of the
    // work area, so an edge that is equal still counts as inside.
    auto inWorkArea = [&]() {
        RECT r;
        GetWindowRect(v->window, &r);
        return r.left >= work.left && r.top >= work.top && r.right <= work.right && r.bottom <= work.bottom;
    };
    // As large as the screen: the window fills the work area and the picture is panned.
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_TRUE(LoadIntoViewer(v, Picture("screen.bmp", sw, sh).c_str(), false));
    EXPECT_TRUE(inWorkArea());
    // Frame and caption take their share of the work area, so a client as high as the screen
    // cannot fit and there must be something left to scroll.
    EXPECT_LT(v->clientH, sh);
    SendMessageA(v->window, WM_KEYDOWN, VK_NEXT, 0);
    // Page Down goes to the far corner, where the scroll position is picture size minus client
    // size. This holds for whatever screen the test runs on, so no fixed numbers are used.
    EXPECT_EQ(v->scrollX, sw - v->clientW);
    EXPECT_EQ(v->scrollY, sh - v->clientH);
    // A small picture in a window near the bottom-right corner: moved up and left, whole.
    SetWindowPos(v->window, nullptr, work.right - 60, work.bottom - 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(LoadIntoViewer(v, Picture("corner.bmp", 200, 100).c_str(), false));
    // The window's corner was put 60 x 40 pixels from the end of the work area, too little for a
    // client of 200 x 100. The window has to move, because the two checks below do not let it
    // shrink.
    EXPECT_TRUE(inWorkArea());
    EXPECT_EQ(v->clientW, 200);
    EXPECT_EQ(v->clientH, 100);
}

TEST_F(ViewerTest, TheMenuOpensAtThePointerOrForTheKeyAtTheWindow) {
    ASSERT_TRUE(LoadIntoViewer(v, Picture("keyed.bmp", 240, 160).c_str(), false));
    // The centre of a client area of 240 x 160. It is turned into screen coordinates because the
    // menu's rectangle is read in those.
    POINT middle = {120, 80};
    ClientToScreen(v->window, &middle);
    struct Case {
        LPARAM lp;
        POINT at;
    } cases[] = {{MAKELPARAM(300, 200), {300, 200}}, {MAKELPARAM(-1, -1), middle}};
    // A context-menu message carries a screen position. From the keyboard Windows sends (-1, -1)
    // in its place, which must not be taken for a point: that case has to open at the window's
    // middle.
    for (const Case& c : cases) {
        const RECT menu = MenuPlace(v->window, c.lp);
        EXPECT_EQ(menu.left, c.at.x);
        EXPECT_EQ(menu.top, c.at.y);
    }
}

TEST_F(ViewerTest, AutomaticSizingStopsOnceThePictureFits) {
    ASSERT_TRUE(LoadIntoViewer(v, Picture("auto.bmp", 200, 160).c_str(), false));
    // Set after the load, so the picture is still at 200 x 160 when the window changes. The resize
    // to 400 x 200 then gives the ratios 2 and 1.25; the smaller one wins and the picture becomes
    // 250 x 200.
    settings->disp.bAutoSize = 1;
    SetClient(v, 400, 200);
    Pump(100);
    EXPECT_EQ(v->display->width, 250);
    EXPECT_EQ(v->display->height, 200);
    Image* now = v->display;
    // Posted and not sent, so it is handled by the Pump that follows. The fitting size is again
    // 250 x 200, and the same display object must still be there afterwards.
    PostMessageA(v->window, WM_COMMAND, IDM_SIZE_IMAGE, 0);
    Pump(50);
    EXPECT_EQ(v->display, now) << "already the fitting size: nothing resampled";
}

TEST_F(ViewerTest, DeleteAsksFirst) {
    std::string path = Picture("doomed.bmp", 8, 8);
    ASSERT_TRUE(LoadIntoViewer(v, path.c_str(), false));
    g_answer = IDNO;
    SendMessageA(v->window, WM_COMMAND, IDM_DELETE, 0);
    ASSERT_EQ(g_questions.size(), 1u);
    // The caption of the question is the full path, so the user sees which file is meant. The file
    // must outlive a No, which the next check confirms before the answer is changed.
    EXPECT_EQ(g_questions[0], path + " | Do you really want to delete this file form the disk?");
    EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    g_answer = IDYES;
    SendMessageA(v->window, WM_COMMAND, IDM_DELETE, 0);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    // With the file gone, the picture stays on screen but no longer has a path, and the File menu
    // loses "Delete file..." as there is nothing left to delete. The title is not made anew and
    // keeps the old name.
    EXPECT_STREQ(v->source->path, "");
    EXPECT_STREQ(v->source->shortName, "");
    EXPECT_NE(v->display, nullptr);
    HMENU menu = BuildViewerMenu(v);
    EXPECT_EQ(MenuTexts(SubMenu(menu, "File")), (std::vector<std::string>{"Save as...", "Copy to clipboard", "Print image..."}));
    DestroyMenu(menu);
    EXPECT_EQ(Title(), "doomed.bmp - Brantor v3.0");
}

TEST_F(ViewerTest, WallpaperIsTheDisplayPicture) {
    ASSERT_TRUE(LoadIntoViewer(v, Picture("wall.bmp", 12, 10).c_str(), false));
    SendMessageA(v->window, WM_COMMAND, IDM_WALLPAPER, 0);
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    // GetWindowsDirectoryA ends its result with a backslash just when Windows sits in a root
    // folder, so one is added in the other case.
    std::string file = std::string(windows) + (windows[std::strlen(windows) - 1] == '\\' ? "" : "\\") + "Brantor Wallpaper";
    std::vector<uint8_t> written = ReadFileBytes(file);
    // The BMP headers take 54 bytes. A row of 12 pixels is 36 bytes, already a multiple of four
    // and so without padding, and ten rows make 360: 414 bytes in all.
    ASSERT_EQ(written.size(), 54u + 10 * 36);
    EXPECT_EQ(written[0], 'B');
    char wallpaper[MAX_PATH] = "";
    SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, wallpaper, 0);
    // Asks Windows itself, so the command must have made the file the session's wallpaper and not
    // just have written it.
    EXPECT_EQ(std::string(wallpaper), file);
}

namespace {
// A drop of these names, as the shell hands it over.
HDROP MakeDrop(const std::vector<std::string>& names) {
    // The layout the shell uses: a DROPFILES header, then the names one after another, each ended
    // by a zero byte, and one more zero to end the list. The block starts zeroed, so fWide stays
    // FALSE and the names are read as ANSI text. The tests pass the block on to HandleDrop and do
    // not free it themselves.
    std::string list;
    // A zero character has to be added as a string of length one: appending the literal "\0" would
    // stop at its first byte and add nothing, running the names together.
    for (auto& n : names) list += n + std::string(1, '\0');
    list += '\0';
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + list.size());
    DROPFILES* df = static_cast<DROPFILES*>(GlobalLock(mem));
    df->pFiles = sizeof(DROPFILES);
    std::memcpy(reinterpret_cast<char*>(df) + sizeof(DROPFILES), list.data(), list.size());
    GlobalUnlock(mem);
    return static_cast<HDROP>(mem);
}
}  // namespace

// Files are taken by the window's style alone, with no shell library loaded for it.
TEST_F(ViewerTest, WindowTakesDroppedFilesByItsStyle) {
    // A new viewer window already has the style. The calls below take it off and put it back, and
    // the style bit is read after each step since that bit alone decides whether drops are
    // accepted.
    EXPECT_TRUE(GetWindowLongA(v->window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    AcceptDroppedFiles(v->window, false);
    EXPECT_FALSE(GetWindowLongA(v->window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    AcceptDroppedFiles(v->window, true);
    EXPECT_TRUE(GetWindowLongA(v->window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
}

TEST_F(ViewerTest, DroppedNamesTooLongAreRefused) {
    ASSERT_TRUE(LoadIntoViewer(v, Picture("keep.bmp", 8, 8).c_str(), false));
    // The name has 3 + 600 + 4 = 607 bytes. It must be refused with a message and not be cut to
    // fit, since a shortened path would name another file.
    HandleDrop(v->window, MakeDrop({"C:\\" + std::string(600, 'x') + ".bmp"}));
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].first, "Attention!");
    EXPECT_EQ(g_messages[0].second, "Path too long");
    EXPECT_TRUE(AnswerBrantors(SayNo).empty()) << "nothing was started";
}

TEST_F(ViewerTest, DroppedFilesOpenInNewProcesses) {
    MarkInstalled();
    ASSERT_TRUE(LoadIntoViewer(v, Picture("target.bmp", 8, 8).c_str(), false));
    // The first name contains a space, so it arrives whole in the new process just if the command
    // line quotes it.
    std::vector<std::string> names = {Picture("drop one.bmp", 4, 4), Picture("drop2.bmp", 4, 4), Picture("drop3.bmp", 4, 4)};
    Image* before = v->source;
    HandleDrop(v->window, MakeDrop(names));
    auto boxes = AnswerBrantors(SayNo);
    // The three processes show their windows in no fixed order, so the captions are compared as a
    // multiset: the order is ignored, while a file opened twice would still be noticed.
    std::multiset<std::string> titles;
    for (auto& b : boxes) titles.insert(b.caption);
    EXPECT_EQ(titles, (std::multiset<std::string>{"drop one.bmp - Brantor v3.0", "drop2.bmp - Brantor v3.0",
                                                  "drop3.bmp - Brantor v3.0"}));
    EXPECT_EQ(v->source, before);
    EXPECT_EQ(Title(), "target.bmp - Brantor v3.0");
}

namespace {

// Runs `drive` on a second thread once a top-level dialog titled `title` shows.
std::thread DriveDialog(const char* title, std::function<void(HWND)> drive) {
    // Needed because the dialog call holds the test's own thread until the dialog closes. `drive`
    // is copied into the thread, but the tests' lambdas refer to locals of the test, so the
    // returned thread must be joined before those are read or go out of scope. `title` is kept as
    // a pointer and has to stay valid too; the callers pass literals. When no dialog shows within
    // 20 seconds, `drive` is not called.
    return std::thread([title, drive] {
        HWND dialog = nullptr;
        for (DWORD start = GetTickCount(); !dialog && GetTickCount() - start < 20000; Sleep(50))
            dialog = FindWindowA("#32770", title);
        if (dialog) {
            // The window can be found before its controls are filled, so the dialog gets a moment
            // to finish.
            Sleep(300);
            drive(dialog);
        }
    });
}

void TypeName(HWND dialog, const std::string& name) {
    // The file name field is the combo box cmb13 in newer forms of the common dialog and the edit
    // field edt1 in others, so the second is tried when the first is not there.
    HWND field = GetDlgItem(dialog, cmb13);
    if (!field) field = GetDlgItem(dialog, edt1);
    SendMessageA(field, WM_SETTEXT, 0, (LPARAM)name.c_str());
    // Posted, so this thread does not wait while the dialog acts on the button. That handling can
    // include the question about overwriting, or the end of the dialog itself.
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

// The program's own controls sit in a child dialog inside the common dialog. That child has the
// same class as other dialogs, so it is recognised by holding the information line. Returns null
// when there is none.
HWND TemplateChild(HWND dialog) {
    for (HWND c = FindWindowExA(dialog, nullptr, "#32770", nullptr); c; c = FindWindowExA(dialog, c, "#32770", nullptr))
        if (GetDlgItem(c, IDC_OPEN_INFO)) return c;
    return nullptr;
}

}  // namespace

TEST_F(ViewerTest, OpenDialogPicksNamesAndDescribesTheSelection) {
    std::string dir = TempDir() + "open\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    WriteFileBytes(dir + "only.gif", Gif());
    // The dialog opens in the folder kept in the settings, so the list has the one file written
    // above and the keys below can select it without knowing its place.
    std::snprintf(settings->szLastImpDir, sizeof settings->szLastImpDir, "%s", dir.c_str());
    std::string info, button, title;
    auto t = DriveDialog("Open image file", [&](HWND dialog) {
        HWND list = FindWindowExA(FindWindowExA(dialog, nullptr, "SHELLDLL_DefView", nullptr), nullptr, "SysListView32", nullptr);
        SetFocus(list);
        // Home puts the focus on the first item and Space selects it. This changes the selection
        // without opening the file, which is what should fill the information line. The pause
        // after it gives the dialog time to read the file and show the text.
        PostMessageA(list, WM_KEYDOWN, VK_HOME, 0);
        PostMessageA(list, WM_KEYDOWN, VK_SPACE, 0);
        Sleep(800);
        char text[300] = "";
        GetDlgItemTextA(TemplateChild(dialog), IDC_OPEN_INFO, text, sizeof text);
        info = text;
        GetDlgItemTextA(dialog, IDOK, text, sizeof text);
        button = text;
        TypeName(dialog, dir + "only.gif");
    });
    char buffer[16644];
    bool ok = OpenImageDialog(v->window, buffer, sizeof buffer, true);
    // Joined before the first ASSERT: a failing ASSERT leaves the function, and destroying a
    // thread that was not joined ends the whole test program. The strings set by the other thread
    // may also be read just from here on.
    t.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::string(buffer), dir + "only.gif");
    // `dir` ends in a backslash, while the folder the dialog stores does not, so one is added
    // before comparing.
    EXPECT_EQ(std::string(settings->szLastImpDir) + "\\", dir);
    EXPECT_EQ(button, "View");
    EXPECT_EQ(info, "2x2x1, Graphics Interchange Format, LZW");
}

TEST_F(ViewerTest, InformationLineCases) {
    std::string dir = TempDir() + "info\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    // The three files stand for three outcomes: a file no reader recognises, one recognised but
    // without a picture, where the reader's own message becomes the line, and a good one that
    // gives size, format and compression.
    WriteFileBytes(dir + "notes.xyz", {'h', 'i'});
    WriteFileBytes(dir + "bad.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B});
    WriteFileBytes(dir + "good.gif", Gif());
    char line[300];
    DescribeFile((dir + "notes.xyz").c_str(), line, sizeof line);
    EXPECT_STREQ(line, "Not a supported image format");
    DescribeFile((dir + "bad.gif").c_str(), line, sizeof line);
    EXPECT_STREQ(line, "No image found");
    DescribeFile((dir + "good.gif").c_str(), line, sizeof line);
    EXPECT_STREQ(line, "2x2x1, Graphics Interchange Format, LZW");
    // A file another program holds: nothing.
    HANDLE locked = CreateFileA((dir + "good.gif").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The handle was opened with a share mode of 0, so another open of the file fails. `line`
    // still holds the good description from the call before; an empty result therefore shows that
    // the buffer is written even when the file cannot be read.
    DescribeFile((dir + "good.gif").c_str(), line, sizeof line);
    CloseHandle(locked);
    EXPECT_STREQ(line, "");
}

TEST_F(ViewerTest, IndexButtonOpensTheFoldersIndex) {
    MarkInstalled();
    std::string dir = TempDir() + "indexed";
    CreateDirectoryA(dir.c_str(), nullptr);
    std::snprintf(settings->szLastImpDir, sizeof settings->szLastImpDir, "%s", dir.c_str());
    auto t = DriveDialog("Open image file", [&](HWND dialog) { PostMessageA(TemplateChild(dialog), WM_COMMAND, IDC_OPEN_INDEX, 0); });
    char buffer[16644];
    // The index button ends the dialog with no picture chosen, so the result is false even though
    // the button did its work. The folder stored has a trailing backslash here, unlike after a
    // picture was picked.
    EXPECT_FALSE(OpenImageDialog(v->window, buffer, sizeof buffer, true));
    t.join();
    EXPECT_EQ(std::string(settings->szLastImpDir), dir + "\\");
    // The index shows in a process of its own, titled with the last part of the folder's path.
    // Answering its window also ends that process, so it does not linger into later tests.
    auto boxes = AnswerBrantors(SayNo);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].index);
    EXPECT_EQ(boxes[0].caption, "indexed - Brantor Index");
}

TEST_F(ViewerTest, SaveDialogNamesAndOverwrites) {
    std::string dir = TempDir() + "save\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    std::snprintf(settings->szLastExpDir, sizeof settings->szLastExpDir, "%s", dir.c_str());
    struct Case { const char* typed; const char* saved; } cases[] = {
        {"cat", "cat.bmp"}, {"cat.BMP", "cat.BMP"}, {"cat.xyz", "cat.xyz"}};
    // A name without an extension gets .bmp, while one that has an extension keeps it as typed,
    // capitals and unknown ones included: "cat.xyz" stays as it is and the format is still 0. The
    // dialog starts with "photo", which is the given path without its folder and extension.
    for (auto& c : cases) {
        std::string proposed;
        auto t = DriveDialog("Save image as", [&](HWND dialog) {
            char text[MAX_PATH] = "";
            GetDlgItemTextA(dialog, cmb13, text, sizeof text);
            if (!*text) GetDlgItemTextA(dialog, edt1, text, sizeof text);
            proposed = text;
            TypeName(dialog, dir + c.typed);
        });
        char name[516] = "C:\\pics\\photo.gif";
        int format = -1;
        bool ok = SaveImageDialog(v->window, name, sizeof name, &format);
        t.join();
        ASSERT_TRUE(ok) << c.typed;
        EXPECT_EQ(proposed, "photo");
        EXPECT_EQ(std::string(name), dir + c.saved);
        EXPECT_EQ(format, 0);
        EXPECT_EQ(std::string(settings->szLastExpDir) + "\\", dir);
    }
    // An existing name: No brings the dialog back, Cancel ends it.
    WriteFileBytes(dir + "old.bmp", {'x'});
    g_questions.clear();
    g_answer = IDNO;
    int shown = 0;
    std::thread t([&] {
        // Round 0 types the existing name and gets the answer No, so a second dialog must appear;
        // round 1 answers Cancel and ends it. The wait for the first dialog to vanish is
        // essential: without it the search could find the same window again and count it twice.
        for (int round = 0; round < 2; ++round) {
            HWND dialog = nullptr;
            for (DWORD start = GetTickCount(); !dialog && GetTickCount() - start < 20000; Sleep(50))
                dialog = FindWindowA("#32770", "Save image as");
            if (!dialog) return;
            ++shown;
            Sleep(300);
            // Set before the name is typed. The question is asked on the main thread after OK is
            // pressed, so it already finds the new answer.
            if (round == 1) g_answer = IDCANCEL;
            TypeName(dialog, dir + "old.bmp");
            while (IsWindow(dialog)) Sleep(20);
        }
    });
    char name[516] = "old.gif";
    int format = -1;
    EXPECT_FALSE(SaveImageDialog(v->window, name, sizeof name, &format));
    t.join();
    EXPECT_EQ(shown, 2);
    // One question for each of the two dialogs, both about the typed file. The call returns false
    // because Cancel ends the save.
    ASSERT_EQ(g_questions.size(), 2u);
    EXPECT_EQ(g_questions[0], dir + "old.bmp | File already exists!\nOverwrite it?");
}

namespace {

// A wheel message of `delta` with `keys` held, the pointer at client point (x, y).
void Wheel(Viewer* v, int delta, WORD keys = 0, int x = 0, int y = 0) {
    // Unlike other mouse messages, a wheel message carries screen coordinates, so the client point
    // is converted first.
    POINT at = {x, y};
    ClientToScreen(v->window, &at);
    // The turn is a signed 16-bit number in the upper half of the first parameter, hence the
    // casts: -120 goes in as 0xFF88. `delta` must stay within -32768 to 32767; the largest used
    // here is 6000.
    SendMessageA(v->window, WM_MOUSEWHEEL, MAKEWPARAM(keys, (WORD)(short)delta), MAKELPARAM(at.x, at.y));
}

COLORREF PixelAt(Viewer* v, int x, int y) {
    HDC dc = GetDC(v->window);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(v->window, dc);
    return c;
}

// Within `slack` in each of red and green (the picture's x and y) and blue 128.
::testing::AssertionResult ShowsPoint(COLORREF c, int x, int y, int slack) {
    // Relies on Picture's colouring, in which red and green are the position. This names a point
    // plainly just for columns and rows below 256. `slack` leaves room for the rounding of a
    // scaled picture.
    if (std::abs((int)GetRValue(c) - x) <= slack && std::abs((int)GetGValue(c) - y) <= slack &&
        std::abs((int)GetBValue(c) - 128) <= slack)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "shows (" << (int)GetRValue(c) << ", " << (int)GetGValue(c) << ", "
                                         << (int)GetBValue(c) << ") for (" << x << ", " << y << ")";
}

}  // namespace

TEST_F(ViewerTest, SpaceAndBackspaceStepThroughTheFolder) {
    const std::string folder = TempDir() + "walk\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    GifLayout gif;
    // The pictures are 130, 128 and 140 pixels wide, so the client width tells which one is really
    // shown, apart from the title. They are also wider than the smallest window Windows allows,
    // which would otherwise hide the difference.
    gif.screenW = gif.imageW = 130;
    gif.screenH = gif.imageH = 20;
    gif.globalBits = 2;
    WriteFileBytes(folder + "a.gif", MakeGif(gif, std::vector<uint8_t>(130 * 20, 1)));
    JpegLayout jpeg;
    jpeg.width = 128;
    jpeg.height = 16;
    WriteFileBytes(folder + "B.jpg", MakeJpeg(jpeg));
    WriteFileBytes(folder + "c.txt", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
    CreateDirectoryA((folder + "c.png").c_str(), nullptr);  // a folder is no picture, whatever its name
    PngLayout png;
    png.w = 140;
    png.h = 10;
    WriteFileBytes(folder + "d.PNG", MakePng(png, std::vector<uint8_t>(140 * 10, 200)));
    WriteFileBytes(folder + "e.bts", {'n', 'o', 't', ' ', 'p', 'l', 'a', 'y', 'e', 'd'});
    ASSERT_TRUE(LoadIntoViewer(v, (folder + "a.gif").c_str(), false));
    // Each key, the picture it leads to (the same again at either end, silently).
    struct Step { WPARAM key; const char* shown; } steps[] = {
        {VK_BACK, "a.gif"}, {VK_SPACE, "B.jpg"}, {VK_SPACE, "d.PNG"}, {VK_SPACE, "d.PNG"},
        {VK_BACK, "B.jpg"}, {VK_BACK, "a.gif"}, {VK_BACK, "a.gif"}};
    // Names are taken in order without regard to capitals, so B.jpg lies between a.gif and d.PNG.
    // The text file, the folder named c.png and the script are passed over. At either end the step
    // stays on the same picture and raises no message.
    for (const Step& s : steps) {
        SendMessageA(v->window, WM_KEYDOWN, s.key, 0);
        EXPECT_EQ(Title(), std::string(s.shown) + " - Brantor v3.0") << "after " << (s.key == VK_SPACE ? "Space" : "Backspace");
        EXPECT_EQ(v->clientW, (int)(s.shown[0] == 'a' ? 130 : s.shown[0] == 'B' ? 128 : 140));
    }
    EXPECT_TRUE(g_messages.empty());
    // A file gone since the folder was read is passed; one added is found on that reading.
    ASSERT_TRUE(DeleteFileA((folder + "B.jpg").c_str()));
    WriteFileBytes(folder + "b2.jpg", MakeJpeg(jpeg));
    // The viewer stands on a.gif, whose old neighbour B.jpg is gone, so the folder must have been
    // read again for this step to reach b2.jpg.
    SendMessageA(v->window, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(Title(), "b2.jpg - Brantor v3.0");
    // A damaged picture keeps the one on screen and says why; the next step goes past it.
    WriteFileBytes(folder + "c.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B});
    ASSERT_TRUE(MoveFileA((folder + "d.PNG").c_str(), (folder + "d2.png").c_str()));
    SendMessageA(v->window, WM_KEYDOWN, VK_SPACE, 0);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].second, "No image found");
    EXPECT_EQ(Title(), "b2.jpg - Brantor v3.0");
    // The title still says b2.jpg, yet this step leads on to d2.png. The place in the folder
    // therefore moves on to the damaged c.gif although the picture does not; going by the picture
    // on screen would try c.gif again at each press.
    SendMessageA(v->window, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(Title(), "d2.png - Brantor v3.0");
}

TEST_F(ViewerTest, EnterMaximisesAndRestoresLikeADoubleClick) {
    ASSERT_TRUE(LoadIntoViewer(v, Picture("enter.bmp", 180, 120).c_str(), false));
    SendMessageA(v->window, WM_KEYDOWN, VK_RETURN, 0);
    Pump(20);
    EXPECT_TRUE(IsZoomed(v->window));
    SendMessageA(v->window, WM_KEYDOWN, VK_RETURN, 0);
    Pump(20);
    EXPECT_FALSE(IsZoomed(v->window));
    // Restoring gives back the window's former size, and with it the client area that fitted the
    // picture exactly.
    EXPECT_EQ(v->clientW, 180);
    EXPECT_EQ(v->clientH, 120);
}

TEST_F(ViewerTest, TheWheelScrollsThreeArrowStepsANotch) {
    ASSERT_TRUE(LoadIntoViewer(v, Picture("wheel.bmp", 500, 400).c_str(), false));
    SetClient(v, 200, 200);
    struct Case { int delta; WORD keys; int x, y; } cases[] = {
        {-120, 0, 0, 24},         {-60, 0, 0, 24},  {-60, 0, 0, 48},  // half notches add up
        {-240, 0, 0, 96},         {120, 0, 0, 72},  {-120, MK_SHIFT, 24, 72},
        {-120 * 50, 0, 24, 200},  // held to the bottom
        {120 * 50, MK_SHIFT, 0, 200}, {-120 * 50, MK_SHIFT, 300, 200}, {30, 0, 300, 200}};
    // One notch is 120 and moves three arrow steps of 8, so 24 pixels. The first -60 changes
    // nothing and the second completes a notch: 24 becomes 48. Shift turns the movement sideways.
    // Fifty notches would be 1200 pixels and stop at the limits of 200 and 300. The last 30 is a
    // quarter of a notch and does not move the picture.
    for (const Case& c : cases) {
        Wheel(v, c.delta, c.keys);
        EXPECT_EQ(v->scrollX, c.x) << c.delta << " " << c.keys;
        EXPECT_EQ(v->scrollY, c.y) << c.delta << " " << c.keys;
    }
    EXPECT_TRUE(ShowsPoint(PixelAt(v, 199, 199), 499 & 255, 399 & 255, 0));
}

TEST_F(ViewerTest, ZoomKeepsThePointUnderThePointer) {
    ASSERT_TRUE(LoadIntoViewer(v, Picture("zoom.bmp", 240, 240).c_str(), false));
    SetClient(v, 160, 160);
    // The middle of the picture: (240 - 160) / 2 = 40, and client point 80 then shows picture
    // point 40 + 80 = 120. The fields are set directly, so the two calls below have to bring the
    // viewer and the window in line.
    v->scrollX = v->scrollY = 40;
    ViewerSizeStep(v);
    RedrawViewer(v);
    // Picture point (120, 120) under client point (80, 80); the cursor stays there.
    struct Case { int delta; int percent; int shown; } cases[] = {
        {-120, 71, 170}, {-120, 50, 120}, {240, 100, 240}, {120, 141, 339}, {120 * 3, 400, 960},
        {120 * 20, 1600, 3840}};
    // Each notch changes the size by the square root of two, and two notches by exactly two: 240
    // becomes 170 (71%), then 120 (50%). Two notches up give 240 again, one more 339 (141%), three
    // more 960 (400%). Twenty more would go far beyond and stop at 1600%, which is 3840.
    for (const Case& c : cases) {
        Wheel(v, c.delta, MK_CONTROL, 80, 80);
        EXPECT_EQ(ShownWidth(v), c.shown) << c.percent;
        EXPECT_EQ(ShownHeight(v), c.shown) << c.percent;
        // The percentage is left out of the title at exactly 100, so an unzoomed picture keeps its
        // plain caption.
        EXPECT_EQ(Title(), c.percent == 100 ? "zoom.bmp - Brantor v3.0"
                                             : "zoom.bmp - Brantor v3.0 (" + std::to_string(c.percent) + "%)");
        // Fitting pictures are centred, so only a larger one keeps its point.
        if (c.shown > 160) {
            EXPECT_TRUE(ShowsPoint(PixelAt(v, 80, 80), 120, 120, 2)) << c.percent;
        } else {
            // Reached at 50%, where 120 pixels stand in a client of 160: (160 - 120 + 1) / 2 = 20.
            // Client point 80 is then 60 pixels into the shown picture, and at half size that is
            // again picture point 120.
            EXPECT_EQ(v->marginX, (160 - c.shown + 1) / 2);
            EXPECT_TRUE(ShowsPoint(PixelAt(v, 80, 80), 120, 120, 2)) << c.percent << " (centred)";
        }
    }
    // Enlarged, the display picture stays the 1:1 one: memory does not grow with the zoom.
    EXPECT_EQ(v->display->width, 240);
    EXPECT_EQ(v->display->height, 240);
    // The keys zoom about the window's centre; 0 goes back to 1:1.
    SendMessageA(v->window, WM_KEYDOWN, VK_SUBTRACT, 0);
    // One step down from 3840: divided by the square root of two, 2715.3, shown as 2715.
    EXPECT_EQ(ShownWidth(v), 2715);
    EXPECT_TRUE(ShowsPoint(PixelAt(v, 80, 80), 120, 120, 1));
    struct Key { WPARAM key; int shown; } keys[] = {
        {'0', 240}, {VK_OEM_MINUS, 170}, {VK_OEM_PLUS, 240}, {VK_ADD, 339}, {VK_NUMPAD0, 240}};
    // The main keyboard and the number pad do the same. Starting from 2715, 0 goes straight to
    // 240, minus gives 170, plus returns to 240 without a rounding error left over, another plus
    // gives 339, and 0 on the pad ends at 240.
    for (const Key& k : keys) {
        SendMessageA(v->window, WM_KEYDOWN, k.key, 0);
        EXPECT_EQ(ShownWidth(v), k.shown) << k.key;
    }
    EXPECT_EQ(Title(), "zoom.bmp - Brantor v3.0");
    EXPECT_EQ(v->display->width, 240);
    // Held between one sixteenth and sixteen times.
    Wheel(v, -120 * 30, MK_CONTROL, 80, 80);
    // Thirty notches down stop at one sixteenth: 240 / 16 = 15, or 6.25%, shown as 6%. Here the
    // display picture itself is made smaller, while an enlarged one is left at its 1:1 size.
    EXPECT_EQ(v->display->width, 15);
    EXPECT_EQ(Title(), "zoom.bmp - Brantor v3.0 (6%)");
    // "Restore original size" goes back to 1:1 as well, and a new picture opens at 1:1.
    SendMessageA(v->window, WM_COMMAND, IDM_RESTORE_SIZE, 0);
    EXPECT_EQ(v->display->width, 240);
    EXPECT_EQ(Title(), "zoom.bmp - Brantor v3.0");
    SendMessageA(v->window, WM_KEYDOWN, VK_ADD, 0);
    ASSERT_TRUE(LoadIntoViewer(v, Picture("zoom2.bmp", 120, 100).c_str(), false));
    // The zoom of 141% set just before belongs to the old picture and must not carry over: 120
    // pixels wide are shown as 120.
    EXPECT_EQ(ShownWidth(v), 120);
    EXPECT_EQ(Title(), "zoom2.bmp - Brantor v3.0");
}

namespace {

std::wstring Wide(const std::string& utf8) {
    // UTF-8 text has at least as many bytes as its UTF-16 form has units, so this size plus the
    // ending zero is enough.
    std::wstring w(utf8.size() + 1, L'\0');
    // A length of -1 makes the call convert and count the ending zero too, and the subtraction
    // drops it again. The input must be valid UTF-8: for other bytes the flag makes the call
    // return 0, which leaves no length to take.
    w.resize(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, &w[0], (int)w.size()) - 1);
    return w;
}

// A drop as the shell hands it: the names in UTF-16.
HDROP MakeWideDrop(const std::vector<std::string>& names) {
    std::wstring list;
    for (auto& n : names) list += Wide(n) + std::wstring(1, L'\0');
    list += L'\0';
    // The list is measured in characters but allocated and copied in bytes, hence the factor
    // sizeof(wchar_t) here and in the memcpy. pFiles is a byte offset and needs no factor.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
    DROPFILES* df = static_cast<DROPFILES*>(GlobalLock(mem));
    df->pFiles = sizeof(DROPFILES);
    // Tells the receiver to read the names as UTF-16. Left at zero, the first name would seem to
    // end at the first zero byte.
    df->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(df) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
    GlobalUnlock(mem);
    return static_cast<HDROP>(mem);
}

std::wstring WideTitle(HWND w) {
    wchar_t t[400];
    GetWindowTextW(w, t, 400);
    return t;
}

}  // namespace

TEST_F(ViewerTest, NamesInAnyLanguage) {
    // The test program carries the program's manifest: its ANSI calls speak UTF-8.
    EXPECT_EQ(GetACP(), 65001u);
    MarkInstalled();
    const std::vector<std::string> names = {
        "\xD0\x9A\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB0.bmp",  // Cyrillic
        "\xE7\x8C\xAB\xE3\x81\xA8\xE7\x8A\xAC.bmp",      // CJK
        "cat \xF0\x9F\x98\xBA.bmp",                      // an emoji, outside the 16-bit plane
    };
    CreateDirectoryA((TempDir() + "names").c_str(), nullptr);
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        // The count of paths so far makes the widths 120, 130 and 140, so the pictures differ in
        // more than their names.
        const std::string path = Picture("names\\" + name, 120 + 10 * (int)paths.size(), 20);
        paths.push_back(path);
        // The name on disk is the one meant, not its bytes taken one by one.
        EXPECT_NE(GetFileAttributesW(Wide(path).c_str()), INVALID_FILE_ATTRIBUTES) << name;
        ASSERT_TRUE(LoadIntoViewer(v, path.c_str(), true)) << name;
        EXPECT_EQ(Title(), name + " - Brantor v3.0");
        // The same title read through the wide call. Reading it back as ANSI alone would also
        // succeed if the bytes had been stored and returned without being understood as
        // characters.
        EXPECT_EQ(WideTitle(v->window), Wide(name + " - Brantor v3.0"));
    }
    // The folder is read in the same code page: ASCII first, then the Cyrillic, then the CJK.
    for (int step : {0, 1}) {
        // The loop above ended on the third name, which begins with "cat" and so sorts first. Two
        // steps forward therefore lead to names[0] and names[1].
        SendMessageA(v->window, WM_KEYDOWN, VK_SPACE, 0);
        EXPECT_EQ(Title(), names[step] + " - Brantor v3.0");
    }
    // From the command line, each in a process of its own.
    for (const std::string& path : paths) {
        DWORD code = 1;
        auto boxes = RunBrantor("\"" + path + "\"", &code);
        ASSERT_EQ(boxes.size(), 1u) << path;
        EXPECT_TRUE(boxes[0].viewer);
        // The caption comes from another process, so the name has passed through the command line
        // on its way there.
        EXPECT_EQ(boxes[0].caption, std::string(platform::FileNamePart(path.c_str())) + " - Brantor v3.0");
        EXPECT_EQ(code, 0u);
    }
    // Dropped as the shell drops them: in UTF-16.
    HandleDrop(v->window, MakeWideDrop(paths));
    std::multiset<std::string> titles;
    for (auto& b : AnswerBrantors(SayNo)) titles.insert(b.caption);
    std::multiset<std::string> want;
    for (const std::string& name : names) want.insert(name + " - Brantor v3.0");
    EXPECT_EQ(titles, want);
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(ViewerTest, ATitleCutInsideACharacterStaysText) {
    ASSERT_TRUE(LoadIntoViewer(v, Picture("cut.bmp", 120, 20).c_str(), false));
    // One byte, then 101 three-byte characters: the title's last byte would be the middle
    // of the last. (No file name is that long: this is the title routine itself.)
    std::string name = "n";
    for (int i = 0; i < 101; ++i) name += "\xE7\x8C\xAB";
    char title[kTitleBytes];
    MakeViewerTitle(title, name.c_str(), false, 0, 0, 0);
    SetWindowTextA(v->window, title);
    // The name has 1 + 101 * 3 = 304 bytes. The title keeps 1 + 100 * 3 = 301 of them: the last
    // character does not fit whole, so it is left out altogether.
    EXPECT_EQ(Title(), name.substr(0, 301));
    const std::wstring wide = WideTitle(v->window);
    // One letter and 100 characters, each a single UTF-16 unit. A character cut in the middle
    // would have turned into the replacement mark U+FFFD, which the next check looks for.
    EXPECT_EQ(wide.size(), 101u);
    EXPECT_EQ(wide.find(L'\xFFFD'), std::wstring::npos);
}

namespace {

// A frame of cells 30 x 20 pixels, `cells` given row by row, `across` cells a row.
GifAnimationFrame CellFrame(int cellLeft, int cellTop, int across, const std::vector<uint8_t>& cells) {
    // The number of rows follows from the list, so its length must be a multiple of `across`.
    const int down = (int)cells.size() / across;
    GifAnimationFrame f{cellLeft * 30, cellTop * 20, across * 30, down * 20, {}};
    // Dividing a pixel's position by the cell size gives its cell: in a frame two cells across,
    // pixel (45, 25) lies in column 1 of row 1 and takes cells[1 * 2 + 1], the fourth entry.
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) f.pixels.push_back(cells[(y / 20) * across + x / 30]);
    return f;
}

// The viewer's cells of 30 x 20 as letters: R G B Y, W for the background (grey here).
std::string CellLetters(Viewer* v, int across, int down) {
    // Reads one pixel from the middle of each cell, away from the edges, and separates rows with a
    // slash, so a screen of 4 x 2 cells reads like "RGRR/RGGR". The margins are added, but the
    // picture must be shown at 1:1 for the cells to be 30 x 20 on screen.
    std::string s;
    HDC dc = GetDC(v->window);
    for (int y = 0; y < down; ++y) {
        if (y) s += '/';
        for (int x = 0; x < across; ++x) {
            // Near enough for a screen of any depth (a 16-bit one rounds 128 to 132).
            const COLORREF c = GetPixel(dc, v->marginX + 30 * x + 15, v->marginY + 20 * y + 10);
            // Stays '?' when no colour is near enough. The five colours lie much further apart
            // than the tolerance of 8, so no pixel can match two of them.
            char letter = '?';
            for (const auto& k : {std::make_pair('R', RGB(255, 0, 0)), std::make_pair('G', RGB(0, 255, 0)),
                                  std::make_pair('B', RGB(0, 0, 255)), std::make_pair('Y', RGB(255, 255, 0)),
                                  std::make_pair('W', RGB(128, 128, 128))})
                if (std::abs((int)GetRValue(c) - GetRValue(k.second)) <= 8 &&
                    std::abs((int)GetGValue(c) - GetGValue(k.second)) <= 8 &&
                    std::abs((int)GetBValue(c) - GetBValue(k.second)) <= 8)
                    letter = k.first;
            s += letter;
        }
    }
    ReleaseDC(v->window, dc);
    return s;
}

// Hands the viewer the message its animation timer would send, so a test moves on by one frame
// without waiting out the delay. SendMessageA returns after the frame was handled, and the window
// can be looked at right away.
void FrameDue(Viewer* v) { SendMessageA(v->window, WM_TIMER, kAnimationTimer, 0); }

// The process's committed private memory, walked region by region (Wine keeps no
// private-usage counter).
uint64_t CommittedPrivateBytes() {
    // VirtualQuery gives the region that holds an address, so going on from the end of each one
    // visits the whole address space until the call fails. Counting just private committed regions
    // leaves out loaded modules, mapped files and reserved space.
    uint64_t total = 0;
    MEMORY_BASIC_INFORMATION m;
    for (const char* p = nullptr; VirtualQuery(p, &m, sizeof m) == sizeof m; p = (const char*)m.BaseAddress + m.RegionSize) {
        if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) total += m.RegionSize;
        // Stops when the end of a region wraps past the highest address, as the walk would
        // otherwise start again from the bottom.
        if ((uintptr_t)m.BaseAddress + m.RegionSize < (uintptr_t)m.BaseAddress + 1) break;
    }
    return total;
}

}  // namespace

TEST_F(ViewerTest, AnimatedGifsPlayFrameByFrame) {
    settings->view.iBackground = 0x808080;
    // Frame 2's cell (2, 0) is transparent; its disposal decides what frame 3 is drawn on.
    struct Case { int disposal; const char* third; } cases[] = {
        {0, "RGRR/RGBR"}, {1, "RGRR/RGBR"}, {2, "RWWR/RWBR"}, {3, "RRRR/RRBR"}};
    // Frame 2 covers the middle four cells, and red shows through its transparent one. Disposal 0
    // and 1 keep it, so frame 3 adds its blue cell to RGRR/RGGR. Disposal 2 clears the four cells
    // to the background first, giving RWWR/RWBR. Disposal 3 brings back what was there before,
    // giving RRRR/RRBR.
    for (const Case& c : cases) {
        GifAnimationFrame f1 = CellFrame(0, 0, 4, {0, 0, 0, 0, 0, 0, 0, 0});
        f1.disposal = 1;
        f1.delayCs = 5;
        GifAnimationFrame f2 = CellFrame(1, 0, 2, {1, 3, 1, 1});
        f2.disposal = c.disposal;
        f2.delayCs = 1;  // below 20 ms: taken as 100 ms
        f2.transparent = 3;
        GifAnimationFrame f3 = CellFrame(2, 1, 1, {2});
        f3.delayCs = 30;
        const std::string path = TempDir() + "anim" + std::to_string(c.disposal) + ".gif";
        WriteFileBytes(path, AnimatedGif(120, 40, {f1, f2, f3}, 1));
        ASSERT_TRUE(LoadIntoViewer(v, path.c_str(), false));
        ASSERT_NE(v->animation, nullptr);
        // Two plays (the loop count 1 repeats them once), then the last frame stays.
        struct Frame { const char* cells; uint32_t delay; } frames[] = {
            {"RRRR/RRRR", 50}, {"RGRR/RGGR", 100}, {c.third, 300}, {"RRRR/RRRR", 50}, {"RGRR/RGGR", 100},
            {c.third, 300},    {c.third, 0},       {c.third, 0}};
        // Each entry is compared before the next frame is called for, so the first one is the
        // state right after loading. The last frame of the second play still has its 300 ms; the
        // call after that sets the delay to 0, which marks the end, and further timer messages
        // change nothing.
        for (const Frame& f : frames) {
            EXPECT_EQ(CellLetters(v, 4, 2), f.cells) << "disposal " << c.disposal;
            EXPECT_EQ(v->frameDelay, f.delay) << "disposal " << c.disposal;
            FrameDue(v);
        }
        EXPECT_EQ(Title(), "anim" + std::to_string(c.disposal) + ".gif - Brantor v3.0");
    }
}

TEST_F(ViewerTest, TheFrameOnScreenIsTheOneSavedAndPausesWithP) {
    settings->view.iBackground = 0x808080;
    GifAnimationFrame f1 = CellFrame(0, 0, 4, {0, 0, 0, 0, 0, 0, 0, 0});
    GifAnimationFrame f2 = CellFrame(1, 0, 2, {1, 3, 1, 1});
    f2.transparent = 3;
    GifAnimationFrame f3 = CellFrame(2, 1, 1, {2});
    const std::string path = TempDir() + "frames.gif";
    // A loop count of 0 plays without end, so the animation cannot run out during the steps below.
    WriteFileBytes(path, AnimatedGif(120, 40, {f1, f2, f3}, 0));
    ASSERT_TRUE(LoadIntoViewer(v, path.c_str(), false));
    // The first frame is the picture as read, in the file's two-bit colours.
    EXPECT_EQ(v->source->bitsPerPixel, 2);
    FrameDue(v);
    EXPECT_EQ(CellLetters(v, 4, 2), "RGRR/RGGR");
    // P stops the frames (a timer message that was already on its way changes nothing)
    // and starts them again.
    SendMessageA(v->window, WM_KEYDOWN, 'P', 0);
    EXPECT_TRUE(v->paused);
    // The message is delivered although the animation is paused, and the picture must not change.
    FrameDue(v);
    EXPECT_EQ(CellLetters(v, 4, 2), "RGRR/RGGR");
    const std::string saved = TempDir() + "frame2.bmp";
    // Saves v->source, which must therefore hold the frame on screen with what earlier frames left
    // around it, and not the file's first image.
    ASSERT_TRUE(SaveAsRoutine(v, v->source, saved.c_str(), 0));
    std::unique_ptr<ImageHeaderInfo> ihi(ImageImpFile(saved.c_str(), nullptr, true));
    ASSERT_TRUE(ihi->recognised);
    EXPECT_EQ(ihi->width, 120);
    EXPECT_EQ(ihi->height, 40);
    Image back(ihi->width, ihi->height, 3 * 120, 40, nullptr, 24);
    ASSERT_TRUE(Load(ihi.get(), &back, nullptr, false));
    // Row 10, column 45 is the middle of cell (1, 0). The bytes are blue, green, red, so index 1
    // is green and index 2 red; the first frame would have red there.
    const uint8_t* green = back.pixels + 10 * back.rowStride + 3 * 45;
    EXPECT_EQ((int)green[1], 255) << "frame 2's cell (1, 0)";
    EXPECT_EQ((int)green[2], 0);
    SendMessageA(v->window, WM_KEYDOWN, 'P', 0);
    EXPECT_FALSE(v->paused);
    FrameDue(v);
    EXPECT_EQ(CellLetters(v, 4, 2), "RGRR/RGBR");
    // "Size image to window" resamples the frame on screen, and later frames keep that size.
    SetClient(v, 60, 20);
    SendMessageA(v->window, WM_COMMAND, IDM_SIZE_IMAGE, 0);
    // Windows may keep the window wider than asked, but the height alone settles the factor: 20 /
    // 40 is one half, so 120 x 40 becomes 60 x 20. Later frames are composed at full size and have
    // to be brought to this size too.
    ASSERT_EQ(v->display->width, 60);
    FrameDue(v);
    EXPECT_EQ(v->display->width, 60);
    EXPECT_EQ(v->display->height, 20);
    // A new picture ends the animation and releases the file.
    ASSERT_TRUE(LoadIntoViewer(v, Picture("still.bmp", 120, 40).c_str(), false));
    EXPECT_EQ(v->animation, nullptr);
    // The viewer reads frames from the file while it plays, and Windows refuses to delete a file
    // that is held open without leave to delete. Success shows that the file was let go.
    EXPECT_TRUE(DeleteFileA(path.c_str()));
    // A logical screen too large for any picture is not played: the first image stays.
    const std::string huge = TempDir() + "huge.gif";
    WriteFileBytes(huge, AnimatedGif(65535, 65535, {f1, f3}));
    ASSERT_TRUE(LoadIntoViewer(v, huge.c_str(), false));
    EXPECT_EQ(v->animation, nullptr);
    // 120 is the width of frame 1 itself, not of the screen of 65535 x 65535 given in the file.
    EXPECT_EQ(v->source->width, 120);
}

TEST_F(ViewerTest, ALongAnimationTakesNoMoreMemoryThanAShortOne) {
    // 500 frames of 200 x 200: drawn all at once they would take 60 MB.
    std::vector<GifAnimationFrame> frames;
    for (int i = 0; i < 500; ++i) {
        GifAnimationFrame f{0, 0, 200, 200, std::vector<uint8_t>(200 * 200, (uint8_t)(i % 3))};
        // Goes through disposals 1, 2 and 3 in turn, so keeping, clearing and bringing back are
        // all part of the measurement.
        f.disposal = 1 + i % 3;
        frames.push_back(f);
    }
    const std::string path = TempDir() + "long.gif";
    WriteFileBytes(path, AnimatedGif(200, 200, frames));
    ASSERT_TRUE(LoadIntoViewer(v, path.c_str(), false));
    FrameDue(v);
    FrameDue(v);
    // Measured after two further frames, when the buffers that playing needs have been set up.
    // What grows from here on would be a cost for each frame.
    const uint64_t before = CommittedPrivateBytes();
    int shown = 2;
    // Counts the timer messages: 499 lead from the first frame to the last and one more ends the
    // play, hence 500. The bound of 600 keeps an animation that does not end from holding the
    // test.
    for (; v->frameDelay && shown < 600; ++shown) FrameDue(v);
    EXPECT_EQ(shown, 500);
    // The allowance is four frames of 200 x 200 at three bytes a pixel, 480,000 bytes. The
    // difference is taken as signed because memory may also have been given back, which would
    // otherwise look like an enormous growth.
    EXPECT_LT((int64_t)(CommittedPrivateBytes() - before), 4 * 200 * 200 * 3);
    EXPECT_EQ(CellLetters(v, 1, 1), "G") << "frame 500 (index 499 % 3) is green";
}

TEST_F(ViewerTest, NamesRoundTripThroughTheSettingsAndTheRegistry) {
    MarkInstalled();
    // A folder named in Cyrillic and CJK, stored as another program would: in UTF-16.
    const std::wstring folder = L"C:\\\x041A\x043E\x0448\x043A\x0438 \x732B";
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvane\\Brantor", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // The size is in bytes and includes the ending zero, as a registry string should. Writing
    // through the wide call stores the characters independently of the code page.
    ASSERT_EQ(RegSetValueExW(key, L"szLastImpDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                             (DWORD)((folder.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    // A Brantor.exe reads it into the shared settings and writes it back when it ends.
    DWORD code = 1;
    auto boxes = RunBrantor("\"" + Picture("roundtrip.bmp", 120, 20) + "\"", &code);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "roundtrip.bmp - Brantor v3.0");
    wchar_t back[600] = L"";
    DWORD type = 0, size = sizeof back;
    // Read after RunBrantor has returned the ended process's result, so the value is the one
    // written back on exit. A name that suffered on the way through the program's UTF-8 settings
    // would differ here.
    ASSERT_EQ(RegQueryValueExW(key, L"szLastImpDir", nullptr, &type, reinterpret_cast<BYTE*>(back), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(std::wstring(back), folder);
}

namespace {

// An animated WebP frame of cells 30 x 20 pixels (ARGB words), `across` cells a row.
std::vector<uint8_t> WebpCellFrame(int cellLeft, int cellTop, int across, const std::vector<uint32_t>& cells,
                                   uint8_t flags, uint32_t durationMs) {
    const int down = (int)cells.size() / across;
    std::vector<uint32_t> px;
    for (int y = 0; y < down * 20; ++y)
        for (int x = 0; x < across * 30; ++x) px.push_back(cells[(y / 20) * across + x / 30]);
    // The pixels are coded without loss and with their alpha, so the colours on screen can be
    // compared exactly and transparent cells stay transparent.
    std::vector<uint8_t> f =
        WebpAnmf(cellLeft * 30, cellTop * 20, across * 30, down * 20, flags,
                 {{"VP8L", Vp8lLiterals(across * 30, down * 20, px, true)}});
    // The duration is a little-endian number after four fields of three bytes: left, top, width
    // and height. Two of its bytes are set here, which is enough up to 65535 ms; 300 becomes 44
    // and 1.
    f[12] = (uint8_t)durationMs;
    f[13] = (uint8_t)(durationMs >> 8);
    return f;
}

}  // namespace

TEST_F(ViewerTest, AnimatedWebpPlaysFrameByFrame) {
    settings->view.iBackground = 0x808080;
    const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, T = 0;
    // Frame 2 (two transparent cells) blends or replaces, and is kept or cleared after.
    struct Case { uint8_t flags; const char* second; const char* third; } cases[] = {
        {0x00, "RRGR/RRRG", "BBGR/RRRG"}, {0x02, "RRGW/RRWG", "BBGW/RRWG"}, {0x03, "RRGW/RRWG", "BBWW/RRWW"}};
    // Flags 0x00 blend frame 2 over the red, so its transparent cells show R. 0x02 replaces the
    // cells, so the same ones show the background, W. 0x03 replaces too and clears the frame's
    // area afterwards, which is why the right half of the third picture is WW in both rows.
    for (const Case& c : cases) {
        Bytes anim;
        // The first number is the file's own background colour, white. The cleared cells are
        // expected in the grey from the settings, so the viewer's background is the one that
        // counts. The second number is the total of plays, whereas the GIF count of 1 above meant
        // one repeat.
        anim.le32(0xFFFFFFFF).le16(2);  // two plays in all
        const std::string path = TempDir() + "anim" + std::to_string(c.flags) + ".webp";
        WriteFileBytes(path, WebpFile({{"VP8X", WebpVp8x(0x12, 120, 40)},
                                       {"ANIM", anim.v},
                                       {"ANMF", WebpCellFrame(0, 0, 4, std::vector<uint32_t>(8, R), 0, 50)},
                                       {"ANMF", WebpCellFrame(2, 0, 2, {G, T, T, G}, c.flags, 10)},
                                       {"ANMF", WebpCellFrame(0, 0, 2, {B, B, T, T}, 0, 300)}}));
        ASSERT_TRUE(LoadIntoViewer(v, path.c_str(), false));
        ASSERT_NE(v->animation, nullptr);
        struct Frame { const char* cells; uint32_t delay; } frames[] = {
            {"RRRR/RRRR", 50}, {c.second, 100}, {c.third, 300}, {"RRRR/RRRR", 50}, {c.second, 100},
            {c.third, 300},    {c.third, 0},    {c.third, 0}};
        // The 10 ms of frame 2 are again taken as 100. After six frames the delay becomes 0 and
        // the third picture stays.
        for (const Frame& f : frames) {
            EXPECT_EQ(CellLetters(v, 4, 2), f.cells) << "flags " << (int)c.flags;
            EXPECT_EQ(v->frameDelay, f.delay) << "flags " << (int)c.flags;
            FrameDue(v);
        }
    }
    // With an EXIF orientation the first frame is shown upright and stays: the frames are
    // not turned.
    {
        Bytes anim;
        anim.le32(0xFFFFFFFF).le16(0);
        const std::string path = TempDir() + "anim_turned.webp";
        WriteFileBytes(path, WebpFile({{"VP8X", WebpVp8x(0x1A, 120, 40)},
                                       {"ANIM", anim.v},
                                       {"ANMF", WebpCellFrame(0, 0, 4, std::vector<uint32_t>(8, R), 0, 50)},
                                       {"ANMF", WebpCellFrame(0, 0, 2, {B, B, T, T}, 0, 300)},
                                       {"EXIF", ExifTiff(false, {{0x0112, 3, 1, 6}})}}));
        ASSERT_TRUE(LoadIntoViewer(v, path.c_str(), false));
        // Orientation 6 is a quarter turn, so 120 x 40 becomes 40 x 120. Frames drawn at their
        // unturned places would not fit that picture, hence no animation.
        EXPECT_EQ(v->source->width, 40);
        EXPECT_EQ(v->animation, nullptr);
    }
    // P pauses the WebP frames as the GIF ones, and the frame on screen is what is saved.
    ASSERT_TRUE(LoadIntoViewer(v, (TempDir() + "anim0.webp").c_str(), false));
    FrameDue(v);
    SendMessageA(v->window, WM_KEYDOWN, 'P', 0);
    EXPECT_TRUE(v->paused);
    FrameDue(v);
    EXPECT_EQ(CellLetters(v, 4, 2), "RRGR/RRRG");
    const std::string saved = TempDir() + "webpframe2.bmp";
    ASSERT_TRUE(SaveAsRoutine(v, v->source, saved.c_str(), 0));
    std::unique_ptr<ImageHeaderInfo> ihi(ImageImpFile(saved.c_str(), nullptr, true));
    ASSERT_TRUE(ihi->recognised);
    Image back(ihi->width, ihi->height, 3 * 120, 40, nullptr, 24);
    ASSERT_TRUE(Load(ihi.get(), &back, nullptr, false));
    // Row 10, column 75 is the middle of cell (2, 0), which is green in frame 2 and red in frame
    // 1.
    const uint8_t* green = back.pixels + 10 * back.rowStride + 3 * 75;
    EXPECT_EQ((int)green[1], 255) << "frame 2's cell (2, 0)";
    EXPECT_EQ((int)green[2], 0);
}
