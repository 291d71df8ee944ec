// brantor-cli: the core from a terminal.
//   brantor-cli info FILE [--no-probe] [--no-rotate]
//   brantor-cli convert IN OUT.bmp [--no-probe] [--fast-dct] [--fast-upsample] [--thumb WxH] [--resample WxH]
//                       [--reduce N [--dither] [--fixed]] [--dither15] [--to24] [--no-rotate]
//                       [--background RRGGBB]
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "colour/colour.h"
#include "image/image.h"
#include "image/progress.h"
#include "import/export.h"
#include "import/import.h"
#include "index/layout.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace {

// A one-line bar on stderr, redrawn in place.
class TerminalProgress : public ProgressWindow {
public:
    explicit TerminalProgress(const char* title) { std::snprintf(title_, sizeof title_, "%s", title); }
    ~TerminalProgress() override {
        if (drawn_) std::fprintf(stderr, "\r\033[K");
    }
    void SetLabel(const char* label, int32_t done, int32_t total) override {
        std::snprintf(label_, sizeof label_, "%s", label);
        // Forces a redraw even when the new label starts at the percentage already on the line.
        drawnPercent_ = -1;
        SetPos(done, total);
    }
    void SetPos(int32_t done, int32_t total) override {
        // With no total there is no percentage to work out; a label set this way shows at the next
        // call that has one.
        if (total == 0) return;
        percent_ = ProgressPercent(done, total);
        // Readers report every few rows: the line is drawn again only when it changes.
        if (percent_ != drawnPercent_) Draw();
    }

private:
    void Draw() {
        const int p = percent_;
        drawnPercent_ = p;
        // Thirty cells and the terminating zero. The division rounds down, so 55 percent fills 55
        // * 30 / 100 = 16 cells.
        char bar[31];
        int filled = p * 30 / 100;
        for (int i = 0; i < 30; ++i) bar[i] = i < filled ? '#' : '-';
        bar[30] = 0;
        std::fprintf(stderr, "\r\033[K%s: %-14s [%s] %3d%%", title_, label_, bar, p);
        std::fflush(stderr);
        drawn_ = true;
    }
    char title_[64];
    char label_[64] = "";
    int percent_ = 0;
    int drawnPercent_ = -1;  // what the line shows; -1: a new label to draw
    bool drawn_ = false;
};

// Given to SetProgressFactory by Convert. Each call makes a new object on the heap, and setting
// the label at 0 of 100 puts its line on the terminal at once.
ProgressWindow* TerminalFactory(const char* title, const char* label) {
    ProgressWindow* p = new TerminalProgress(title);
    p->SetLabel(label, 0, 100);
    return p;
}

// Returns the exit code 2, so that callers can print the usage and leave in one statement; Failed
// returns 1 for errors in the work itself.
int Usage() {
    std::fprintf(stderr,
                 "usage: brantor-cli info FILE [--no-probe] [--no-rotate]\n"
                 "       brantor-cli convert IN OUT.bmp [--no-probe] [--fast-dct] [--fast-upsample]\n"
                 "                   [--thumb WxH] [--resample WxH]\n"
                 "                   [--reduce N [--dither] [--fixed]] [--dither15] [--to24]\n"
                 "                   [--no-rotate] [--background RRGGBB]\n");
    return 2;
}

int Failed() {
    std::fprintf(stderr, "%s: %s\n", ImportErrorSource, ImportErrorMessage);
    return 1;
}

// A whole decimal number (a sign allowed), as a routine is to receive it.
bool ParseNumber(const char* text, int32_t* out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    // Empty text needs its own test, because strtol then stops at the terminating zero just as it
    // does after a good number. Trailing characters, as in "12x", leave end on the x. errno
    // reports what overflows a long, and the range test catches 2147483648 where long has 64 bits.
    if (!*text || *end || errno || v < INT32_MIN || v > INT32_MAX) return false;
    *out = (int32_t)v;
    return true;
}

