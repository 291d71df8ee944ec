// The viewer in this process: loading, placing, the mouse and keys, the menu, the
// commands, drops, and the Open and Save dialogs driven from a second thread.
#include <windows.h>

#include <commdlg.h>
#include <dlgs.h>
#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/file_dialogs_win32.h"
#include "display/display.h"
#include "display/display_images_win32.h"
#include "display/progress_win32.h"
#include "import/export.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "settings/settings.h"
#include "viewer/viewer_win32.h"
#include "win32_support.h"

namespace {

std::vector<std::pair<std::string, std::string>> g_messages;
std::vector<std::string> g_questions;
int g_answer = IDNO;
void Record(const char* caption, const char* text) { g_messages.emplace_back(caption, text); }
int Reply(const char* caption, const char* text, unsigned) {
    g_questions.push_back(std::string(caption) + " | " + text);
    return g_answer;
}

// A true-colour BMP of w x h whose pixel (x, y) is (x, y, 128), saved as `name`.
std::string Picture(const std::string& name, int w, int h) {
    Image img(w, h, 3 * w, h, nullptr, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img.pixels + (size_t)y * img.rowStride + 3 * x;
            p[0] = 128;
            p[1] = (uint8_t)y;
            p[2] = (uint8_t)x;
        }
    std::string path = TempDir() + name;
    EXPECT_TRUE(SaveAs(0, path.c_str(), &img));
    return path;
}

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
    MoveWindow(v->window, win.left, win.top, w + (win.right - win.left) - client.right,
               h + (win.bottom - win.top) - client.bottom, TRUE);
    Pump(20);
}

// A drag with the left button by (dx, dy) screen pixels.
void Drag(Viewer* v, int dx, int dy) {
    SetCursorPos(400, 400);
    SendMessageA(v->window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    SetCursorPos(400 + dx, 400 + dy);
    SendMessageA(v->window, WM_MOUSEMOVE, MK_LBUTTON, 0);
    SendMessageA(v->window, WM_LBUTTONUP, 0, 0);
}

std::vector<std::string> MenuTexts(HMENU menu) {
    std::vector<std::string> texts;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char text[64] = "";
        GetMenuStringA(menu, i, text, sizeof text, MF_BYPOSITION);
        texts.push_back(GetMenuItemID(menu, i) == 0 && !*text ? "-" : text);
    }
    return texts;
}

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
    std::thread t([&] {
        HWND menu = nullptr;
        for (DWORD start = GetTickCount(); !menu && GetTickCount() - start < 10000; Sleep(20)) {
            HWND m = FindWindowA("#32768", nullptr);
            if (m && IsWindowVisible(m)) menu = m;
        }
        if (!menu) return;
        GetWindowRect(menu, &place);
        PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    SendMessageA(window, WM_CONTEXTMENU, (WPARAM)window, lp);
    t.join();
    return place;
}

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareViewerProcess();
        g_messages.clear();
        g_questions.clear();
        platform::SetMessageHook(Record);
        platform::SetQuestionHook(Reply);
        v = CreateViewer(GetModuleHandleA(nullptr));
    }
    void TearDown() override {
        if (IsWindow(v->window)) DestroyWindow(v->window);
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
    EXPECT_EQ(Title(), "Brantor");
    std::string cat = Picture("cat.bmp", 200, 80);
    ASSERT_TRUE(LoadIntoViewer(v, cat.c_str(), true));
    EXPECT_EQ(Title(), "cat.bmp - Brantor v3.0");
    EXPECT_EQ(v->clientW, 200);
    EXPECT_EQ(v->clientH, 80);
    EXPECT_EQ(settings->stat.iOpen, 1);
    settings->disp.bTitleRes = 1;
    ASSERT_TRUE(LoadIntoViewer(v, cat.c_str(), false));
    EXPECT_EQ(Title(), "cat.bmp (200x80x24) - Brantor v3.0");
    // A damaged file keeps the pictures and the title, and says why.
    std::string bad = TempDir() + "bad.gif";
    WriteFileBytes(bad, {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B});
    Image* before = v->source;
    for (int i = 0; i < 100; ++i) {
        g_messages.clear();
        ASSERT_FALSE(LoadIntoViewer(v, bad.c_str(), true));
        ASSERT_EQ(g_messages.size(), 1u);
        EXPECT_EQ(g_messages[0].first, "bti_GIF");
        EXPECT_EQ(g_messages[0].second, "No image found");
    }
    EXPECT_EQ(v->source, before);
    EXPECT_EQ(Title(), "cat.bmp (200x80x24) - Brantor v3.0");
}

