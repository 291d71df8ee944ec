// One reader family through the import protocol: ImageImpFile over the bytes as a file
// named BRANTOR_FUZZ_NAME, probing only when BRANTOR_FUZZ_PROBE is 1 (then every row of
// the table sees every input), and Load into an Image of the announced geometry, once
// with the record's stride and once with a display image's stride.
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "image/image.h"
#include "import/import.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUpOnce();
    if (size > 0xFFFFFFFFu) return 0;
    std::unique_ptr<ImageHeaderInfo> ihi(
        ImageImpMemory(data, (uint32_t)size, BRANTOR_FUZZ_NAME, nullptr, BRANTOR_FUZZ_PROBE != 0));
    if (!ihi->recognised) return 0;
    // Keep each run small; the size checks themselves are exercised by the header pass.
    if (((int64_t)ihi->rowCount + 1) * ihi->rowStride > (16 << 20)) return 0;
    for (int32_t align : {1, 4}) {
        std::unique_ptr<Image> img(NewImageFor(ihi.get(), false, align));
        Load(ihi.get(), img.get(), nullptr, false);
    }
    // The reduced path (the JPEG reader's one-eighth decode) into a thumbnail.
    if (ihi->reducedDecode != ihi->decode) {
        Image thumb(37, 23, 3 * 37, 23, nullptr, 0);
        Load(ihi.get(), &thumb, nullptr, true);
    }
    return 0;
}
