// Start-up, shared settings, installation and uninstall: Brantor.exe run as a process in
// the private prefix, and the installation check called in this process.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/app_win32.h"
#include "app/install_win32.h"
#include "app/services_win32.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "win32_support.h"

namespace {

// Checks the program from outside: child processes are started, their boxes and viewers are
// answered through callbacks, and the captions, registry values and files they leave are compared.
// The installation tests mostly call the check in this process through Install, where Answer
// stands in for the user and records the questions. The tests share one registry and the two
// question globals, so they first delete or write the keys their result depends on. What another
// process does has no fixed moment, so the waits poll with a deadline.
const std::string kKey = "Software\\Korvane\\Brantor";
const std::string kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Brantor.EXE";
const std::string kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brantor";

// The shared block as another instance sees it.
struct Block {
    HANDLE mapping = nullptr;
    SharedSettings* s = nullptr;
    // Gives false when no instance has made the block yet. A size of 0 in MapViewOfFile maps the
    // whole of it.
    bool Open() {
        mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "Brantor v3.0.DAT");
        if (mapping) s = static_cast<SharedSettings*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        return s != nullptr;
    }
    // Both members go back to null, so a second Close, such as the destructor's, does nothing and
    // Open can be used again.
    void Close() {
        if (s) UnmapViewOfFile(s);
        if (mapping) CloseHandle(mapping);
        s = nullptr;
        mapping = nullptr;
    }
    ~Block() { Close(); }
};

// Questions of the installation asked in this process, answered by a table.
std::vector<Box> g_asked;
std::map<std::string, int> g_answers;  // text -> answer; unlisted questions get No
// Each box is recorded before it is answered, so g_asked keeps the order of asking. The lookup
// uses the whole text: if one character differs from the table, a planned Yes turns into No.
int Answer(const char* caption, const char* text, unsigned style) {
    Box b;
    b.caption = caption;
    b.text = text;
    // The low four bits hold the set of buttons and the higher ones the icon. Styles 0x24 and 0x34
    // both leave 4.
    b.yesNo = (style & 0xF) == platform::kBoxYesNo;
    g_asked.push_back(b);
    if (!b.yesNo) return platform::kAnswerOk;
    auto it = g_answers.find(text);
    return it != g_answers.end() ? it->second : platform::kAnswerNo;
}

// Runs the installation check as the first instance of a program at `path` would.
void Install(const char* path) {
    // The defaults come first, because the path is then written into that same record.
    UseDefaultSettings();
    std::strcpy(settings->szProgramPath, path);
    HKEY key;
    // A failed ASSERT leaves only this function; the test that called it goes on.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Only the recorded questions are emptied here. g_answers keeps what the last test put in, so
    // a caller that needs certain answers sets them itself.
    g_asked.clear();
    platform::SetQuestionHook(Answer);
    InstallationCheck(key);
    // Without this, questions asked later in this process would still go to the table.
    platform::SetQuestionHook(nullptr);
    RegCloseKey(key);
}

// A null name reads the key's default value, which is where a file type keeps its description and
// its command.
std::string Classes(const std::string& key) { return RegText(HKEY_CLASSES_ROOT, key, nullptr); }

}  // namespace

TEST(StartUp, FurtherNamesStartProcessesOfTheirOwn) {
    MarkInstalled();
    std::vector<std::string> names = {"a one.gif", "b two.gif", "c.gif", "d four five.gif"};
    std::string args;
    for (auto& n : names) {
        WriteFileBytes(TempDir() + n, Gif());
        // Each name is quoted, because a space would otherwise split "d four five.gif" into three
        // arguments.
        args += " \"" + TempDir() + n + "\"";
    }
    // 99 cannot pass for the expected 0 if the exit code is never filled in.
    DWORD code = 99;
    auto boxes = RunBrantor(args, &code);
    // The processes may show their windows in any order, so the captions are compared without
    // order. A multiset still notices a file that is opened twice.
    std::multiset<std::string> captions, expected;
    for (auto& b : boxes) captions.insert(b.caption);
    for (auto& n : names) expected.insert(n + " - Brantor v3.0");
    EXPECT_EQ(captions, expected);
    EXPECT_EQ(code, 0u);
}