TEST_F(ViewerTest, SmallPicturesAreCentredWithBlackBands) {
    // (Windows are at least about 110 pixels wide.)
    ASSERT_TRUE(LoadIntoViewer(v, Picture("small.bmp", 200, 80).c_str(), false));
    SetClient(v, 201, 90);
    EXPECT_EQ(v->marginX, 1);
    EXPECT_EQ(v->marginY, 5);
    RedrawViewer(v);
    HDC dc = GetDC(v->window);
    EXPECT_EQ(GetPixel(dc, 0, 40) & 0xFFFFFF, 0u);
    EXPECT_EQ(GetPixel(dc, 50, 2) & 0xFFFFFF, 0u);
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
    for (auto& c : cases) {
        SendMessageA(v->window, WM_KEYDOWN, c.key, 0);
        EXPECT_EQ(v->scrollX, c.x) << c.key;
        EXPECT_EQ(v->scrollY, c.y) << c.key;
    }
    SendMessageA(v->window, WM_KEYDOWN, VK_NEXT, 0);
    HDC dc = GetDC(v->window);
    EXPECT_EQ(GetPixel(dc, 199, 199), RGB(499 & 255, 399 & 255, 128)) << "the bottom-right corner exactly";
    ReleaseDC(v->window, dc);
    SendMessageA(v->window, WM_KEYDOWN, VK_HOME, 0);
    Drag(v, -20, -10);
    EXPECT_EQ(v->scrollX, 20);
    EXPECT_EQ(v->scrollY, 10);
    // The cursor says which way the picture can move.
    SendMessageA(v->window, WM_SETCURSOR, (WPARAM)v->window, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_SIZEALL));
    // Escape closes the window; nothing loads into it afterwards.
    SendMessageA(v->window, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(IsWindow(v->window));
    EXPECT_EQ(v->source, nullptr);
    EXPECT_EQ(v->display, nullptr);
    EXPECT_FALSE(LoadIntoViewer(v, Picture("late.bmp", 4, 4).c_str(), false));
}

TEST_F(ViewerTest, TheMenuFollowsThePicture) {
    std::string path = Picture("menu.bmp", 240, 160);
    ASSERT_TRUE(LoadIntoViewer(v, path.c_str(), false));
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
    EXPECT_EQ(v->display->width, 150);
    EXPECT_EQ(v->display->height, 100);
    menu = BuildViewerMenu(v);
    // 150 x 100 in a client of 180 x 100: sizing items, and the original size to go back to.
    EXPECT_EQ(MenuTexts(SubMenu(menu, "View")), (std::vector<std::string>{"Size window to image", "Size image to window",
                                                                          "Restore original size", "Use as desktop wallpaper"}));
    DestroyMenu(menu);
    SendMessageA(v->window, WM_COMMAND, IDM_RESTORE_SIZE, 0);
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
    EXPECT_EQ(mm.ptMaxPosition.y, -GetSystemMetrics(SM_CYFRAME) - GetSystemMetrics(SM_CYCAPTION));
    EXPECT_EQ(mm.ptMaxSize.y, GetSystemMetrics(SM_CYSCREEN) + 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION));
    SendMessageA(v->window, WM_COMMAND, IDM_RESTORE_WINDOW, 0);
    EXPECT_FALSE(IsZoomed(v->window));
    EXPECT_EQ(v->clientW, 240);
}

TEST_F(ViewerTest, SizeWindowToImageKeepsTheWindowInTheWorkArea) {
    RECT work;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    auto inWorkArea = [&]() {
        RECT r;
        GetWindowRect(v->window, &r);
        return r.left >= work.left && r.top >= work.top && r.right <= work.right && r.bottom <= work.bottom;
    };
    // As large as the screen: the window fills the work area and the picture is panned.
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_TRUE(LoadIntoViewer(v, Picture("screen.bmp", sw, sh).c_str(), false));
    EXPECT_TRUE(inWorkArea());
    EXPECT_LT(v->clientH, sh);
    SendMessageA(v->window, WM_KEYDOWN, VK_NEXT, 0);
    EXPECT_EQ(v->scrollX, sw - v->clientW);
    EXPECT_EQ(v->scrollY, sh - v->clientH);
    // A small picture in a window near the bottom-right corner: moved up and left, whole.
    SetWindowPos(v->window, nullptr, work.right - 60, work.bottom - 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(LoadIntoViewer(v, Picture("corner.bmp", 200, 100).c_str(), false));
    EXPECT_TRUE(inWorkArea());
    EXPECT_EQ(v->clientW, 200);
    EXPECT_EQ(v->clientH, 100);
}

TEST_F(ViewerTest, TheMenuOpensAtThePointerOrForTheKeyAtTheWindow) {
    ASSERT_TRUE(LoadIntoViewer(v, Picture("keyed.bmp", 240, 160).c_str(), false));
    POINT middle = {120, 80};
    ClientToScreen(v->window, &middle);
    struct Case {
        LPARAM lp;
        POINT at;
    } cases[] = {{MAKELPARAM(300, 200), {300, 200}}, {MAKELPARAM(-1, -1), middle}};
    for (const Case& c : cases) {
        const RECT menu = MenuPlace(v->window, c.lp);
        EXPECT_EQ(menu.left, c.at.x);
        EXPECT_EQ(menu.top, c.at.y);
    }
}

TEST_F(ViewerTest, AutomaticSizingStopsOnceThePictureFits) {
    ASSERT_TRUE(LoadIntoViewer(v, Picture("auto.bmp", 200, 160).c_str(), false));
    settings->disp.bAutoSize = 1;
    SetClient(v, 400, 200);
    Pump(100);
    EXPECT_EQ(v->display->width, 250);
    EXPECT_EQ(v->display->height, 200);
    Image* now = v->display;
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
    EXPECT_EQ(g_questions[0], path + " | Do you really want to delete this file form the disk?");
    EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    g_answer = IDYES;
    SendMessageA(v->window, WM_COMMAND, IDM_DELETE, 0);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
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
    std::string file = std::string(windows) + (windows[std::strlen(windows) - 1] == '\\' ? "" : "\\") + "Brantor Wallpaper";
    std::vector<uint8_t> written = ReadFileBytes(file);
    ASSERT_EQ(written.size(), 54u + 10 * 36);
    EXPECT_EQ(written[0], 'B');
    char wallpaper[MAX_PATH] = "";
    SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, wallpaper, 0);
    EXPECT_EQ(std::string(wallpaper), file);
}

