// The slideshow player in a viewer window of this process: scripts read whole, the
// pictures shown, the settings restored and the window closed at the end.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/display_images_win32.h"
#include "display/progress_win32.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "slideshow/player_win32.h"
#include "viewer/viewer_win32.h"
#include "win32_support.h"

namespace {

std::vector<std::pair<std::string, std::string>> g_messages;
std::function<void()> g_onMessage;  // what the user does while a box shows
void Record(const char* caption, const char* text) {
    g_messages.emplace_back(caption, text);
    if (g_onMessage) g_onMessage();
}

void WriteText(const std::string& path, const std::string& text) {
    WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class SlideshowTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareViewerProcess();
        g_messages.clear();
        g_onMessage = nullptr;
        platform::SetMessageHook(Record);
        v = CreateViewer(GetModuleHandleA(nullptr));
        dir = TempDir();
        WriteFileBytes(dir + "one.gif", Gif());
        WriteFileBytes(dir + "two.gif", Gif());
    }
    void TearDown() override {
        if (IsWindow(v->window)) DestroyWindow(v->window);
        // The closed viewer asked this thread to quit: the request must not end the
        // modal loops of later tests.
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        delete v;
        platform::SetMessageHook(nullptr);
        SetProgressFactory(nullptr);
    }
    Viewer* v = nullptr;
    std::string dir;
};

}  // namespace