TEST(StartUp, Roles) {
    MarkInstalled();
    DWORD code = 99;
    // The switch in any case: its first question, answered No, and a normal end.
    auto boxes = RunBrantor("-uninstall", &code);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Uninstall - Brantor");
    EXPECT_EQ(boxes[0].text, "Do you really want to uninstall Brantor?");
    EXPECT_EQ(code, 0u);
    // The version is still stored, so answering No left the registry alone.
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kKey, "VersionNumber"), "3.0");
    // An index request, in any case; the file need not exist.
    CreateDirectoryA((TempDir() + "roles").c_str(), nullptr);
    boxes = RunBrantor("\"" + TempDir() + "roles\\INDEX.BTI\"", &code);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].index);
    EXPECT_EQ(boxes[0].caption, "roles - Brantor Index");
    // Three characters are never an index request: a viewer for that name.
    boxes = RunBrantor("BTI", &code);
    ASSERT_EQ(boxes.size(), 1u);
    // The error names the text as a file to open, which shows that it took the viewer's way and
    // not the index's.
    EXPECT_EQ(boxes[0].caption, "ImageImpFile()");
    EXPECT_EQ(boxes[0].text, "Couldn't open file: 'BTI'");
}

TEST(SharedSettings, FirstStartWithAnEmptyRegistryStoresTheDefaults) {
    // Without the key no version is stored, and that is what makes the next start a first
    // installation.
    RegDeleteAll(HKEY_CURRENT_USER, kKey);
    DWORD code = 99;
    auto boxes = RunBrantor("\"" + TempDir() + "missing.gif\"", &code);
    // This has to be an ASSERT, since boxes[0] is read right after it and would not exist in an
    // empty list.
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Brantor - Installation");
    EXPECT_EQ(boxes[0].text, ". .. ... Welcome to Brantor v3.0! ... .. .");
    // Switches are stored as one binary byte and numbers as a DWORD of four, so type and size are
    // checked as well as the value.
    struct Expected { const char* name; DWORD type; DWORD size; uint32_t value; } expected[] = {
        {"iLastExpType", REG_DWORD, 4, 0},     {"disp.bUseMaxColors", REG_BINARY, 1, 0}, {"disp.bDither", REG_BINARY, 1, 1},
        {"disp.bDither15", REG_BINARY, 1, 0},  {"disp.bFixedPalette", REG_BINARY, 1, 0}, {"disp.bOpenInfo", REG_BINARY, 1, 1},
        {"disp.bAutoSize", REG_BINARY, 1, 0},  {"jpeg.bFastDCT", REG_BINARY, 1, 0},      {"stat.iOpen", REG_DWORD, 4, 0},
        {"stat.iSave", REG_DWORD, 4, 0},       {"idx.bShowRes", REG_BINARY, 1, 1},      {"idx.bShowSize", REG_BINARY, 1, 0},
        {"idx.iIconX", REG_DWORD, 4, 88},      {"idx.iIconY", REG_DWORD, 4, 66},        {"idx.iIconSpacing", REG_DWORD, 4, 10},
        {"view.bAutoRotate", REG_BINARY, 1, 1}, {"view.iBackground", REG_DWORD, 4, 0xFFFFFF},
    };
    for (auto& e : expected) {
        DWORD type = 0, size = 0;
        std::vector<uint8_t> data;
        ASSERT_TRUE(RegHas(HKEY_CURRENT_USER, kKey, e.name, &type, &size, &data)) << e.name;
        EXPECT_EQ(type, e.type) << e.name;
        EXPECT_EQ(size, e.size) << e.name;
        // Zeroed because a switch fills only the lowest byte: the single byte 01 then reads as 1.
        uint32_t v = 0;
        std::memcpy(&v, data.data(), size);
        EXPECT_EQ(v, e.value) << e.name;
    }
    DWORD type = 0, size = 0;
    ASSERT_TRUE(RegHas(HKEY_CURRENT_USER, kKey, "szLastImpDir", &type, &size));
    EXPECT_EQ(type, (DWORD)REG_SZ);
    // An empty text is stored as its terminating zero alone.
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kKey, "VersionNumber"), "3.0");
}

