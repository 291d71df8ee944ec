// One reader family through the import protocol: ImageImpFile over the bytes as a file
// named BRANTOR_FUZZ_NAME, probing only when BRANTOR_FUZZ_PROBE is 1 (then every row of
// the table sees every input), and Load into an Image of the announced geometry: with the
// record's stride, with a display image's stride, and reduced into a thumbnail where the
// reader has a reduced decode of its own (the JPEG reader's one-eighth decode).
// BRANTOR_FUZZ_ONE_DECODE 1 takes one of those decodes an input, chosen by the sum of its
// bytes, and BRANTOR_FUZZ_MAX_FRAME bytes of pixel memory is the largest picture decoded at
// full size: the JPEG fuzzer's settings, whose decodes cost much. The replays take every
// decode up to the largest frame, so they run whatever a fuzzer ran.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "image/image.h"
#include "import/import.h"
#include "fuzz/fuzz_setup.h"
#include "viewer/animation.h"

#ifndef BRANTOR_FUZZ_ONE_DECODE
#define BRANTOR_FUZZ_ONE_DECODE 0
#endif
// The largest picture any decode takes, in bytes of pixel memory.
constexpr int64_t kLargestFrame = 16 << 20;
#ifndef BRANTOR_FUZZ_MAX_FRAME
#define BRANTOR_FUZZ_MAX_FRAME kLargestFrame
#endif

// The WebP family also plays the input as the viewer would: every frame of one pass
// composited on a canvas of no more than the largest frame.
void PlayWebpFrames(const uint8_t* data, uint32_t size) {
    static const uint8_t kGrey[3] = {128, 128, 128};
    Animation a;
    if (!StartAnimation(&a, data, size, kGrey)) return;
    const int64_t stride = 3 * (int64_t)AnimationWidth(a);
    if (stride * AnimationHeight(a) > kLargestFrame / 2) return;
    std::vector<uint8_t> canvas((size_t)(stride * AnimationHeight(a)));
    for (int step = 0; step < 1024 && StepAnimation(&a, canvas.data(), (int32_t)stride); ++step)
        if (step > 0 && a.frameNumber == 0) break;  // one pass is enough
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUpOnce();
    if (size > 0xFFFFFFFFu) return 0;
    if (std::strcmp(BRANTOR_FUZZ_NAME, "fuzz.webp") == 0) PlayWebpFrames(data, (uint32_t)size);
    std::unique_ptr<ImageHeaderInfo> ihi(
        ImageImpMemory(data, (uint32_t)size, BRANTOR_FUZZ_NAME, nullptr, BRANTOR_FUZZ_PROBE != 0));
    if (!ihi->recognised) return 0;
    // Keep each run small; the size checks themselves are exercised by the header pass. A
    // reduced decode writes an eighth of the rows and columns, so it may take a larger
    // picture than the full decodes.
    const int64_t frame = ((int64_t)ihi->rowCount + 1) * ihi->rowStride;
    const bool full = frame <= BRANTOR_FUZZ_MAX_FRAME;
    const bool reduced = ihi->reducedDecode != ihi->decode && frame <= kLargestFrame;
    // The decodes: 0 and 1 full size at the record's and a display image's stride, 2 reduced.
    int decodes[3], count = 0;
    if (full) decodes[count++] = 0, decodes[count++] = 1;
    if (reduced) decodes[count++] = 2;
    if (count == 0) return 0;
    int first = 0, last = count - 1;
    if (BRANTOR_FUZZ_ONE_DECODE) {
        uint32_t sum = 0;
        for (size_t i = 0; i < size; ++i) sum += data[i];
        first = last = (int)(sum % (uint32_t)count);
    }
    for (int i = first; i <= last; ++i) {
        const int which = decodes[i];
        if (which < 2) {
            std::unique_ptr<Image> img(NewImageFor(ihi.get(), false, which == 0 ? 1 : 4));
            Load(ihi.get(), img.get(), nullptr, false);
        } else {
            Image thumb(37, 23, 3 * 37, 23, nullptr, 0);
            Load(ihi.get(), &thumb, nullptr, true);
        }
    }
    return 0;
}
