// Runs the import protocol over arbitrary bytes: ImageImpFile as for a file named
// BRANTOR_FUZZ_NAME (probing on, so every reader sees every input), then Load into an
// Image of the announced geometry, once with the record's stride and once with a
// display image's stride rounded up to 4.
#include <cstdint>
#include <memory>

#include "image/image.h"
#include "import/import.h"
#include "platform/platform.h"
#include "settings/settings.h"

static void Quiet(const char*, const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SharedSettings local;
    static bool ready = [] {
        SetDefaultSettings(&local);
        settings = &local;
        platform::SetMessageHook(Quiet);
        return true;
    }();
    (void)ready;
    if (size > 0xFFFFFFFFu) return 0;
    std::unique_ptr<ImageHeaderInfo> ihi(ImageImpMemory(data, (uint32_t)size, BRANTOR_FUZZ_NAME, nullptr, true));
    if (!ihi->recognised) return 0;
    // Keep each run small; the size checks themselves are exercised by the header pass.
    if (((int64_t)ihi->rowCount + 1) * ihi->rowStride > (64 << 20)) return 0;
    for (int align = 0; align < 2; ++align) {
        int32_t stride = align ? (ihi->rowStride + 3) & ~3 : ihi->rowStride;
        Image img(ihi->width, ihi->height, stride, ihi->rowCount, ihi->palette, ihi->bitsPerPixel);
        Load(ihi.get(), &img, nullptr, false);
    }
    return 0;
}
