/*
 * Follows a picture from a named file or byte buffer to decoded pixels. A reader found by
 * extension or by probing fills an ImageHeaderInfo, FinishHeader checks and completes it,
 * NewImageFor allocates a picture from it, and Load decodes into that picture. The order matters
 * because the later steps take their sizes from the record. Failures show in a return value or in
 * the recognised field, and the tests read the message back through ErrorPair.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "import/import.h"
#include "test_support.h"

namespace {

// Both callbacks append to one list, so a test can check the order of labels and positions
// relative to each other as well as their values.
struct LabelRecorder : ProgressWindow {
    std::vector<std::string> calls;
    void SetLabel(const char* l, int32_t d, int32_t t) override {
        calls.push_back(std::string("label ") + l + " " + std::to_string(d) + "/" + std::to_string(t));
    }
    void SetPos(int32_t d, int32_t t) override { calls.push_back("pos " + std::to_string(d) + "/" + std::to_string(t)); }
};

// Two rows of two pixels, 0 1 and 1 0. The second row starts with 1, which lets a test see where a
// decoder placed that row.
std::vector<uint8_t> SmallGif() {
    GifLayout s;
    s.screenW = 2;
    s.screenH = 2;
    s.globalBits = 1;
    return MakeGif(s, {0, 1, 1, 0});
}

}  // namespace

TEST(FormatTable, RowsInOrder) {
    const char* expected[] = {"bbm", "bmp", "cur", "dib", "gif", "ico", "bts", "iff", "jif",
                              "jpg", "jpeg", "lbm", "mac", "neo", "pbm", "pcx", "pgm", "pic",
                              "png", "ppm", "ras", "rle", "sun", "tga", "tif", "tiff", "webp"};
    const char *ext, *desc;
    // The index is part of what is checked: moving or inserting a row in the table breaks this
    // loop. Valid indexes run from 0 to 26, and the lookups of 27 and -1 further down must return
    // false.
    for (int i = 0; i < 27; ++i) {
        ASSERT_TRUE(FormatTableLookup(i, &ext, &desc));
        EXPECT_STREQ(ext, expected[i]);
    }
    FormatTableLookup(1, &ext, &desc);
    EXPECT_STREQ(desc, "Microsoft Windows Bitmap");
    FormatTableLookup(6, &ext, &desc);
    EXPECT_STREQ(desc, "Brantor SlideShow");
    FormatTableLookup(26, &ext, &desc);
    EXPECT_STREQ(desc, "WebP");
    EXPECT_FALSE(FormatTableLookup(27, &ext, &desc));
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
    // With probing on, a misleading or missing extension still ends at the GIF reader. With it
    // off, the same bytes named photo.bmp are refused, because the reader for that extension is
    // the sole one tried.
    for (auto& c : cases) {
        auto ihi = Open(gif, c.name, c.probe);
        EXPECT_EQ(ihi->recognised != 0, c.ok) << c.name;
        if (c.ok) EXPECT_STREQ(ihi->description, "Graphics Interchange Format") << c.name;
        if (c.error) EXPECT_EQ(ErrorPair(), c.error) << c.name;
    }
}

TEST(ImageImpFile, ClaimedThenRefusedIsNotOfferedFurther) {
    // The bitmap reader knows this file but refuses its depth, and its specific message must
    // survive. If the search went on after the refusal, the general "Not a supported image format"
    // would replace it, as it does for the six bytes below that no reader claims.
    auto ihi = Open(MakeBmp(2, 2, 15, 0, std::vector<uint8_t>(8)), "x.gif");
    EXPECT_FALSE(ihi->recognised);
    EXPECT_EQ(ErrorPair(), "bti_BMP/DIB: 16bit .bmp-bitmaps not supported");
    auto none = Open({'h', 'e', 'l', 'l', 'o', '!'}, "x.gif");
    EXPECT_FALSE(none->recognised);
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): Not a supported image format");
}

// Probing hands one record from routine to routine: a routine that declines must leave
// it exactly as it found it, whatever file it was offered.
TEST(ImageImpFile, DecliningReadersLeaveTheRecordAsTheyFoundIt) {
    // Several extensions can share one header routine, and a row may have none. Collecting the
    // distinct routines offers each fixture to each reader once.
    std::vector<HeaderRoutine> routines;
    for (const FormatRow& row : FormatTable)
        if (row.header && std::find(routines.begin(), routines.end(), row.header) == routines.end())
            routines.push_back(row.header);
    ASSERT_GE(routines.size(), 2u);
    int declined = 0;
    for (const Fixture& f : ReaderFixtures()) {
        for (HeaderRoutine header : routines) {
            // Both records get identical starting values, but just ihi is handed to the reader, so
            // before remains the reference for the comparisons.
            ImageHeaderInfo ihi, before;
            for (ImageHeaderInfo* r : {&ihi, &before}) {
                r->data = f.bytes.data();
                r->size = (uint32_t)f.bytes.size();
                // An unlikely value in the size fields makes a stray write by a declining reader
                // visible. The fields expected to be -1 or null below are not set here and keep
                // what a new record starts with.
                r->width = r->height = r->bitsPerPixel = 12345;
                std::snprintf(r->path, sizeof r->path, "C:\\fixtures\\%s", f.name);
                // 12 is the length of the prefix C:\fixtures\, so shortName points into the
                // record's own path. That is why it is later compared with ihi.path + 12 and not
                // with before.shortName.
                r->shortName = r->path + 12;
            }
            header(&ihi);
            // A reader that accepts the file is meant to fill in the record, so the comparison
            // applies to refusals alone.
            if (ihi.recognised) continue;
            ++declined;
            SCOPED_TRACE(f.name);
            EXPECT_EQ(ihi.data, before.data);
            EXPECT_EQ(ihi.size, before.size);
            EXPECT_EQ(ihi.width, before.width);
            EXPECT_EQ(ihi.height, before.height);
            EXPECT_EQ(ihi.bitsPerPixel, before.bitsPerPixel);
            EXPECT_EQ(ihi.rowStride, -1);
            EXPECT_EQ(ihi.rowCount, -1);
            EXPECT_EQ(ihi.reducedWidth, -1);
            EXPECT_EQ(ihi.reducedHeight, -1);
            EXPECT_EQ(ihi.reducedRowStride, -1);
            EXPECT_EQ(ihi.reducedRowCount, -1);
            EXPECT_EQ(ihi.colourModel, kModelNone);
            EXPECT_EQ(ihi.description, nullptr);
            EXPECT_STREQ(ihi.compression, "Raw");
            EXPECT_EQ(ihi.palette, nullptr);
            EXPECT_EQ(ihi.decode, nullptr);
            EXPECT_EQ(ihi.reducedDecode, nullptr);
            EXPECT_STREQ(ihi.path, before.path);
            EXPECT_EQ(ihi.shortName, ihi.path + 12);
        }
    }
    // Without this, the test would pass unnoticed if every reader accepted every fixture and no
    // comparison ever ran.
    EXPECT_GT(declined, 0);
}

TEST(ImageImpFile, FilesOnDisk) {
    std::string empty = TempPath("empty.gif"), good = TempPath("good.gif"), missing = TempPath("missing.gif");
    WriteFileBytes(empty, {});
    WriteFileBytes(good, SmallGif());

    // A file of zero bytes can be opened but not mapped, so the failure comes one step later than
    // for a missing file and carries a different message.
    std::unique_ptr<ImageHeaderInfo> e(ImageImpFile(empty.c_str(), nullptr, true));
    EXPECT_FALSE(e->recognised);
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): CreateFileMapping() failed");

    LabelRecorder p;
    std::unique_ptr<ImageHeaderInfo> m(ImageImpFile(missing.c_str(), &p, true));
    EXPECT_FALSE(m->recognised);
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): Couldn't open file: '" + missing + "'");
    // The label is set before the file is opened, so a failed open leaves that single call and no
    // position.
    EXPECT_EQ(p.calls, (std::vector<std::string>{"label Opening 0/100"}));

    // A directory is not a picture file.
    std::string dir = TempPath("");
    std::unique_ptr<ImageHeaderInfo> d(ImageImpFile(dir.c_str(), nullptr, true));
    EXPECT_FALSE(d->recognised);
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): Couldn't open file: '" + dir + "'");

    LabelRecorder q;
    std::unique_ptr<ImageHeaderInfo> g(ImageImpFile(good.c_str(), &q, true));
    ASSERT_TRUE(g->recognised);
    EXPECT_STREQ(g->shortName, "good.gif");
    std::unique_ptr<Image> img(NewImageFor(g.get()));
    ASSERT_TRUE(Load(g.get(), img.get(), &q, false));
    EXPECT_STREQ(img->path, good.c_str());
    EXPECT_STREQ(img->shortName, "good.gif");
    // Opening and decoding each report a label at 0 and then a position of 100, here collected by
    // the one recorder passed to both ImageImpFile and Load.
    EXPECT_EQ(q.calls, (std::vector<std::string>{"label Opening 0/100", "pos 100/100",
                                                 "label Decompressing 0/100", "pos 100/100"}));
    std::remove(empty.c_str());
    std::remove(good.c_str());
}

TEST(ImageImpFile, ColourModelsAndChecks) {
    // p1 and p15 are the expected levels of palette entries 1 and 15, with -1 to skip the check.
    // Four bits give 16 greys in steps of 255 / 15 = 17, so entry 1 is 17, or 255 - 17 = 238 when
    // inverted. One bit has two entries, hence no entry 15. For the size limit, 30000 * 30000 * 3
    // is 2,700,000,000 bytes and is refused, while 20000 * 20000 * 3 is 1,200,000,000 and passes.
    struct Case { int model; int bpp; int w, h; bool palette; bool ok; const char* error; int p1, p15; } cases[] = {
        {kModelGrey, 4, 4, 4, false, true, nullptr, 17, 255},
        {kModelGreyInverted, 4, 4, 4, false, true, nullptr, 238, 0},
        {kModelGrey, 1, 4, 4, false, true, nullptr, 255, -1},
        {kModelSeparated, 24, 4, 4, false, false, "ImageImpFile(): Unsupported colorspace - can't handle it!", -1, -1},
        {kModelUnhandled, 24, 4, 4, false, false, "ImageImpFile(): Unsupported colorspace - can't handle it!", -1, -1},
        {kModelAsStored, 8, 4, 4, false, false, "ImageImpFile(): No colormap in file", -1, -1},
        {kModelAsStored, 8, 0, 4, true, false, "ImageImpFile(): Image size is zero!", -1, -1},
        {kModelAsStored, 24, 30000, 30000, false, false, "ImageImpFile(): Image too large", -1, -1},
        {kModelAsStored, 24, 20000, 20000, false, true, nullptr, -1, -1},
    };
    for (auto& c : cases) {
        ImageHeaderInfo ihi;
        ihi.recognised = 1;
        ihi.colourModel = c.model;
        ihi.bitsPerPixel = c.bpp;
        ihi.width = c.w;
        ihi.height = c.h;
        // The zero-width case needs a palette, otherwise the missing colour map could be what
        // refuses it instead of the size.
        if (c.palette) ihi.palette = NewPaletteBlock(nullptr);
        bool ok = FinishHeader(&ihi, true);
        EXPECT_EQ(ok, c.ok) << c.model << " " << c.bpp;
        if (c.error) EXPECT_EQ(ErrorPair(), c.error);
        if (c.p1 >= 0) {
            EXPECT_EQ(ihi.palette[0], c.model == kModelGreyInverted ? 255 : 0);
            // Entries are three bytes each: offsets 3 and 4 are the first two bytes of entry 1,
            // and 45 is the start of entry 15.
            EXPECT_EQ(ihi.palette[3], c.p1);
            EXPECT_EQ(ihi.palette[4], c.p1);
            if (c.p15 >= 0) EXPECT_EQ(ihi.palette[45], c.p15);
            EXPECT_EQ(ihi.rowStride, 3 * c.w);  // true-colour default: the palette came later
        }
    }
}

TEST(ImageImpFile, ColourSpaceNotes) {
    CapturedMessages msgs;
    for (int model : {kModelYIQ, kModelHSI}) {
        ImageHeaderInfo ihi;
        ihi.colourModel = model;
        ihi.bitsPerPixel = 24;
        ihi.width = ihi.height = 1;
        // A colour space that cannot be converted is not an error: the header is still accepted,
        // and the user just gets a note.
        EXPECT_TRUE(FinishHeader(&ihi, true));
    }
    ASSERT_EQ(msgs.list().size(), 2u);
    EXPECT_EQ(msgs.list()[0].first, "Attention!");
    EXPECT_EQ(msgs.list()[0].second, "Note! Can't convert YIQ colorspace!");
    EXPECT_EQ(msgs.list()[1].second, "Note! Can't convert HSI colorspace!");
}

TEST(Load, DestinationOfTheWrongSize) {
    auto gif = SmallGif();
    auto ihi = Open(gif, "a.gif");
    ASSERT_TRUE(ihi->recognised);
    ASSERT_EQ(ihi->rowStride, 2);
    // Wider, narrower rows, fewer rows: each would let the decoder write past the memory.
    struct Case { int w, h, stride, rows; } cases[] = {{3, 2, 3, 2}, {2, 2, 1, 2}, {2, 2, 2, 1}};
    for (auto& c : cases) {
        Image wrong(c.w, c.h, c.stride, c.rows, ihi->palette, 0);
        EXPECT_FALSE(Load(ihi.get(), &wrong, nullptr, false));
        EXPECT_EQ(ErrorPair(), "Load: Destination bitmap of wrong size");
    }
    // A wider stride and more rows are fine: display images and block decoders ask for them.
    Image roomy(2, 2, 8, 4, ihi->palette, 0);
    EXPECT_TRUE(Load(ihi.get(), &roomy, nullptr, false));
    // The decoder must step by the picture's stride, not the record's. With a stride of 8 the
    // second row begins at byte 8; with the record's stride of 2 it would begin at byte 2.
    EXPECT_EQ(roomy.pixels[8], 1);

    // This record has not been through a reader. Its sizes match the picture's, so the size check
    // cannot be what stops Load.
    ImageHeaderInfo bare;
    bare.width = bare.height = 1;
    bare.rowStride = 3;
    bare.rowCount = 1;
    Image one(1, 1, 3, 1, nullptr, 0);
    EXPECT_FALSE(Load(&bare, &one, nullptr, false));
    EXPECT_EQ(ErrorPair(), "Load: Error: bti_IHI not called");
}

TEST(NewImageFor, FullReducedAndAligned) {
    // The row count of 8 is larger than the height of 3 and must be carried over, since a decoder
    // may write whole blocks of rows. The alignment argument of 4 rounds the stride of 303 up to
    // 304. The reduced picture takes all its sizes from the reduced fields, where 39 is 13 pixels
    // of 3 bytes.
    ImageHeaderInfo ihi;
    ihi.width = 101;
    ihi.height = 3;
    ihi.bitsPerPixel = 24;
    ihi.rowStride = 303;
    ihi.rowCount = 8;
    ihi.reducedWidth = 13;
    ihi.reducedHeight = 1;
    ihi.reducedRowStride = 39;
    ihi.reducedRowCount = 1;
    std::unique_ptr<Image> full(NewImageFor(&ihi)), aligned(NewImageFor(&ihi, false, 4)),
        reduced(NewImageFor(&ihi, true));
    EXPECT_EQ(full->width, 101);
    EXPECT_EQ(full->rowStride, 303);
    EXPECT_EQ(full->rowCount, 8);
    EXPECT_EQ(full->bitsPerPixel, 24);
    EXPECT_EQ(aligned->rowStride, 304);
    EXPECT_EQ(reduced->width, 13);
    EXPECT_EQ(reduced->height, 1);
    EXPECT_EQ(reduced->rowStride, 39);
    EXPECT_EQ(reduced->palette, nullptr);
}
