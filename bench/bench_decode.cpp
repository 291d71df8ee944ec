// Decoding the same in-memory files with Brantor and with the peer library: GIF against
// giflib's DGifSlurp, BMP against stb_image.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <stb/stb_image.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/image.h"
#include "import/import.h"
#include "bench/ratio.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A photo-like picture: smooth shading with grain, dithered to a 3-3-2 palette.
std::vector<uint8_t> PhotoIndexes(int w, int h) {
    // A fixed seed gives the same grain, and so the same file, on every run.
    std::mt19937 rng(1);
    // Errors for two rows, with a spare pixel at each end. Pixel x lies at x + 1, so passing
    // errors on to x - 1 and x + 1 needs no test at the borders.
    std::vector<float> err(3 * (w + 2) * 2, 0.f);
    std::vector<uint8_t> px((size_t)w * h);
    for (int y = 0; y < h; ++y) {
        float* cur = &err[3 * (w + 2) * (y & 1)];
        float* nxt = &err[3 * (w + 2) * ((y + 1) & 1)];
        // This half still holds the errors of the row above, already used up; left there, they
        // would be added again to the next row.
        std::fill(nxt, nxt + 3 * (w + 2), 0.f);
        for (int x = 0; x < w; ++x) {
            float c[3] = {128 + 100 * std::sin(x * 0.011f + y * 0.004f), 128 + 90 * std::cos(y * 0.009f - x * 0.003f),
                          128 + 80 * std::sin((x + y) * 0.006f)};
            int q[3];
            for (int k = 0; k < 3; ++k) {
                float v = c[k] + (float)(rng() % 17) - 8 + cur[3 * (x + 1) + k];
                // Three bits give steps 0 to 7, two bits 0 to 3. For red, v = 100 gives 100 * 7 /
                // 255 = 2.75, so level 3, which stands for 109.3. The error of -9.3 goes on to the
                // neighbours, 7/16 of it (-4.1) to the right.
                int levels = k == 2 ? 3 : 7;
                int l = (int)std::lround(std::fmin(std::fmax(v, 0.f), 255.f) * levels / 255.f);
                q[k] = l;
                float e = v - l * 255.f / levels;
                // The Floyd-Steinberg weights, 7, 3, 5 and 1 sixteenths, add up to the whole
                // error, which keeps the average brightness of an area.
                cur[3 * (x + 2) + k] += e * 7 / 16;
                nxt[3 * x + k] += e * 3 / 16;
                nxt[3 * (x + 1) + k] += e * 5 / 16;
                nxt[3 * (x + 2) + k] += e / 16;
            }
            px[(size_t)y * w + x] = (uint8_t)(q[0] << 5 | q[1] << 2 | q[2]);
        }
    }
    return px;
}

// An icon-like picture: flat shapes in 16 colours.
std::vector<uint8_t> IconIndexes(int w, int h) {
    std::vector<uint8_t> px((size_t)w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Later tests win: stripes of 0 to 3, then a disc of 9 over them, then a border of 15.
            // For a width of 32 the disc takes squared distances below 102, a radius of about 10
            // pixels.
            int v = (x / 6 + y / 5) % 4;
            if ((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < w * w / 10) v = 9;
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1) v = 15;
            px[(size_t)y * w + x] = (uint8_t)v;
        }
    return px;
}

