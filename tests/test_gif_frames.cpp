#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "formats/gif_frames.h"
#include "viewer/animation.h"

namespace {

using TestFrame = GifAnimationFrame;

// The canvas as letters: R G B Y, W for the (white) background, rows joined by '/'.
std::string Letters(const std::vector<uint8_t>& canvas, int w, int h) {
    std::string s;
    for (int y = 0; y < h; ++y) {
        if (y) s += '/';
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &canvas[(size_t)(y * w + x) * 3];
            const int bgr = p[0] << 16 | p[1] << 8 | p[2];
            s += bgr == 0x0000FF ? 'R' : bgr == 0x00FF00 ? 'G' : bgr == 0xFF0000 ? 'B' : bgr == 0x00FFFF ? 'Y'
                 : bgr == 0xFFFFFF ? 'W' : '?';
        }
    }
    return s;
}

const uint8_t kWhite[3] = {255, 255, 255};

std::vector<TestFrame> ThreeFrames(int d1, int d2) {
    TestFrame f1{0, 0, 4, 2, std::vector<uint8_t>(8, 0)};
    f1.disposal = d1;
    f1.delayCs = 5;
    TestFrame f2{1, 0, 2, 2, {1, 3, 1, 1}};
    f2.disposal = d2;
    f2.delayCs = 1;
    f2.transparent = 3;
    TestFrame f3{2, 1, 1, 1, {2}};
    f3.control = false;
    return {f1, f2, f3};
}

}  // namespace

TEST(GifFrames, WalksTheImagesWithTheirRules) {
    const std::vector<uint8_t> file = AnimatedGif(4, 2, ThreeFrames(1, 3), 7);
    GifFrames g;
    ASSERT_TRUE(GifFramesOpen(&g, file.data(), (uint32_t)file.size()));
    EXPECT_EQ(g.screenW, 4);
    EXPECT_EQ(g.screenH, 2);
    struct Want { int left, top, w, h, disposal, transparent; uint32_t delay; } want[] = {
        {0, 0, 4, 2, 1, -1, 50}, {1, 0, 2, 2, 3, 3, 10}, {2, 1, 1, 1, 0, -1, 0}};
    for (const Want& w : want) {
        GifFrame f;
        ASSERT_TRUE(GifNextFrame(&g, &f));
        EXPECT_EQ(f.left, w.left);
        EXPECT_EQ(f.top, w.top);
        EXPECT_EQ(f.width, w.w);
        EXPECT_EQ(f.height, w.h);
        EXPECT_EQ(f.disposal, w.disposal);
        EXPECT_EQ(f.transparent, w.transparent);
        EXPECT_EQ(f.delayMs, w.delay);
        EXPECT_EQ(f.colourCount, 4);
        std::vector<uint8_t> work;
        EXPECT_EQ(GifDecodeFrame(g, f, &work), (size_t)(w.w * w.h));
    }
    GifFrame f;
    EXPECT_FALSE(GifNextFrame(&g, &f)) << "the trailer";
    EXPECT_EQ(g.loopCount, 7);
    GifFramesRewind(&g);
    ASSERT_TRUE(GifNextFrame(&g, &f));
    EXPECT_EQ(f.width, 4);
    EXPECT_EQ(GifCountFrames(file.data(), (uint32_t)file.size(), 100), 3);
    EXPECT_EQ(GifCountFrames(file.data(), (uint32_t)file.size(), 2), 2);
    // Cut anywhere, the walk ends without reading past the bytes.
    for (size_t cut = 0; cut < file.size(); ++cut) {
        std::vector<uint8_t> part(file.begin(), file.begin() + cut);
        GifFrames p;
        if (!GifFramesOpen(&p, part.data(), (uint32_t)part.size())) continue;
        std::vector<uint8_t> work;
        for (int n = 0; n < 4 && GifNextFrame(&p, &f); ++n) EXPECT_LE(GifDecodeFrame(p, f, &work), (size_t)f.width * f.height);
    }
    std::vector<uint8_t> notGif = {'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B};
    EXPECT_FALSE(GifFramesOpen(&g, notGif.data(), (uint32_t)notGif.size()));
}

TEST(GifFrames, InterlacedRowsGoToTheirPlaces) {
    struct Case { int height; std::vector<int> rows; } cases[] = {
        {1, {0}}, {3, {0, 2, 1}}, {5, {0, 4, 2, 1, 3}}, {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}}};
    for (const Case& c : cases) {
        std::vector<int> rows;
        for (int k = 0; k < c.height; ++k) rows.push_back(GifStreamRowToImageRow(k, c.height, true));
        EXPECT_EQ(rows, c.rows) << c.height;
        EXPECT_EQ(GifStreamRowToImageRow(2, c.height, false), 2);
    }
}

