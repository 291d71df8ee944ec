// MCU rows through the inverse DCT into rows of samples of each component, two MCU rows
// of them kept so that doubling down sees the sample rows above and below; each output
// row is made as soon as its samples are there and written once into the picture: Y,
// Cb, Cr turned to blue, green, red when the decode converts, else the components
// interleaved as stored. A one-component picture goes straight into the picture's rows.
#include <cstdlib>
#include <cstring>

#include "error/import_error.h"
#include "import/pixelrows.h"
#include "jpeg/decoder.h"
#include "jpeg/expand.h"
#include "platform/platform.h"

namespace {

int32_t Eighth(int32_t v, bool on) { return on ? (v + 7) / 8 : v; }

// One scan component's samples. The IDCT of an MCU row writes `decoded` (rows of
// `width` samples) when the component is expanded across, else straight into `ring`:
// two MCU rows of sample rows at the output's width.
struct Plane {
    int32_t hf, vf;
    int32_t width;       // samples of a row
    int32_t rowsPerMcu;  // sample rows of an MCU row
    int32_t rows;        // sample rows of the picture
    bool smoothAcross, smoothDown;
    uint8_t* decoded;
    uint8_t* ring;
    uint8_t* blend;  // one output row, when doubled down apart from the conversion
};

// The sample rows an output row takes of a component: `near` as it is, or blended with
// `far` by doubling down (round 1 when far is the row above, 2 below).
struct Source {
    const uint8_t* near;
    const uint8_t* far;
    int round;
};

struct Stage {
    int32_t s;             // block scale: 8, or 1 at one-eighth
    int32_t outWidth;      // samples of an output row (the padded width at the scale)
    int32_t outRows;       // rows to make: the visible ones when converting, else all
    int32_t shownWidth, shownHeight;
    int32_t emitted;       // output rows made so far
    int32_t lag;           // rows held back for the sample row below
    Plane p[4];
    uint8_t* black;        // four components: a row of scratch for the inks
    void* memory;
};

const uint8_t* RingRow(const Stage& st, const Plane& p, int32_t i) {
    return p.ring + (size_t)(i % (2 * p.rowsPerMcu)) * (size_t)st.outWidth;
}

Source SourceOf(const Stage& st, const Plane& p, int32_t y) {
    if (!p.smoothDown) return {RingRow(st, p, y / p.vf), nullptr, 0};
    const int32_t i = y >> 1, j = y & 1 ? i + 1 : i - 1;
    return {RingRow(st, p, i), j >= 0 && j < p.rows ? RingRow(st, p, j) : nullptr, y & 1 ? 2 : 1};
}

const uint8_t* Flatten(const Plane& p, const Source& src, int32_t n) {
    if (!src.far) return src.near;
    JpegBlendRows(src.near, src.far, src.round, n, p.blend);
    return p.blend;
}

bool AllocateStage(JpegDecoder* d, Stage* st) {
    st->outWidth = Eighth(d->paddedWidth, d->eighth);
    st->shownWidth = Eighth(d->width, d->eighth);
    st->shownHeight = Eighth(d->height, d->eighth);
    st->outRows = d->convert ? st->shownHeight : d->mcuRows * st->s * d->maxV;
    st->emitted = 0;
    st->lag = 0;
    size_t bytes = 0;
    size_t at[4][3];
    for (int k = 0; k < d->scanCount; ++k) {
        const JpegComponent* c = d->scan[k];
        Plane& p = st->p[k];
        p.hf = d->maxH / c->h;
        p.vf = d->maxV / c->v;
        p.width = Eighth(c->width, d->eighth);
        p.rowsPerMcu = c->mcuHeight * st->s;
        p.rows = Eighth(c->height, d->eighth);
        p.smoothAcross = p.hf == 2 && !d->fastUpsample;
        p.smoothDown = p.vf == 2 && !d->fastUpsample;
        if (p.smoothDown) st->lag = 1;
        at[k][0] = bytes;
        if (p.hf > 1) bytes += (size_t)p.width * (size_t)p.rowsPerMcu;
        at[k][1] = bytes;
        bytes += (size_t)2 * p.rowsPerMcu * (size_t)st->outWidth;
        at[k][2] = bytes;
        bytes += (size_t)st->outWidth;
    }
    const size_t blackAt = bytes;
    if (d->components == 4) bytes += (size_t)st->shownWidth;
    uint8_t* m = static_cast<uint8_t*>(std::malloc(bytes));
    st->memory = m;
    if (!m) return SetImportError("PostExpand", "Out of memory");
    for (int k = 0; k < d->scanCount; ++k) {
        Plane& p = st->p[k];
        p.decoded = p.hf > 1 ? m + at[k][0] : nullptr;
        p.ring = m + at[k][1];
        p.blend = m + at[k][2];
    }
    st->black = d->components == 4 ? m + blackAt : nullptr;
    return true;
}

// Where a block of the MCU goes, found once a row: its place in the row's first MCU
// (stepped along as the MCUs are decoded), the bytes from one MCU's to the next, and the
// stride of its rows.
struct BlockPlace {
    uint8_t* out;
    int32_t step, stride;
    int k;
};

// One MCU row r through the IDCT, its blocks decoded or (progressive files) from the
// store: into the picture's rows (one component) or the planes.
bool DecodeRow(JpegDecoder* d, Stage* st, int32_t r, int16_t* coef, const JpegIdctTable* const* tables) {
    const int32_t s = st->s;
    const bool direct = d->scanCount == 1, stored = d->progressive;
    BlockPlace places[10];
    int count = 0;
    for (int k = 0; k < d->scanCount; ++k) {
        const JpegComponent* c = d->scan[k];
        const Plane& p = st->p[k];
        uint8_t* base;
        int32_t stride;
        if (direct) {
            stride = d->outStride;
            base = d->output + (size_t)r * s * (size_t)stride;
        } else if (p.hf == 1) {
            stride = st->outWidth;
            base = p.ring + (size_t)(r & 1) * p.rowsPerMcu * (size_t)stride;
        } else {
            stride = p.width;
            base = p.decoded;
        }
        for (int b = 0; b < c->mcuHeight; ++b)
            for (int a = 0; a < c->mcuWidth; ++a)
                places[count++] = {base + (size_t)b * s * stride + (size_t)a * s, c->mcuWidth * s, stride, k};
    }
    if (!stored) {
        for (int32_t m = 0; m < d->mcusPerRow; ++m) {
            if (!d->decodeMcu(d, coef)) return false;
            const int16_t* block = coef;
            for (int n = 0; n < count; ++n, block += 64) {
                BlockPlace& place = places[n];
                const int k = place.k;
                const int32_t stride = place.stride;
                uint8_t* out = place.out;
                place.out += place.step;
                d->idct(out, stride, block, d->wideBlocks >> n & 1 ? d->wide[n] : nullptr, tables[k]);
            }
        }
    } else {
        for (int32_t m = 0; m < d->mcusPerRow; ++m) {
            int n = 0;
            for (int k = 0; k < d->scanCount; ++k) {
                const JpegComponent* c = d->scan[k];
                for (int b = 0; b < c->mcuHeight; ++b)
                    for (int a = 0; a < c->mcuWidth; ++a, ++n) {
                        const int32_t stride = places[n].stride;
                        uint8_t* out = places[n].out + (size_t)m * places[n].step;
                        d->idct(out, stride, JpegStoredBlock(d, c, r * c->mcuHeight + b, m * c->mcuWidth + a), nullptr,
                                tables[k]);
                    }
            }
        }
    }
    if (direct) return true;
    // Components expanded across: their new sample rows at the output's width.
    for (int k = 0; k < d->scanCount; ++k) {
        const Plane& p = st->p[k];
        if (p.hf == 1) continue;
        for (int32_t j = 0; j < p.rowsPerMcu; ++j) {
            const uint8_t* in = p.decoded + (size_t)j * p.width;
            uint8_t* out = p.ring + ((size_t)(r & 1) * p.rowsPerMcu + j) * (size_t)st->outWidth;
            if (p.smoothAcross) {
                JpegDoubleRow(in, p.width, out);
            } else if (p.hf == 2) {
                for (int32_t x = 0; x < p.width; ++x) out[2 * x] = out[2 * x + 1] = in[x];
            } else {
                for (int32_t x = 0; x < p.width; ++x)
                    for (int32_t t = 0; t < p.hf; ++t) out[(size_t)x * p.hf + t] = in[x];
            }
        }
    }
    return true;
}

void Interleave(const uint8_t* const* src, int nf, int32_t n, uint8_t* out) {
    if (nf == 3) {
        const uint8_t *a = src[0], *b = src[1], *c = src[2];
        for (int32_t x = 0; x < n; ++x, out += 3) out[0] = a[x], out[1] = b[x], out[2] = c[x];
        return;
    }
    for (int32_t x = 0; x < n; ++x, out += nf)
        for (int k = 0; k < nf; ++k) out[k] = src[k][x];
}

void EmitRow(JpegDecoder* d, Stage* st, int32_t y) {
    uint8_t* out = d->output + (size_t)y * d->outStride;
    if (d->convert) {
        const int32_t n = st->shownWidth;
        const Source lum = SourceOf(*st, st->p[0], y), cb = SourceOf(*st, st->p[1], y), cr = SourceOf(*st, st->p[2], y);
        if (!lum.far && cb.far && cr.far)
            JpegBlendYccToBgr(lum.near, cb.near, cb.far, cr.near, cr.far, cb.round, n, out);
        else
            JpegYccToBgr(Flatten(st->p[0], lum, n), Flatten(st->p[1], cb, n), Flatten(st->p[2], cr, n), n, out);
        return;
    }
    const uint8_t* src[4];
    for (int k = 0; k < d->scanCount; ++k) src[k] = Flatten(st->p[k], SourceOf(*st, st->p[k], y), st->outWidth);
    Interleave(src, d->scanCount, st->outWidth, out);
    if (y >= st->shownHeight) return;
    // Red, green, blue files and four-component ones end as blue, green, red.
    if (d->components == 4)
        JpegInksToBGR(out, st->shownWidth, JpegIsYcck(d), st->black);
    else if (d->rgb)
        SwapRedBlue(out, (uint32_t)st->shownWidth, 1, (uint32_t)d->outStride);
}

void EmitRows(JpegDecoder* d, Stage* st, int32_t limit) {
    if (limit > st->outRows) limit = st->outRows;
    for (; st->emitted < limit; ++st->emitted) EmitRow(d, st, st->emitted);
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
    // Factors that do not divide the largest ones cannot be expanded: the picture is
    // decoded all the same and then refused.
    bool fractional = false;
    for (int k = 0; k < d->scanCount && interleaved; ++k)
        if (d->maxH % d->scan[k]->h || d->maxV % d->scan[k]->v) fractional = true;
    const JpegIdctTable* tables[4];
    for (int k = 0; k < d->scanCount; ++k) tables[k] = d->scan[k]->dequant;
    alignas(16) int16_t coef[10 * 64];
    Stage st = {};
    st.s = d->eighth ? 1 : 8;
    bool ok = fractional || !interleaved || AllocateStage(d, &st);
    const int32_t rowsPerMcu = (interleaved ? d->maxV : 1) * st.s;
    for (int32_t r = 0; r < d->mcuRows && ok; ++r) {
        if (d->progress && r % 4 == 3) d->progress->SetPos(r, d->mcuRows - 1);
        if (fractional) {
            for (int32_t m = 0; m < d->mcusPerRow && ok && !d->progressive; ++m) ok = d->decodeMcu(d, coef);
            continue;
        }
        ok = DecodeRow(d, &st, r, coef, tables);
        if (ok && interleaved) EmitRows(d, &st, (r + 1) * rowsPerMcu - (r + 1 < d->mcuRows ? st.lag : 0));
        // A scan reads its file once, forwards: what it has read goes back as the picture fills.
        if (ok && d->mappedFile && !d->progressive && r % 4 == 3) platform::ReleaseReadBytes(d->data, d->data + d->pos);
    }
    if (d->progress) d->progress->SetPos(100, 100);
    // The components were assembled row by row above; their stage is still reported.
    if (ok && d->progress) d->progress->SetLabel("Assembling components", 0, 100);
    if (ok && fractional) ok = SetImportError("PostExpand", "Fractional subsampling not supported!");
    if (ok && d->progress && interleaved)
        for (int k = 0; k < d->scanCount; ++k) d->progress->SetPos(k + 1, d->scanCount);
    std::free(st.memory);
    d->endScan(d);
    DCTClose(d);
    return ok;
}
