// PCX, Pictor and Targa decoding of a 4000 x 3000 photograph (a corpus photo scaled by
// ImageMagick) next to a plain memcpy of the decoded picture's pixel bytes into a fresh
// Image: no peer library reads these formats, so the copy is the floor. netpbm's
// ppmtopcx and ppmtotga write the PCX and Targa files; the Pictor file is built here,
// since nothing in Debian writes one.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "image/image.h"
#include "import/import.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kWidth = 4000, kHeight = 3000;

std::string Photo(const char* extra) {
    return "/usr/bin/convert '" + BenchPhotoPath() + "' -resize " + std::to_string(kWidth) + "x" +
           std::to_string(kHeight) + "! " + extra;
}

// Pictor blocks of 8-bit rows: runs of four or more and the marker itself as marker,
// count, value; the first block holds the last bytes of the picture.
Bytes PictorFile(const Bytes& indexes, const Bytes& palette) {
    const uint8_t marker = 0xFE;
    Bytes blocks;
    uint32_t count = 0;
    for (size_t end = indexes.size(); end > 0; ++count) {
        size_t begin = end > 16384 ? end - 16384 : 0;
        Bytes enc;
        for (size_t i = begin; i < end;) {
            size_t run = 1;
            while (i + run < end && run < 255 && indexes[i + run] == indexes[i]) ++run;
            if (run >= 4 || indexes[i] == marker) {
                enc.insert(enc.end(), {marker, (uint8_t)run, indexes[i]});
                i += run;
            } else {
                enc.push_back(indexes[i++]);
            }
        }
        const size_t size = enc.size() + 5, unpacked = end - begin;
        blocks.insert(blocks.end(), {(uint8_t)size, (uint8_t)(size >> 8), (uint8_t)unpacked, (uint8_t)(unpacked >> 8), marker});
        blocks.insert(blocks.end(), enc.begin(), enc.end());
        end = begin;
    }
    Bytes f = {0x34, 0x12, (uint8_t)kWidth, (uint8_t)(kWidth >> 8), (uint8_t)kHeight, (uint8_t)(kHeight >> 8), 0, 0, 0, 0,
               8, 0, 0, 0, 0, 0x00, 0x03};
    for (uint8_t v : palette) f.push_back(v >> 2);
    f.push_back((uint8_t)count);
    f.push_back((uint8_t)(count >> 8));
    f.insert(f.end(), blocks.begin(), blocks.end());
    return f;
}

struct Case {
    std::string name;
    const char* file;
    Bytes data;
    size_t pixelBytes = 0;  // of the decoded Image
};
std::vector<Case>& Cases() {
    static std::vector<Case> c;
    return c;
}

// The copy lands in an Image of the file's geometry made the way our decode makes its
// own, so that both sides pay the same for fresh pixel memory.
void Copy(benchmark::State& state, const Case* c) {
    std::unique_ptr<ImageHeaderInfo> ihi(ImageImpMemory(c->data.data(), (uint32_t)c->data.size(), c->file, nullptr, false));
    static Bytes source;
    if (source.size() < c->pixelBytes) source.assign(c->pixelBytes, 0x5A);
    for (auto _ : state) {
        std::unique_ptr<Image> img(NewImageFor(ihi.get()));
        std::memcpy(img->pixels, source.data(), c->pixelBytes);
        benchmark::DoNotOptimize(img->pixels[c->pixelBytes - 1]);
    }
}

size_t PixelBytes(const Bytes& data, const char* name) {
    std::unique_ptr<ImageHeaderInfo> ihi(ImageImpMemory(data.data(), (uint32_t)data.size(), name, nullptr, false));
    if (!ihi->recognised) return 0;
    return (size_t)ihi->rowStride * ihi->height;
}

}  // namespace

void AddPcxTgaPairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes) {
    Bytes rgb = CommandOutput(Photo("-depth 8 ppm:-"));
    if (rgb.empty()) {
        notes.push_back("pcx/tga: no photograph (ImageMagick's convert missing?); no PCX, Pictor or Targa pairs");
        return;
    }
    Cases().push_back({"pcx_rle_rgb_4000x3000", "x.pcx", CommandOutput(Photo("ppm:- | /usr/bin/ppmtopcx -24bit"))});
    Cases().push_back({"pcx_rle_pal8_4000x3000", "x.pcx", CommandOutput(Photo("-colors 256 ppm:- | /usr/bin/ppmtopcx -8bit"))});
    Cases().push_back({"tga_raw_rgb_4000x3000", "x.tga", CommandOutput(Photo("ppm:- | /usr/bin/ppmtotga -rgb -norle"))});
    Cases().push_back({"tga_rle_rgb_4000x3000", "x.tga", CommandOutput(Photo("ppm:- | /usr/bin/ppmtotga -rgb"))});
    Cases().push_back({"tga_rle_pal8_4000x3000", "x.tga", CommandOutput(Photo("-colors 256 ppm:- | /usr/bin/ppmtotga -cmap"))});
    // The Pictor picture: the 256-colour photo's indexes and palette, through our own reader.
    {
        const Bytes& tga = Cases().back().data;
        std::unique_ptr<ImageHeaderInfo> ihi(ImageImpMemory(tga.data(), (uint32_t)tga.size(), "x.tga", nullptr, false));
        if (ihi->recognised && ihi->palette) {
            std::unique_ptr<Image> img(NewImageFor(ihi.get()));
            Load(ihi.get(), img.get(), nullptr, false);
            Bytes indexes(img->pixels, img->pixels + (size_t)kWidth * kHeight);
            Cases().push_back({"pic_pal8_4000x3000", "x.pic", PictorFile(indexes, Bytes(ihi->palette, ihi->palette + 768))});
        }
    }
    for (Case& c : Cases()) {
        c.pixelBytes = PixelBytes(c.data, c.file);
        if (!c.pixelBytes) {
            notes.push_back(c.name + ": not made or not read; left out");
            continue;
        }
        const Case* cp = &c;
        pairs.push_back({c.name, "memcpy", [cp](benchmark::State& s) { DecodeWithBrantor(s, cp->data, cp->file); },
                         [cp](benchmark::State& s) { Copy(s, cp); }, c.data.size()});
    }
}
