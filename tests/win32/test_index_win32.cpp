// The index: the directory listing over a directory the test makes, and the window.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "image/image.h"
#include "index/layout.h"
#include "index/scan_win32.h"
#include "index/thumbnail_win32.h"
#include "index/window_win32.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "settings/settings.h"
#include "win32_support.h"

namespace {

std::vector<std::string> Names(const IndexList& list) {
    std::vector<std::string> names;
    for (const IndexItem* i = list.first; i; i = i->next) names.push_back(i->name);
    return names;
}

}  // namespace

TEST(ScanDirectory, ListsTheCurrentDirectoryInItsOrder) {
    UseDefaultSettings();
    const std::string dir = TempDir() + "scan\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    CreateDirectoryA((dir + "sub").c_str(), nullptr);
    for (const char* name : {"b.jpg", "A.png", "c.txt"}) WriteFileBytes(dir + name, std::vector<uint8_t>(1536, 1));
    // A file of 5 GB (sparse) keeps its whole size.
    HANDLE big = CreateFileA((dir + "big.raw").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(big, INVALID_HANDLE_VALUE);
    LARGE_INTEGER five;
    five.QuadPart = 5LL << 30;
    SetFilePointerEx(big, five, nullptr, FILE_BEGIN);
    SetEndOfFile(big);
    CloseHandle(big);
    char before[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));

    IndexList list;
    settings->idx.bShowDirs = 1;
    EXPECT_EQ(ScanDirectory(&list), 6);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"..", "A.png", "b.jpg", "big.raw", "c.txt", "sub"}));
    EXPECT_EQ(list.count, 6);
    std::string first = list.first->path;
    EXPECT_EQ(first.substr(first.size() - 3), "\\..");
    for (const IndexItem* i = list.first; i; i = i->next) {
        const bool directory = std::string(i->name) == ".." || std::string(i->name) == "sub";
        EXPECT_EQ(i->kind, directory ? kIndexDirectory : kIndexOther) << i->name;
        if (std::string(i->name) == "b.jpg") EXPECT_EQ(i->fileSize, 1536u);
        if (std::string(i->name) == "big.raw") EXPECT_EQ(i->fileSize, 5ull << 30);
    }
    // Without directories neither ".." nor "sub"; the list is emptied first.
    settings->idx.bShowDirs = 0;
    EXPECT_EQ(ScanDirectory(&list), 4);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"A.png", "b.jpg", "big.raw", "c.txt"}));
    list.Free();
    SetCurrentDirectoryA(before);
    DeleteFileA((dir + "big.raw").c_str());
}

// --- the index window in this process ---

namespace {

std::vector<std::pair<std::string, std::string>> g_boxes;
std::function<void()> g_whileBoxIsUp;  // what the user does while the next box shows
void RecordBox(const char* caption, const char* text) {
    g_boxes.emplace_back(caption, text);
    std::function<void()> act;
    act.swap(g_whileBoxIsUp);
    if (act) act();
}

// Runs this thread's messages until none come for a while; the recreate posted at the
// window's creation runs inside them.
void RunMessages(DWORD quietMs = 300) {
    DWORD quiet = GetTickCount();
    while (GetTickCount() - quiet < quietMs) {
        MSG m;
        if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) continue;
            TranslateMessage(&m);
            DispatchMessageA(&m);
            quiet = GetTickCount();
        } else {
            Sleep(5);
        }
    }
}

std::vector<uint8_t> SolidBmp(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    const int stride = (3 * w + 3) / 4 * 4;
    std::vector<uint8_t> pixels((size_t)stride * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            pixels[(size_t)y * stride + 3 * x] = b;
            pixels[(size_t)y * stride + 3 * x + 1] = g;
            pixels[(size_t)y * stride + 3 * x + 2] = r;
        }
    return MakeBmp(w, h, 24, 0, pixels);
}

std::string RecordOf(const std::string& record) {
    std::vector<uint8_t> got;
    for (int i = 0; i < 100 && got.empty(); ++i, Sleep(50)) got = ReadFileBytes(record);
    return std::string(got.begin(), got.end());
}

int32_t MeasuredTextHeight() {
    HDC dc = GetDC(nullptr);
    HFONT font = CreateFontA(13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_RASTER_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "arial");
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size;
    GetTextExtentPoint32A(dc, "Jj", 2, &size);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    return size.cy;
}

