// The property sheet driven as a user would from a second thread: pages, texts, check
// boxes and fields, OK and Cancel; and SpawnURL against a recorder in place of a browser.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <prsht.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/properties_win32.h"
#include "display/display.h"
#include "display/display_images_win32.h"
#include "image/image.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "settings/settings.h"
#include "win32_support.h"

namespace {

// Each question as "caption | text", collected by Reply while it is the platform's question hook.
std::vector<std::string> g_questions;
// Answers No to everything, so the uninstall question can be tested without anything being
// removed.
int Reply(const char* caption, const char* text, unsigned) {
    g_questions.push_back(std::string(caption) + " | " + text);
    return IDNO;
}
std::vector<std::pair<std::string, std::string>> g_messages;
void Record(const char* caption, const char* text) { g_messages.emplace_back(caption, text); }

// Passed through EnumWindows: `thread` goes in, `found` comes out and stays null when no window
// fits.
struct FindSheet {
    DWORD thread;
    HWND found;
};
BOOL CALLBACK SheetOfThread(HWND w, LPARAM p) {
    FindSheet* f = reinterpret_cast<FindSheet*>(p);
    char cls[32] = "";
    GetClassNameA(w, cls, sizeof cls);
    // Property sheets have the dialog class #32770. Asking for the thread keeps dialogs of other
    // programs out, and asking for visibility skips a sheet that is still being built.
    if (GetWindowThreadProcessId(w, nullptr) == f->thread && IsWindowVisible(w) && std::string(cls) == "#32770") {
        f->found = w;
        // FALSE ends the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

// Gives up after 5 seconds, so a sheet that hangs yields 0 and a failed check, not a test that
// never ends. A real answer of 0 looks the same.
LRESULT Send(HWND w, UINT m, WPARAM wp = 0, LPARAM lp = 0) {
    DWORD_PTR r = 0;
    SendMessageTimeoutA(w, m, wp, lp, SMTO_NORMAL, 5000, &r);
    return (LRESULT)r;
}

// The answer is the page shown at that moment, so it must be asked for again after each switch of
// tabs.
HWND Page(HWND sheet) { return (HWND)Send(sheet, PSM_GETCURRENTPAGEHWND); }

// Longer texts are cut to 299 characters.
std::string Text(HWND page, int id) {
    char t[300] = "";
    GetWindowTextA(GetDlgItem(page, id), t, sizeof t);
    return t;
}

// The item is filled through a pointer, which works only in the process that owns the tab control;
// this cannot be used on the sheet of a started Brantor.exe.
std::vector<std::string> Tabs(HWND sheet) {
    HWND tab = (HWND)Send(sheet, PSM_GETTABCONTROL);
    std::vector<std::string> names;
    for (int i = 0; i < (int)Send(tab, TCM_GETITEMCOUNT); ++i) {
        char t[64] = "";
        TCITEMA item = {};
        item.mask = TCIF_TEXT;
        item.pszText = t;
        item.cchTextMax = sizeof t;
        Send(tab, TCM_GETITEMA, i, (LPARAM)&item);
        names.push_back(t);
    }
    return names;
}

// BM_SETCHECK changes the box without the notification a click would send, so the new state counts
// only when the page reads its boxes.
void Check(HWND page, int id, bool on) { Send(GetDlgItem(page, id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED); }
void Type(HWND page, int id, const char* text) { Send(GetDlgItem(page, id), WM_SETTEXT, 0, (LPARAM)text); }
// Posted, so the driving thread does not wait inside the sheet it is closing.
void Press(HWND sheet, int button) { PostMessageA(sheet, PSM_PRESSBUTTON, button, 0); }

// Shows the sheet here; `user` acts on it from a second thread and must end it.
bool ShowSheet(bool viewerFirst, const Image* picture, const std::function<void(HWND sheet)>& user,
               HWND parent = nullptr) {
    // Taken here because inside the lambda the same call would give the helper thread's id.
    const DWORD self = GetCurrentThreadId();
    // Properties blocks this thread until the sheet is closed, hence the second thread. Capturing
    // by reference works because it is joined before the function returns.
    std::thread t([&] {
        FindSheet f{self, nullptr};
        // Up to 400 tries, 25 ms apart: about 10 seconds for the sheet to appear.
        for (int i = 0; i < 400 && !f.found; ++i) {
            Sleep(25);
            EnumWindows(SheetOfThread, (LPARAM)&f);
        }
        // `user` does not run when no sheet shows up. Tests therefore start their result variables
        // with values that fail the later checks.
        if (!f.found) return;
        Sleep(100);
        user(f.found);
    });
    bool shown = Properties(GetModuleHandleA(nullptr), parent, viewerFirst, picture);
    // After the join, whatever `user` wrote into the caller's variables can be read without a
    // lock.
    t.join();
    return shown;
}

// Questions and messages go into lists and not to the screen, where they would wait for a user.
// The tests in this fixture read those lists after ShowSheet has returned.
class PropertySheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseDefaultSettings();
        // Fills displayDescription, which the tests compare with the viewer page and ask about the
        // palette screen.
        FillDisplayDescription();
        g_questions.clear();
        g_messages.clear();
        platform::SetQuestionHook(Reply);
        platform::SetMessageHook(Record);
    }
    void TearDown() override {
        platform::SetQuestionHook(nullptr);
        platform::SetMessageHook(nullptr);
    }
};

}  // namespace

// The flag only picks the first tab, Viewer or Index; Program and Options follow in both cases.
TEST_F(PropertySheetTest, PageOrderFollowsTheCaller) {
    Image picture(2, 2, 6, 2, nullptr, 24);
    struct Case {
        bool viewerFirst;
        std::vector<std::string> tabs;
    } cases[] = {{true, {"Viewer", "Program", "Options"}}, {false, {"Index", "Program", "Options"}}};
    for (const Case& c : cases) {
        std::vector<std::string> tabs;
        // Starts as true, so the check for a missing Apply button also fails when the helper never
        // ran.
        bool apply = true;
        std::string title;
        // True is expected although the sheet is cancelled: the result tells that the sheet was
        // shown, not that something was accepted.
        EXPECT_TRUE(ShowSheet(c.viewerFirst, &picture, [&](HWND sheet) {
            tabs = Tabs(sheet);
            HWND button = GetDlgItem(sheet, 0x3021);  // the Apply button
            // A button that is missing and one that is hidden are both accepted.
            apply = button && IsWindowVisible(button);
            char t[100] = "";
            GetWindowTextA(sheet, t, sizeof t);
            title = t;
            Press(sheet, PSBTN_CANCEL);
        }));
        EXPECT_EQ(tabs, c.tabs);
        EXPECT_FALSE(apply);
        EXPECT_NE(title.find("Brantor"), std::string::npos) << title;
    }
}

TEST_F(PropertySheetTest, ViewerPageTexts) {
    Image picture(7, 5, 7, 5, nullptr, 8);
    picture.SetPath("C:\\pics\\seven.gif");
    settings->stat.iOpen = 12;
    settings->stat.iSave = 3;
    std::vector<std::string> texts;
    ShowSheet(true, &picture, [&](HWND sheet) {
        HWND page = Page(sheet);
        // The order of these ids is the order of the expected list at the end.
        for (int id : {IDC_VIEWER_SOURCE, IDC_VIEWER_IMAGE, IDC_VIEWER_DISPLAY, IDC_VIEWER_OPENED, IDC_VIEWER_SAVED,
                       IDC_VIEWER_CPU, IDC_VIEWER_WINDOWS, IDC_VIEWER_VERSION})
            texts.push_back(Text(page, id));
        Press(sheet, PSBTN_OK);
    });
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    OSVERSIONINFOA vi = {};
    // GetVersionExA needs the structure's size set beforehand and fails without it.
    vi.dwOSVersionInfoSize = sizeof vi;
    GetVersionExA(&vi);
    // Indexed by wProcessorArchitecture, 0 to 3. Later values, such as 9 for x64, are outside the
    // table and give "?".
    const char* arch[] = {"Intel", "Mips", "Alpha", "PPC"};
    // Indexed by dwPlatformId: 0 is Win32s, 1 is Windows 95, 2 is NT.
    const char* plat[] = {"3.1 with Win32s", "95", "NT"};
    char cpu[100], windows[100], display[100];
    // One processor of type 586 on Intel gives "1 Intel 586 CPU".
    std::snprintf(cpu, sizeof cpu, "%d %s %d CPU", (int)si.dwNumberOfProcessors,
                  si.wProcessorArchitecture < 4 ? arch[si.wProcessorArchitecture] : "?", (int)si.dwProcessorType);
    std::snprintf(windows, sizeof windows, "Windows %s v.%d.%d build %d", vi.dwPlatformId < 3 ? plat[vi.dwPlatformId] : "?",
                  (int)vi.dwMajorVersion, (int)vi.dwMinorVersion, (int)vi.dwBuildNumber);
    std::snprintf(display, sizeof display, "Display: %dx%dx%d", displayDescription.width, displayDescription.height,
                  displayDescription.depth);
    EXPECT_EQ(texts, (std::vector<std::string>{"Source: C:\\pics\\seven.gif", "Image: 7x5x8", display, "12", "3", cpu,
                                               windows, "Brantor v.3.0"}));
}

// Icon sizes are held between 32 and 1024, and the spacing does not go below 0. "10" becomes 32,
// "5000" becomes 1024 and "-5" becomes 0; "64x" counts as 64, while "abc" and an empty field keep
// the old value.
TEST_F(PropertySheetTest, IndexFieldsAreClampedAndStoredOnLeaving) {
    struct Case {
        const char *x, *y, *spacing;
        int32_t wantX, wantY, wantSpacing;
    } cases[] = {
        {"10", "500", "-5", 32, 500, 0},
        {"abc", "5000", " 40", 77, 1024, 40},  // no number: the old value stays
        {"64x", "", "0", 64, 66, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // The old values differ from each other, so an untouched field shows which setting it
        // kept.
        settings->idx.iIconX = 77;
        settings->idx.iIconY = 66;
        settings->idx.iIconSpacing = 5;
        settings->idx.bShowDirs = 0;
        // With false the Index page comes first, so OK leaves it without a switch of tabs.
        ShowSheet(false, nullptr, [&](HWND sheet) {
            HWND page = Page(sheet);
            Check(page, IDC_INDEX_SHOW_DIRS, true);
            Type(page, IDC_INDEX_ICON_X, c.x);
            Type(page, IDC_INDEX_ICON_Y, c.y);
            Type(page, IDC_INDEX_SPACING, c.spacing);
            Press(sheet, PSBTN_OK);
        });
        EXPECT_EQ(settings->idx.iIconX, c.wantX);
        EXPECT_EQ(settings->idx.iIconY, c.wantY);
        EXPECT_EQ(settings->idx.iIconSpacing, c.wantSpacing);
        EXPECT_EQ(settings->idx.bShowDirs, 1);
    }
    // What the fields show when the page opens.
    settings->idx.iIconX = 90;
    std::string shown;
    ShowSheet(false, nullptr, [&](HWND sheet) {
        shown = Text(Page(sheet), IDC_INDEX_ICON_X);
        Press(sheet, PSBTN_CANCEL);
    });
    EXPECT_EQ(shown, "90");
}

// Storing is tied to leaving the page, not to the button. OK leaves it, a switch of tabs leaves
// it, and Cancel neither stores an open page nor takes back one already left.
TEST_F(PropertySheetTest, OptionsAreStoredWhenThePageIsLeftAndCancelKeepsThem) {
    struct Case {
        bool leaveFirst;
        int button;
        uint8_t want;
    } cases[] = {
        {false, PSBTN_OK, 1},      // OK leaves the page too
        {true, PSBTN_CANCEL, 1},   // stored on the switch; Cancel undoes nothing
        {false, PSBTN_CANCEL, 0},  // never left: nothing stored
    };
    for (const Case& c : cases) {
        // Each setting starts as the opposite of what the helper chooses, so a stored page flips
        // all four and an unstored one flips none.
        settings->disp.bDither15 = 0;
        settings->jpeg.bFastDCT = 0;
        settings->disp.bAutoSize = 1;
        settings->view.bAutoRotate = 1;
        ShowSheet(true, nullptr, [&](HWND sheet) {
            Send(sheet, PSM_SETCURSEL, 2);  // Options
            HWND page = Page(sheet);
            Check(page, IDC_OPTION_DITHER15, true);
            Check(page, IDC_OPTION_FAST_DCT, true);
            Check(page, IDC_OPTION_AUTOSIZE, false);
            Check(page, IDC_OPTION_AUTO_ROTATE, false);
            // Moving to the Program tab makes the sheet leave the Options page.
            if (c.leaveFirst) Send(sheet, PSM_SETCURSEL, 1);
            Press(sheet, c.button);
        });
        EXPECT_EQ(settings->disp.bDither15, c.want);
        EXPECT_EQ(settings->jpeg.bFastDCT, c.want);
        // This box and the next are cleared, not ticked, so their stored value is the reverse:
        // want 1 means 0 here.
        EXPECT_EQ(settings->disp.bAutoSize, 1 - c.want);
        EXPECT_EQ(settings->view.bAutoRotate, 1 - c.want);
    }
}

// The upright-turning box shows its setting when the page opens, and sits on the page
// clear of every other control.
TEST_F(PropertySheetTest, AutoRotateBoxShowsItsSettingAndOverlapsNothing) {
    for (uint8_t value : {0, 1}) {
        settings->view.bAutoRotate = value;
        // Neither BST_UNCHECKED (0) nor BST_CHECKED (1), so the comparison fails if the helper
        // never ran.
        UINT shown = 2;
        std::vector<std::string> overlaps;
        bool inside = false;
        ShowSheet(true, nullptr, [&](HWND sheet) {
            Send(sheet, PSM_SETCURSEL, 2);  // Options
            HWND page = Page(sheet);
            shown = IsDlgButtonChecked(page, IDC_OPTION_AUTO_ROTATE);
            HWND box = GetDlgItem(page, IDC_OPTION_AUTO_ROTATE);
            RECT r, pageRect, other, both;
            GetWindowRect(box, &r);
            GetWindowRect(page, &pageRect);
            inside = r.left >= pageRect.left && r.right <= pageRect.right && r.top >= pageRect.top &&
                     r.bottom <= pageRect.bottom;
            for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                if (c == box) continue;
                GetWindowRect(c, &other);
                // IntersectRect is true only for a shared area. A control that begins at the very
                // pixel where the box ends, right 100 and left 100, does not count.
                if (IntersectRect(&both, &r, &other)) {
                    char text[128] = "";
                    GetWindowTextA(c, text, sizeof text);
                    // Keeps the other control's text so that a failure names what lies under the
                    // box.
                    overlaps.push_back(text);
                }
            }
            Press(sheet, PSBTN_CANCEL);
        });
        EXPECT_EQ(shown, value ? (UINT)BST_CHECKED : (UINT)BST_UNCHECKED);
        EXPECT_TRUE(inside);
        EXPECT_TRUE(overlaps.empty()) << overlaps.front();
    }
}

TEST_F(PropertySheetTest, ProgramPageButtons) {
    // Uninstall asks first (answered No here); the web button without a browser says so.
    RegDeleteAll(HKEY_CLASSES_ROOT, ".html");
    // With neither extension registered there is no browser to find, whatever the prefix had
    // before.
    RegDeleteAll(HKEY_CLASSES_ROOT, ".htm");
    ShowSheet(true, nullptr, [&](HWND sheet) {
        Send(sheet, PSM_SETCURSEL, 1);
        HWND page = Page(sheet);
        // Sent as a real click would arrive, with the button's handle in lParam. Send waits for
        // the page to handle it, so both commands are normally done before Cancel is posted.
        Send(page, WM_COMMAND, MAKEWPARAM(IDC_PROGRAM_UNINSTALL, BN_CLICKED), (LPARAM)GetDlgItem(page, IDC_PROGRAM_UNINSTALL));
        Send(page, WM_COMMAND, MAKEWPARAM(IDC_PROGRAM_WEB, BN_CLICKED), (LPARAM)GetDlgItem(page, IDC_PROGRAM_WEB));
        Press(sheet, PSBTN_CANCEL);
    });
    // One question and one message in all: the No ended the uninstall without a further report.
    ASSERT_EQ(g_questions.size(), 1u);
    EXPECT_NE(g_questions[0].find("Do you really want to uninstall Brantor?"), std::string::npos) << g_questions[0];
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], (std::pair<std::string, std::string>{"SpawnURL", "No WWW browser found!"}));
}