// One instance's change is at once in the other's record; only the last one to end saves.
TEST(SharedSettings, InstancesShareOneRecordAndTheLastSaves) {
    MarkInstalled();
    HKEY key;
    RegOpenKeyExA(HKEY_CURRENT_USER, kKey.c_str(), 0, KEY_ALL_ACCESS, &key);
    // Removed so that its presence later can only come from a save.
    RegDeleteValueA(key, "disp.bTitleRes");
    // The first instance's open makes this 42 and the second's 43, which is how the steps below
    // tell the two apart.
    uint32_t opened = 41;
    RegSetValueExA(key, "stat.iOpen", 0, REG_DWORD, reinterpret_cast<BYTE*>(&opened), 4);
    RegCloseKey(key);
    WriteFileBytes(TempDir() + "first.gif", Gif());
    WriteFileBytes(TempDir() + "second.gif", Gif());
    Block block;
    std::vector<std::string> seen;
    // Called for each viewer while it is open. The first instance is therefore still running when
    // the callback starts the second one and looks at the block they share.
    auto answer = [&](const Box& b) {
        if (b.caption == "first.gif - Brantor v3.0") {
            EXPECT_TRUE(block.Open());
            EXPECT_EQ(block.s->iInstances, 1);
            EXPECT_EQ(block.s->stat.iOpen, 42) << "the first instance's open, seen at once";
            block.s->disp.bTitleRes = 1;  // an option changed while both run
            PROCESS_INFORMATION pi;
            EXPECT_TRUE(StartProcess("\"" + Here() + "Brantor.exe\" \"" + TempDir() + "second.gif\"", &pi));
            // Closing the handles does not end the process; the test follows it through its window
            // and the block instead.
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
            // The second instance already shows the option the first changed.
            EXPECT_NE(FindViewer("second.gif (2x2x1) - Brantor v3.0", 20000), nullptr);
            EXPECT_EQ(block.s->iInstances, 2);
            // Its open is counted once the window is sized, a moment after the title.
            for (DWORD start = GetTickCount(); block.s->stat.iOpen != 43 && GetTickCount() - start < 5000;) Sleep(10);
            EXPECT_EQ(block.s->stat.iOpen, 43);
        } else if (b.caption == "second.gif (2x2x1) - Brantor v3.0") {
            // Waits for the count to fall from 2 to 1, when the first instance has gone and the
            // second has not yet saved. The subtraction is unsigned, so it stays right when the
            // tick count wraps to 0.
            for (DWORD start = GetTickCount(); block.s->iInstances != 1 && GetTickCount() - start < 10000;) Sleep(20);
            EXPECT_EQ(block.s->iInstances, 1);
            EXPECT_FALSE(RegHas(HKEY_CURRENT_USER, kKey, "disp.bTitleRes")) << "the first to end saved";
            // Windows keeps a mapping as long as one handle or view is left. The test lets go here
            // so that the block does not outlive the last instance.
            block.Close();
        }
        seen.push_back(b.caption);
        return IDOK;
    };
    DWORD code = 99;
    RunBrantor("\"" + TempDir() + "first.gif\"", &code, answer);
    EXPECT_EQ(seen, (std::vector<std::string>{"first.gif - Brantor v3.0", "second.gif (2x2x1) - Brantor v3.0"}));
    std::vector<uint8_t> data;
    DWORD size = 0;
    ASSERT_TRUE(RegHas(HKEY_CURRENT_USER, kKey, "disp.bTitleRes", nullptr, &size, &data));
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(data[0], 1);
    ASSERT_TRUE(RegHas(HKEY_CURRENT_USER, kKey, "stat.iOpen", nullptr, &size, &data));
    // The lowest byte of the DWORD comes first, and 43 fits in it.
    EXPECT_EQ(data[0], 43);
}

