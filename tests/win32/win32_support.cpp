/*
 * Drives Brantor.exe from outside through its windows, and gives the tests their files and
 * registry values. A run goes from RunBrantor through RunCommandLine and StartProcess into
 * AnswerBrantors, which polls: it lists the processes, looks for one window to answer, asks the
 * test's callback, posts the reply and looks again until no process is left. The window callbacks
 * hand their results back through the pointer that the enumeration carries along. Processes are
 * matched by executable name over the whole system, so tests that use this cannot run side by
 * side.
 */
#include "win32_support.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "fixtures.h"
#include "display/display.h"
#include "display/display_images_win32.h"
#include "display/progress_win32.h"
#include "import/import.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "settings/settings.h"

std::string Here() {
    char path[MAX_PATH], dir[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    platform::DirectoryPart(path, dir, sizeof dir);
    return dir;
}

std::string TempDir() {
    // The static's initialiser runs once, on the first call. Later calls return the same directory
    // although the tick count has moved on.
    static std::string dir = [] {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        // Wine hands out the same process ids run after run: the time keeps runs apart.
        std::string d = std::string(base) + "brantor_w32_" + std::to_string(GetCurrentProcessId()) + "_" +
                        std::to_string(GetTickCount()) + "\\";
        CreateDirectoryA(d.c_str(), nullptr);
        return d;
    }();
    return dir;
}

// An existing file is replaced, and an empty vector leaves a file of zero bytes. A failed
// ASSERT_NE returns from this helper alone; the calling test runs on.
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD done = 0;
    if (!bytes.empty()) WriteFile(h, bytes.data(), (DWORD)bytes.size(), &done, nullptr);
    CloseHandle(h);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::vector<uint8_t> out;
    // The sharing flags must admit whatever access others already hold on the file, or the open
    // fails. A file that cannot be opened and an empty one both come back as an empty vector.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return out;
    out.resize(GetFileSize(h, nullptr));
    DWORD done = 0;
    if (!out.empty()) ReadFile(h, out.data(), (DWORD)out.size(), &done, nullptr);
    CloseHandle(h);
    return out;
}

// Reads the two values as they stand now, so call it before another import changes them.
std::string ErrorPair() { return std::string(ImportErrorSource) + ": " + ImportErrorMessage; }

std::vector<uint8_t> Gif(const char* version) {
    GifLayout s;
    s.screenW = s.screenH = 2;
    s.globalBits = 1;
    s.version = version;
    return MakeGif(s, {0, 1, 1, 0});
}

// Viewers and plain message boxes have yesNo unset and so get IDOK, which for a viewer means that
// AnswerBrantors closes it.
int SayNo(const Box& b) { return b.yesNo ? IDNO : IDOK; }

std::vector<DWORD> BrantorProcesses() {
    std::vector<DWORD> pids;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return pids;
    PROCESSENTRY32 e;
    // Process32First fails unless dwSize is set beforehand.
    e.dwSize = sizeof e;
    for (BOOL more = Process32First(snap, &e); more; more = Process32Next(snap, &e))
        if (lstrcmpiA(e.szExeFile, "Brantor.exe") == 0) pids.push_back(e.th32ProcessID);
    CloseHandle(snap);
    return pids;
}

namespace {

// Ends every Brantor.exe process, again and again while one that was being started
// still appears.
void StopBrantors() {
    // Ten empty looks in a row, 30 ms apart, count as quiet; one process found starts the count
    // again. The whole effort ends after 20 seconds. The unsigned subtraction stays right when the
    // tick count wraps.
    int quiet = 0;
    for (DWORD start = GetTickCount(); quiet < 10 && GetTickCount() - start < 20000; Sleep(30)) {
        std::vector<DWORD> pids = BrantorProcesses();
        quiet = pids.empty() ? quiet + 1 : 0;
        for (DWORD p : pids) {
            HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, p);
            if (h) TerminateProcess(h, 99), CloseHandle(h);
        }
    }
}

// Carries the search into FindDialog and its result out. found stays null when no window matched,
// and the two flags mean something only when it is set.
struct FindData {
    std::vector<DWORD> pids;
    std::vector<HWND> seen;  // viewers already reported
    HWND found;
    bool viewer;
    bool index;
};