TEST(SpawnURL, StartsTheRegisteredCommandWithTheAddress) {
    const std::string recorder = Here() + "recorder.exe", record = TempDir() + "record.txt";
    // The recorder inherits this variable when SpawnURL starts it and learns from it where to
    // write.
    SetEnvironmentVariableA("BRANTOR_RECORD", record.c_str());
    struct Case {
        const char* ext;  // registered extension; "" none
        const char* command;  // open command of the type; nullptr none
        const char* error;
        std::string line;  // what the recorder was started with
    } cases[] = {
        {".html", "\"%R\" \"%1\" -new", "", "\"%R\" \"http://x.example/a b\" -new"},
        {".htm", "\"%R\" --url=", "", "\"%R\" --url=http://x.example/a b"},
        {".html", "\"%R\" %1 %1!", "", "\"%R\" %1 http://x.example/a b!"},  // the last placeholder
        {"", nullptr, "SpawnURL: No WWW browser found!", ""},
        {".html", nullptr, "SpawnURL: .html association corrupt", ""},
        {".html", "\"C:\\no\\such\\browser.exe\" %1", "SpawnURL: Couldn't launch WWW browser!", ""},
    };
    auto fill = [&](std::string s) {
        // Ends because each round removes one %R and the recorder's path does not contain another.
        for (size_t at; (at = s.find("%R")) != std::string::npos;) s.replace(at, 2, recorder);
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command ? c.command : c.ext);
        // Each case starts without both extensions and the test's file type, so nothing registered
        // by the case before can answer for it.
        RegDeleteAll(HKEY_CLASSES_ROOT, ".html");
        RegDeleteAll(HKEY_CLASSES_ROOT, ".htm");
        RegDeleteAll(HKEY_CLASSES_ROOT, "brantortest");
        // The registration has two steps: the extension names the type, and the type holds the
        // open command. Leaving out the second gives the "association corrupt" case.
        if (*c.ext) RegSetText(HKEY_CLASSES_ROOT, c.ext, nullptr, "brantortest");
        if (c.command) RegSetText(HKEY_CLASSES_ROOT, "brantortest\\shell\\open\\command", nullptr, fill(c.command));
        DeleteFileA(record.c_str());
        bool ok = SpawnURL("http://x.example/a b");
        if (*c.error) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(ErrorPair(), c.error);
            continue;
        }
        ASSERT_TRUE(ok) << ErrorPair();
        std::vector<uint8_t> got;
        // The recorder runs on its own after SpawnURL returns, so the file is awaited for up to 5
        // seconds (100 times 50 ms).
        for (int i = 0; i < 100 && got.empty(); ++i, Sleep(50)) got = ReadFileBytes(record);
        EXPECT_EQ(std::string(got.begin(), got.end()), fill(c.line));
    }
    RegDeleteAll(HKEY_CLASSES_ROOT, ".html");
    RegDeleteAll(HKEY_CLASSES_ROOT, ".htm");
    RegDeleteAll(HKEY_CLASSES_ROOT, "brantortest");
    SetEnvironmentVariableA("BRANTOR_RECORD", nullptr);
}

