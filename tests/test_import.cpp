#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "import/import.h"
#include "test_support.h"

namespace {

struct RecordingProgress : ProgressWindow {
    std::vector<std::string> calls;
    void SetLabel(const char* l, int32_t d, int32_t t) override {
        calls.push_back(std::string("label ") + l + " " + std::to_string(d) + "/" + std::to_string(t));
    }
    void SetPos(int32_t d, int32_t t) override { calls.push_back("pos " + std::to_string(d) + "/" + std::to_string(t)); }
};

std::vector<uint8_t> SmallGif() {
    GifLayout s;
    s.screenW = 2;
    s.screenH = 2;
    s.globalBits = 1;
    return MakeGif(s, {0, 1, 1, 0});
}

std::vector<uint8_t> Bmp16() {
    Bytes b;
    b.str("BM").le32(70).le32(0).le32(54).le32(40).le32(2).le32(2).le16(1).le16(16).le32(0);
    b.fill(20, 0).fill(16, 0);
    return b.v;
}

std::string TempPath(const char* name) {
    return std::string(::testing::TempDir()) + "/" + std::to_string(getpid()) + "_" + name;
}

}  // namespace

TEST(FormatTable, RowsInOrder) {
    const char* expected[] = {"bbm", "bmp", "cur", "dib", "gif", "ico", "bts", "iff", "jif",
                              "jpg", "jpeg", "lbm", "mac", "neo", "pbm", "pcx", "pgm", "pic",
                              "png", "ppm", "ras", "rle", "sun", "tga", "tif", "tiff"};
    const char *ext, *desc;
    for (int i = 0; i < 26; ++i) {
        ASSERT_TRUE(FormatTableLookup(i, &ext, &desc));
        EXPECT_STREQ(ext, expected[i]);
    }
    FormatTableLookup(1, &ext, &desc);
    EXPECT_STREQ(desc, "Microsoft Windows Bitmap");
    FormatTableLookup(6, &ext, &desc);
    EXPECT_STREQ(desc, "Brantor SlideShow");
    EXPECT_FALSE(FormatTableLookup(26, &ext, &desc));
    EXPECT_FALSE(FormatTableLookup(-1, &ext, &desc));
}

TEST(ImageImpFile, DetectionByExtensionThenContent) {
    auto gif = SmallGif();
    struct Case { const char* name; bool probe; bool ok; const char* error; } cases[] = {
        {"photo.GIF", true, true, nullptr},
        {"photo.bmp", true, true, nullptr},  // the bitmap reader declines, probing finds it
        {"dir.gif\\photo", true, true, nullptr},
        {"photo.bmp", false, false, "ImageImpFile(): Not a supported image format"},
    };
    for (auto& c : cases) {
        auto ihi = Open(gif, c.name, c.probe);
        EXPECT_EQ(ihi->recognised != 0, c.ok) << c.name;
        if (c.ok) EXPECT_STREQ(ihi->description, "Graphics Interchange Format") << c.name;
        if (c.error) EXPECT_EQ(ErrorPair(), c.error) << c.name;
    }
}

TEST(ImageImpFile, ClaimedThenRefusedIsNotOfferedFurther) {
    auto ihi = Open(Bmp16(), "x.gif");
    EXPECT_FALSE(ihi->recognised);
    EXPECT_EQ(ErrorPair(), "bti_BMP/DIB: 16bit .bmp-bitmaps not supported");
    auto none = Open({'h', 'e', 'l', 'l', 'o', '!'}, "x.gif");
    EXPECT_FALSE(none->recognised);
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): Not a supported image format");
}

