// brantor-cli: the core from a terminal.
//   brantor-cli info FILE
//   brantor-cli convert IN OUT.bmp [--no-probe]
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "image/image.h"
#include "image/progress.h"
#include "import/export.h"
#include "import/import.h"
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
        SetPos(done, total);
    }
    void SetPos(int32_t done, int32_t total) override {
        if (total == 0) return;
        percent_ = done * 100 / total;
        Draw();
    }

private:
    void Draw() {
        int p = percent_ < 0 ? 0 : percent_ > 100 ? 100 : percent_;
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
    bool drawn_ = false;
};

ProgressWindow* TerminalFactory(const char* title, const char* label) {
    ProgressWindow* p = new TerminalProgress(title);
    p->SetLabel(label, 0, 100);
    return p;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: brantor-cli info FILE\n"
                 "       brantor-cli convert IN OUT.bmp [--no-probe]\n");
    return 2;
}

int Failed() {
    std::fprintf(stderr, "%s: %s\n", ImportErrorSource, ImportErrorMessage);
    return 1;
}

bool IsLaterOption(const char* a) {
    static const char* const later[] = {"--fast-dct", "--fast-upsample", "--thumb", "--resample",
                                        "--reduce", "--dither", "--fixed", "--dither15", "--to24"};
    for (const char* l : later)
        if (std::strcmp(a, l) == 0) return true;
    return false;
}

int Info(int argc, char** argv) {
    bool probe = true;
    const char* file = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-probe") == 0)
            probe = false;
        else if (!file && argv[i][0] != '-')
            file = argv[i];
        else
            return Usage();
    }
    if (!file) return Usage();
    std::unique_ptr<ImageHeaderInfo> ihi(ImageImpFile(file, nullptr, probe));
    if (!ihi->recognised) return Failed();
    std::printf("%dx%dx%d, %s, %s\n", ihi->width, ihi->height, ihi->bitsPerPixel, ihi->description,
                ihi->compression);
    return 0;
}

int Convert(int argc, char** argv) {
    bool probe = true;
    const char* in = nullptr;
    const char* out = nullptr;
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--no-probe") == 0) {
            probe = false;
        } else if (IsLaterOption(a)) {
            std::fprintf(stderr, "brantor-cli: %s is not available yet\n", a);
            return 2;
        } else if (a[0] == '-' && a[1]) {
            return Usage();
        } else if (!in) {
            in = a;
        } else if (!out) {
            out = a;
        } else {
            return Usage();
        }
    }
    if (!in || !out) return Usage();

    std::unique_ptr<ProgressWindow> progress;
    if (isatty(2)) {
        SetProgressFactory(TerminalFactory);
        progress.reset(new TerminalProgress(platform::FileNamePart(in)));
    }
    std::unique_ptr<ImageHeaderInfo> ihi(ImageImpFile(in, progress.get(), probe));
    if (!ihi->recognised) {
        progress.reset();
        return Failed();
    }
    std::unique_ptr<Image> image(NewImageFor(ihi.get()));
    bool ok = Load(ihi.get(), image.get(), progress.get(), false);
    ihi.reset();
    progress.reset();
    if (!ok) return Failed();
    if (!SaveAs(0, out, image.get())) return Failed();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    UseDefaultSettings();
    if (argc < 2) return Usage();
    if (std::strcmp(argv[1], "info") == 0) return Info(argc, argv);
    if (std::strcmp(argv[1], "convert") == 0) return Convert(argc, argv);
    return Usage();
}
