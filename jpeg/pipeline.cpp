// MCU rows straight into the Image's interleaved pixels (subsampled components at spaced
// places), then the gaps filled in place: replication, or smooth doubling.
#include <cstdlib>
#include <cstring>

#include "error/import_error.h"
#include "jpeg/decoder.h"

namespace {

struct Placement {
    int32_t sampleStride;  // bytes between samples of a row
    int32_t rowStride;     // bytes between sample rows
};

Placement PlacementOf(const JpegDecoder* d, const JpegComponent* c) {
    return {(d->maxH / c->h) * d->components, (d->maxV / c->v) * d->outStride};
}

bool DecodeRow(JpegDecoder* d, int16_t* coef, const Placement* place, const int32_t* const* tables) {
    const int32_t s = d->eighth ? 1 : 8;
    const bool interleaved = d->scanCount > 1;
    const int32_t mcuPixels = interleaved ? s * d->maxH : s;
    uint8_t samples[64];
    for (int32_t m = 0; m < d->mcusPerRow; ++m) {
        if (!d->decodeMcu(d, coef)) return false;
        uint8_t* first = d->output + (size_t)m * mcuPixels * d->components;
        const int16_t* block = coef;
        int n = 0;
        for (int k = 0; k < d->scanCount; ++k) {
            const JpegComponent* c = d->scan[k];
            const int32_t rs = place[k].rowStride, ss = place[k].sampleStride;
            for (int b = 0; b < c->mcuHeight; ++b)
                for (int a = 0; a < c->mcuWidth; ++a, block += 64, ++n) {
                    d->idct(samples, 8, block, d->wideBlocks >> n & 1 ? d->wide[n] : nullptr, tables[k]);
                    uint8_t* o = first + k + (size_t)b * s * rs + (size_t)a * s * ss;
                    for (int y = 0; y < s; ++y)
                        for (int x = 0; x < s; ++x) o[(size_t)y * rs + (size_t)x * ss] = samples[8 * y + x];
                }
        }
    }
    return true;
}

// Smooth doubling of n samples `step` bytes apart (step / 2 between outputs); `near` and
// `far` are the rounding terms of the even and odd outputs.
void Double(uint8_t* p, int32_t n, int32_t step, int near, int far) {
    const int32_t half = step / 2;
    if (n == 1) {
        p[half] = p[0];
        return;
    }
    int prev = p[0], cur = p[0];
    for (int32_t i = 0; i < n; ++i) {
        const int next = i + 1 < n ? p[(size_t)(i + 1) * step] : 0;
        uint8_t* o = p + (size_t)i * step;
        if (i == 0) {
            o[half] = (uint8_t)((3 * cur + next + far) >> 2);
        } else if (i == n - 1) {
            o[0] = (uint8_t)((prev + 3 * cur + near) >> 2);
            o[half] = (uint8_t)cur;
        } else {
            o[0] = (uint8_t)((prev + 3 * cur + near) >> 2);
            o[half] = (uint8_t)((3 * cur + next + far) >> 2);
        }
        prev = cur;
        cur = next;
    }
}

void Replicate(uint8_t* p, int32_t n, int32_t step, int32_t f, int32_t unit) {
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* s = p + (size_t)i * step;
        for (int32_t j = 1; j < f; ++j) s[(size_t)j * unit] = s[0];
    }
}

int32_t Eighth(int32_t v, bool on) { return on ? (v + 7) / 8 : v; }

// Smooth vertical doubling of n sample rows two rows apart, byte k of `width` pixels
// (`nf` bytes each): the same outputs as doubling each column on its own, worked row by
// row so that the picture is read once in order. `prev` holds the previous sample row.
bool DoubleRows(uint8_t* base, int32_t n, int32_t width, int32_t nf, int32_t stride) {
    if (n == 1) {
        for (int32_t x = 0; x < width; ++x) base[(size_t)stride + (size_t)x * nf] = base[(size_t)x * nf];
        return true;
    }
    uint8_t* prev = static_cast<uint8_t*>(std::malloc((size_t)width));
    if (!prev) return false;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* cur = base + (size_t)2 * i * stride;
        uint8_t* odd = cur + stride;
        const uint8_t* next = i + 1 < n ? cur + 2 * (size_t)stride : nullptr;
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = (size_t)x * nf;
            const int c = cur[at];
            if (i == 0) {
                odd[at] = (uint8_t)((3 * c + next[at] + 2) >> 2);
            } else if (!next) {
                cur[at] = (uint8_t)((prev[x] + 3 * c + 1) >> 2);
                odd[at] = (uint8_t)c;
            } else {
                cur[at] = (uint8_t)((prev[x] + 3 * c + 1) >> 2);
                odd[at] = (uint8_t)((3 * c + next[at] + 2) >> 2);
            }
            prev[x] = (uint8_t)c;
        }
    }
    std::free(prev);
    return true;
}

}  // namespace