int WriteToVector(GifFileType* g, const GifByteType* data, int n) {
    // UserData is the vector given to EGifOpen. Returning n tells giflib that everything was
    // written; a smaller number would count as a write error.
    auto* out = static_cast<Bytes*>(g->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

Bytes EncodeGif(const std::vector<uint8_t>& px, int w, int h, int bits, bool interlaced) {
    Bytes out;
    int err = 0;
    GifFileType* g = EGifOpen(&out, WriteToVector, &err);
    // The same 3-3-2 split as in PhotoIndexes: entry 255 becomes 252, 252, 255. With 4 bits there
    // are 16 entries, and their red stays 0.
    std::vector<GifColorType> colours(1 << bits);
    for (int i = 0; i < (1 << bits); ++i)
        colours[i] = {(GifByteType)((i >> 5) * 36), (GifByteType)(((i >> 2) & 7) * 36), (GifByteType)((i & 3) * 85)};
    ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
    EGifPutScreenDesc(g, w, h, bits, 0, map);
    EGifPutImageDesc(g, 0, 0, w, h, interlaced, nullptr);
    // giflib writes lines in the order they are given, so the interlacing is done here. For 32
    // rows the passes take 0, 8, 16, 24, then 4, 12, 20, 28, then every fourth row from 2, then
    // the odd ones.
    static const int first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < (interlaced ? 4 : 1); ++p)
        for (int y = interlaced ? first[p] : 0; y < h; y += interlaced ? step[p] : 1)
            EGifPutLine(g, const_cast<GifPixelType*>(&px[(size_t)y * w]), w);
    // Closing writes the GIF trailer through WriteToVector, so the file is complete only after
    // this call.
    EGifCloseFile(g, &err);
    GifFreeMapObject(map);
    return out;
}

void Put32(Bytes& b, uint32_t v) {
    // Low byte first, as BMP wants it: 1078 (0x436) becomes 36 04 00 00 in hexadecimal.
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}
void Put16(Bytes& b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

Bytes EncodeBmp(int w, int h, int bits) {
    std::mt19937 rng(3);
    int entries = bits <= 8 ? 1 << bits : 0;
    // BMP rows are padded to a multiple of four bytes: 1024 pixels take 3072 bytes at 24 bits and
    // 128 at 1 bit.
    uint32_t rowLen = ((uint32_t)(w * bits + 31) / 32) * 4;
    // The pixels follow a 14-byte file header, a 40-byte info header and four bytes per palette
    // entry, so at 8 bits they start at 54 + 1024 = 1078.
    uint32_t off = 54 + 4 * entries;
    Bytes b{'B', 'M'};
    Put32(b, off + rowLen * h);
    Put32(b, 0);
    Put32(b, off);
    Put32(b, 40);
    Put32(b, w);
    Put32(b, h);
    Put16(b, 1);
    Put16(b, bits);
    // Zeros for the six remaining header fields: compression 0 means plain rows, and 0 colours
    // used means a full palette.
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    for (int i = 0; i < entries; ++i) {
        b.push_back((uint8_t)i);
        b.push_back((uint8_t)(255 - i));
        b.push_back((uint8_t)(i * 3));
        b.push_back(0);
    }
    for (int y = 0; y < h; ++y)
        for (uint32_t x = 0; x < rowLen; ++x) b.push_back((uint8_t)((x * 7 + y * 3) ^ (rng() & 15)));
    return b;
}

struct Case {
    std::string name;
    Bytes data;
};
std::vector<Case>& Cases() {
    static std::vector<Case> c;
    return c;
}

void Ours(benchmark::State& state, const Case* c) {
    // The start of the case name chooses the file name passed on, so a GIF case must have a name
    // beginning with "gif"; AddDecodePairs picks the peer library by the same test.
    DecodeWithBrantor(state, c->data, c->name.find("gif") == 0 ? "x.gif" : "x.bmp", true);
}

struct Reader {
    const Bytes* data;
    size_t pos;
};
int ReadFromMemory(GifFileType* g, GifByteType* out, int n) {
    Reader* r = static_cast<Reader*>(g->UserData);
    // Near the end of the data fewer than n bytes are copied and the true count is returned, so a
    // read never passes the end of the vector.
    size_t left = r->data->size() - r->pos;
    size_t k = (size_t)n < left ? (size_t)n : left;
    std::memcpy(out, r->data->data() + r->pos, k);
    r->pos += k;
    return (int)k;
}

void Giflib(benchmark::State& state, const Case* c) {
    for (auto _ : state) {
        // A new reader for each round starts again at byte 0.
        Reader r{&c->data, 0};
        int err = 0;
        GifFileType* g = DGifOpen(&r, ReadFromMemory, &err);
        if (!g || DGifSlurp(g) != GIF_OK) {
            state.SkipWithError("giflib failed");
            break;
        }
        benchmark::DoNotOptimize(g->SavedImages[0].RasterBits[0]);
        DGifCloseFile(g, &err);
    }
}

void Stb(benchmark::State& state, const Case* c) {
    for (auto _ : state) {
        int w, h, n;
        stbi_uc* p = stbi_load_from_memory(c->data.data(), (int)c->data.size(), &w, &h, &n, 0);
        if (!p) {
            state.SkipWithError("stb failed");
            break;
        }
        benchmark::DoNotOptimize(p[0]);
        stbi_image_free(p);
    }
}

}  // namespace

void AddDecodePairs(std::vector<BenchPair>& pairs) {
    auto photo = PhotoIndexes(1024, 768);
    auto icon = IconIndexes(32, 32);
    Cases().push_back({"gif_photo_1024x768", EncodeGif(photo, 1024, 768, 8, false)});
    Cases().push_back({"gif_photo_1024x768_interlaced", EncodeGif(photo, 1024, 768, 8, true)});
    Cases().push_back({"gif_icon_32x32", EncodeGif(icon, 32, 32, 4, false)});
    Cases().push_back({"gif_icon_32x32_interlaced", EncodeGif(icon, 32, 32, 4, true)});
    Cases().push_back({"bmp_24bit_1024x768", EncodeBmp(1024, 768, 24)});
    Cases().push_back({"bmp_8bit_1024x768", EncodeBmp(1024, 768, 8)});
    Cases().push_back({"bmp_4bit_1024x768", EncodeBmp(1024, 768, 4)});
    Cases().push_back({"bmp_1bit_1024x768", EncodeBmp(1024, 768, 1)});
    // The lambdas keep pointers to these elements, so all cases are added first; a later push_back
    // could move the vector's storage and leave the pointers dangling.
    for (const Case& c : Cases()) {
        bool gif = c.name.find("gif") == 0;
        const Case* cp = &c;
        pairs.push_back({c.name, gif ? "giflib" : "stb_image", [cp](benchmark::State& s) { Ours(s, cp); },
                         [cp, gif](benchmark::State& s) { gif ? Giflib(s, cp) : Stb(s, cp); }, c.data.size()});
    }
}