TEST_F(SlideshowTest, PlaysTheScriptThenClosesTheWindow) {
    // The first name is the script folder's, wherever this process stands.
    const std::string script = dir + "show.bts";
    WriteText(script, "brantor slideshow My holiday {\r\n display one.gif; delay 0;\r\n display \"" + dir +
                          "two.gif\"; // the last\r\n}\r\ndisplay nothing.gif;");
    settings->disp.bRunMaximized = 0;
    settings->disp.bAutoSize = 1;
    const int32_t opened = settings->stat.iOpen;
    EXPECT_TRUE(RunSlideshow(v, script.c_str())) << ErrorPair();
    EXPECT_FALSE(IsWindow(v->window));
    EXPECT_EQ(settings->stat.iOpen, opened + 2);
    EXPECT_EQ(settings->disp.bRunMaximized, 0);
    EXPECT_EQ(settings->disp.bAutoSize, 1);
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(SlideshowTest, AnEndlessScriptWhosePicturesAllFailShowsAWindowToClose) {
    WriteText(dir + "gone.bts", "Brantor SlideShow { loop { display missing.gif; } }");
    // The user closes the window from its third box on, by Escape or the close button.
    for (UINT close : {(UINT)WM_KEYDOWN, (UINT)WM_CLOSE}) {
        SCOPED_TRACE(close == WM_CLOSE ? "close" : "Escape");
        Viewer* player = CreateViewer(GetModuleHandleA(nullptr));
        HWND w = player->window;
        g_messages.clear();
        bool shown = false, full = false;
        COLORREF middle = CLR_INVALID;
        g_onMessage = [&] {
            if (g_messages.size() == 3) {
                shown = IsWindowVisible(w) != 0;
                full = IsZoomed(w) != 0;
                RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                RECT r;
                GetClientRect(w, &r);
                HDC dc = GetDC(w);
                middle = GetPixel(dc, r.right / 2, r.bottom / 2);
                ReleaseDC(w, dc);
            }
            if (g_messages.size() >= 3) SendMessageA(w, close, close == WM_KEYDOWN ? VK_ESCAPE : 0, 0);
            if (g_messages.size() >= 10 && IsWindow(w)) DestroyWindow(w);  // a user who gave up
        };
        EXPECT_TRUE(RunSlideshow(player, (dir + "gone.bts").c_str())) << ErrorPair();
        g_onMessage = nullptr;
        delete player;
        EXPECT_FALSE(IsWindow(w));
        EXPECT_EQ(g_messages.size(), 3u);
        EXPECT_EQ(g_messages[0].first, "ImageImpFile()");
        EXPECT_TRUE(shown);
        EXPECT_TRUE(full);
        EXPECT_EQ(middle, RGB(0, 0, 0));
    }
}

TEST_F(SlideshowTest, RefusalsLeaveTheWindowOpen) {
    WriteText(dir + "plain.bts", "Brantor SlideShow; display one.gif;");
    struct Case {
        std::string path, error;
    } cases[] = {{dir + "missing.bts", "bti_BTS: Couldn't open file"},
                 {dir + "plain.bts", "bti_BTS: Not an Brantor SlideShow file"}};
    for (const Case& c : cases) {
        EXPECT_FALSE(RunSlideshow(v, c.path.c_str()));
        EXPECT_EQ(ErrorPair(), c.error);
        EXPECT_TRUE(IsWindow(v->window));
    }
}

TEST_F(SlideshowTest, TheViewerHandsScriptsToThePlayer) {
    // Through the viewer's loading: a script that shows itself ends too.
    const std::string script = dir + "SELF.BTS";
    WriteText(script, "Brantor SlideShow { display \"" + dir + "one.gif\"; display \"" + script + "\"; }");
    const int32_t opened = settings->stat.iOpen;
    EXPECT_FALSE(LoadRoutine(v, script.c_str(), false));
    EXPECT_FALSE(IsWindow(v->window));
    EXPECT_EQ(settings->stat.iOpen, opened + 8) << "one picture for each of the 8 scripts";
    EXPECT_TRUE(g_messages.empty());
}

TEST(BrantorExe, AScriptOnTheCommandLinePlaysAndEnds) {
    MarkInstalled();
    const std::string dir = TempDir();
    WriteFileBytes(dir + "first.gif", Gif());
    WriteText(dir + "run.bts", "Brantor SlideShow { display \"" + dir + "first.gif\"; delay 1; }");
    DWORD code = 99;
    // The viewer is left alone: the script's end closes it and the process.
    auto boxes = RunBrantor("\"" + dir + "run.bts\"", &code, [](const Box&) { return 0; });
    EXPECT_EQ(code, 0u);
    for (const Box& b : boxes) EXPECT_TRUE(b.viewer) << b.caption << ": " << b.text;
}

TEST_F(SlideshowTest, ShellStartsProgramsAndOpensDocuments) {
    const std::string recorder = Here() + "recorder.exe", record = dir + "shell_record.txt";
    SetEnvironmentVariableA("BRANTOR_RECORD", record.c_str());
    RegSetText(HKEY_CLASSES_ROOT, ".brantorshow", nullptr, "brantorshowfile");
    RegSetText(HKEY_CLASSES_ROOT, "brantorshowfile\\shell\\open\\command", nullptr, "\"" + recorder + "\" open \"%1\"");
    WriteText(dir + "notes.brantorshow", "x");
    struct Case {
        std::string statement, recorded;  // the recorder's command line from its first argument
    } cases[] = {
        {"shell \"" + recorder + "\";", ""},
        {"shell open \"" + dir + "notes.brantorshow\";", "open \"" + dir + "notes.brantorshow\""},
        {"shell open notes.brantorshow;", "open \"" + dir + "notes.brantorshow\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        DeleteFileA(record.c_str());
        Viewer* player = CreateViewer(GetModuleHandleA(nullptr));
        WriteText(dir + "shell.bts", "Brantor SlideShow { " + c.statement + " }");
        EXPECT_TRUE(RunSlideshow(player, (dir + "shell.bts").c_str())) << ErrorPair();
        delete player;
        std::vector<uint8_t> got;
        for (int i = 0; i < 100 && got.empty(); ++i, Sleep(50)) got = ReadFileBytes(record);
        const std::string line(got.begin(), got.end());
        ASSERT_FALSE(line.empty());
        EXPECT_NE(line.find("recorder.exe"), std::string::npos) << line;
        if (!c.recorded.empty()) EXPECT_EQ(line.substr(line.size() - c.recorded.size()), c.recorded);
    }
    RegDeleteAll(HKEY_CLASSES_ROOT, ".brantorshow");
    RegDeleteAll(HKEY_CLASSES_ROOT, "brantorshowfile");
    SetEnvironmentVariableA("BRANTOR_RECORD", nullptr);
}

namespace {

BOOL CALLBACK FindOwn(HWND w, LPARAM lp) {
    auto* found = reinterpret_cast<std::pair<DWORD, std::vector<HWND>>*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == found->first && IsWindowVisible(w)) found->second.push_back(w);
    return TRUE;
}

}  // namespace

// Brantor.exe with an endless script whose pictures are all gone: a box on every pass,
// and the window up from the start, so that Escape or its close button ends the process.
TEST(BrantorExe, AnEndlessScriptOfMissingPicturesEndsWithItsWindow) {
    MarkInstalled();
    const std::string dir = TempDir() + "gone\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    WriteText(dir + "gone.bts", "Brantor SlideShow { loop { display missing.gif; } }");
    for (UINT close : {(UINT)WM_KEYDOWN, (UINT)WM_CLOSE}) {
        SCOPED_TRACE(close == WM_CLOSE ? "close" : "Escape");
        PROCESS_INFORMATION pi;
        ASSERT_TRUE(StartProcess("\"" + Here() + "Brantor.exe\" \"" + dir + "gone.bts\"", &pi));
        HWND viewer = nullptr;
        int boxes = 0;
        for (DWORD start = GetTickCount();
             GetTickCount() - start < 20000 && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; Sleep(20)) {
            std::pair<DWORD, std::vector<HWND>> found{pi.dwProcessId, {}};
            EnumWindows(FindOwn, (LPARAM)&found);
            for (HWND w : found.second) {
                char cls[64];
                GetClassNameA(w, cls, sizeof cls);
                if (std::string(cls) == "#32770" && GetDlgItem(w, IDOK)) {
                    ++boxes;
                    PostMessageA(w, WM_COMMAND, IDOK, 0);
                } else if (std::string(cls) == "BrantorViewWnd" && !viewer && boxes >= 2) {
                    viewer = w;
                    PostMessageA(viewer, close, close == WM_KEYDOWN ? VK_ESCAPE : 0, 0);
                }
            }
            if (viewer) break;
        }
        EXPECT_TRUE(viewer) << "no window to close after " << boxes << " boxes";
        // What boxes are still up are answered until the process ends.
        for (DWORD start = GetTickCount();
             GetTickCount() - start < 10000 && WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT;) {
            std::pair<DWORD, std::vector<HWND>> found{pi.dwProcessId, {}};
            EnumWindows(FindOwn, (LPARAM)&found);
            for (HWND w : found.second)
                if (GetDlgItem(w, IDOK)) PostMessageA(w, WM_COMMAND, IDOK, 0);
        }
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_OBJECT_0);
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

// A script in Brantor.exe: pictures in order, delays kept, a missing picture reported and
// passed over, and Escape during a long delay ending the process long before the delay.
TEST(BrantorExe, AScriptShowsItsPicturesInOrderAndEscapeEndsIt) {
    MarkInstalled();
    const std::string dir = TempDir() + "show\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    const char* const pictures[] = {"first.gif", "second.gif", "third.gif"};
    for (const char* name : pictures) WriteFileBytes(dir + name, Gif());
    WriteText(dir + "order.bts", "Brantor SlideShow { display \"" + dir + "first.gif\"; delay 1; display \"" + dir +
                                     "missing.gif\"; display \"" + dir + "second.gif\"; delay 2; display \"" + dir +
                                     "third.gif\"; delay 600; }");
    const DWORD start = GetTickCount();
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(StartProcess("\"" + Here() + "Brantor.exe\" \"" + dir + "order.bts\"", &pi));
    ProcessGuard guard{pi};
    // For each picture: when the first look that found it in the viewer's title ended,
    // and when the last look that read the title without it began. The picture came
    // between the two, however late the looks.
    DWORD foundAt[3] = {}, notYetAt[3] = {start, start, start};
    bool found[3] = {};
    std::vector<std::string> titles, boxes;
    HWND viewer = nullptr;
    while (GetTickCount() - start < 30000 && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
        const DWORD lookStart = GetTickCount();
        std::pair<DWORD, std::vector<HWND>> own{pi.dwProcessId, {}};
        EnumWindows(FindOwn, (LPARAM)&own);
        std::string title;
        bool read = false;
        for (HWND w : own.second) {
            char cls[64], text[512] = "";
            GetClassNameA(w, cls, sizeof cls);
            GetWindowTextA(w, text, sizeof text);
            if (std::string(cls) == "BrantorViewWnd") {
                viewer = w;
                title = text;
                read = true;
                if (titles.empty() || titles.back() != text) titles.push_back(text);
            } else if (std::string(cls) == "#32770" && GetDlgItem(w, IDOK)) {
                boxes.push_back(text);
                PostMessageA(w, WM_COMMAND, IDOK, 0);
            }
        }
        const DWORD lookEnd = GetTickCount();
        for (int k = 0; read && k < 3; ++k) {
            if (found[k]) continue;
            if (title.find(pictures[k]) == std::string::npos) {
                notYetAt[k] = lookStart;
            } else {
                found[k] = true;
                foundAt[k] = lookEnd;
            }
        }
        if (found[2] && GetTickCount() - foundAt[2] > 500) break;
        Sleep(10);
    }
    std::vector<std::string> names;
    for (const std::string& t : titles)
        for (const char* name : pictures)
            if (t.find(name) != std::string::npos && (names.empty() || names.back() != name)) names.push_back(name);
    ASSERT_EQ(names, (std::vector<std::string>{"first.gif", "second.gif", "third.gif"}));
    // The delays stand: at least 1 s from the first picture to the second (the missing
    // one's box answered at once), at least 2 s from the second to the third.
    EXPECT_GE(foundAt[1] - notYetAt[0], 1000u);
    EXPECT_GE(foundAt[2] - notYetAt[1], 2000u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "ImageImpFile()");
    ASSERT_TRUE(viewer);
    // The window is looked at every half second of the delay: Escape ends the process
    // long before the ten minutes are over.
    PostMessageA(viewer, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
}