TEST(GifAnimation, FramesAreDisposedOfAsTheirControlSays) {
    // The canvas after frames 1, 2 and 3 for the disposals of frames 1 and 2. Frame 2's
    // top-right pixel is transparent: it shows what lies below.
    struct Case { int d1, d2; const char* after[3]; } cases[] = {
        {0, 0, {"RRRR/RRRR", "RGRR/RGGR", "RGRR/RGBR"}},
        {1, 1, {"RRRR/RRRR", "RGRR/RGGR", "RGRR/RGBR"}},
        {1, 2, {"RRRR/RRRR", "RGRR/RGGR", "RWWR/RWBR"}},  // frame 2 back to the background
        {1, 3, {"RRRR/RRRR", "RGRR/RGGR", "RRRR/RRBR"}},  // frame 2 back to what was before it
        {2, 1, {"RRRR/RRRR", "WGWW/WGGW", "WGWW/WGBW"}},  // the background shows through frame 2
        {3, 3, {"RRRR/RRRR", "WGWW/WGGW", "WWWW/WWBW"}},  // before frame 1: the background
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = AnimatedGif(4, 2, ThreeFrames(c.d1, c.d2));
        Animation a;
        ASSERT_TRUE(StartAnimation(&a, file.data(), (uint32_t)file.size(), kWhite));
        std::vector<uint8_t> canvas(4 * 2 * 3, 0);
        const uint32_t delays[3] = {50, 100, 100};  // 10 ms and none are taken as 100 ms
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(StepAnimation(&a, canvas.data(), 12), delays[i]);
            EXPECT_EQ(Letters(canvas, 4, 2), c.after[i]) << "frame " << i + 1 << " disposals " << c.d1 << " " << c.d2;
        }
        EXPECT_EQ(StepAnimation(&a, canvas.data(), 12), 0u) << "no loop count: played once";
        EXPECT_EQ(Letters(canvas, 4, 2), c.after[2]) << "the last frame stays";
    }
}

TEST(GifAnimation, LoopCountsAndBackground) {
    // n plays the frames n more times; 0 for ever (20 rounds stand for that here).
    struct Case { int loop; int frames; } cases[] = {{-1, 3}, {1, 6}, {2, 9}, {0, 60}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = AnimatedGif(4, 2, ThreeFrames(1, 1), c.loop);
        Animation a;
        ASSERT_TRUE(StartAnimation(&a, file.data(), (uint32_t)file.size(), kWhite));
        std::vector<uint8_t> canvas(24);
        int shown = 0;
        while (shown < 60 && StepAnimation(&a, canvas.data(), 12)) ++shown;
        EXPECT_EQ(shown, c.frames) << c.loop;
    }
    // A frame smaller than the screen on a coloured background; a stride wider than the row;
    // a frame reaching past the screen is cut.
    TestFrame f1{1, 0, 2, 1, {3, 3}};
    TestFrame f2{3, 1, 3, 1, {1, 1, 1}};
    const std::vector<uint8_t> file = AnimatedGif(4, 2, {f1, f2});
    const uint8_t blue[3] = {255, 0, 0};
    Animation a;
    ASSERT_TRUE(StartAnimation(&a, file.data(), (uint32_t)file.size(), blue));
    std::vector<uint8_t> canvas(2 * 16, 7);
    EXPECT_EQ(StepAnimation(&a, canvas.data(), 16), 100u);
    EXPECT_EQ(StepAnimation(&a, canvas.data(), 16), 100u);
    std::vector<uint8_t> packed;
    for (int y = 0; y < 2; ++y) packed.insert(packed.end(), canvas.begin() + 16 * y, canvas.begin() + 16 * y + 12);
    EXPECT_EQ(Letters(packed, 4, 2), "BYYB/BBBG");
    EXPECT_EQ(canvas[12], 7) << "the bytes past a row are not touched";
    // One image is no animation.
    const std::vector<uint8_t> still = AnimatedGif(4, 2, {f1});
    EXPECT_FALSE(StartAnimation(&a, still.data(), (uint32_t)still.size(), kWhite));
}

TEST(GifAnimation, InterlacedFramesFillTheirRows) {
    TestFrame f1{0, 0, 2, 5, {0, 0, 1, 1, 2, 2, 3, 3, 0, 1}};
    f1.interlaced = true;
    TestFrame f2{0, 0, 1, 1, {1}};
    std::vector<uint8_t> file = AnimatedGif(2, 5, {f1, f2});
    Animation a;
    ASSERT_TRUE(StartAnimation(&a, file.data(), (uint32_t)file.size(), kWhite));
    std::vector<uint8_t> canvas(2 * 5 * 3);
    StepAnimation(&a, canvas.data(), 6);
    EXPECT_EQ(Letters(canvas, 2, 5), "RR/GG/BB/YY/RG");
}

TEST(GifAnimation, DamagedFilesNeverReachPastTheCanvas) {
    // Every byte of a small animation set to 0 and to 255 in turn: frames may be lost or
    // garbled, but the canvas is all that is written (the sanitizers watch the rest).
    const std::vector<uint8_t> file = AnimatedGif(4, 2, ThreeFrames(2, 3), 0);
    for (size_t at = 0; at < file.size(); ++at)
        for (uint8_t value : {0x00, 0xFF}) {
            std::vector<uint8_t> bad = file;
            bad[at] = value;
            Animation a;
            if (!StartAnimation(&a, bad.data(), (uint32_t)bad.size(), kWhite)) continue;
            const size_t stride = 3 * (size_t)a.frames.screenW;
            std::vector<uint8_t> canvas(stride * a.frames.screenH + 1, 0x5A);
            for (int step = 0; step < 8 && StepAnimation(&a, canvas.data(), (int32_t)stride); ++step) {}
            EXPECT_EQ(canvas.back(), 0x5A) << "byte " << at << " = " << (int)value;
        }
}
