// TIFF decoding against libtiff: a 2000 x 1500 RGB photograph (a corpus photo scaled by
// ImageMagick), LZW in strips of 16 rows, with the horizontal predictor and without.
// libtiff writes the files; both decoders read the same bytes from memory, libtiff every
// strip with TIFFReadEncodedStrip into one buffer. Before timing, the two outputs are
// compared byte for byte.
#include <tiffio.h>

#include <cstdio>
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

constexpr uint32_t kWidth = 2000, kHeight = 1500, kRowsPerStrip = 16;

Bytes PhotoRgb() {
    return CommandOutput("/usr/bin/convert '" + BenchPhotoPath() + "' -resize " + std::to_string(kWidth) + "x" +
                         std::to_string(kHeight) + "! -depth 8 rgb:-");
}

Bytes WriteTiff(const Bytes& rgb, int predictor) {
    char path[] = "/tmp/brantor_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return {};
    TIFF* t = TIFFFdOpen(fd, path, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    const size_t row = 3 * kWidth;
    for (uint32_t s = 0; s * kRowsPerStrip < kHeight; ++s) {
        uint32_t rows = kHeight - s * kRowsPerStrip < kRowsPerStrip ? kHeight - s * kRowsPerStrip : kRowsPerStrip;
        TIFFWriteEncodedStrip(t, s, const_cast<uint8_t*>(rgb.data() + s * kRowsPerStrip * row), (tmsize_t)(rows * row));
    }
    TIFFClose(t);  // closes fd
    FILE* f = std::fopen(path, "rb");
    Bytes out;
    if (f) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    std::remove(path);
    return out;
}

// libtiff reading from memory: the file mapped as it is, reads copied out of it.
struct Memory {
    const Bytes* data;
    toff_t pos;
};
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
    Memory* m = static_cast<Memory*>(h);
    toff_t left = m->pos < m->data->size() ? m->data->size() - m->pos : 0;
    tmsize_t k = (toff_t)n < left ? n : (tmsize_t)left;
    std::memcpy(buf, m->data->data() + m->pos, (size_t)k);
    m->pos += (toff_t)k;
    return k;
}
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    Memory* m = static_cast<Memory*>(h);
    m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : m->data->size() + off;
    return m->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<Memory*>(h)->data->size(); }
int MemMap(thandle_t h, void** base, toff_t* size) {
    Memory* m = static_cast<Memory*>(h);
    *base = const_cast<uint8_t*>(m->data->data());
    *size = m->data->size();
    return 1;
}
void MemUnmap(thandle_t, void*, toff_t) {}

// Every strip into one buffer; false when libtiff fails.
bool LibtiffDecode(const Bytes& file, uint8_t* out) {
    Memory m{&file, 0};
    TIFF* t = TIFFClientOpen("bench.tif", "rm", &m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
    if (!t) return false;
    const tstrip_t strips = TIFFNumberOfStrips(t);
    const tmsize_t stripSize = TIFFStripSize(t);
    bool ok = true;
    for (tstrip_t s = 0; s < strips; ++s)
        if (TIFFReadEncodedStrip(t, s, out + (size_t)s * stripSize, -1) < 0) ok = false;
    TIFFClose(t);
    return ok;
}

struct TiffCase {
    std::string name;
    Bytes data;
};
std::vector<TiffCase>& Cases() {
    static std::vector<TiffCase> c;
    return c;
}

void Theirs(benchmark::State& state, const TiffCase* c) {
    for (auto _ : state) {
        uint8_t* out = static_cast<uint8_t*>(std::malloc((size_t)3 * kWidth * kHeight));
        if (!LibtiffDecode(c->data, out)) {
            std::free(out);
            state.SkipWithError("libtiff failed");
            break;
        }
        benchmark::DoNotOptimize(out[0]);
        std::free(out);
    }
}

// Our Image (blue, green, red) against libtiff's red, green, blue buffer.
bool SameOutput(const Bytes& file) {
    std::unique_ptr<ImageHeaderInfo> ihi(ImageImpMemory(file.data(), (uint32_t)file.size(), "x.tif", nullptr, false));
    if (!ihi->recognised) return false;
    std::unique_ptr<Image> img(NewImageFor(ihi.get()));
    if (!Load(ihi.get(), img.get(), nullptr, false)) return false;
    Bytes theirs((size_t)3 * kWidth * kHeight);
    if (!LibtiffDecode(file, theirs.data())) return false;
    for (uint32_t y = 0; y < kHeight; ++y) {
        const uint8_t* a = img->pixels + (size_t)y * img->rowStride;
        const uint8_t* b = theirs.data() + (size_t)y * 3 * kWidth;
        for (uint32_t x = 0; x < kWidth; ++x)
            if (a[3 * x] != b[3 * x + 2] || a[3 * x + 1] != b[3 * x + 1] || a[3 * x + 2] != b[3 * x]) return false;
    }
    return true;
}

}  // namespace

void AddTiffPairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes) {
    TIFFSetWarningHandler(nullptr);
    const Bytes rgb = PhotoRgb();
    if (rgb.size() != (size_t)3 * kWidth * kHeight) {
        notes.push_back("tiff: no photograph (ImageMagick's convert missing?); no TIFF pairs");
        return;
    }
    Cases().push_back({"tiff_lzw_rgb_2000x1500_predictor", WriteTiff(rgb, 2)});
    Cases().push_back({"tiff_lzw_rgb_2000x1500", WriteTiff(rgb, 1)});
    for (const TiffCase& c : Cases()) {
        const TiffCase* cp = &c;
        notes.push_back(c.name + ": our output " + (SameOutput(c.data) ? "equals" : "DIFFERS FROM") + " libtiff's");
        pairs.push_back({c.name, "libtiff", [cp](benchmark::State& s) { DecodeWithBrantor(s, cp->data, "x.tif"); },
                         [cp](benchmark::State& s) { Theirs(s, cp); }, c.data.size()});
    }
}