// The creation and first fill wait for an instance that holds the record's lock.
TEST(SharedSettings, StartWaitsForTheLock) {
    MarkInstalled();
    WriteFileBytes(TempDir() + "locked.gif", Gif());
    // FALSE creates the mutex without owning it, or opens it if it exists. Ownership comes from
    // the wait on the next line.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, kSharedMutexName);
    ASSERT_EQ(WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(StartProcess("\"" + Here() + "Brantor.exe\" \"" + TempDir() + "locked.gif\"", &pi));
    // A process blocked on a lock gives no sign of it, so the test allows 1.5 seconds and then
    // looks for what must not be there.
    Sleep(1500);
    HANDLE early = OpenFileMappingA(FILE_MAP_READ, FALSE, kSharedBlockName);
    EXPECT_EQ(early, nullptr) << "the block was made while another held the lock";
    if (early) CloseHandle(early);
    EXPECT_EQ(FindViewer("locked.gif - Brantor v3.0", 0), nullptr);
    // Closing the handle alone would not give up ownership, so the release is needed for the other
    // process to go on.
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    HWND viewer = FindViewer("locked.gif - Brantor v3.0", 20000);
    ASSERT_NE(viewer, nullptr);
    PostMessageA(viewer, WM_CLOSE, 0, 0);
    // The process must have ended before the next test, which would otherwise find its block and
    // count it as an instance.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

TEST(Installation, FirstInstallationAssociatesAndAsks) {
    const char* path = "C:\\Program Files\\Brantor\\Brantor.exe";
    RegDeleteAll(HKEY_CURRENT_USER, kKey);
    RegDeleteAll(HKEY_LOCAL_MACHINE, kAppPaths);
    for (const char* t : {"pcxfile", "tgafile", "giffile", "pngfile", "btsfile", "neofile"}) RegDeleteAll(HKEY_CLASSES_ROOT, t);
    // The types start in different states: .pcx and .tga belong to other programs, .gif has a
    // command of this program in an old folder, .png is opened by another viewer, and .neo belongs
    // to nobody.
    RegSetText(HKEY_CLASSES_ROOT, ".pcx", nullptr, "otherpcx");
    RegSetText(HKEY_CLASSES_ROOT, ".tga", nullptr, "othertga");
    RegSetText(HKEY_CLASSES_ROOT, ".gif", nullptr, "giffile");
    RegSetText(HKEY_CLASSES_ROOT, "giffile\\shell\\open\\command", nullptr, "C:\\Old\\BRANTOR.EXE \"%1\"");
    RegSetText(HKEY_CLASSES_ROOT, "giffile\\shell\\open\\ddeexec", nullptr, "old");
    RegSetText(HKEY_CLASSES_ROOT, ".png", nullptr, "pngfile");
    RegSetText(HKEY_CLASSES_ROOT, "pngfile\\shell\\open\\command", nullptr, "viewer.exe %1");
    RegDeleteAll(HKEY_CLASSES_ROOT, ".neo");
    // Only .pcx gets a Yes. The questions for .tga and .png are not in the table, so Answer gives
    // them No.
    g_answers = {{"File type '.pcx' is associated with 'otherpcx'.\n\nDo you want to associate it with Brantor instead?",
                  platform::kAnswerYes}};
    Install(path);
    ASSERT_FALSE(g_asked.empty());
    EXPECT_EQ(g_asked[0].caption, "Brantor - Installation");
    EXPECT_EQ(g_asked[0].text, ". .. ... Welcome to Brantor v3.0! ... .. .");
    EXPECT_FALSE(g_asked[0].yesNo);
    // Further types may add questions of their own, so the test looks only for the texts it knows
    // and ignores the order and the rest.
    std::set<std::string> questions;
    for (auto& b : g_asked) {
        if (b.yesNo) EXPECT_EQ(b.caption, "Brantor - Installation");
        questions.insert(b.text);
    }
    EXPECT_TRUE(questions.count("File type '.tga' is associated with 'othertga'.\n\nDo you want to associate it with Brantor instead?"));
    EXPECT_TRUE(questions.count("File type '.png' is currently opened with 'viewer.exe %1'.\n\nDo you want to open it with Brantor instead?"));
    EXPECT_FALSE(questions.count("File type '.gif' is associated with 'giffile'.\n\nDo you want to associate it with Brantor instead?"));

    // Commands name the program in quotes (its folder has a space); App Paths holds the plain path.
    const std::string quoted = "\"" + std::string(path) + "\"", command = quoted + " \"%1\"";
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kKey, "VersionNumber"), "3.0");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kAppPaths, nullptr), path);
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstall, "DisplayName"), "Brantor v3.0");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstall, "UninstallString"), quoted + " -UNINSTALL");
    // Yes: taken, with the row's description; No: left to the other program.
    EXPECT_EQ(Classes(".pcx"), "pcxfile");
    EXPECT_EQ(Classes("pcxfile"), "ZSoft/PC Paintbrush");
    EXPECT_EQ(Classes("pcxfile\\shell\\open\\command"), command);
    // The number after the comma selects the icon inside the program file.
    EXPECT_EQ(Classes("pcxfile\\DefaultIcon"), std::string(path) + ",2");
    EXPECT_EQ(Classes(".tga"), "othertga");
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, "tgafile"));
    // A command that mentions the program is re-pointed without a question; its DDE goes.
    EXPECT_EQ(Classes("giffile\\shell\\open\\command"), command);
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, "giffile\\shell\\open\\ddeexec"));
    EXPECT_EQ(Classes("pngfile\\shell\\open\\command"), "viewer.exe %1");
    // The slideshow type too, and the directory verb.
    EXPECT_EQ(Classes(".bts"), "btsfile");
    EXPECT_EQ(Classes("btsfile"), "Brantor SlideShow");
    EXPECT_EQ(Classes("btsfile\\shell\\open\\command"), command);
    // The table holds no Yes for .neo, so a type without an owner must be taken without needing
    // one.
    EXPECT_EQ(Classes(".neo"), "neofile");
    EXPECT_EQ(Classes("Directory\\shell\\Brantor index\\command"), quoted + " \"%1\\index.bti\"");
}