// The pop-up menus that show while `window` answers a context-menu message with `lp`:
// each one's rectangle, read from a second thread, which closes it with Escape.
std::vector<RECT> MenusShown(HWND window, LPARAM lp) {
    std::vector<RECT> menus;
    std::atomic<bool> answered{false};
    std::thread t([&] {
        while (!answered) {
            HWND m = FindWindowA("#32768", nullptr);
            if (m && IsWindowVisible(m)) {
                RECT place;
                GetWindowRect(m, &place);
                menus.push_back(place);
                PostMessageA(m, WM_KEYDOWN, VK_ESCAPE, 0);
                // Another menu may take the same window: it is looked for again soon.
                for (int i = 0; i < 100 && !answered && IsWindowVisible(m); ++i) Sleep(20);
            }
            Sleep(20);
        }
    });
    SendMessageA(window, WM_CONTEXTMENU, (WPARAM)window, lp);
    answered = true;
    t.join();
    return menus;
}

class IndexWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareViewerProcess();
        g_boxes.clear();
        g_whileBoxIsUp = nullptr;
        platform::SetMessageHook(RecordBox);
        GetCurrentDirectoryA(MAX_PATH, before);
        settings->idx.bShowDirs = 1;
        settings->idx.bShowOther = 0;
        settings->idx.bShowRes = 1;
        settings->idx.bShowSize = 1;
        settings->idx.iIconX = 64;
        settings->idx.iIconY = 48;
        settings->idx.iIconSpacing = 10;
        root = TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
        dir = root + "pics\\";
        CreateDirectoryA(root.c_str(), nullptr);
        CreateDirectoryA(dir.c_str(), nullptr);
    }
    void TearDown() override {
        if (w && IsWindow(w)) DestroyWindow(w);
        RunMessages(50);
        UnregisterClassA(kIndexClass, GetModuleHandleA(nullptr));
        platform::SetMessageHook(nullptr);
        SetCurrentDirectoryA(before);
        SetEnvironmentVariableA("BRANTOR_RECORD", nullptr);
        UseDefaultSettings();
    }
    void Open() {
        w = CreateIndexWindow(GetModuleHandleA(nullptr), (dir + "index.bti").c_str());
        ASSERT_TRUE(w);
        RunMessages();
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const IndexItem* i = CurrentIndex()->list.first; i; i = i->next) names.push_back(i->name);
        return names;
    }
    const IndexItem* Item(const char* name) const {
        for (const IndexItem* i = CurrentIndex()->list.first; i; i = i->next)
            if (std::string(i->name) == name) return i;
        return nullptr;
    }
    // The client point at the middle of item `index`'s box.
    POINT BoxMiddle(int32_t index) const {
        const IndexGrid& g = CurrentIndex()->grid;
        IndexCellPlaces c = IndexCell(g.cell, index % g.columns, index / g.columns, CurrentIndex()->scroll);
        return {(c.boxLeft + c.boxRight) / 2, (c.boxTop + c.boxBottom) / 2};
    }
    void Click(int32_t index) {
        POINT p = BoxMiddle(index);
        SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        SendMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    }
    COLORREF PixelAt(int32_t x, int32_t y) const {
        HDC dc = GetDC(w);
        COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(w, dc);
        return c;
    }
    char before[MAX_PATH];
    std::string root, dir;
    HWND w = nullptr;
};

}  // namespace

