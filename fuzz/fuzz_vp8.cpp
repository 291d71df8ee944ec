// The VP8 decoder over any bytes as a VP8 chunk's payload (or, for seeding from whole files,
// the payload of a simple lossy WebP file's first chunk). Pictures up to a megapixel are
// decoded into rows padded with guard bytes that must survive the decode.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/webp/vp8.h"
#include "fuzz/fuzz_setup.h"

namespace {
const uint8_t kGuard = 0xA5;
const int32_t kPad = 7;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUpOnce();
    if (size >= 20 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBPVP8 ", 8) == 0) {
        data += 20;
        size -= 20;
    }
    if (size > UINT32_MAX) return 0;
    Vp8Info info;
    if (!Vp8ReadHeader(data, (uint32_t)size, &info)) return 0;
    if ((int64_t)info.width * info.height > (1 << 20)) return 0;
    const int32_t stride = 3 * info.width + kPad;
    std::vector<uint8_t> rows((size_t)stride * info.height + kPad, kGuard);
    // The first row starts after a pad, so a write before it shows too.
    Vp8Decode(data, (uint32_t)size, rows.data() + kPad, stride, nullptr);
    for (int32_t y = 0; y <= info.height; ++y) {
        const size_t rowEnd = (size_t)y * stride;  // the pad before row y
        for (int32_t i = 0; i < kPad; ++i)
            if (rows[rowEnd + i] != kGuard) std::abort();
    }
    return 0;
}