TEST(Installation, StoredVersions) {
    const std::string here = "C:\\Tools\\Brantor.exe";
    // The same version at the same path changes nothing, and at another path it registers the new
    // one. A newer stored version is left alone even if the path differs, while an older one is
    // greeted and registered like a first installation.
    struct Case { const char* stored; const char* appPath; bool greeting; bool registered; } cases[] = {
        {"3.0", "C:\\Tools\\Brantor.exe", false, false}, {"3.0", "C:\\Elsewhere\\Brantor.exe", false, true},
        {"3.1", "C:\\Elsewhere\\Brantor.exe", false, false}, {"2.5", "C:\\Tools\\Brantor.exe", true, true},
        // The path in quotes, as some other tool may have written it, is still this path.
        {"3.0", "\"c:\\tools\\brantor.exe\"", false, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " " + c.appPath);
        RegSetText(HKEY_CURRENT_USER, kKey, "VersionNumber", c.stored);
        RegSetText(HKEY_LOCAL_MACHINE, kAppPaths, nullptr, c.appPath);
        // Removed before each case, so its return shows that the associations were made in this
        // very run.
        RegDeleteAll(HKEY_CLASSES_ROOT, ".neo");
        Install(here.c_str());
        // The check for an empty list comes first, because several cases ask nothing and
        // g_asked[0] would not exist.
        EXPECT_EQ(!g_asked.empty() && g_asked[0].text == ". .. ... Welcome to Brantor v3.0! ... .. .", c.greeting) << c.stored;
        // In the last case the value must keep its quotes and lower case: it counts as equal and
        // is not rewritten.
        EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kAppPaths, nullptr), c.registered ? here : std::string(c.appPath));
        EXPECT_EQ(RegKeyExists(HKEY_CLASSES_ROOT, ".neo"), c.greeting) << "associations only on a first installation";
        EXPECT_EQ(RegText(HKEY_CURRENT_USER, kKey, "VersionNumber"), c.registered ? "3.0" : c.stored);
    }
}

namespace {

// A copy of Brantor.exe in a folder of its own, installed there.
std::string InstalledCopy(const std::string& name) {
    std::string dir = TempDir() + name + "\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    std::string exe = dir + "Brantor.exe";
    CopyFileA((Here() + "Brantor.exe").c_str(), exe.c_str(), FALSE);
    for (const char* t : {"giffile", "tgafile", "neofile"}) RegDeleteAll(HKEY_CLASSES_ROOT, t);
    // With no owner, .tga is free to be taken, and the uninstall test relies on that.
    RegDeleteAll(HKEY_CLASSES_ROOT, ".tga");
    // With an empty table each yes/no question gets No, so types that other programs hold stay
    // with them.
    g_answers.clear();
    // Associations are made only on a first installation, so the stored version has to go before
    // Install runs.
    RegDeleteAll(HKEY_CURRENT_USER, kKey);
    Install(exe.c_str());
    return exe;
}

// Says Yes to the first yes/no question and gives the value in second to each later one. The
// caller owns the counter, so it lasts from box to box; with IDNO the answers run Yes, No, No.
// Plain boxes get OK and are not counted.
int YesThen(int second, int* asked, const Box& b) {
    if (!b.yesNo) return IDOK;
    return (*asked)++ == 0 ? IDYES : second;
}

}  // namespace

