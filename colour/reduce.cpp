// Colour reduction to 8 bits: a 64 x 64 x 64 histogram of colour cells cut into boxes at
// their mean colours (or a built-in palette), an inverse map from every cell to a palette
// index, and the pixels mapped through it, directly or with error diffusion.
#include <cstdlib>
#include <cstring>

#include "colour/colour.h"
#include "colour/diffusion.h"
#include "error/import_error.h"

namespace {

const char kSource[] = "clr_Xto8bit";
constexpr uint32_t kCells = 64 * 64 * 64;

bool Fail(const char* message) { return SetImportError(kSource, "%s", message); }

struct ColourBox {
    uint32_t lo[3], hi[3];          // tight bounds of the occupied cells (red, green, blue)
    uint32_t tlo[3], thi[3];        // territory in the inverse map
    uint32_t mean[3];               // representative colour, 0 .. 252
    uint32_t extent[3];
    uint32_t count;                 // pixels inside the tight bounds (the counters' sum)
    uint32_t size;                  // sum of the squared extents
    uint64_t n, sum[3];             // the counters' sum and their sums by coordinate
};

inline uint32_t Cell(uint32_t r, uint32_t g, uint32_t b) { return r << 12 | g << 6 | b; }

// True when the plane at coordinate `at` of `axis`, inside the box's other bounds, holds
// only zero counters.
bool PlaneEmpty(const uint16_t* hist, const ColourBox& b, int axis, uint32_t at) {
    uint32_t lo[3] = {b.lo[0], b.lo[1], b.lo[2]}, hi[3] = {b.hi[0], b.hi[1], b.hi[2]};
    lo[axis] = hi[axis] = at;
    for (uint32_t r = lo[0]; r <= hi[0]; ++r)
        for (uint32_t g = lo[1]; g <= hi[1]; ++g) {
            const uint16_t* p = hist + Cell(r, g, lo[2]);
            for (uint32_t n = hi[2] - lo[2] + 1; n-- > 0;)
                if (*p++) return false;
        }
    return true;
}

void Shrink(const uint16_t* hist, ColourBox& b) {
    for (int axis = 0; axis < 3; ++axis) {
        while (b.lo[axis] < b.hi[axis] && PlaneEmpty(hist, b, axis, b.lo[axis])) ++b.lo[axis];
        while (b.hi[axis] > b.lo[axis] && PlaneEmpty(hist, b, axis, b.hi[axis])) --b.hi[axis];
    }
    b.size = 0;
    for (int axis = 0; axis < 3; ++axis) {
        b.extent[axis] = b.hi[axis] - b.lo[axis];
        b.size += b.extent[axis] * b.extent[axis];
    }
}

uint64_t Volume(const ColourBox& b) {
    return (uint64_t)(b.hi[0] - b.lo[0] + 1) * (b.hi[1] - b.lo[1] + 1) * (b.hi[2] - b.lo[2] + 1);
}

// Count and means from the box's sums; in 64 bits, as a large picture's sums pass 32.
void SetMeans(ColourBox& b) {
    b.count = b.n > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)b.n;
    for (int c = 0; c < 3; ++c) b.mean[c] = b.n ? (uint32_t)((b.sum[c] * 4 + b.n / 2) / b.n) : 0;
}

void Measure(const uint16_t* hist, ColourBox& b) {
    uint64_t n = 0, sum[3] = {0, 0, 0};
    for (uint32_t r = b.lo[0]; r <= b.hi[0]; ++r)
        for (uint32_t g = b.lo[1]; g <= b.hi[1]; ++g) {
            const uint16_t* p = hist + Cell(r, g, 0);
            // One run of at most 64 cells fits 32 bits: 64 x 65535 x 63.
            uint32_t row = 0, blue = 0;
            for (uint32_t bl = b.lo[2]; bl <= b.hi[2]; ++bl) {
                row += p[bl];
                blue += p[bl] * bl;
            }
            n += row;
            sum[0] += row * r;
            sum[1] += row * g;
            sum[2] += blue;
        }
    b.n = n;
    for (int c = 0; c < 3; ++c) b.sum[c] = sum[c];
    SetMeans(b);
}

// The box to cut next, or -1 when every box is a single cell.
int ChooseBox(const ColourBox* boxes, int used, int wanted) {
    const bool byCount = used < wanted / 2;
    int best = -1;
    uint32_t bestValue = 0;
    for (int i = 0; i < used; ++i) {
        if (boxes[i].size == 0) continue;
        uint32_t value = byCount ? boxes[i].count : boxes[i].size;
        if (best < 0 || value > bestValue) {
            best = i;
            bestValue = value;
        }
    }
    return best;
}

