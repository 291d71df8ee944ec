// TIFF decoding against libtiff: a 2000 x 1500 RGB photograph (a corpus photo scaled by
// ImageMagick), LZW and Deflate in strips of 16 rows, with the horizontal predictor and
// without, and the photograph with an alpha gradient (unassociated) in Deflate strips,
// which libtiff's side composites over white after reading.
// libtiff writes the files; both decoders read the same bytes from memory, libtiff every
// strip with TIFFReadEncodedStrip into one buffer. Before timing, the two outputs are
// compared byte for byte.
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio.h"
#include "image/image.h"
#include "import/import.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 1500 rows in strips of 16 make 94 strips, the last holding only 12 rows.
constexpr uint32_t kWidth = 2000, kHeight = 1500, kRowsPerStrip = 16;

// The output is bare samples with no header, so its length is the only sign of success:
// AddTiffPairs expects exactly 9,000,000 bytes.
Bytes PhotoRgb() {
    return CommandOutput("/usr/bin/convert '" + BenchPhotoPath() + "' -resize " + std::to_string(kWidth) + "x" +
                         std::to_string(kHeight) + "! -depth 8 rgb:-");
}

// Writes a TIFF through a temporary file and returns its bytes, or an empty vector if that file
// cannot be created. pixels must hold samples * kWidth * kHeight bytes, since the strips are taken
// from it without a check. Predictor 1 means none and 2 is horizontal differencing.
Bytes WriteTiff(const Bytes& pixels, int predictor, int compression = COMPRESSION_LZW, int samples = 3) {
    char path[] = "/tmp/brantor_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return {};
    TIFF* t = TIFFFdOpen(fd, path, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    if (samples == 4) {
        // Declares the fourth sample as alpha that has not been multiplied into the colours, which
        // is the form CompositeOverWhite expects.
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The predictor tag belongs to the LZW and Deflate codecs, so libtiff accepts it only after
    // the compression has been set.
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    const size_t row = (size_t)samples * kWidth;
    for (uint32_t s = 0; s * kRowsPerStrip < kHeight; ++s) {
        uint32_t rows = kHeight - s * kRowsPerStrip < kRowsPerStrip ? kHeight - s * kRowsPerStrip : kRowsPerStrip;
        TIFFWriteEncodedStrip(t, s, const_cast<uint8_t*>(pixels.data() + s * kRowsPerStrip * row), (tmsize_t)(rows * row));
    }
    TIFFClose(t);  // closes fd
    // The file can be read back only after TIFFClose, which writes out the directory.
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
// Returns fewer bytes than asked for near the end: at position 90 of 100, a request for 20 gives
// 10. A position beyond the end, which MemSeek allows, gives 0.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
    Memory* m = static_cast<Memory*>(h);
    toff_t left = m->pos < m->data->size() ? m->data->size() - m->pos : 0;
    tmsize_t k = (toff_t)n < left ? n : (tmsize_t)left;
    std::memcpy(buf, m->data->data() + m->pos, (size_t)k);
    m->pos += (toff_t)k;
    return k;
}
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return 0; }
// Any whence other than SEEK_SET and SEEK_CUR counts from the end of the data.
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    Memory* m = static_cast<Memory*>(h);
    m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : m->data->size() + off;
    return m->pos;
}
// Nothing to release: the Memory object lives on LibtiffDecode's stack and the bytes belong to its
// caller.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<Memory*>(h)->data->size(); }
// Offers the caller's bytes in place, with 1 meaning success. libtiff asks for this only when
// mapping is enabled for the open file.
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
    // The "m" in the mode turns memory mapping off, so the data comes through MemRead and MemSeek.
    // m has to outlive the handle, which is closed before this function returns.
    TIFF* t = TIFFClientOpen("bench.tif", "rm", &m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
    if (!t) return false;
    const tstrip_t strips = TIFFNumberOfStrips(t);
    // Size of a full strip, here 96,000 bytes for RGB, so strip s starts at s * 96,000. The short
    // last strip begins at 8,928,000 and its 72,000 bytes end exactly at 9,000,000.
    const tmsize_t stripSize = TIFFStripSize(t);
    bool ok = true;
    // A failed strip clears ok but does not stop the loop, so the handle is still closed below.
    // The size -1 asks for the whole strip.
    for (tstrip_t s = 0; s < strips; ++s)
        if (TIFFReadEncodedStrip(t, s, out + (size_t)s * stripSize, -1) < 0) ok = false;
    TIFFClose(t);
    return ok;
}

// samples is 3 for RGB or 4 for RGBA; it sets the buffer size and decides whether libtiff's output
// is composited. It must match what the file was written with.
struct TiffCase {
    std::string name;
    Bytes data;
    int samples = 3;
};

// Red, green, blue, alpha composited over white into blue, green, red, rounded.
void CompositeOverWhite(uint8_t* bgr, const uint8_t* rgba, size_t n) {
    for (size_t i = 0; i < n; ++i, rgba += 4, bgr += 3) {
        // w is white's share plus 127, which makes the division round to nearest. A sample of 100
        // at alpha 128 gives (12800 + 32385 + 127) / 255 = 177; alpha 0 gives 255 and alpha 255
        // returns the sample unchanged.
        const uint32_t a = rgba[3], w = 255 * (255 - a) + 127;
        bgr[0] = (uint8_t)((rgba[2] * a + w) / 255);
        bgr[1] = (uint8_t)((rgba[1] * a + w) / 255);
        bgr[2] = (uint8_t)((rgba[0] * a + w) / 255);
    }
}
std::vector<TiffCase>& Cases() {
    static std::vector<TiffCase> c;
    return c;
}

