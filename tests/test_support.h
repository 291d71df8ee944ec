// Helpers for the tests: captured messages, decoding from memory, temporary paths.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "image/image.h"
#include "image/progress.h"
#include "import/import.h"

// Every message shown while one of these lives is recorded instead of printed.
class CapturedMessages {
public:
    CapturedMessages();
    ~CapturedMessages();
    const std::vector<std::pair<std::string, std::string>>& list() const;
};

// A record opened over bytes in memory, holding those bytes: the record reads them in
// place, so they live exactly as long as it does. Used like the record's pointer.
class Opened {
public:
    Opened() = default;
    // What ImageImpMemory makes of `bytes` as a file called `name`.
    Opened(std::vector<uint8_t> bytes, const char* name, bool probe = true, ProgressWindow* progress = nullptr);
    // A bare record over `bytes`, offered to `header` alone.
    Opened(std::vector<uint8_t> bytes, HeaderRoutine header);
    ImageHeaderInfo* get() const& { return ihi_.get(); }
    ImageHeaderInfo* get() && = delete;  // the record would outlive its bytes
    ImageHeaderInfo* operator->() const { return ihi_.get(); }
    ImageHeaderInfo& operator*() const { return *ihi_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    // Declared first, destroyed last. A move keeps the vector's block, so the record's
    // data stays valid in the moved-to Opened.
    std::vector<uint8_t> bytes_;
    std::unique_ptr<ImageHeaderInfo> ihi_;
};
inline Opened Open(std::vector<uint8_t> bytes, const char* name, bool probe = true) {
    return Opened(std::move(bytes), name, probe);
}

// Pixel memory of a fresh test Image holds this byte everywhere, so that a decoder that
// leaves bytes unwritten shows it.
constexpr uint8_t kUnwritten = 0xA5;

struct Decoded {
    Opened ihi;  // with the file's bytes
    std::unique_ptr<Image> image;
    bool loaded = false;
    uint8_t at(int x, int y) const { return image->pixels[(size_t)y * image->rowStride + x]; }
};
// Opens and, when recognised, loads into an Image of the announced geometry, its stride
// raised to a multiple of `strideAlignment` as a display image's is.
Decoded Decode(std::vector<uint8_t> bytes, const char* name, int strideAlignment = 1);

// The first `n` bytes of row `y` of a decoded picture.
inline std::vector<uint8_t> Row(const Decoded& d, int y, int n) {
    const uint8_t* p = d.image->pixels + (size_t)y * d.image->rowStride;
    return std::vector<uint8_t>(p, p + n);
}

std::string ErrorPair();  // "source: message"

// What a reader reports of its progress, as "Label done/total" and "pos done/total".
struct RecordingProgress : ProgressWindow {
    std::vector<std::string> calls;
    void SetLabel(const char* l, int32_t d, int32_t t) override {
        calls.push_back(std::string(l) + " " + std::to_string(d) + "/" + std::to_string(t));
    }
    void SetPos(int32_t d, int32_t t) override { calls.push_back("pos " + std::to_string(d) + "/" + std::to_string(t)); }
};

#ifdef _WIN32
// True once every thread of this process has started (run its thread-attach callbacks),
// waiting up to `waitMs` milliseconds for that.
bool AllThreadsStarted(int waitMs);
#endif

// A path in the temporary directory, distinct for each test process.
std::string TempPath(const std::string& name);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// FNV-1a of the bytes: the hashes recorded in the fixtures' hash files.
inline uint64_t Fnv(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}
