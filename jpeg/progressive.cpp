// Progressive DCT: the coefficients of the whole picture are kept until the last scan;
// each scan adds a band of them (spectral selection) or a further bit (successive
// approximation) through the block routines of its entropy coding. The picture then
// goes through the baseline's stages, its MCUs taken from the store.
#include <cstdlib>

#include "error/import_error.h"
#include "jpeg/decoder.h"

namespace {

int32_t CeilDiv(int64_t a, int64_t b) { return (int32_t)((a + b - 1) / b); }

void Nothing(JpegDecoder*) {}

}  // namespace

int64_t JpegCoefficientBytes(int32_t width, int32_t height, int32_t components, const int32_t* h, const int32_t* v) {
    int32_t maxH = 1, maxV = 1;
    for (int i = 0; i < components; ++i) {
        if (h[i] > maxH) maxH = h[i];
        if (v[i] > maxV) maxV = v[i];
    }
    const int64_t mcusWide = CeilDiv(width, 8 * maxH), mcusHigh = CeilDiv(height, 8 * maxV);
    int64_t blocks = 0;
    for (int i = 0; i < components; ++i) blocks += mcusWide * h[i] * mcusHigh * v[i];
    return blocks * 64 * (int64_t)sizeof(int16_t);
}

bool JpegAllocateCoefficients(JpegDecoder* d) {
    const char* src = "JpegAllocateCoefficients";
    d->storeStride = d->eighth ? 1 : 64;  // the one-eighth scale needs the DC values alone
    int32_t blocks = 0;
    for (int i = 0; i < d->components; ++i) blocks += d->comp[i]->h * d->comp[i]->v;
    if (blocks > 10) return SetImportError("jdPipe", "Sampling factors too large!");
    for (int i = 0; i < d->components; ++i) {
        JpegComponent* c = d->comp[i];
        c->blocksWide = c->width / 8;  // whole MCUs: InitialSetup padded the sizes
        c->blocksHigh = c->height / 8;
        const size_t n = (size_t)c->blocksWide * (size_t)c->blocksHigh * (size_t)d->storeStride;
        c->coef = static_cast<int16_t*>(std::calloc(n, sizeof(int16_t)));
        if (!c->coef) return SetImportError(src, "Out of memory");
    }
    return true;
}

bool JpegDecodeScan(JpegDecoder* d, const JpegScanCoding& coding) {
    const JpegBlockRoutine routine = d->ss == 0 ? (d->ah == 0 ? coding.dcFirst : coding.dcRefine)
                                                : (d->ah == 0 ? coding.acFirst : coding.acRefine);
    coding.start(d);
    // A restart before every MCU but the first of the scan, every restartInterval MCUs.
    // Without restarts, a scan whose data ran out is over: nothing can feed it again, and
    // so a scan costs no more than its data can describe.
    auto nextMcu = [&]() {
        if (!d->restartInterval) return !d->starved;
        if (d->restartsLeft == 0) coding.restart(d);
        --d->restartsLeft;
        return true;
    };
    if (d->scanCount == 1) {
        // One component: its blocks in rows, as far as the picture reaches (not the MCUs'
        // padding).
        const JpegComponent* c = d->scan[0];
        const int32_t cols = CeilDiv(CeilDiv((int64_t)d->width * c->h, d->maxH), 8);
        const int32_t rows = CeilDiv(CeilDiv((int64_t)d->height * c->v, d->maxV), 8);
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < cols; ++x) {
                if (!nextMcu()) return true;
                if (!d->starved) routine(d, JpegStoredBlock(d, c, y, x), 0);
            }
        return true;
    }
    const int32_t cols = CeilDiv(d->width, 8 * d->maxH), rows = CeilDiv(d->height, 8 * d->maxV);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x) {
            if (!nextMcu()) return true;
            if (d->starved) continue;
            for (int k = 0; k < d->scanCount; ++k) {
                const JpegComponent* c = d->scan[k];
                for (int b = 0; b < c->v; ++b)
                    for (int a = 0; a < c->h; ++a) routine(d, JpegStoredBlock(d, c, y * c->v + b, x * c->h + a), k);
            }
        }
    return true;
}

bool JpegOutputCoefficients(JpegDecoder* d) {
    // The picture's components in frame order, as a baseline scan of them all gives them.
    d->scanCount = d->components;
    for (int i = 0; i < d->components; ++i) d->scan[i] = d->comp[i];
    d->startScan = Nothing;
    d->endScan = Nothing;
    d->decodeMcu = nullptr;  // the output stage reads the store itself
    d->restartInterval = 0;
    return jdPipe(d);
}