namespace {

// A folder with something of every kind an index meets, indexed once for each test:
// pictures of four formats and one under a name no format has, a picture that does not
// decode, a script, a text file, an empty and a locked one, and a folder.
class IndexedFolderTest : public IndexWindowTest {
protected:
    void SetUp() override {
        IndexWindowTest::SetUp();
        WriteFileBytes(dir + "a.gif", Gif());
        WriteFileBytes(dir + "b red.bmp", SolidBmp(40, 30, 0, 0, 255));
        PngLayout png;
        png.w = 16;
        png.h = 32;
        WriteFileBytes(dir + "c.png", MakePng(png, std::vector<uint8_t>(16 * 32, 200)));
        JpegLayout jpeg;
        jpeg.width = jpeg.height = 16;
        WriteFileBytes(dir + "d.jpg", MakeJpeg(jpeg));
        WriteFileBytes(dir + "gif.dat", Gif());
        // A PNG whose header reads but whose data does not inflate: a picture with an icon.
        std::vector<uint8_t> damaged = MakePng(png, std::vector<uint8_t>(16 * 32, 9));
        for (size_t i = 41; i < 60; ++i) damaged[i] ^= 0x5A;
        WriteFileBytes(dir + "damaged.png", damaged);
        WriteFileBytes(dir + "notes.txt", {'h', 'i'});
        const std::string script = "Brantor SlideShow { display a.gif; }";
        WriteFileBytes(dir + "show.bts", std::vector<uint8_t>(script.begin(), script.end()));
        WriteFileBytes(dir + "empty.bmp", {});
        WriteFileBytes(dir + "locked.gif", Gif());
        CreateDirectoryA((dir + "sub").c_str(), nullptr);
        HANDLE locked = CreateFileA((dir + "locked.gif").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        Open();
        CloseHandle(locked);
    }
    // The places of item `index`'s cell, unscrolled: the red picture is item 2, the tall
    // PNG item 3.
    IndexCellPlaces CellOf(int32_t index) const {
        const IndexGrid& g = CurrentIndex()->grid;
        return IndexCell(g.cell, index % g.columns, index / g.columns, 0);
    }
};

}  // namespace

TEST_F(IndexedFolderTest, TheTitleAndTheItemsInOrder) {
    char title[600];
    GetWindowTextA(w, title, sizeof title);
    EXPECT_STREQ(title, "pics - Brantor Index");
    // The text file, the empty and the unreadable one went once examined.
    EXPECT_EQ(Names(), (std::vector<std::string>{"..", "a.gif", "b red.bmp", "c.png", "d.jpg", "damaged.png",
                                                 "gif.dat", "show.bts", "sub"}));
    EXPECT_EQ(CurrentIndex()->list.count, 9);
    EXPECT_TRUE(g_boxes.empty()) << g_boxes[0].first << ": " << g_boxes[0].second;
}

TEST_F(IndexedFolderTest, PicturesAndFoldersAreTold) {
    for (const char* name : {"a.gif", "b red.bmp", "c.png", "d.jpg", "gif.dat"}) {
        const IndexItem* i = Item(name);
        ASSERT_TRUE(i) << name;
        EXPECT_EQ(i->kind, kIndexPicture) << name;
        EXPECT_TRUE(i->thumbnail) << name;
    }
    for (const char* name : {"..", "sub"}) {
        ASSERT_TRUE(Item(name)) << name;
        EXPECT_EQ(Item(name)->kind, kIndexDirectory) << name;
    }
}

TEST_F(IndexedFolderTest, ThumbnailsFitTheBoxKeepingTheirProportions) {
    const IndexItem* b = Item("b red.bmp");
    ASSERT_TRUE(b && b->thumbnail);
    EXPECT_EQ(b->thumbnail->width, 64);
    EXPECT_EQ(b->thumbnail->height, 48);
    const IndexItem* c = Item("c.png");
    ASSERT_TRUE(c && c->thumbnail);
    EXPECT_EQ(c->thumbnail->width, 24);  // 16 x 32 fitted to 64 x 48
}

TEST_F(IndexedFolderTest, APictureThatDoesNotDecodeAndAScriptShowTheirIcons) {
    for (const char* name : {"damaged.png", "show.bts"}) {
        const IndexItem* i = Item(name);
        ASSERT_TRUE(i) << name;
        EXPECT_EQ(i->kind, kIndexPicture) << name;
        EXPECT_FALSE(i->thumbnail) << name;
        EXPECT_TRUE(i->icon) << name;
        EXPECT_EQ(i->width, GetSystemMetrics(SM_CXICON)) << name;
        EXPECT_EQ(i->bitsPerPixel, 4) << name;
    }
}

TEST_F(IndexedFolderTest, TheWindowFitsTheGridOfCaptionedCells) {
    // The grid, measured in the same font: three caption lines with size and depth shown.
    const int32_t th = MeasuredTextHeight();
    const IndexGrid& g = CurrentIndex()->grid;
    EXPECT_EQ(g.cell.cellWidth, 64 + 10 + 5);
    EXPECT_EQ(g.cell.cellHeight, 10 + 48 + 6 + 3 * th);
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, g.columns * g.cell.cellWidth + 10);
    EXPECT_EQ(client.bottom, g.rows * g.cell.cellHeight + 10);
    EXPECT_EQ(g.rows, (9 + g.columns - 1) / g.columns);
}