// Returning FALSE ends the enumeration at the first match, so one search yields at most one
// window; TRUE moves on to the next.
BOOL CALLBACK FindDialog(HWND w, LPARAM lp) {
    FindData* f = reinterpret_cast<FindData*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (!IsWindowVisible(w) || std::find(f->pids.begin(), f->pids.end(), pid) == f->pids.end()) return TRUE;
    char cls[64];
    GetClassNameA(w, cls, sizeof cls);
    const std::string c(cls);
    // #32770 is the system's class for every dialog, not just message boxes. The two control ids
    // rule out the progress and open dialogs, which must not be answered as boxes.
    if (c == "#32770" && GetDlgItem(w, IDC_PROGRESS_BAR) == nullptr && GetDlgItem(w, IDC_OPEN_SHELL_AREA) == nullptr) {  // a box
        f->found = w;
        f->viewer = false;
        return FALSE;
    }
    // A viewer may stay open after it was reported, so the ones in seen are passed over; otherwise
    // each search would stop at the same window.
    if ((c == "BrantorViewWnd" || c == "BrantorIndexWnd") && std::find(f->seen.begin(), f->seen.end(), w) == f->seen.end()) {
        f->found = w;
        f->viewer = true;
        f->index = c == "BrantorIndexWnd";
        return FALSE;
    }
    return TRUE;
}

// Keeps the longest text among the static controls. A message box's icon is a static control too,
// so taking the first one would not do.
BOOL CALLBACK CollectText(HWND w, LPARAM lp) {
    char cls[64], text[1024];
    GetClassNameA(w, cls, sizeof cls);
    if (lstrcmpiA(cls, "Static") == 0 && GetWindowTextA(w, text, sizeof text) > 0) {
        std::string* best = reinterpret_cast<std::string*>(lp);
        if (std::string(text).size() > best->size()) *best = text;
    }
    return TRUE;
}

}  // namespace

std::vector<Box> AnswerBrantors(const Answerer& answer, HANDLE main, DWORD mainPid, std::set<DWORD>* seen) {
    std::vector<Box> boxes;
    std::vector<HWND> viewers;
    // Collects ids over the whole run, not just the current round. A chain in which each process
    // starts the next and ends would otherwise look like one process at a time.
    std::set<DWORD> met;
    const DWORD start = GetTickCount();
    for (;;) {
        std::vector<DWORD> pids = BrantorProcesses();
        met.insert(pids.begin(), pids.end());
        if (seen) seen->insert(pids.begin(), pids.end());
        // A zero timeout merely asks whether the process still runs. The main process is tracked
        // by its handle because its executable may have another name and so be absent from pids.
        bool mainAlive = main && WaitForSingleObject(main, 0) == WAIT_TIMEOUT;
        if (!mainAlive && pids.empty()) break;
        if (met.size() > kRunawayProcesses) {
            ADD_FAILURE() << "Brantor.exe keeps starting itself: " << met.size() << " processes";
            StopBrantors();
            break;
        }
        if (GetTickCount() - start > 90000) {
            ADD_FAILURE() << "Brantor.exe did not end";
            StopBrantors();
            break;
        }
        FindData f = {pids, viewers, nullptr, false, false};
        // The id may now be listed twice, which does no harm since the list is only searched.
        if (mainAlive) f.pids.push_back(mainPid);
        EnumWindows(FindDialog, (LPARAM)&f);
        if (!f.found) {
            Sleep(30);
            continue;
        }
        Sleep(100);  // let the box finish laying out its text
        char caption[512] = "";
        GetWindowTextA(f.found, caption, sizeof caption);
        Box b;
        b.caption = caption;
        b.window = f.found;
        b.viewer = f.viewer;
        b.index = f.index;
        if (f.viewer) {
            viewers.push_back(f.found);
            boxes.push_back(b);
            // Posting returns at once. A sent message would block here while the viewer closes,
            // and a box it raised meanwhile could not be answered by the next round.
            if (answer(b) == IDOK) PostMessageA(f.found, WM_CLOSE, 0, 0);
            continue;
        }
        b.yesNo = GetDlgItem(f.found, IDYES) != nullptr;
        b.cancel = GetDlgItem(f.found, IDCANCEL) != nullptr;
        EnumChildWindows(f.found, CollectText, (LPARAM)&b.text);
        boxes.push_back(b);
        // The button's id with a zero high word is what a click on it sends. The loop below then
        // waits for the box to go: boxes are not remembered as viewers are, so the next round
        // would otherwise report it again.
        PostMessageA(f.found, WM_COMMAND, (WPARAM)answer(b), 0);
        while (IsWindow(f.found) && IsWindowVisible(f.found) && GetTickCount() - start < 90000) Sleep(20);
    }
    return boxes;
}

std::vector<Box> RunBrantor(const std::string& args, DWORD* exitCode, const Answerer& answer, const std::string& exe,
                            std::set<DWORD>* seen) {
    // The quotes keep a program path with spaces in one piece, since CreateProcess gets no
    // separate application name and takes it from the command line.
    std::string program = exe.empty() ? Here() + "Brantor.exe" : exe;
    return RunCommandLine("\"" + program + "\" " + args, exitCode, answer, seen);
}