void Theirs(benchmark::State& state, const TiffCase* c) {
    for (auto _ : state) {
        // malloc rather than a vector, so the time does not include filling the buffer with zeros
        // before libtiff writes to it.
        uint8_t* out = static_cast<uint8_t*>(std::malloc((size_t)c->samples * kWidth * kHeight));
        if (!LibtiffDecode(c->data, out)) {
            std::free(out);
            state.SkipWithError("libtiff failed");
            break;
        }
        // Our decoder delivers three bytes per pixel already over white, so the compositing and
        // its second buffer count towards libtiff's time.
        if (c->samples == 4) {
            uint8_t* bgr = static_cast<uint8_t*>(std::malloc((size_t)3 * kWidth * kHeight));
            CompositeOverWhite(bgr, out, (size_t)kWidth * kHeight);
            benchmark::DoNotOptimize(bgr[0]);
            std::free(bgr);
        }
        benchmark::DoNotOptimize(out[0]);
        std::free(out);
    }
}

// Our Image (blue, green, red) against libtiff's red, green, blue buffer.
bool SameOutput(const Bytes& file, int samples) {
    // Decodes the file once with each library and compares the pixels. A failure on either side
    // also returns false, so the note then reports a difference.
    std::unique_ptr<ImageHeaderInfo> ihi(ImageImpMemory(file.data(), (uint32_t)file.size(), "x.tif", nullptr, false));
    if (!ihi->recognised) return false;
    std::unique_ptr<Image> img(NewImageFor(ihi.get()));
    if (!Load(ihi.get(), img.get(), nullptr, false)) return false;
    Bytes theirs((size_t)3 * kWidth * kHeight);
    if (samples == 4) {
        Bytes rgba((size_t)4 * kWidth * kHeight);
        if (!LibtiffDecode(file, rgba.data())) return false;
        // Composited as blue, green, red: back to red first for the comparison below.
        CompositeOverWhite(theirs.data(), rgba.data(), (size_t)kWidth * kHeight);
        for (size_t i = 0; i < theirs.size(); i += 3) std::swap(theirs[i], theirs[i + 2]);
    } else if (!LibtiffDecode(file, theirs.data())) {
        return false;
    }
    for (uint32_t y = 0; y < kHeight; ++y) {
        // Our rows are found through rowStride, which may differ from the pixel width; libtiff's
        // rows follow one another without gaps.
        const uint8_t* a = img->pixels + (size_t)y * img->rowStride;
        const uint8_t* b = theirs.data() + (size_t)y * 3 * kWidth;
        for (uint32_t x = 0; x < kWidth; ++x)
            if (a[3 * x] != b[3 * x + 2] || a[3 * x + 1] != b[3 * x + 1] || a[3 * x + 2] != b[3 * x]) return false;
    }
    return true;
}

}  // namespace

void AddTiffPairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes) {
    // Silences libtiff's warnings only; its error messages still appear.
    TIFFSetWarningHandler(nullptr);
    const Bytes rgb = PhotoRgb();
    // An exact match is required because WriteTiff and the RGBA loop below read the full picture
    // from this buffer.
    if (rgb.size() != (size_t)3 * kWidth * kHeight) {
        notes.push_back("tiff: no photograph (ImageMagick's convert missing?); no TIFF pairs");
        return;
    }
    Cases().push_back({"tiff_lzw_rgb_2000x1500_predictor", WriteTiff(rgb, 2)});
    Cases().push_back({"tiff_lzw_rgb_2000x1500", WriteTiff(rgb, 1)});
    Cases().push_back({"tiff_deflate_rgb_2000x1500_predictor", WriteTiff(rgb, 2, COMPRESSION_ADOBE_DEFLATE)});
    Cases().push_back({"tiff_deflate_rgb_2000x1500", WriteTiff(rgb, 1, COMPRESSION_ADOBE_DEFLATE)});
    Bytes rgba((size_t)4 * kWidth * kHeight);
    for (size_t i = 0; i < (size_t)kWidth * kHeight; ++i) {
        std::memcpy(&rgba[4 * i], &rgb[3 * i], 3);
        // Alpha depends on the column alone: column 1000 gets 1000 * 255 / 1999 = 127.
        rgba[4 * i + 3] = (uint8_t)(i % kWidth * 255 / (kWidth - 1));  // transparent at the left, opaque at the right
    }
    // The 4 is given twice, once to the writer and once to the case, and the two must agree.
    Cases().push_back({"tiff_deflate_rgba_2000x1500_predictor", WriteTiff(rgba, 2, COMPRESSION_ADOBE_DEFLATE, 4), 4});
    // Pointers to the cases are taken only now, when the vector has stopped growing.
    for (const TiffCase& c : Cases()) {
        const TiffCase* cp = &c;
        // The comparison runs during registration, outside the timed loops. A mismatch is only
        // noted, and the pair is still measured.
        notes.push_back(c.name + ": our output " + (SameOutput(c.data, c.samples) ? "equals" : "DIFFERS FROM") + " libtiff's");
        pairs.push_back({c.name, "libtiff", [cp](benchmark::State& s) { DecodeWithBrantor(s, cp->data, "x.tif"); },
                         [cp](benchmark::State& s) { Theirs(s, cp); }, c.data.size()});
    }
}