TEST_F(IndexedFolderTest, ACellShowsItsFrameRaisedBevelAndPicture) {
    RunMessages(100);
    const IndexCellPlaces c = CellOf(2);
    EXPECT_EQ(PixelAt(c.frameLeft, c.frameTop), RGB(0, 0, 0));
    EXPECT_EQ(PixelAt(c.bevelLeft + 1, c.bevelTop + 5), RGB(255, 255, 255));  // light line, left
    EXPECT_EQ(PixelAt(c.bevelRight - 1, c.bevelTop + 5), RGB(128, 128, 128));  // dark line, right
    EXPECT_EQ(PixelAt(c.boxLeft + 30, c.boxTop + 20), RGB(255, 0, 0));
    EXPECT_EQ(PixelAt(c.cellLeft + 1, c.cellTop + 1), RGB(255, 255, 255));
    // The tall PNG leaves grey bands left and right of it.
    const IndexCellPlaces p = CellOf(3);
    EXPECT_EQ(PixelAt(p.boxLeft + 2, p.boxTop + 20), RGB(192, 192, 192));
    EXPECT_EQ(PixelAt(p.boxRight - 2, p.boxTop + 20), RGB(192, 192, 192));
    EXPECT_EQ(PixelAt((p.boxLeft + p.boxRight) / 2, p.boxTop + 20), RGB(200, 200, 200));
}

TEST_F(IndexedFolderTest, APressedButtonSinksTheBevel) {
    RunMessages(100);
    const IndexCellPlaces c = CellOf(2);
    POINT m = BoxMiddle(2);
    SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(m.x, m.y));
    // The colours of the bevel's lines exchange; the picture stays.
    EXPECT_EQ(PixelAt(c.bevelLeft + 1, c.bevelTop + 5), RGB(128, 128, 128));
    EXPECT_EQ(PixelAt(c.bevelRight - 1, c.bevelTop + 5), RGB(255, 255, 255));
    EXPECT_EQ(PixelAt(c.boxLeft + 30, c.boxTop + 20), RGB(255, 0, 0));
    CurrentIndex()->pressed = false;  // released elsewhere: nothing opens
    SendMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(m.x, m.y));
}

TEST_F(IndexWindowTest, ClicksOpenDirectoriesPicturesAndOtherFiles) {
    settings->idx.bShowOther = 1;
    WriteFileBytes(dir + "a.gif", Gif());
    WriteFileBytes(dir + "notes.brantorrec", {'x'});
    const std::string recorder = Here() + "recorder.exe", record = TempDir() + "index_record.txt";
    SetEnvironmentVariableA("BRANTOR_RECORD", record.c_str());
    RegSetText(HKEY_CLASSES_ROOT, ".brantorrec", nullptr, "brantorrecfile");
    RegSetText(HKEY_CLASSES_ROOT, "brantorrecfile\\shell\\open\\command", nullptr, "\"" + recorder + "\" \"%1\"");
    std::snprintf(settings->szProgramPath, sizeof settings->szProgramPath, "%s", recorder.c_str());
    Open();
    ASSERT_EQ(Names(), (std::vector<std::string>{"..", "a.gif", "notes.brantorrec"}));
    const std::string here = std::string(CurrentIndex()->directory) + "\\";  // the window's own spelling

    // What the new instance (here the recorder) is given, from its first argument on.
    const std::string args[] = {"\"" + here + "..\\index.bti\"", "\"" + here + "a.gif\"", "\"" + here + "notes.brantorrec\""};
    for (int32_t index = 0; index < 3; ++index) {
        DeleteFileA(record.c_str());
        Click(index);
        const std::string got = RecordOf(record);
        EXPECT_EQ(got.substr(got.size() > args[index].size() ? got.size() - args[index].size() : 0), args[index]);
    }
    // A release without a press opens nothing; a click beside the boxes neither.
    DeleteFileA(record.c_str());
    POINT p = BoxMiddle(1);
    SendMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    Sleep(500);
    EXPECT_TRUE(ReadFileBytes(record).empty());
    RegDeleteAll(HKEY_CLASSES_ROOT, ".brantorrec");
    RegDeleteAll(HKEY_CLASSES_ROOT, "brantorrecfile");
}

