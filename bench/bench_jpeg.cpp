// JPEG decoding against libjpeg-turbo (accurate integer IDCT, fancy upsampling, packed
// BGR out), on 12-megapixel photographs made with cjpeg from the bench mosaic of corpus
// photographs at full detail (bench/mosaic.sh): 4:2:0, 4:4:4, greyscale, progressive
// 4:2:0 and arithmetic-coded 4:2:0 (sequential and progressive); the fast IDCT against
// libjpeg-turbo's fast one; and the one-eighth decode against its 1/8 scaling.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
// libjpeg's header wants stdio first.
#include <jpeglib.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "colour/colour.h"
#include "image/image.h"
#include "import/import.h"
#include "settings/settings.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct JpegCase {
    std::string name;
    Bytes data;
};

// The mosaic as a PPM file that cjpeg encodes each way; empty when it cannot be made.
std::string MakeMosaic() {
    char path[] = "/tmp/brantor-mosaic-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    close(fd);
    const std::string command =
        "'" BRANTOR_SOURCE_DIR "/bench/mosaic.sh' '" + BenchCorpus() + "' > '" + path + "' && echo ok";
    if (CommandOutput(command).empty()) {
        unlink(path);
        return "";
    }
    return path;
}

Bytes Cjpeg(const std::string& mosaic, const std::string& args) {
    if (mosaic.empty()) return {};
    return CommandOutput("/usr/bin/cjpeg " + args + " '" + mosaic + "'");
}

void Ours(benchmark::State& state, const JpegCase* c, bool fast, bool eighth) {
    settings->jpeg.bFastDCT = fast;
    settings->idx.iIconX = 88;
    for (auto _ : state) {
        std::unique_ptr<ImageHeaderInfo> ihi(ImageImpMemory(c->data.data(), (uint32_t)c->data.size(), "x.jpg", nullptr, false));
        if (!ihi->recognised) {
            state.SkipWithError("not recognised");
            break;
        }
        std::unique_ptr<Image> img(NewImageFor(ihi.get(), eighth));
        if (eighth) {
            // The one-eighth decode and its colour conversion; the resampling to a
            // thumbnail is not part of the comparison.
            ihi->reducedDecode(ihi.get(), img.get(), nullptr);
            if (ihi->colourModel == kModelYCbCr) clr_YCbCrtoRGB(img->pixels, img->rowStride, img->width, img->height);
        } else {
            Load(ihi.get(), img.get(), nullptr, false);
        }
        benchmark::DoNotOptimize(img->pixels[0]);
    }
    settings->jpeg.bFastDCT = 0;
}

void Theirs(benchmark::State& state, const JpegCase* c, bool fast, bool eighth) {
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, c->data.data(), (unsigned long)c->data.size());
        jpeg_read_header(&cinfo, TRUE);
        cinfo.dct_method = fast ? JDCT_IFAST : JDCT_ISLOW;
        cinfo.do_fancy_upsampling = TRUE;
        if (cinfo.num_components == 3) cinfo.out_color_space = JCS_EXT_BGR;
        if (eighth) {
            cinfo.scale_num = 1;
            cinfo.scale_denom = 8;
        }
        jpeg_start_decompress(&cinfo);
        const size_t rowBytes = (size_t)cinfo.output_width * cinfo.output_components;
        std::vector<uint8_t> pixels(rowBytes * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels.data() + rowBytes * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels[0]);
    }
}

}  // namespace

void AddJpegPairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes) {
    static std::vector<JpegCase> cases;
    const std::string mosaic = MakeMosaic();
    cases.push_back({"jpeg_12MP_420", Cjpeg(mosaic, "-quality 90 -sample 2x2")});
    cases.push_back({"jpeg_12MP_444", Cjpeg(mosaic, "-quality 90 -sample 1x1")});
    cases.push_back({"jpeg_12MP_grey", Cjpeg(mosaic, "-quality 90 -grayscale")});
    // Progressive: the whole picture's coefficients are kept until the last scan.
    cases.push_back({"jpeg_12MP_420_progressive", Cjpeg(mosaic, "-quality 90 -sample 2x2 -progressive")});
    // Arithmetic coding, sequential and progressive: the QM decoder against libjpeg-turbo's.
    cases.push_back({"jpeg_12MP_420_arithmetic", Cjpeg(mosaic, "-quality 90 -sample 2x2 -arithmetic")});
    cases.push_back({"jpeg_12MP_420_arithmetic_progressive", Cjpeg(mosaic, "-quality 90 -sample 2x2 -arithmetic -progressive")});
    if (!mosaic.empty()) unlink(mosaic.c_str());
    for (const JpegCase& c : cases) {
        if (c.data.empty()) {
            notes.push_back("jpeg: cjpeg, ImageMagick or the corpus missing; " + c.name + " skipped");
            continue;
        }
        const JpegCase* p = &c;
        pairs.push_back({c.name, "libjpeg-turbo", [p](benchmark::State& s) { Ours(s, p, false, false); },
                         [p](benchmark::State& s) { Theirs(s, p, false, false); }, c.data.size()});
        pairs.push_back({c.name + "_fastdct", "libjpeg-turbo-ifast", [p](benchmark::State& s) { Ours(s, p, true, false); },
                         [p](benchmark::State& s) { Theirs(s, p, true, false); }, c.data.size()});
        pairs.push_back({c.name + "_eighth", "libjpeg-turbo-1/8", [p](benchmark::State& s) { Ours(s, p, false, true); },
                         [p](benchmark::State& s) { Theirs(s, p, false, true); }, c.data.size()});
    }
}