namespace {
// A drop of these names, as the shell hands it over.
HDROP MakeDrop(const std::vector<std::string>& names) {
    std::string list;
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

TEST_F(ViewerTest, DroppedNamesTooLongAreRefused) {
    ASSERT_TRUE(LoadIntoViewer(v, Picture("keep.bmp", 8, 8).c_str(), false));
    HandleDrop(v->window, MakeDrop({"C:\\" + std::string(600, 'x') + ".bmp"}));
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].first, "Attention!");
    EXPECT_EQ(g_messages[0].second, "Path too long");
    EXPECT_TRUE(AnswerBrantors(SayNo).empty()) << "nothing was started";
}

TEST_F(ViewerTest, DroppedFilesOpenInNewProcesses) {
    MarkInstalled();
    ASSERT_TRUE(LoadIntoViewer(v, Picture("target.bmp", 8, 8).c_str(), false));
    std::vector<std::string> names = {Picture("drop one.bmp", 4, 4), Picture("drop2.bmp", 4, 4), Picture("drop3.bmp", 4, 4)};
    Image* before = v->source;
    HandleDrop(v->window, MakeDrop(names));
    auto boxes = AnswerBrantors(SayNo);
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
    return std::thread([title, drive] {
        HWND dialog = nullptr;
        for (DWORD start = GetTickCount(); !dialog && GetTickCount() - start < 20000; Sleep(50))
            dialog = FindWindowA("#32770", title);
        if (dialog) {
            Sleep(300);
            drive(dialog);
        }
    });
}

void TypeName(HWND dialog, const std::string& name) {
    HWND field = GetDlgItem(dialog, cmb13);
    if (!field) field = GetDlgItem(dialog, edt1);
    SendMessageA(field, WM_SETTEXT, 0, (LPARAM)name.c_str());
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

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
    std::snprintf(settings->szLastImpDir, sizeof settings->szLastImpDir, "%s", dir.c_str());
    std::string info, button, title;
    auto t = DriveDialog("Open image file", [&](HWND dialog) {
        HWND list = FindWindowExA(FindWindowExA(dialog, nullptr, "SHELLDLL_DefView", nullptr), nullptr, "SysListView32", nullptr);
        SetFocus(list);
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
    t.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::string(buffer), dir + "only.gif");
    EXPECT_EQ(std::string(settings->szLastImpDir) + "\\", dir);
    EXPECT_EQ(button, "View");
    EXPECT_EQ(info, "2x2x1, Graphics Interchange Format, LZW");
}

TEST_F(ViewerTest, InformationLineCases) {
    std::string dir = TempDir() + "info\\";
    CreateDirectoryA(dir.c_str(), nullptr);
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
    EXPECT_FALSE(OpenImageDialog(v->window, buffer, sizeof buffer, true));
    t.join();
    EXPECT_EQ(std::string(settings->szLastImpDir), dir + "\\");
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
        for (int round = 0; round < 2; ++round) {
            HWND dialog = nullptr;
            for (DWORD start = GetTickCount(); !dialog && GetTickCount() - start < 20000; Sleep(50))
                dialog = FindWindowA("#32770", "Save image as");
            if (!dialog) return;
            ++shown;
            Sleep(300);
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
    ASSERT_EQ(g_questions.size(), 2u);
    EXPECT_EQ(g_questions[0], dir + "old.bmp | File already exists!\nOverwrite it?");
}