// Names in Cyrillic, CJK and with an emoji are listed as the names they are, in the index's
// order, and each becomes a thumbnail: the index reads the folder in UTF-8 and opens the
// files by those names.
TEST_F(IndexWindowTest, NamesInAnyLanguageAreListedAndRead) {
    const std::vector<std::string> names = {"cat \xF0\x9F\x98\xBA.gif", "\xD0\x9A\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB0.gif",
                                            "\xE7\x8C\xAB\xE3\x81\xA8\xE7\x8A\xAC.gif"};
    for (const std::string& name : names) WriteFileBytes(dir + name, Gif());
    Open();
    std::vector<std::string> want = {".."};
    want.insert(want.end(), names.begin(), names.end());
    ASSERT_EQ(Names(), want);
    for (const std::string& name : names) {
        const IndexItem* item = Item(name.c_str());
        ASSERT_NE(item, nullptr) << name;
        EXPECT_NE(item->thumbnail, nullptr) << name;
    }
}

TEST_F(IndexWindowTest, AClickSurvivesARecreateUnderTheBoxOfAFailedStart) {
    settings->idx.bShowDirs = 0;
    WriteFileBytes(dir + "a.gif", Gif());
    Open();
    ASSERT_EQ(Names(), std::vector<std::string>{"a.gif"});
    std::snprintf(settings->szProgramPath, sizeof settings->szProgramPath, "%s", (root + "none.exe").c_str());
    // While the box says the start failed, the picture goes and "Recreate" runs; what the
    // freed items held is taken again at once, as in a busy heap.
    std::vector<std::unique_ptr<char[]>> reused;
    g_whileBoxIsUp = [&] {
        DeleteFileA((dir + "a.gif").c_str());
        SendMessageA(w, WM_COMMAND, IDM_RECREATE, 0);
        for (int i = 0; i < 256; ++i) {
            reused.emplace_back(new char[sizeof(IndexItem)]);
            std::memset(reused.back().get(), 0xFF, sizeof(IndexItem));
        }
    };
    Click(0);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], (std::pair<std::string, std::string>{"Attention!", "Couldn't execute Brantor.EXE"}));
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(CurrentIndex()->list.count, 0);
}

// One cell drawn on white: every caption line within it (the row below paints over what
// passes its bottom), and a name too long for it cut short rather than run on.
TEST(IndexCaption, EveryLineStaysInItsCell) {
    PrepareViewerProcess();
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 400, 300);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HFONT font = CreateFontA(13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_RASTER_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "arial");
    HGDIOBJ oldFont = SelectObject(dc, font);
    const int32_t th = MeasuredTextHeight();
    // Names with descenders, the lowest ink a line has.
    struct Case {
        int32_t kind;
        bool res, size;
    } cases[] = {{kIndexOther, false, false}, {kIndexPicture, true, false}, {kIndexPicture, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + (c.res ? " res" : "") + (c.size ? " size" : ""));
        settings->idx.bShowRes = c.res;
        settings->idx.bShowSize = c.size;
        const IndexGrid g = IndexGridLayout(64, 48, 10, th, c.res, c.size, 1, 400, 300);
        IndexItem* item = NewIndexItem("C:\\p\\gjpqy gjpqy gjpqy gjpqy gjpqy gjpqy.gif", 2048, false, nullptr, nullptr);
        item->kind = c.kind;
        item->width = 640;
        item->height = 480;
        item->bitsPerPixel = 24;
        RECT all = {0, 0, 400, 300};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        DrawIndexItem(item, dc, g.cell, 0, 0, 0, 300, false);
        DestroyIndexItem(item);
        const IndexCellPlaces cell = IndexCell(g.cell, 0, 0, 0);
        int inkBelow = 0, inkRight = 0, inkLastRows = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                if ((GetPixel(dc, x, y) & 0xFFFFFF) == 0xFFFFFF) continue;
                if (y >= cell.cellBottom) ++inkBelow;
                else if (x >= cell.cellRight) ++inkRight;
                else if (y >= cell.cellBottom - 4) ++inkLastRows;
            }
        EXPECT_EQ(inkBelow, 0);
        EXPECT_EQ(inkRight, 0);
        EXPECT_GT(inkLastRows, 0) << "the last line reaches the cell's bottom";
    }
    SelectObject(dc, oldFont);
    DeleteObject(font);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    UseDefaultSettings();
}