void Cut(const uint16_t* hist, ColourBox* boxes, int chosen, int fresh) {
    ColourBox& a = boxes[chosen];
    ColourBox& b = boxes[fresh];
    b = a;
    int32_t m[3], d[3];
    for (int c = 0; c < 3; ++c) {
        m[c] = (int32_t)((a.mean[c] + 2) >> 2);
        int32_t below = m[c] - (int32_t)a.lo[c], above = (int32_t)a.hi[c] - m[c];
        d[c] = below < above ? below : above;
    }
    int axis;
    if (d[0] >= d[1] && d[0] >= d[2] && a.extent[0] > 0)
        axis = 0;
    else if (d[1] >= d[2] && a.extent[1] > 0)
        axis = 1;
    else
        axis = a.extent[2] > 0 ? 2 : a.extent[1] > 0 ? 1 : 0;
    int32_t at = m[axis];
    if (at >= (int32_t)a.hi[axis]) at = (int32_t)a.hi[axis] - 1;
    if (at < (int32_t)a.lo[axis]) at = (int32_t)a.lo[axis];
    a.hi[axis] = a.thi[axis] = (uint32_t)at;
    b.lo[axis] = b.tlo[axis] = (uint32_t)at + 1;
    Shrink(hist, a);
    Shrink(hist, b);
    // Shrinking drops only empty planes, so the halves' sums add up to the whole box's:
    // scan the smaller half and take the other's sums by difference.
    const uint64_t n = a.n, sum[3] = {a.sum[0], a.sum[1], a.sum[2]};
    ColourBox& scanned = Volume(a) <= Volume(b) ? a : b;
    ColourBox& derived = &scanned == &a ? b : a;
    Measure(hist, scanned);
    derived.n = n - scanned.n;
    for (int c = 0; c < 3; ++c) derived.sum[c] = sum[c] - scanned.sum[c];
    SetMeans(derived);
}

// Cuts the cube into at most `wanted` boxes; returns how many.
int CutBoxes(const uint16_t* hist, ColourBox* boxes, int wanted, ProgressWindow* progress) {
    ColourBox& first = boxes[0];
    for (int c = 0; c < 3; ++c) {
        first.lo[c] = first.tlo[c] = 0;
        first.hi[c] = first.thi[c] = 63;
    }
    Shrink(hist, first);
    Measure(hist, first);
    int used = 1;
    while (used < wanted) {
        if (progress && used % 64 == 31) progress->SetPos(used, wanted);
        int chosen = ChooseBox(boxes, used, wanted);
        if (chosen < 0) break;
        Cut(hist, boxes, chosen, used);
        ++used;
    }
    return used;
}

void FillTerritory(uint8_t* map, const ColourBox& b, uint8_t index) {
    for (uint32_t r = b.tlo[0]; r <= b.thi[0]; ++r)
        for (uint32_t g = b.tlo[1]; g <= b.thi[1]; ++g)
            std::memset(map + Cell(r, g, b.tlo[2]), index, b.thi[2] - b.tlo[2] + 1);
}

inline void Count(uint16_t* hist, uint32_t cell) {
    if (hist[cell] != 0xFFFF) ++hist[cell];
}

struct PaletteOutput {
    Image* image;
    const uint8_t* map;
    const uint8_t* palette;
    uint8_t* row = nullptr;
    void Row(int32_t y) { row = image->pixels + (size_t)y * image->rowStride; }
    void Put(int32_t x, const int* v, int* out) {
        uint8_t index = map[ColourCell((uint32_t)v[0], (uint32_t)v[1], (uint32_t)v[2])];
        row[x] = index;
        const uint8_t* c = palette + 3 * index;
        out[0] = c[0];
        out[1] = c[1];
        out[2] = c[2];
    }
};

}  // namespace

