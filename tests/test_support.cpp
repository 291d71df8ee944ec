#include "test_support.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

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
