// Helpers of the Win32 tests: files, the registry of the private prefix, and Brantor.exe
// run as a process whose message boxes are read and answered.
#pragma once
#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

std::string Here();     // the directory of the test program and Brantor.exe, with its backslash
std::string TempDir();  // a directory of this test process, with its backslash
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::string ErrorPair();
// A 2 x 2 GIF with a two-colour table, pixels 0 1 / 1 0.
std::vector<uint8_t> Gif(const char* version = "89a");

// A message box of a Brantor.exe process, or one of its viewer or index windows.
struct Box {
    std::string caption, text;
    bool yesNo = false;   // the box has Yes and No buttons
    bool cancel = false;  // and Cancel
    bool viewer = false;  // a viewer or index window: caption is its title
    bool index = false;   // an index window
    HWND window = nullptr;
};
// What a test does with a box: the button it presses (IDOK, IDYES, IDNO, IDCANCEL); for
// a viewer, IDOK closes it and 0 leaves it as it is.
using Answerer = std::function<int(const Box&)>;
// OK where there is one, No to every question, every viewer closed.
int SayNo(const Box& b);

// Answers every box and viewer of every Brantor.exe process (and of `main`, when given)
// until all of them have ended; returns them in the order they appeared. `seen` collects
// the id of every Brantor.exe process met on the way. Processes that keep starting one
// another are a failure: past kRunawayProcesses of them every one is stopped.
constexpr size_t kRunawayProcesses = 40;
std::vector<Box> AnswerBrantors(const Answerer& answer, HANDLE main = nullptr, DWORD mainPid = 0,
                                std::set<DWORD>* seen = nullptr);
// Runs Brantor.exe (from `exe`, or the built one) with `args` and answers as above.
std::vector<Box> RunBrantor(const std::string& args, DWORD* exitCode, const Answerer& answer = SayNo,
                            const std::string& exe = "", std::set<DWORD>* seen = nullptr);
// The same for a whole command line, as the shell would start it.
std::vector<Box> RunCommandLine(const std::string& commandLine, DWORD* exitCode, const Answerer& answer = SayNo,
                                std::set<DWORD>* seen = nullptr);
// The ids of the running Brantor.exe processes.
std::vector<DWORD> BrantorProcesses();
// A visible viewer window of any process whose title is `title`, waiting up to `ms`.
HWND FindViewer(const std::string& title, DWORD ms);

// What a viewer in this test process needs: default settings with the built program's
// path, the screen's description, display images and progress dialogs.
void PrepareViewerProcess();

// Starts a command line as a process (its handles in `pi`); false when it cannot.
bool StartProcess(const std::string& commandLine, PROCESS_INFORMATION* pi);
// However a test ends, the process it started is ended and its handles closed.
struct ProcessGuard {
    PROCESS_INFORMATION& pi;
    ~ProcessGuard();
};

// Registry of the prefix.
std::string RegText(HKEY root, const std::string& key, const char* name);  // "" when absent
bool RegHas(HKEY root, const std::string& key, const char* name, DWORD* type = nullptr, DWORD* size = nullptr,
            std::vector<uint8_t>* data = nullptr);
void RegSetText(HKEY root, const std::string& key, const char* name, const std::string& text);
void RegDeleteAll(HKEY root, const std::string& key);
bool RegKeyExists(HKEY root, const std::string& key);
// The settings key, with the stored version 3.0 and the App Paths entry of the built
// program, so that a start installs nothing and asks nothing.
void MarkInstalled();