TEST(Uninstall, CleansTheRegistryAndKeepsWhatOthersTookOver) {
    std::string exe = InstalledCopy("uninstall_registry");
    // Checked first, since a missing association would make the later check that giffile is gone
    // pass for nothing.
    ASSERT_EQ(Classes("giffile\\shell\\open\\command"), "\"" + exe + "\" \"%1\"");
    // An earlier version's bare command is ours as well.
    RegSetText(HKEY_CLASSES_ROOT, "neofile\\shell\\open\\command", nullptr, exe + " \"%1\"");
    // Another program took .tga over since.
    RegSetText(HKEY_CLASSES_ROOT, "tgafile\\shell\\open\\command", nullptr, "other.exe \"%1\"");
    int asked = 0;
    DWORD code = 99;
    auto boxes = RunBrantor("-UNINSTALL", &code, [&](const Box& b) { return YesThen(IDNO, &asked, b); }, exe);
    // Two boxes: Yes to the uninstall itself, then No to removing the files.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].caption, "Uninstall - Brantor");
    EXPECT_EQ(boxes[1].text, "Registry cleaned up for this user!\n\nRemove program files from disk?\n");
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, kKey)) << "and not written back at the end";
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kAppPaths));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstall));
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, "giffile"));
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, ".neo"));
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, "neofile"));
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, "Directory\\shell\\Brantor index"));
    // The type stays because its command now names another program. Only the icon, which still
    // pointed to this one, is removed.
    EXPECT_EQ(Classes("tgafile\\shell\\open\\command"), "other.exe \"%1\"");
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, "tgafile\\DefaultIcon"));
    EXPECT_EQ(Classes(".tga"), "tgafile");
    // No to the second question means that no batch file is written.
    EXPECT_EQ(GetFileAttributesA((TempDir() + "uninstall_registry\\uninbt.bat").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Uninstall, WritesTheBatchFileThatRemovesTheProgram) {
    // In a folder with a space, which the batch file's start and its own %0 must survive.
    std::string exe = InstalledCopy("uninstall files");
    std::string dir = TempDir() + "uninstall files\\";
    for (const char* f : {"README.TXT", "BRANTOR.HLP"}) WriteFileBytes(dir + f, {'x'});
    // A file the batch cannot delete yet keeps it retrying, so that it can be read.
    HANDLE held = CreateFileA((dir + "FILE_ID.DIZ").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // The file is shared for reading only, so each attempt to delete it fails while this handle is
    // open.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    int asked = 0;
    DWORD code = 99;
    RunBrantor("-UNINSTALL", &code, [&](const Box& b) { return YesThen(IDYES, &asked, b); }, exe);
    EXPECT_EQ(code, 0u);
    std::vector<uint8_t> batch;
    for (DWORD start = GetTickCount(); batch.empty() && GetTickCount() - start < 10000; Sleep(50))
        batch = ReadFileBytes(dir + "uninbt.bat");
    // Each run deletes its first argument, shifts, and starts itself again with the rest, so six
    // names take six runs and a seventh without arguments jumps to :last. The batch path is kept
    // in UAW because shift moves %0 as well. Starting a batch file without call never returns, so
    // the runs do not pile up, and the final one deletes the batch file itself.
    const char* lines[] = {"echo off", "set UAW=%0", "if \"%1\"==\"\" goto last", "if not exist %1 goto next",
                           "echo Deleting %1 ...", "attrib -r -h -s %1", ":retry", "del %1", "if exist %1 goto retry",
                           ":next", "shift", "%UAW% %1 %2 %3 %4 %5 %6 %7 %8 %9", ":last", "echo !",
                           "echo ! Finished uninstalling Brantor!", "echo !", "del %UAW%"};
    std::string expected;
    // The file is compared byte for byte, so the DOS line ends count too.
    for (const char* l : lines) expected += std::string(l) + "\r\n";
    EXPECT_EQ(std::string(batch.begin(), batch.end()), expected);
    // Lets the pending delete succeed, and with it the rest of the batch file.
    CloseHandle(held);
    // Then it removes the six names it was given and itself.
    bool gone = false;
    for (DWORD start = GetTickCount(); !gone && GetTickCount() - start < 30000; Sleep(100))
        gone = GetFileAttributesA(exe.c_str()) == INVALID_FILE_ATTRIBUTES &&
               GetFileAttributesA((dir + "uninbt.bat").c_str()) == INVALID_FILE_ATTRIBUTES;
    // The batch file deletes itself last, so once it is gone the other names have been dealt with
    // and need no wait of their own.
    EXPECT_TRUE(gone);
    for (const char* f : {"README.TXT", "BRANTOR.HLP", "FILE_ID.DIZ"})
        EXPECT_EQ(GetFileAttributesA((dir + f).c_str()), INVALID_FILE_ATTRIBUTES) << f;
}

// A program in a folder with a space: the commands it registers and builds name it in
// quotes, and a command of an earlier version that did not is still read as one path.
// Either way every file makes exactly one process.
TEST(Installation, AProgramFolderWithASpaceStartsOneProcessAFile) {
    std::string exe = InstalledCopy("with space");
    const std::string quoted = "\"" + exe + "\"";
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kAppPaths, nullptr), exe);
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstall, "UninstallString"), quoted + " -UNINSTALL");
    EXPECT_EQ(Classes("giffile\\shell\\open\\command"), quoted + " \"%1\"");
    EXPECT_EQ(Classes("Directory\\shell\\Brantor index\\command"), quoted + " \"%1\\index.bti\"");
    const std::string one = TempDir() + "one.gif", two = TempDir() + "two.gif";
    WriteFileBytes(one, Gif());
    WriteFileBytes(two, Gif());
    const std::string files = " \"" + one + "\" \"" + two + "\"";
    // By the usual argument rules the unquoted line would break at the space, leaving
    // "space\Brantor.exe" as if it were a file to open. It must give the same two viewers as the
    // quoted one.
    for (const std::string& line : {quoted + files, exe + files}) {
        SCOPED_TRACE(line);
        std::set<DWORD> processes;
        DWORD code = 99;
        auto boxes = RunCommandLine(line, &code, SayNo, &processes);
        std::multiset<std::string> captions;
        for (auto& b : boxes) captions.insert(b.caption);
        EXPECT_EQ(captions, (std::multiset<std::string>{"one.gif - Brantor v3.0", "two.gif - Brantor v3.0"}));
        // Captions alone would miss a process that shows no window, so the process ids are counted
        // as well.
        EXPECT_EQ(processes.size(), 2u);
        EXPECT_EQ(code, 0u);
    }
}