// A caption of a name in another script shows its letters: the cell's text equals the
// same words drawn from UTF-16 in the same place.
TEST(IndexCaption, NamesInAnyScriptShowTheirLetters) {
    PrepareViewerProcess();
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen), want = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 200), wantBitmap = CreateCompatibleBitmap(screen, 200, 200);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap), oldWant = SelectObject(want, wantBitmap);
    settings->idx.bShowRes = settings->idx.bShowSize = 0;
    const int32_t th = MeasuredTextHeight();
    const IndexGrid g = IndexGridLayout(64, 48, 10, th, false, false, 1, 200, 200);
    IndexItem* item = NewIndexItem("C:\\p\\\xD0\x96\xD1\x83\xD0\xBA.gif", 10, false, nullptr, nullptr);
    item->kind = kIndexOther;
    RECT all = {0, 0, 200, 200};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    FillRect(want, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawIndexItem(item, dc, g.cell, 0, 0, 0, 200, false);
    DestroyIndexItem(item);
    const IndexCellPlaces cell = IndexCell(g.cell, 0, 0, 0);
    const IndexTextLine at = IndexCaptionLine(cell, g.cell, 0);
    RECT text = {at.left, at.top, at.right, at.bottom};
    SelectObject(want, GetCurrentObject(dc, OBJ_FONT));
    SetBkMode(want, GetBkMode(dc));
    SetTextColor(want, GetTextColor(dc));
    DrawTextW(want, L"\u0416\u0443\u043A.gif", -1, &text, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    int differ = 0, ink = 0;
    for (int y = at.top; y < at.bottom; ++y)
        for (int x = at.left; x < at.right; ++x) {
            const COLORREF a = GetPixel(dc, x, y), b = GetPixel(want, x, y);
            differ += a != b;
            ink += (b & 0xFFFFFF) != 0xFFFFFF;
        }
    EXPECT_GT(ink, 0);
    EXPECT_EQ(differ, 0);
    SelectObject(dc, oldBitmap);
    SelectObject(want, oldWant);
    DeleteObject(bitmap);
    DeleteObject(wantBitmap);
    DeleteDC(dc);
    DeleteDC(want);
    UseDefaultSettings();
}

TEST_F(IndexWindowTest, ScrollingKeysAndTheBoxSizeChangedElsewhere) {
    for (int i = 0; i < 40; ++i) WriteFileBytes(dir + "p" + std::to_string(100 + i) + ".gif", Gif());
    Open();
    ASSERT_EQ(CurrentIndex()->list.count, 41);
    // A window smaller than its grid scrolls.
    ShowWindow(w, SW_RESTORE);
    SetWindowPos(w, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
    RunMessages(100);
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
    const IndexGrid& g = CurrentIndex()->grid;
    ASSERT_GT(g.rows * g.cell.cellHeight, g.clientHeight);
    auto pos = [&]() {
        SCROLLINFO si = {sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(w, SB_VERT, &si);
        return si;
    };
    EXPECT_EQ(pos().nMax, g.rows * g.cell.cellHeight);
    EXPECT_EQ((int32_t)pos().nPage, g.clientHeight);
    SendMessageA(w, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(pos().nPos, 2);
    SendMessageA(w, WM_KEYDOWN, VK_NEXT, 0);
    EXPECT_EQ(pos().nPos, 2 + g.cell.cellHeight);
    SendMessageA(w, WM_KEYDOWN, VK_END, 0);
    const int32_t bottom = g.rows * g.cell.cellHeight - g.clientHeight + 1;
    EXPECT_EQ(pos().nPos, bottom);
    EXPECT_EQ(CurrentIndex()->scroll, bottom);
    SendMessageA(w, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(pos().nPos, bottom);
    SendMessageA(w, WM_KEYDOWN, VK_PRIOR, 0);
    EXPECT_EQ(pos().nPos, bottom - g.cell.cellHeight);
    SendMessageA(w, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(pos().nPos, 0);
    SendMessageA(w, WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(pos().nPos, 0);

    // Another instance's sheet changed the box: the next paint rebuilds for it.
    settings->idx.iIconX = 96;
    settings->idx.iIconY = 96;
    InvalidateRect(w, nullptr, FALSE);
    RunMessages();
    EXPECT_EQ(CurrentIndex()->builtX, 96);
    EXPECT_EQ(CurrentIndex()->grid.cell.cellWidth, 96 + 10 + 5);
    EXPECT_EQ(Item("p100.gif")->thumbnail->width, 96);
    // Sizes the registry cannot hold for a cell are held to what one can.
    settings->idx.iIconX = 5;
    settings->idx.iIconY = 100000;
    InvalidateRect(w, nullptr, FALSE);
    RunMessages();
    EXPECT_EQ(CurrentIndex()->grid.cell.iconX, 32);
    EXPECT_EQ(CurrentIndex()->grid.cell.iconY, 1024);
}

// The index's own menu, and only it: a right click on the caption shows no system menu
// after it.
TEST_F(IndexWindowTest, TheMenuOpensAtThePointerOrForTheKeyAtTheWindow) {
    Open();
    RECT client, frame;
    GetClientRect(w, &client);
    GetWindowRect(w, &frame);
    POINT middle = {client.right / 2, client.bottom / 2};
    ClientToScreen(w, &middle);
    POINT origin = {0, 0};
    ClientToScreen(w, &origin);
    const POINT caption = {(frame.left + frame.right) / 2, (frame.top + origin.y) / 2};
    ASSERT_EQ(SendMessageA(w, WM_NCHITTEST, 0, MAKELPARAM(caption.x, caption.y)), HTCAPTION);
    struct Case {
        LPARAM lp;
        POINT at;
    } cases[] = {{MAKELPARAM(300, 200), {300, 200}}, {MAKELPARAM(-1, -1), middle},
                 {MAKELPARAM(caption.x, caption.y), caption}};
    for (const Case& c : cases) {
        const std::vector<RECT> menus = MenusShown(w, c.lp);
        ASSERT_EQ(menus.size(), 1u) << c.at.x << ", " << c.at.y;
        EXPECT_EQ(menus[0].left, c.at.x);
        EXPECT_EQ(menus[0].top, c.at.y);
    }
}

TEST_F(IndexWindowTest, ClosedWhileCreatingEndsTheCreation) {
    for (int i = 0; i < 30; ++i) WriteFileBytes(dir + "p" + std::to_string(100 + i) + ".gif", Gif());
    w = CreateIndexWindow(GetModuleHandleA(nullptr), (dir + "index.bti").c_str());
    // The close arrives while the first thumbnails are made.
    PostMessageA(w, WM_COMMAND, IDM_RECREATE, 0);
    PostMessageA(w, WM_KEYDOWN, VK_ESCAPE, 0);
    RunMessages();
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(CurrentIndex()->creating);
    EXPECT_EQ(CurrentIndex()->list.first, nullptr);
}

TEST_F(IndexWindowTest, ADirectoryThatCannotBeEnteredListsNothing) {
    w = CreateIndexWindow(GetModuleHandleA(nullptr), (dir + "index.bti").c_str());
    RunMessages();
    std::snprintf(CurrentIndex()->directory, sizeof CurrentIndex()->directory, "%s", (root + "gone").c_str());
    SendMessageA(w, WM_COMMAND, IDM_RECREATE, 0);
    EXPECT_EQ(CurrentIndex()->list.count, 0);
    EXPECT_EQ(CurrentIndex()->list.first, nullptr);
}

namespace {

// A top-level window of process `pid` with that title, or none.
struct ProcessWindowLook {
    DWORD pid;
    const char* title;
    HWND found;
};
BOOL CALLBACK LookForProcessWindow(HWND w, LPARAM lp) {
    auto* look = reinterpret_cast<ProcessWindowLook*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char title[256] = "";
    GetWindowTextA(w, title, sizeof title);
    if (pid != look->pid || std::strcmp(title, look->title) != 0) return TRUE;
    look->found = w;
    return FALSE;
}
HWND ProcessWindow(DWORD pid, const char* title) {
    ProcessWindowLook look = {pid, title, nullptr};
    EnumWindows(LookForProcessWindow, (LPARAM)&look);
    return look.found;
}

}  // namespace

// Brantor.exe: C:\ has its own title, ".." opens the parent's index, and Escape while
// thumbnails are made ends their making there, and the process.
TEST(BrantorExe, IndexProcesses) {
    MarkInstalled();
    const std::string parent = TempDir() + "exeparent\\", child = parent + "child\\";
    CreateDirectoryA(parent.c_str(), nullptr);
    CreateDirectoryA(child.c_str(), nullptr);
    DWORD code = 99;
    auto boxes = RunBrantor("\"C:\\index.bti\"", &code);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].index);
    EXPECT_EQ(boxes[0].caption, "C:\\ - Brantor Index");

    for (int i = 0; i < 300; ++i) {
        JpegLayout big;
        big.width = 256;
        big.height = 256;
        if (i == 0) WriteFileBytes(child + "p000.jpg", MakeJpeg(big));
        else CopyFileA((child + "p000.jpg").c_str(), (child + "p" + std::to_string(1000 + i) + ".jpg").c_str(), FALSE);
    }
    // Folders shown: the first cell is "..", a click on it opens the parent's index.
    const BYTE on = 1;
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Korvane\\Brantor", &key), ERROR_SUCCESS);
    RegSetValueExA(key, "idx.bShowDirs", 0, REG_BINARY, &on, 1);
    RegCloseKey(key);
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(StartProcess("\"" + Here() + "Brantor.exe\" \"" + child + "index.bti\"", &pi));
    // However the test ends, the process and the setting go.
    struct Cleanup {
        ~Cleanup() {
            HKEY settingsKey;
            if (RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Korvane\\Brantor", &settingsKey) == ERROR_SUCCESS) {
                RegDeleteValueA(settingsKey, "idx.bShowDirs");
                RegCloseKey(settingsKey);
            }
        }
    } setting;
    ProcessGuard guard{pi};
    HWND index = nullptr;
    for (int i = 0; i < 200 && !index; ++i, Sleep(50)) index = FindWindowA("BrantorIndexWnd", "child - Brantor Index");
    ASSERT_TRUE(index);
    Sleep(300);
    // The default box of 88 x 66 with a spacing of 10: the first box's middle.
    PostMessageA(index, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10 + 2 + 44, 10 + 2 + 33));
    PostMessageA(index, WM_LBUTTONUP, 0, MAKELPARAM(10 + 2 + 44, 10 + 2 + 33));
    HWND parentIndex = nullptr;
    for (int i = 0; i < 200 && !parentIndex; ++i, Sleep(50))
        parentIndex = FindWindowA("BrantorIndexWnd", "exeparent - Brantor Index");
    EXPECT_TRUE(parentIndex);
    if (parentIndex) PostMessageA(parentIndex, WM_CLOSE, 0, 0);
    // Escape while the thumbnails are made: the creation ends there, not after the
    // hundreds still to make. Asked for its position from then on, the bar of "Creating
    // index" gives the same figure each time it answers, or no answer at all.
    HWND creating = ProcessWindow(pi.dwProcessId, "Creating index");
    ASSERT_TRUE(creating) << "the thumbnails were all made before Escape";
    HWND bar = GetDlgItem(creating, IDC_PROGRESS_BAR);
    DWORD_PTR before = 0, answer = 0;
    ASSERT_TRUE(SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 30000, &before));
    ASSERT_LT(before, 90u);
    ASSERT_TRUE(SendMessageTimeoutA(index, WM_KEYDOWN, VK_ESCAPE, 0, SMTO_NORMAL, 30000, &answer));
    std::set<DWORD_PTR> after;
    for (int i = 0; i < 3000 && after.size() < 2 && IsWindow(bar); ++i, Sleep(20))
        if (SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 1000, &answer)) after.insert(answer);
    EXPECT_LE(after.size(), 1u) << "thumbnails were still made after Escape";
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
}
