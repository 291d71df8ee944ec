/*
 * Checks how a decoded picture is prepared for the screen: which conversion is chosen, whether the
 * picture can be decoded straight into a section, and who owns the objects afterwards.
 * ChooseDisplayConversion makes the decision from palette, depth and options, and the factory test
 * holds NewDisplayImage to that same decision. The display description and the image makers are
 * global, so tests set the ones they depend on before calling. A separate test covers the offsets
 * SplitPath returns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/cmdline.h"
#include "display/display.h"
#include "settings/settings.h"
#include "test_support.h"

namespace {

// The braces fill DisplayOptions by position, so the parameters must stay in the order of its
// fields.
DisplayOptions Options(int useMax, int fixed, int dither, int dither15) {
    return {(uint8_t)useMax, (uint8_t)fixed, (uint8_t)dither, (uint8_t)dither15};
}

// Turns a decision into text so that the table can state it in one column. The count and flags are
// shown for a reduction only.
std::string Describe(const DisplayConversion& c) {
    switch (c.action) {
    case DisplayConversion::Unchanged: return "unchanged";
    case DisplayConversion::Dither15: return "dither15";
    case DisplayConversion::Reduce: break;
    }
    return "reduce " + std::to_string(c.colours) + (c.dither ? " dither" : "") + (c.fixedPalette ? " fixed" : "");
}

// A "section" the factory can be seen to choose.
struct FakeSection : Image {
    using Image::Image;
};
Image* MakeFake(int32_t w, int32_t h, int32_t stride, int32_t rows, const uint8_t* palette, int32_t bpp) {
    return new FakeSection(w, h, stride, rows, palette, bpp);
}

}  // namespace

TEST(DisplayConversion, TableByDepthAndOptions) {
    // At depths 1 and 4 the fixed palette is used even without its option. At 8 a palette picture
    // stays as it is unless that option is set, and true colour gets 238 colours, or 256 with the
    // first option. At 16 the 15-bit dither applies to true colour alone.
    struct Case { bool palette; int depth; DisplayOptions o; const char* expected; } cases[] = {
        {true, 1, Options(0, 0, 1, 0), "reduce 2 dither fixed"},
        {false, 1, Options(1, 0, 0, 0), "reduce 2 fixed"},
        {true, 4, Options(0, 0, 0, 0), "reduce 16 fixed"},
        {false, 4, Options(0, 0, 1, 0), "reduce 16 dither fixed"},
        {true, 8, Options(0, 0, 1, 0), "unchanged"},
        {true, 8, Options(0, 1, 1, 0), "reduce 256 dither fixed"},
        {true, 8, Options(0, 1, 0, 0), "reduce 256 fixed"},
        {false, 8, Options(0, 0, 1, 0), "reduce 238 dither"},
        {false, 8, Options(1, 0, 1, 0), "reduce 256 dither"},
        {false, 8, Options(1, 1, 0, 0), "reduce 256 fixed"},
        {false, 16, Options(0, 0, 1, 0), "unchanged"},
        {false, 16, Options(0, 0, 1, 1), "dither15"},
        {true, 16, Options(0, 1, 1, 1), "unchanged"},
        {false, 24, Options(1, 1, 1, 1), "unchanged"},
        {true, 24, Options(1, 1, 1, 1), "unchanged"},
    };
    for (auto& c : cases)
        EXPECT_EQ(Describe(ChooseDisplayConversion(c.palette, c.depth, c.o)), c.expected)
            << (c.palette ? "palette" : "true colour") << " at " << c.depth;
}

TEST(DisplayConversion, FactoryDecodesIntoASectionWhatIsShownAsDecoded) {
    SetDisplayImageMakers(MakeFake, nullptr);
    displayDescription.sectionsAvailable = 1;
    uint8_t pal[kPaletteBytes] = {};
    for (int depth : {1, 4, 8, 16, 24})
        for (int bits = 0; bits < 16; ++bits) {
            // The four low bits of the counter are the four options, so 0 to 15 covers all
            // combinations. For example, 5 sets the first and the third.
            DisplayOptions o = Options(bits & 1, (bits >> 1) & 1, (bits >> 2) & 1, (bits >> 3) & 1);
            displayDescription.depth = depth;
            for (bool palette : {false, true}) {
                std::unique_ptr<Image> img(NewDisplayImage(5, 3, palette ? 5 : 15, 3, palette ? pal : nullptr, 8, o));
                bool section = dynamic_cast<FakeSection*>(img.get()) != nullptr;
                // A picture that will be converted gets a new object for display anyway, so a
                // section is expected only where the decoded pixels are shown themselves.
                bool unchanged = ChooseDisplayConversion(palette, depth, o).action == DisplayConversion::Unchanged;
                EXPECT_EQ(section, unchanged) << depth << " " << bits << " " << palette;
            }
        }
    // The depth is still 24 from the last round, so the decision is again to leave the picture
    // unchanged. Only the missing sections make the factory return a plain image.
    displayDescription.sectionsAvailable = 0;
    std::unique_ptr<Image> plain(NewDisplayImage(5, 3, 15, 3, nullptr, 24, Options(0, 0, 0, 0)));
    EXPECT_EQ(dynamic_cast<FakeSection*>(plain.get()), nullptr);
    // The makers are global and would otherwise stay in force for later tests.
    SetDisplayImageMakers(nullptr, nullptr);
}

TEST(DisplayConversion, ConvertsTheSourceOrKeepsIt) {
    SetDisplayImageMakers(nullptr, nullptr);
    UseDefaultSettings();
    std::unique_ptr<Image> deep(new Image(4, 2, 12, 2, nullptr, 0));
    // 36 bytes are two rows of 12 and the spare row.
    std::memset(deep->pixels, 200, 36);
    deep->SetPath("C:\\pics\\grey.bmp");
    displayDescription.depth = 8;
    std::unique_ptr<Image> reduced(ConvertForDisplay(deep.get(), Options(0, 1, 0, 0), nullptr));
    ASSERT_NE(reduced.get(), deep.get());
    ASSERT_NE(reduced->palette, nullptr);
    EXPECT_EQ(reduced->rowStride, 4);
    EXPECT_STREQ(reduced->shortName, "grey.bmp");
    displayDescription.depth = 16;
    std::unique_ptr<Image> fifteen(ConvertForDisplay(deep.get(), Options(0, 0, 0, 1), nullptr));
    EXPECT_EQ(fifteen->pixels[0], 200 & 0xF8);
    displayDescription.depth = 24;
    // Here the source itself comes back. It must not go into a second unique_ptr, as the two above
    // do, because deep already owns it and it would be deleted twice.
    EXPECT_EQ(ConvertForDisplay(deep.get(), Options(1, 1, 1, 1), nullptr), deep.get());
}

TEST(DisplayConversion, ReplacingAPairDeletesEachObjectOnce) {
    // The count lives outside the object, so it can be read after the object is gone.
    struct Counted : Image {
        int* deaths;
        explicit Counted(int* d) : Image(1, 1, 3, 1, nullptr, 0), deaths(d) {}
        ~Counted() override { ++*deaths; }
    };
    int a = 0, b = 0, c = 0;
    Image* source = new Counted(&a);
    Image* display = source;
    // Source and display are the same object, as when no conversion was needed. Deleting each
    // pointer in turn would count two deaths.
    ReplaceDisplayedPair(source, display, new Counted(&b), nullptr);
    EXPECT_EQ(a, 1);
    // Now the pair holds two separate objects, and both have to go.
    display = new Counted(&c);
    ReplaceDisplayedPair(source, display, nullptr, nullptr);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(display, nullptr);
}

TEST(CommandLine, SplitPath) {
    // Both results are offsets into the path. A drive colon ends the folder part as a backslash
    // does, so D:pic.gif has its name at 2. Without a dot, as in Brantor, the extension offset is
    // the length, 7.
    struct Case { const char* path; int name, ext; } cases[] = {
        {"C:\\Tools\\Brantor.exe", 9, 16}, {"Brantor", 0, 7}, {"D:pic.gif", 2, 5}, {"C:\\a.b\\noext", 3, 4}};
    for (auto& c : cases) {
        int name, ext;
        SplitPath(c.path, &name, &ext);
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;
    }
}