// Every start of this program names it in quotes at the head of the command line.
TEST(StartUp, RunSelfQuotesTheProgramPath) {
    const std::string dir = TempDir() + "run self\\", exe = dir + "recorder.exe", record = TempDir() + "run_self.txt";
    CreateDirectoryA(dir.c_str(), nullptr);
    ASSERT_TRUE(CopyFileA((Here() + "recorder.exe").c_str(), exe.c_str(), FALSE));
    // A child gets a copy of the environment when it starts, so this must be set before RunSelf.
    SetEnvironmentVariableA("BRANTOR_RECORD", record.c_str());
    UseDefaultSettings();
    std::snprintf(settings->szProgramPath, sizeof settings->szProgramPath, "%s", exe.c_str());
    // RunSelf takes only the arguments; the program path comes from the settings filled in above.
    EXPECT_TRUE(RunSelf("\"a b.gif\""));
    std::vector<uint8_t> line;
    for (DWORD start = GetTickCount(); line.empty() && GetTickCount() - start < 10000; Sleep(50))
        line = ReadFileBytes(record);
    SetEnvironmentVariableA("BRANTOR_RECORD", nullptr);
    // The whole line is compared: the quoted path, one space, then the arguments unchanged.
    EXPECT_EQ(std::string(line.begin(), line.end()), "\"" + exe + "\" \"a b.gif\"");
}

// A later start quotes the commands an earlier version wrote unquoted, where they are
// exactly this program's; every other command stays as it is.
TEST(Installation, ALaterStartQuotesItsOwnOldCommands) {
    const std::string path = "C:\\Program Files\\Brantor\\Brantor.exe", quoted = "\"" + path + "\"";
    const std::string verb = "Directory\\shell\\Brantor index\\command";
    // With the current version and path stored, Install has no reason to greet or to register
    // anew, so what changes below comes from the quoting step alone.
    RegSetText(HKEY_CURRENT_USER, kKey, "VersionNumber", "3.0");
    RegSetText(HKEY_LOCAL_MACHINE, kAppPaths, nullptr, path);
    RegSetText(HKEY_LOCAL_MACHINE, kUninstall, "UninstallString", path + " -UNINSTALL");
    // A command is rewritten only if it is this path, in any letter case, followed by a space and
    // a quoted %1. The bmpfile row shows the case rule; the other folder and the bare %1 must come
    // through untouched, and so must a command that already has its quotes.
    struct Case { const char* type; std::string before, after; } cases[] = {
        {"giffile", path + " \"%1\"", quoted + " \"%1\""},
        {"bmpfile", "c:\\program files\\brantor\\BRANTOR.EXE \"%1\"", quoted + " \"%1\""},
        {"pcxfile", "C:\\Old\\Brantor.exe \"%1\"", "C:\\Old\\Brantor.exe \"%1\""},  // another copy's
        {"pngfile", path + " %1", path + " %1"},                                      // not the form it wrote
        {"tgafile", quoted + " \"%1\"", quoted + " \"%1\""},
    };
    for (auto& c : cases) RegSetText(HKEY_CLASSES_ROOT, std::string(c.type) + "\\shell\\open\\command", nullptr, c.before);
    RegSetText(HKEY_CLASSES_ROOT, verb, nullptr, path + " \"%1\\index.bti\"");
    Install(path.c_str());
    // The commands are corrected without asking the user.
    EXPECT_TRUE(g_asked.empty());
    for (auto& c : cases) EXPECT_EQ(Classes(std::string(c.type) + "\\shell\\open\\command"), c.after) << c.type;
    EXPECT_EQ(Classes(verb), quoted + " \"%1\\index.bti\"");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstall, "UninstallString"), quoted + " -UNINSTALL");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kAppPaths, nullptr), path);
    // A newer version's entries are its own business.
    RegSetText(HKEY_CURRENT_USER, kKey, "VersionNumber", "3.1");
    RegSetText(HKEY_CLASSES_ROOT, "giffile\\shell\\open\\command", nullptr, path + " \"%1\"");
    Install(path.c_str());
    EXPECT_EQ(Classes("giffile\\shell\\open\\command"), path + " \"%1\"");
    // These types name a program folder that does not exist here, so they are removed for the
    // tests that follow.
    for (auto& c : cases) RegDeleteAll(HKEY_CLASSES_ROOT, c.type);
}