// The parsing alone, without a sheet, with 7 as the old value. Leading blanks and trailing letters
// are tolerated, a text that does not begin with a number gives 7, and the upper limit 1024 holds:
// "1025" becomes 1024.
TEST(IndexFields, NumbersClampsAndTheOldValue) {
    struct Case {
        const char* text;
        int32_t low, want;
    } cases[] = {{"10", 32, 32}, {"-5", 0, 0}, {"500", 32, 500}, {"1025", 32, 1024}, {"", 32, 7},
                 {"x12", 0, 7},  {"12x", 0, 12}, {" 33", 32, 33}};
    for (const Case& c : cases) EXPECT_EQ(IndexFieldValue(c.text, 7, c.low), c.want) << c.text;
}

TEST(BrantorExe, PropertiesFromTheViewerShowTheViewerPage) {
    MarkInstalled();
    const std::string path = TempDir() + "props.gif";
    WriteFileBytes(path, Gif());
    HWND viewer = nullptr;
    std::vector<Box> sheets;
    std::vector<std::string> texts;
    // Not 0, so an exit code that was never filled in cannot pass for success.
    DWORD code = 99;
    // The callback meets two windows: first the viewer, which is told to open the sheet, then the
    // sheet, whose texts are read before IDOK answers it.
    RunBrantor("\"" + path + "\"", &code, [&](const Box& b) {
        if (b.viewer) {
            viewer = b.window;
            // Posted, because a sent command would return only after the sheet is closed, and this
            // callback is what closes it.
            PostMessageA(b.window, WM_COMMAND, IDM_PROPERTIES, 0);
            return 0;
        }
        sheets.push_back(b);
        HWND page = Page(b.window);
        for (int id : {IDC_VIEWER_SOURCE, IDC_VIEWER_IMAGE, IDC_VIEWER_VERSION}) texts.push_back(Text(page, id));
        // Once the sheet has gone, the viewer is closed too.
        HWND sheet = b.window, owner = viewer;
        // The sheet goes only after this callback has returned its answer, so the waiting has to
        // happen elsewhere. The handles are copied because the detached thread outlives the
        // callback; it waits up to 5 seconds, then closes the viewer.
        std::thread([sheet, owner] {
            for (int i = 0; i < 200 && IsWindow(sheet); ++i) Sleep(25);
            PostMessageA(owner, WM_CLOSE, 0, 0);
        }).detach();
        return IDOK;
    });
    EXPECT_EQ(code, 0u);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_NE(sheets[0].caption.find("Brantor"), std::string::npos) << sheets[0].caption;
    EXPECT_EQ(texts, (std::vector<std::string>{"Source: " + path, "Image: 2x2x1", "Brantor v.3.0"}));
}

