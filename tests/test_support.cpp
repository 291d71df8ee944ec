#include "test_support.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#ifdef _WIN32
#include <windows.h>

#include <process.h>
#include <tlhelp32.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {
std::vector<std::pair<std::string, std::string>> g_messages;
void Hook(const char* caption, const char* text) { g_messages.emplace_back(caption, text); }
}  // namespace

CapturedMessages::CapturedMessages() {
    g_messages.clear();
    platform::SetMessageHook(Hook);
}
CapturedMessages::~CapturedMessages() { platform::SetMessageHook(nullptr); }
const std::vector<std::pair<std::string, std::string>>& CapturedMessages::list() const { return g_messages; }

Opened::Opened(std::vector<uint8_t> bytes, const char* name, bool probe, ProgressWindow* progress)
    : bytes_(std::move(bytes)),
      ihi_(ImageImpMemory(bytes_.data(), (uint32_t)bytes_.size(), name, progress, probe)) {}

Opened::Opened(std::vector<uint8_t> bytes, HeaderRoutine header) : bytes_(std::move(bytes)), ihi_(new ImageHeaderInfo) {
    ihi_->data = bytes_.data();
    ihi_->size = (uint32_t)bytes_.size();
    header(ihi_.get());
}

Decoded Decode(std::vector<uint8_t> bytes, const char* name, int strideAlignment) {
    Decoded d;
    d.ihi = Open(std::move(bytes), name);
    if (!d.ihi->recognised) return d;
    d.image.reset(NewImageFor(d.ihi.get(), false, strideAlignment));
    std::memset(d.image->pixels, kUnwritten, ((size_t)d.image->rowCount + 1) * d.image->rowStride);
    d.loaded = Load(d.ihi.get(), d.image.get(), nullptr, false);
    return d;
}

std::string ErrorPair() { return std::string(ImportErrorSource) + ": " + ImportErrorMessage; }

namespace {
// The process's temporary directory, removed when the process that made it ends (not
// when a death-test child does).
struct TempDir {
    int owner = getpid();
    std::string path;
    TempDir() {
        auto d = std::filesystem::temp_directory_path() / ("brantor_test_" + std::to_string(owner));
        std::filesystem::create_directories(d);
        path = d.string();
    }
    ~TempDir() {
        std::error_code ec;
        if (getpid() == owner) std::filesystem::remove_all(path, ec);
    }
};
}  // namespace

std::string TempPath(const std::string& name) {
    static const TempDir dir;
    return dir.path + (char)std::filesystem::path::preferred_separator + name;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

#ifdef _WIN32
namespace {
// Threads of this process that have started, the main thread among them.
LONG g_threadsStarted = 1;

// A TLS callback runs in every new thread once the thread is set up, before its own code.
void NTAPI CountStartedThread(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH) InterlockedIncrement(&g_threadsStarted);
}
extern "C" __attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK brantorCountStartedThread =
    CountStartedThread;

int ThreadsOfThisProcess() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    THREADENTRY32 e;
    e.dwSize = sizeof e;
    for (BOOL more = Thread32First(snap, &e); more; more = Thread32Next(snap, &e))
        n += e.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snap);
    return n;
}

// GoogleTest watches the first thread that uses SCOPED_TRACE from a thread of its own,
// started then. Wine kills a process that ends while one of its threads is still
// starting with a segmentation fault, after every test has passed: the run ends only
// once every thread has started.
struct EveryThreadStarted : testing::Environment {
    void TearDown() override { EXPECT_TRUE(AllThreadsStarted(10000)) << "a thread never started"; }
};
testing::Environment* const g_everyThreadStarted = testing::AddGlobalTestEnvironment(new EveryThreadStarted);
}  // namespace

bool AllThreadsStarted(int waitMs) {
    for (int waited = 0;; ++waited) {
        if (ThreadsOfThisProcess() <= g_threadsStarted) return true;
        if (waited >= waitMs) return false;
        Sleep(1);
    }
}
#endif

#ifdef _WIN32
namespace {
DWORD WINAPI ReturnAtOnce(LPVOID) { return 0; }
}  // namespace

TEST(TestRun, CountsAThreadStartedOnlyOnceItRuns) {
    HANDLE t = CreateThread(nullptr, 0, ReturnAtOnce, nullptr, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(AllThreadsStarted(0));
    ResumeThread(t);
    EXPECT_TRUE(AllThreadsStarted(10000));
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
}
#endif