// A value stored with another type than its setting's keeps the default, and a text
// setting is always terminated; the form a failed typed write leaves (text of the
// setting's size) still reads.
TEST(SharedSettings, ValuesOfAnotherTypeKeepTheirDefaults) {
    MarkInstalled();
    // A type other than the setting's own is refused, as with the binary value for iIconX, and so
    // is a wrong size, as with the two-byte DWORD for iIconSpacing. REG_SZ data of exactly the
    // setting's size is accepted: four bytes starting with 77 give iIconY 77, and one zero byte
    // turns bOpenInfo off. The first row has no terminating zero at all.
    struct Stored { const char* name; DWORD type; std::vector<uint8_t> data; } stored[] = {
        {"szLastImpDir", REG_BINARY, std::vector<uint8_t>(516, 'A')},
        {"szLastExpDir", REG_SZ, {'C', ':', '\\', 'o', 'u', 't', 0}},
        {"disp.bDither", REG_DWORD, {0}},
        {"idx.iIconX", REG_BINARY, {40, 0, 0, 0}},
        {"idx.iIconY", REG_SZ, {77, 0, 0, 0}},
        {"disp.bOpenInfo", REG_SZ, {0}},
        {"idx.iIconSpacing", REG_DWORD, {3, 0}},
    };
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    for (auto& v : stored) RegSetValueExA(key, v.name, 0, v.type, v.data.data(), (DWORD)v.data.size());
    RegCloseKey(key);
    WriteFileBytes(TempDir() + "typed.gif", Gif());
    SharedSettings seen;
    // A pattern no setting is expected to have, so if the block is never copied the checks fail.
    // With zeros, bOpenInfo would pass by chance.
    std::memset(&seen, 0xCC, sizeof seen);
    Block block;
    auto answer = [&](const Box& b) {
        if (b.viewer && block.Open()) {
            // Copied while the program runs, because the block is gone by the time the checks
            // below are made.
            std::memcpy(&seen, block.s, sizeof seen);
            // A text without its zero, as a careless writer might leave it, is saved with one.
            std::memset(block.s->szLastExpDir, 'B', sizeof block.s->szLastExpDir);
        }
        // Harmless when Open was not called or failed, since Close skips null members.
        block.Close();
        return IDOK;
    };
    DWORD code = 99;
    auto boxes = RunBrantor("\"" + TempDir() + "typed.gif\"", &code, answer);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "typed.gif - Brantor v3.0");
    // strnlen keeps the read inside the array even if the terminating zero is missing.
    EXPECT_EQ(std::string(seen.szLastImpDir, strnlen(seen.szLastImpDir, sizeof seen.szLastImpDir)), "");
    EXPECT_STREQ(seen.szLastExpDir, "C:\\out");
    EXPECT_EQ(seen.disp.bDither, 1);
    EXPECT_EQ(seen.idx.iIconX, 88);
    EXPECT_EQ(seen.idx.iIconY, 77);
    EXPECT_EQ(seen.disp.bOpenInfo, 0);
    EXPECT_EQ(seen.idx.iIconSpacing, 10);
    // What the last instance saved: the defaults in their own types.
    DWORD type = 0, size = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(RegHas(HKEY_CURRENT_USER, kKey, "szLastImpDir", &type, &size, &data));
    EXPECT_EQ(type, (DWORD)REG_SZ);
    EXPECT_EQ(size, 1u);
    ASSERT_TRUE(RegHas(HKEY_CURRENT_USER, kKey, "szLastExpDir", &type, &size, &data));
    EXPECT_EQ(type, (DWORD)REG_SZ);
    // The array was filled with B to its last byte. The save keeps 515 of them and uses the last
    // place for the zero, so 516 bytes are stored.
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string(515, 'B') + '\0');
    ASSERT_TRUE(RegHas(HKEY_CURRENT_USER, kKey, "idx.iIconX", &type, &size, &data));
    EXPECT_EQ(type, (DWORD)REG_DWORD);
    // The refused binary 40 is replaced by the default 88, now as a DWORD with its lowest byte
    // first.
    EXPECT_EQ(data, (std::vector<uint8_t>{88, 0, 0, 0}));
    ASSERT_TRUE(RegHas(HKEY_CURRENT_USER, kKey, "disp.bDither", &type, &size, &data));
    EXPECT_EQ(type, (DWORD)REG_BINARY);
    EXPECT_EQ(data, (std::vector<uint8_t>{1}));
    // The next start takes the defaults again.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // Without a stored value a setting falls back to its default, so later tests do not inherit
    // the 77 or the row of B.
    for (auto& v : stored) RegDeleteValueA(key, v.name);
    RegCloseKey(key);
}