bool jdPipe(JpegDecoder* d) {
    const bool interleaved = d->scanCount > 1;
    const int32_t mw = interleaved ? 8 * d->maxH : 8, mh = interleaved ? 8 * d->maxV : 8;
    d->mcusPerRow = (d->width + mw - 1) / mw;
    d->mcuRows = (d->height + mh - 1) / mh;
    d->blocksPerMcu = 0;
    for (int k = 0; k < d->scanCount; ++k) {
        JpegComponent* c = d->scan[k];
        c->mcuWidth = interleaved ? c->h : 1;
        c->mcuHeight = interleaved ? c->v : 1;
        c->mcuBlocks = c->mcuWidth * c->mcuHeight;
        if (d->blocksPerMcu + c->mcuBlocks > 10) return SetImportError("jdPipe", "Sampling factors too large!");
        for (int b = 0; b < c->mcuBlocks; ++b) d->membership[d->blocksPerMcu++] = k;
    }
    if (!DCTOpen(d)) return false;
    d->startScan(d);
    if (d->progress) d->progress->SetLabel("Decompressing", 0, 100);
    Placement place[4];
    const int32_t* tables[4];
    for (int k = 0; k < d->scanCount; ++k) {
        place[k] = PlacementOf(d, d->scan[k]);
        tables[k] = d->eighth ? &d->scan[k]->dcQuant : d->scan[k]->dequant;
    }
    alignas(16) int16_t coef[10 * 64];
    uint8_t* const top = d->output;
    const int32_t s = d->eighth ? 1 : 8;
    const int32_t rowsPerMcu = interleaved ? s * d->maxV : s;
    bool ok = true;
    for (int32_t r = 0; r < d->mcuRows && ok; ++r) {
        if (d->progress && r % 4 == 3) d->progress->SetPos(r, d->mcuRows - 1);
        ok = DecodeRow(d, coef, place, tables);
        d->output += (size_t)rowsPerMcu * d->outStride;
    }
    if (d->progress) d->progress->SetPos(100, 100);
    d->output = top;
    if (ok) ok = PostExpand(d);
    d->endScan(d);
    DCTClose(d);
    return ok;
}

bool PostExpand(JpegDecoder* d) {
    if (d->progress) d->progress->SetLabel("Assembling components", 0, 100);
    if (d->components == 1) return true;
    const int32_t nf = d->components, stride = d->outStride;
    const int32_t paddedWidth = Eighth(d->paddedWidth, d->eighth);
    for (int k = 0; k < d->scanCount; ++k) {
        const JpegComponent* c = d->scan[k];
        if (d->maxH % c->h || d->maxV % c->v) return SetImportError("PostExpand", "Fractional subsampling not supported!");
        const int32_t hf = d->maxH / c->h, vf = d->maxV / c->v;
        const int32_t w = Eighth(c->width, d->eighth), h = Eighth(c->height, d->eighth);
        uint8_t* base = d->output + k;
        if (hf > 1)
            for (int32_t j = 0; j < h; ++j) {
                uint8_t* row = base + (size_t)j * vf * stride;
                if (hf == 2 && !d->fastUpsample)
                    Double(row, w, 2 * nf, 2, 1);
                else
                    Replicate(row, w, hf * nf, hf, nf);
            }
        if (vf == 2 && !d->fastUpsample) {
            if (!DoubleRows(base, h, paddedWidth, nf, stride)) return SetImportError("PostExpand", "Out of memory");
        } else if (vf > 1) {
            for (int32_t j = 0; j < h; ++j) {
                uint8_t* row = base + (size_t)j * vf * stride;
                for (int32_t r = 1; r < vf; ++r)
                    for (int32_t x = 0; x < paddedWidth; ++x) row[(size_t)r * stride + (size_t)x * nf] = row[(size_t)x * nf];
            }
        }
        if (d->progress) d->progress->SetPos(k + 1, 3);
    }
    return true;
}