// On a palette screen (run again on 8- and 16-bit screens) a viewer in the all-colours
// mode leaves it while the sheet is shown and enters it again after.
TEST_F(PropertySheetTest, ScreenTheSheetIsShownInTheSystemsColours) {
    // Keeps the system's colours as they are now; leaving the all-colours mode has to bring them
    // back.
    for (int i = 0; i < 20; ++i) settings->savedSysColors[i] = GetSysColor(i);
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    settings->disp.bUseMaxColors = 1;
    settings->iAllColorsCount = 0;
    HWND viewer = CreateWindowA("STATIC", "viewer", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    AllColoursMode(viewer, true);
    // Only a palette screen really enters the mode. On others the count stays 0 and the test
    // checks that nothing changes.
    const int in = displayDescription.paletteScreen ? 1 : 0;
    // When the variable is set, it ensures that the screen really has the depth this run was meant
    // for.
    if (const char* depth = getenv("BRANTOR_SCREEN_DEPTH")) ASSERT_EQ(in, atoi(depth) == 8 ? 1 : 0);
    EXPECT_EQ(settings->iAllColorsCount, in);
    // -1 matches no expected count, so a sheet that never appeared fails the test.
    int during = -1;
    COLORREF shownWith = 0;
    ShowSheet(true, nullptr, [&](HWND sheet) {
        during = settings->iAllColorsCount;
        shownWith = GetSysColor(COLOR_WINDOW);
        Press(sheet, PSBTN_CANCEL);
    }, viewer);
    // The viewer is passed as the parent; it is the window that entered the mode and has to be
    // back in it afterwards.
    EXPECT_EQ(during, 0);
    EXPECT_EQ(shownWith, window);
    EXPECT_EQ(settings->iAllColorsCount, in);
    AllColoursMode(viewer, false);
    EXPECT_EQ(settings->iAllColorsCount, 0);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), window);
    DestroyWindow(viewer);
}