// RRGGBB: exactly six hex digits.
bool ParseColour(const char* text, uint32_t* rgb) {
    // strtoul alone would take signs, spaces and a 0x prefix: "0x12ab" has six characters too, but
    // strspn stops at its x.
    if (std::strlen(text) != 6 || std::strspn(text, "0123456789abcdefABCDEF") != 6) return false;
    *rgb = (uint32_t)std::strtoul(text, nullptr, 16);
    return true;
}

// WxH with both sizes 0 or more.
bool ParseSize(const char* text, int32_t* w, int32_t* h) {
    // Splits at the first x, so "640x480" gives 640 and 480, while "640x" fails on its empty
    // second half. The outputs may already be written when this returns false; the callers then
    // give up.
    const char* x = std::strchr(text, 'x');
    if (!x) return false;
    std::string first(text, x);
    return ParseNumber(first.c_str(), w) && ParseNumber(x + 1, h) && *w >= 0 && *h >= 0;
}

int Info(int argc, char** argv) {
    bool probe = true;
    const char* file = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-probe") == 0)
            probe = false;
        else if (std::strcmp(argv[i], "--no-rotate") == 0)
            settings->view.bAutoRotate = 0;  // the picture as stored, whatever its EXIF orientation
        else if (!file && argv[i][0] != '-')
            file = argv[i];
        else
            return Usage();
    }
    if (!file) return Usage();
    // A failed import is told by the recognised flag, and Failed then prints the import's error
    // texts. The options have been read by now, as the loop above may change the global settings.
    std::unique_ptr<ImageHeaderInfo> ihi(ImageImpFile(file, nullptr, probe));
    if (!ihi->recognised) return Failed();
    std::printf("%dx%dx%d, %s, %s\n", ihi->width, ihi->height, ihi->bitsPerPixel, ihi->description,
                ihi->compression);
    return 0;
}

// The result of ParseConvert. The two paths point into argv and are not copied. Options that act
// through the global settings, such as --fast-dct, have no field here.
struct ConvertOptions {
    bool probe = true;
    const char* in = nullptr;
    const char* out = nullptr;
    bool thumb = false, resample = false, reduce = false, dither = false, fixed = false;
    bool dither15 = false, to24 = false;
    int32_t thumbW = 0, thumbH = 0, resampleW = 0, resampleH = 0, colours = 0;
};

// Parses the convert command's words; returns 0, or the exit code of a usage error.
int ParseConvert(int argc, char** argv, ConvertOptions* o) {
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        // Null at the last word, which is how an option missing its value is noticed. Options that
        // use the value step i over it.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(a, "--no-probe") == 0) {
            o->probe = false;
        } else if (std::strcmp(a, "--thumb") == 0) {
            if (!value || !ParseSize(value, &o->thumbW, &o->thumbH)) return Usage();
            o->thumb = true;
            ++i;
        } else if (std::strcmp(a, "--resample") == 0) {
            if (!value || !ParseSize(value, &o->resampleW, &o->resampleH)) return Usage();
            o->resample = true;
            ++i;
        } else if (std::strcmp(a, "--reduce") == 0) {
            if (!value || !ParseNumber(value, &o->colours)) return Usage();
            o->reduce = true;
            ++i;
        } else if (std::strcmp(a, "--dither") == 0) {
            o->dither = true;
        } else if (std::strcmp(a, "--fixed") == 0) {
            o->fixed = true;
        } else if (std::strcmp(a, "--dither15") == 0) {
            o->dither15 = true;
        } else if (std::strcmp(a, "--to24") == 0) {
            o->to24 = true;
        } else if (std::strcmp(a, "--background") == 0) {
            // What transparency is composited over while decoding.
            if (!value || !ParseColour(value, &settings->view.iBackground)) return Usage();
            ++i;
        } else if (std::strcmp(a, "--fast-dct") == 0) {
            settings->jpeg.bFastDCT = 1;
        } else if (std::strcmp(a, "--fast-upsample") == 0) {
            settings->jpeg.bFastUnsubsample = 1;
        } else if (std::strcmp(a, "--no-rotate") == 0) {
            settings->view.bAutoRotate = 0;
        } else if (a[0] == '-' && a[1]) {
            // A lone "-" does not come here: it is taken as a file name.
            return Usage();
        } else if (!o->in) {
            o->in = a;
        } else if (!o->out) {
            o->out = a;
        } else {
            return Usage();
        }
    }
    if (!o->in || !o->out || ((o->dither || o->fixed) && !o->reduce)) return Usage();
    return 0;
}