std::vector<Box> RunCommandLine(const std::string& commandLine, DWORD* exitCode, const Answerer& answer,
                                std::set<DWORD>* seen) {
    PROCESS_INFORMATION pi;
    if (!StartProcess(commandLine, &pi)) {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
        return {};
    }
    std::vector<Box> boxes = AnswerBrantors(answer, pi.hProcess, pi.dwProcessId, seen);
    // Must come before the handle is closed. When the process could not be started, the early
    // return above leaves *exitCode untouched.
    GetExitCodeProcess(pi.hProcess, exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return boxes;
}

HWND FindViewer(const std::string& title, DWORD ms) {
    // The time limit is tested after the search, so even an ms of 0 looks once. Each pass walks
    // the top-level windows of the class, resuming after the last one seen.
    for (DWORD start = GetTickCount();; Sleep(30)) {
        for (HWND w = FindWindowA("BrantorViewWnd", nullptr); w; w = FindWindowExA(nullptr, w, "BrantorViewWnd", nullptr)) {
            char text[400];
            GetWindowTextA(w, text, sizeof text);
            if (IsWindowVisible(w) && text == title) return w;
        }
        if (GetTickCount() - start >= ms) return nullptr;
    }
}

bool StartProcess(const std::string& commandLine, PROCESS_INFORMATION* pi) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    // CreateProcess takes the command line as a writable buffer, so it gets a copy with its own
    // terminator.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, pi) != 0;
}

// pi is a reference: it must hold open handles and outlive the guard, and the test must not close
// them itself.
ProcessGuard::~ProcessGuard() {
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

std::string RegText(HKEY root, const std::string& key, const char* name) {
    std::vector<uint8_t> data;
    DWORD type = 0;
    if (!RegHas(root, key, name, &type, nullptr, &data) || type != REG_SZ) return "";
    // Going through c_str() cuts at the first zero byte. "3.0" is stored as 4 bytes with its
    // terminator and returns as 3 characters.
    return std::string(data.begin(), data.end()).c_str();
}

bool RegHas(HKEY root, const std::string& key, const char* name, DWORD* type, DWORD* size, std::vector<uint8_t>* data) {
    HKEY k;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    // A value of more than 2048 bytes makes the query fail and is reported as absent. The out
    // parameters are written only on success.
    BYTE buf[2048];
    DWORD t = 0, n = sizeof buf;
    bool ok = RegQueryValueExA(k, name, nullptr, &t, buf, &n) == ERROR_SUCCESS;
    RegCloseKey(k);
    if (!ok) return false;
    if (type) *type = t;
    if (size) *size = n;
    if (data) data->assign(buf, buf + n);
    return true;
}

void RegSetText(HKEY root, const std::string& key, const char* name, const std::string& text) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    // REG_SZ data includes the terminating zero, hence the + 1. A null name sets the key's default
    // value.
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), (DWORD)text.size() + 1);
    RegCloseKey(k);
}

// RegDeleteKeyA refuses a key that has subkeys, so the children go first, by recursion. Index 0 is
// asked for each time because every deletion moves the rest down.
void RegDeleteAll(HKEY root, const std::string& key) {
    HKEY k;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return;
    char name[260];
    for (;;) {
        // Reset on every turn, since the call overwrites it with the length of the name it found.
        DWORD len = sizeof name;
        if (RegEnumKeyExA(k, 0, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        RegDeleteAll(root, key + "\\" + name);
    }
    RegCloseKey(k);
    RegDeleteKeyA(root, key.c_str());
}

bool RegKeyExists(HKEY root, const std::string& key) {
    HKEY k;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

void MarkInstalled() {
    RegSetText(HKEY_CURRENT_USER, "Software\\Korvane\\Brantor", "VersionNumber", "3.0");
    // The viewer options of earlier tests go back to their defaults.
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvane\\Brantor", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        for (const char* v : {"disp.bTitleRes", "disp.bRunMaximized", "disp.bAutoSize", "disp.bUseMaxColors",
                              "disp.bFixedPalette", "disp.bDither", "disp.bDither15", "szLastImpDir", "szLastExpDir"})
            RegDeleteValueA(key, v);
        RegCloseKey(key);
    }
    RegSetText(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Brantor.EXE", nullptr,
               Here() + "Brantor.exe");
}

void PrepareViewerProcess() {
    UseDefaultSettings();
    // Set after the defaults, so that it replaces the path they hold.
    std::snprintf(settings->szProgramPath, sizeof settings->szProgramPath, "%sBrantor.exe", Here().c_str());
    FillDisplayDescription();
    InstallDisplayImages();
    InstallProgressDialogs();
}