// The field holds six hex digits, red first: "204060" is stored as 0x204060. Any other length or a
// non-hex character leaves the old colour.
TEST_F(PropertySheetTest, BackgroundColourIsStoredWhenThePageIsLeft) {
    struct Case {
        const char* typed;
        int button;
        uint32_t want;
    } cases[] = {
        {"204060", PSBTN_OK, 0x204060},
        {"a0b0c0", PSBTN_OK, 0xA0B0C0},
        {"12345", PSBTN_OK, 0x102030},    // not six digits: the old colour stays
        {"12345G", PSBTN_OK, 0x102030},   // not hex
        {"", PSBTN_OK, 0x102030},
        {"000000", PSBTN_CANCEL, 0x102030},  // never left: nothing stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Serves twice: the field must open as "102030", and a refused entry must leave this
        // value.
        settings->view.iBackground = 0x102030;
        std::string shown;
        ShowSheet(true, nullptr, [&](HWND sheet) {
            Send(sheet, PSM_SETCURSEL, 2);  // Options
            HWND page = Page(sheet);
            shown = Text(page, IDC_OPTION_BACKGROUND);
            Type(page, IDC_OPTION_BACKGROUND, c.typed);
            Press(sheet, c.button);
        });
        EXPECT_EQ(shown, "102030");
        EXPECT_EQ(settings->view.iBackground, c.want);
    }
}