TEST(ImageImpFile, FilesOnDisk) {
    std::string empty = TempPath("empty.gif"), good = TempPath("good.gif"), missing = TempPath("missing.gif");
    std::fclose(std::fopen(empty.c_str(), "wb"));
    auto gif = SmallGif();
    FILE* f = std::fopen(good.c_str(), "wb");
    std::fwrite(gif.data(), 1, gif.size(), f);
    std::fclose(f);

    std::unique_ptr<ImageHeaderInfo> e(ImageImpFile(empty.c_str(), nullptr, true));
    EXPECT_FALSE(e->recognised);
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): CreateFileMapping() failed");

    RecordingProgress p;
    std::unique_ptr<ImageHeaderInfo> m(ImageImpFile(missing.c_str(), &p, true));
    EXPECT_FALSE(m->recognised);
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): Couldn't open file: '" + missing + "'");
    EXPECT_EQ(p.calls, (std::vector<std::string>{"label Opening 0/100"}));

    RecordingProgress q;
    std::unique_ptr<ImageHeaderInfo> g(ImageImpFile(good.c_str(), &q, true));
    ASSERT_TRUE(g->recognised);
    EXPECT_STREQ(g->shortName, FileNamePart(good.c_str()));
    Image img(g->width, g->height, g->rowStride, g->rowCount, g->palette, g->bitsPerPixel);
    ASSERT_TRUE(Load(g.get(), &img, &q, false));
    EXPECT_STREQ(img.path, good.c_str());
    EXPECT_STREQ(img.shortName, FileNamePart(good.c_str()));
    EXPECT_EQ(q.calls, (std::vector<std::string>{"label Opening 0/100", "pos 100/100",
                                                 "label Decompressing 0/100", "pos 100/100"}));
    std::remove(empty.c_str());
    std::remove(good.c_str());
}

TEST(ImageImpFile, ColourModelsAndChecks) {
    struct Case { int model; int bpp; int w, h; bool palette; bool ok; const char* error; int p1, p15; } cases[] = {
        {2, 4, 4, 4, false, true, nullptr, 17, 255},
        {3, 4, 4, 4, false, true, nullptr, 238, 0},
        {2, 1, 4, 4, false, true, nullptr, 255, -1},
        {7, 24, 4, 4, false, false, "ImageImpFile(): Unsupported colorspace - can't handle it!", -1, -1},
        {8, 24, 4, 4, false, false, "ImageImpFile(): Unsupported colorspace - can't handle it!", -1, -1},
        {1, 8, 4, 4, false, false, "ImageImpFile(): No colormap in file", -1, -1},
        {1, 8, 0, 4, true, false, "ImageImpFile(): Image size is zero!", -1, -1},
        {1, 24, 30000, 30000, false, false, "ImageImpFile(): Image too large", -1, -1},
        {1, 24, 20000, 20000, false, true, nullptr, -1, -1},
    };
    for (auto& c : cases) {
        ImageHeaderInfo ihi;
        ihi.recognised = 1;
        ihi.colourModel = c.model;
        ihi.bitsPerPixel = c.bpp;
        ihi.width = c.w;
        ihi.height = c.h;
        if (c.palette) ihi.palette = NewPaletteBlock(nullptr);
        bool ok = FinishHeader(&ihi, true);
        EXPECT_EQ(ok, c.ok) << c.model << " " << c.bpp;
        if (c.error) EXPECT_EQ(ErrorPair(), c.error);
        if (c.p1 >= 0) {
            EXPECT_EQ(ihi.palette[0], c.model == 3 ? 255 : 0);
            EXPECT_EQ(ihi.palette[3], c.p1);
            EXPECT_EQ(ihi.palette[4], c.p1);
            if (c.p15 >= 0) EXPECT_EQ(ihi.palette[45], c.p15);
            EXPECT_EQ(ihi.rowStride, 3 * c.w);  // true-colour default: the palette came later
        }
    }
}

TEST(ImageImpFile, ColourSpaceNotes) {
    CapturedMessages msgs;
    for (int model : {5, 6}) {
        ImageHeaderInfo ihi;
        ihi.colourModel = model;
        ihi.bitsPerPixel = 24;
        ihi.width = ihi.height = 1;
        EXPECT_TRUE(FinishHeader(&ihi, true));
    }
    ASSERT_EQ(msgs.list().size(), 2u);
    EXPECT_EQ(msgs.list()[0].first, "Attention!");
    EXPECT_EQ(msgs.list()[0].second, "Note! Can't convert YIQ colorspace!");
    EXPECT_EQ(msgs.list()[1].second, "Note! Can't convert HSI colorspace!");
}

TEST(Load, Refusals) {
    auto gif = SmallGif();
    auto ihi = Open(gif, "a.gif");
    ASSERT_TRUE(ihi->recognised);
    Image wrong(3, 2, 3, 2, ihi->palette, 0);
    EXPECT_FALSE(Load(ihi.get(), &wrong, nullptr, false));
    EXPECT_EQ(ErrorPair(), "Load: Destination bitmap of wrong size");

    ImageHeaderInfo bare;
    bare.width = bare.height = 1;
    Image one(1, 1, 3, 1, nullptr, 0);
    EXPECT_FALSE(Load(&bare, &one, nullptr, false));
    EXPECT_EQ(ErrorPair(), "Load: Error: bti_IHI not called");
}