// Replaces `image` by the result of one conversion step into `next`.
bool Step(std::unique_ptr<Image>& image, Image* next, bool ok) {
    // Takes ownership before looking at ok, so a failed step frees next and leaves image as it
    // was. The conversion itself has already run as the caller's argument, while the source image
    // was still alive.
    std::unique_ptr<Image> keep(next);
    if (!ok) return false;
    // Path and comment are carried over before the move below, which destroys the old image.
    next->SetPath(image->path);
    std::strcpy(next->comment, image->comment);
    image = std::move(keep);
    return true;
}

// The steps run in a fixed order, whatever the order of the words: decode, resample, reduce,
// dither to 15 bits, widen to 24. Each works on the image the one before left, and after a failure
// the rest are skipped.
int Convert(int argc, char** argv) {
    ConvertOptions o;
    if (int usage = ParseConvert(argc, argv, &o)) return usage;

    std::unique_ptr<ProgressWindow> progress;
    // The bar is drawn only when stderr is a terminal; otherwise p stays null and no control codes
    // reach a log.
    if (isatty(2)) {
        SetProgressFactory(TerminalFactory);
        progress.reset(new TerminalProgress(platform::FileNamePart(o.in)));
    }
    ProgressWindow* p = progress.get();
    std::unique_ptr<ImageHeaderInfo> ihi(ImageImpFile(o.in, p, o.probe));
    if (!ihi->recognised) {
        // The destructor wipes the bar's line, so this comes before the message is printed on the
        // same stream.
        progress.reset();
        return Failed();
    }
    std::unique_ptr<Image> image;
    bool ok;
    if (o.thumb) {
        // As the index makes its thumbnails: decoded reduced, into a 24-bit picture fitted
        // to the box.
        int32_t w, h;
        FitThumbnail(o.thumbW, o.thumbH, ihi->width, ihi->height, &w, &h);
        image.reset(new Image(w, h, 3 * w, h, nullptr, 0));
        ok = Load(ihi.get(), image.get(), p, true);
    } else {
        image.reset(NewImageFor(ihi.get()));
        ok = Load(ihi.get(), image.get(), p, false);
    }
    ihi.reset();
    if (ok && o.resample) {
        Image* next = new Image(o.resampleW, o.resampleH, 3 * o.resampleW, o.resampleH, nullptr, 0);
        ok = Step(image, next, ResampleBicubic(next, image.get(), p));
    }
    if (ok && o.reduce) {
        static const uint8_t kFresh[kPaletteBytes] = {};
        // One byte a pixel, so the row stride equals the width: 640 for a picture 640 wide, where
        // the 24-bit steps use 1920.
        Image* next = new Image(image->width, image->height, image->width, image->height, kFresh, 8);
        ok = Step(image, next, clr_Xto8bit(next, image.get(), o.colours, o.dither, o.fixed, p));
    }
    if (ok && o.dither15) {
        Image* next = new Image(image->width, image->height, 3 * image->width, image->height, nullptr, 0);
        ok = Step(image, next, clr_Dither24to15bit(next, image.get(), p));
    }
    if (ok && o.to24) {
        Image* next = new Image(image->width, image->height, 3 * image->width, image->height, nullptr, 0);
        ok = Step(image, next, clr_8to24bit(next, image.get(), p));
    }
    progress.reset();
    if (!ok) return Failed();
    if (!SaveAs(0, o.out, image.get())) return Failed();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the commands, since their option parsing writes into settings and would
    // otherwise be overwritten by the defaults.
    UseDefaultSettings();
    if (argc < 2) return Usage();
    if (std::strcmp(argv[1], "info") == 0) return Info(argc, argv);
    if (std::strcmp(argv[1], "convert") == 0) return Convert(argc, argv);
    return Usage();
}