bool clr_Xto8bit(Image* pimDst, const Image* source, int iWantColors, bool dither, bool fixedPalette,
                 ProgressWindow* progress) {
    if (iWantColors < 2 || iWantColors > 256) return Fail("iWantColors not in [2..256]");
    if (!pimDst->palette) return Fail("pimDst not 8bit");
    if (pimDst->width != source->width || pimDst->height != source->height)
        return Fail("Src vs Dst image size missmatch");
    const int32_t w = source->width, h = source->height;
    if (w <= 0 || h <= 0) return true;  // no pixels: nothing to reduce

    const bool eightBit = source->palette != nullptr;
    uint8_t sourcePalette[kPaletteBytes];
    if (eightBit) std::memcpy(sourcePalette, source->palette, kPaletteBytes);

    // The histogram, and later in its first half the inverse map.
    uint16_t* hist = static_cast<uint16_t*>(std::calloc(kCells, sizeof(uint16_t)));
    int wanted = iWantColors;
    const uint8_t* builtIn = nullptr;
    if (fixedPalette) wanted = wanted < 16 ? 2 : wanted < 128 ? 16 : 256;
    ColourBox* boxes = static_cast<ColourBox*>(std::calloc((size_t)wanted, sizeof(ColourBox)));
    if (!hist || !boxes) {
        std::free(hist);
        std::free(boxes);
        return Fail("Out of memory");
    }

    if (!fixedPalette) {
        if (progress) progress->SetLabel("Calculating histogram", 0, 100);
        uint64_t uses[256] = {};
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* p = source->pixels + (size_t)y * source->rowStride;
            if (eightBit)
                for (int32_t x = 0; x < w; ++x) ++uses[p[x]];
            else
                for (int32_t x = 0; x < w; ++x, p += 3) Count(hist, ColourCell(p[2], p[1], p[0]));
        }
        // Counting each index first gives the same saturated counters as counting each
        // pixel's cell: both end at the smaller of 65535 and the cell's pixels.
        if (eightBit)
            for (int i = 0; i < 256; ++i) {
                uint16_t& n = hist[ColourCell(sourcePalette[3 * i], sourcePalette[3 * i + 1], sourcePalette[3 * i + 2])];
                uint64_t total = n + uses[i];
                n = (uint16_t)(total > 0xFFFF ? 0xFFFF : total);
            }
        if (progress) progress->SetLabel("Optimizing colors", 0, 100);
    } else {
        if (progress) progress->SetLabel("Creating fixed palette", 0, 100);
        builtIn = wanted == 2 ? kPalette2 : wanted == 16 ? kPalette16 : kPalette256;
        for (int k = 0; k < wanted; ++k) Count(hist, ColourCell(builtIn[3 * k], builtIn[3 * k + 1], builtIn[3 * k + 2]));
    }

    const int used = CutBoxes(hist, boxes, wanted, progress);
    uint8_t* map = reinterpret_cast<uint8_t*>(hist);  // the histogram is read no more
    uint8_t* pal = pimDst->palette;
    if (!fixedPalette) {
        for (int i = 0; i < used; ++i) {
            for (int c = 0; c < 3; ++c) pal[3 * i + c] = (uint8_t)boxes[i].mean[c];
            FillTerritory(map, boxes[i], (uint8_t)i);
        }
    } else {
        for (int k = 0; k < wanted; ++k) {
            std::memcpy(pal + 3 * k, builtIn + 3 * k, 3);
            for (int i = 0; i < used; ++i) {
                const ColourBox& b = boxes[i];
                if (b.mean[0] >> 2 == (uint32_t)builtIn[3 * k] >> 2 && b.mean[1] >> 2 == (uint32_t)builtIn[3 * k + 1] >> 2 &&
                    b.mean[2] >> 2 == (uint32_t)builtIn[3 * k + 2] >> 2) {
                    FillTerritory(map, b, (uint8_t)k);
                    break;
                }
            }
        }
    }
    std::free(boxes);
    pimDst->PaletteChanged();
    if (progress) progress->SetPos(100, 100);

    bool ok = true;
    if (!dither) {
        uint8_t translate[256];
        if (eightBit)
            for (int i = 0; i < 256; ++i)
                translate[i] = map[ColourCell(sourcePalette[3 * i], sourcePalette[3 * i + 1], sourcePalette[3 * i + 2])];
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* s = source->pixels + (size_t)y * source->rowStride;
            uint8_t* d = pimDst->pixels + (size_t)y * pimDst->rowStride;
            if (eightBit)
                for (int32_t x = 0; x < w; ++x) d[x] = translate[s[x]];
            else
                for (int32_t x = 0; x < w; ++x, s += 3) d[x] = map[ColourCell(s[2], s[1], s[0])];
        }
    } else {
        PaletteOutput out{pimDst, map, pal};
        if (eightBit) {
            PaletteSource src{source, sourcePalette};
            ok = Diffuse(w, h, src, out, progress);
        } else {
            TrueColourSource src{source};
            ok = Diffuse(w, h, src, out, progress);
        }
    }
    std::free(hist);
    return ok || Fail("Out of memory");
}
