/*
 * Checks the walk over an animated WebP's frames and the playing of them onto a BGR canvas. Files
 * are put together from ANMF payloads by Frame and Animated; the walker tests read them with
 * WebpFramesOpen and WebpNextFrame, the player tests with StartAnimation and then one
 * StepAnimation a frame. A step draws into the caller's canvas and returns the delay in
 * milliseconds, with 0 for the end. The player keeps state from step to step, so each canvas
 * expected here depends on the frames before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "formats/webp/webp_frames.h"
#include "test_support.h"
#include "viewer/animation.h"

namespace {

using V = std::vector<uint8_t>;
using Px = std::vector<uint32_t>;

// Words are ARGB. T has no alpha, so blending leaves the canvas as it was there, while replacing
// makes a hole the background shows through.
const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, T = 0x00000000;
const uint8_t kWhite[3] = {255, 255, 255};

// An ANMF payload with its duration set.
V Frame(int x, int y, int w, int h, uint8_t flags, const Px& argb, uint32_t durationMs = 100) {
    V f = WebpAnmf(x, y, w, h, flags, {{"VP8L", Vp8lLiterals(w, h, argb, true)}});
    // The duration is 24 bits, low byte first, behind four 3-byte fields for position and size.
    // The flags in byte 15 stay as WebpAnmf set them.
    f[12] = (uint8_t)durationMs;
    f[13] = (uint8_t)(durationMs >> 8);
    f[14] = (uint8_t)(durationMs >> 16);
    return f;
}

V Animated(int w, int h, int loops, const std::vector<V>& frames) {
    Bytes anim;
    // The file's own background colour is opaque green. The tests expect white in cleared places,
    // so a player that used this colour would fail them.
    anim.le32(0xFF00FF00).le16((uint16_t)loops);
    std::vector<std::pair<std::string, V>> chunks = {{"VP8X", WebpVp8x(0x12, w, h)}, {"ANIM", anim.v}};
    for (const V& f : frames) chunks.push_back({"ANMF", f});
    return WebpFile(chunks);
}

// The canvas as letters: R G B, W for the (white) background, rows joined by '/'.
std::string Letters(const V& canvas, int w, int h) {
    std::string s;
    for (int y = 0; y < h; ++y) {
        if (y) s += '/';
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &canvas[(size_t)(y * w + x) * 3];
            // Blue comes first in memory and lands in the high byte here, so red reads as
            // 0x0000FF. Any blended or unwritten colour turns into '?'.
            const int bgr = p[0] << 16 | p[1] << 8 | p[2];
            s += bgr == 0x0000FF ? 'R' : bgr == 0x00FF00 ? 'G' : bgr == 0xFF0000 ? 'B' : bgr == 0xFFFFFF ? 'W' : '?';
        }
    }
    return s;
}

// A red canvas, a frame at the right with two transparent pixels, one at the top left.
V ThreeFrames(uint8_t f1, uint8_t f2, int loops = 1) {
    // f1 and f2 are the flags of the first two frames; the third blends and is not disposed of.
    return Animated(4, 2, loops,
                    {Frame(0, 0, 4, 2, f1, Px(8, R), 50), Frame(2, 0, 2, 2, f2, {G, T, T, G}, 10),
                     Frame(0, 0, 2, 2, 0, {B, B, T, T}, 250)});
}

}  // namespace

TEST(WebpFrames, WalksTheFramesWithTheirRules) {
    const V file = ThreeFrames(0x01, 0x02, 3);
    WebpFrames w;
    ASSERT_TRUE(WebpFramesOpen(&w, file.data(), (uint32_t)file.size()));
    EXPECT_EQ(w.canvasW, 4);
    EXPECT_EQ(w.canvasH, 2);
    EXPECT_EQ(w.loopCount, 3);
    struct Want { int left, top, w, h; uint32_t duration; bool blend, dispose; } want[] = {
        {0, 0, 4, 2, 50, true, true}, {2, 0, 2, 2, 10, false, false}, {0, 0, 2, 2, 250, true, false}};
    // The second pass shows that a rewind brings back the same frames from the first on.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Want& x : want) {
            WebpFrame f;
            ASSERT_TRUE(WebpNextFrame(&w, &f));
            EXPECT_EQ(f.left, x.left);
            EXPECT_EQ(f.top, x.top);
            EXPECT_EQ(f.width, x.w);
            EXPECT_EQ(f.height, x.h);
            EXPECT_EQ(f.durationMs, x.duration);
            EXPECT_EQ(f.blend, x.blend);
            EXPECT_EQ(f.dispose, x.dispose);
            EXPECT_TRUE(f.lossless);
        }
        WebpFrame f;
        // Running out of frames and meeting a damaged one both return false; the damaged flag
        // tells them apart.
        EXPECT_FALSE(WebpNextFrame(&w, &f));
        EXPECT_FALSE(w.damaged);
        WebpFramesRewind(&w);
    }
    // The last argument is where counting stops: a limit of 9 finds the 3 frames, a limit of 2
    // gives 2.
    EXPECT_EQ(WebpCountFrames(file.data(), (uint32_t)file.size(), 9), 3);
    EXPECT_EQ(WebpCountFrames(file.data(), (uint32_t)file.size(), 2), 2);
}

TEST(WebpAnimation, FramesBlendAndDisposeAsTheirFlagsSay) {
    // Flags: 0x01 disposes of the frame's rectangle to transparent, 0x02 replaces instead of blending.
    struct Case { uint8_t f1, f2; const char* after[3]; } cases[] = {
        {0x00, 0x00, {"RRRR/RRRR", "RRGR/RRRG", "BBGR/RRRG"}},
        {0x00, 0x02, {"RRRR/RRRR", "RRGW/RRWG", "BBGW/RRWG"}},
        {0x01, 0x00, {"RRRR/RRRR", "WWGW/WWWG", "BBGW/WWWG"}},
        {0x00, 0x03, {"RRRR/RRRR", "RRGW/RRWG", "BBWW/RRWW"}},
    };
    // Disposal takes effect before the next frame is drawn, not when its own frame is shown. With
    // flags 0x00 and 0x03 the second canvas still has its green pixels, RRGW/RRWG; its right half
    // is then cleared and the third reads BBWW/RRWW.
    for (const Case& c : cases) {
        const V file = ThreeFrames(c.f1, c.f2);
        Animation a;
        ASSERT_TRUE(StartAnimation(&a, file.data(), (uint32_t)file.size(), kWhite));
        EXPECT_EQ(AnimationWidth(a), 4);
        EXPECT_EQ(AnimationHeight(a), 2);
        EXPECT_EQ(AnimationFirstDelayMs(a), 50u);
        V canvas(24, 0x5A);
        const uint32_t delays[] = {50, 100, 250};  // 10 ms is taken as 100
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(StepAnimation(&a, canvas.data(), 12), delays[i]);
            EXPECT_EQ(Letters(canvas, 4, 2), c.after[i]) << (int)c.f1 << " " << (int)c.f2 << " frame " << i;
        }
        EXPECT_EQ(StepAnimation(&a, canvas.data(), 12), 0u) << "a loop count of 1: played once";
        // The step that reports the end leaves the last picture in place.
        EXPECT_EQ(Letters(canvas, 4, 2), c.after[2]);
    }
}

TEST(WebpAnimation, TranslucentFramesBlendOverTranslucentCanvas) {
    // Source-over of two translucent pixels, then shown over the background.
    const uint8_t grey[3] = {100, 100, 100};
    for (uint32_t sa : {0u, 1u, 128u, 200u, 255u})
        for (uint32_t da : {0u, 77u, 128u, 255u}) {
            const V file = Animated(2, 2, 1, {Frame(0, 0, 2, 2, 0, Px(4, da << 24 | 0xFF0000)),
                                                Frame(0, 0, 2, 2, 0, Px(4, sa << 24 | 0x00FF00))});
            Animation a;
            ASSERT_TRUE(StartAnimation(&a, file.data(), (uint32_t)file.size(), grey));
            V canvas(12);
            StepAnimation(&a, canvas.data(), 6);
            // The expected blend uses the canvas's own alpha, which the bytes shown after the
            // first step no longer carry.
            StepAnimation(&a, canvas.data(), 6);
            // With both alphas at 128, out is about 0.752: green shows as 128 + 24.8 = 152.8 and
            // red as 63.75 + 24.8 = 88.55, where 24.8 is the grey still coming through.
            const double s = sa / 255.0, d = da / 255.0, out = s + d * (1 - s);
            // With both alphas 0 nothing is covered, and the test on out avoids dividing by zero.
            const double red = out > 0 ? 255 * d * (1 - s) / out : 0, green = out > 0 ? 255 * s / out : 0;
            const double shown[3] = {100 * (1 - out), green * out + 100 * (1 - out), red * out + 100 * (1 - out)};
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(canvas[ch], shown[ch], 1.6) << "source " << sa << " canvas " << da << " channel " << ch;
        }
}

TEST(WebpAnimation, LoopCountIsThePlaysInAll) {
    struct Case { int loops; int shown; } cases[] = {{1, 3}, {2, 6}, {5, 15}, {0, 60}};
    for (const Case& c : cases) {
        const V file = ThreeFrames(0x00, 0x00, c.loops);
        Animation a;
        ASSERT_TRUE(StartAnimation(&a, file.data(), (uint32_t)file.size(), kWhite));
        V canvas(24);
        int shown = 0;
        // A loop count of 0 plays without end, so the limit of 60, or 20 plays, is what stops that
        // case. The others must stop by themselves.
        while (shown < 60 && StepAnimation(&a, canvas.data(), 12)) {
            ++shown;
            // Each play starts on a cleared canvas: the first frame covers it all in red.
            if (shown % 3 == 1) EXPECT_EQ(Letters(canvas, 4, 2), "RRRR/RRRR") << "loops " << c.loops;
            if (shown % 3 == 0) EXPECT_EQ(Letters(canvas, 4, 2), "BBGR/RRRG") << "loops " << c.loops;
        }
        EXPECT_EQ(shown, c.shown) << "loops " << c.loops;
    }
}

TEST(WebpAnimation, TheFirstFrameIsWhatTheReaderGives) {
    const V file = Animated(6, 4, 0, {Frame(2, 2, 2, 2, 0, {G, T, 0x80FF0000, B}), Frame(0, 0, 2, 2, 0, Px(4, R))});
    const Decoded d = Decode(file, "anim.webp");
    ASSERT_TRUE(d.loaded);
    Animation a;
    // kWhite has to equal the background the reader blends over, or the uncovered and translucent
    // pixels would differ.
    ASSERT_TRUE(StartAnimation(&a, file.data(), (uint32_t)file.size(), kWhite));
    V canvas(72);
    StepAnimation(&a, canvas.data(), 18);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(Row(d, y, 18), V(canvas.begin() + 18 * y, canvas.begin() + 18 * (y + 1)));
}

TEST(WebpAnimation, StillAndSingleFrameFilesDoNotPlay) {
    // The loop count of 0 asks for endless play, yet with one frame there is nothing to animate.
    const V one = Animated(2, 2, 0, {Frame(0, 0, 2, 2, 0, Px(4, R))});
    const V still = WebpFile({{"VP8L", Vp8lLiterals(2, 2, Px(4, R), false)}});
    for (const V* f : {&one, &still}) {
        Animation a;
        EXPECT_FALSE(StartAnimation(&a, f->data(), (uint32_t)f->size(), kWhite));
    }
}

TEST(WebpAnimation, ADamagedLaterFrameEndsItWithTheLastGoodFrame) {
    V garbage = Frame(0, 0, 2, 2, 0, Px(4, B));
    // Skips the 16-byte frame header, the 8-byte chunk header and the 5 bytes of VP8L header. The
    // frame's size still reads correctly and the damage appears only on decoding.
    for (size_t i = 16 + 8 + 5; i < garbage.size(); ++i) garbage[i] = 0xFF;  // past the VP8L header
    struct Case { const char* what; V frame; } cases[] = {
        {"garbled bitstream", garbage},
        {"outside the canvas", Frame(4, 0, 2, 2, 0, Px(4, B))},
        {"no picture", WebpAnmf(0, 0, 2, 2, 0, {})},
        {"other size than the frame's", WebpAnmf(0, 0, 2, 2, 0, {{"VP8L", Vp8lLiterals(1, 2, Px(2, B), true)}})},
    };
    // The first two frames are good, so the animation starts. A good frame after the bad one must
    // not be reached, and since the loop count is 0, the end can come only from the damage.
    for (const Case& c : cases) {
        const V file = Animated(4, 2, 0,
                                {Frame(0, 0, 4, 2, 0, Px(8, R)), Frame(2, 0, 2, 2, 0, Px(4, G)), c.frame,
                                 Frame(0, 0, 2, 2, 0, Px(4, B))});
        Animation a;
        ASSERT_TRUE(StartAnimation(&a, file.data(), (uint32_t)file.size(), kWhite)) << c.what;
        V canvas(24);
        EXPECT_NE(StepAnimation(&a, canvas.data(), 12), 0u);
        EXPECT_NE(StepAnimation(&a, canvas.data(), 12), 0u);
        EXPECT_EQ(StepAnimation(&a, canvas.data(), 12), 0u) << c.what;
        EXPECT_EQ(Letters(canvas, 4, 2), "RRGG/RRGG") << c.what;
        EXPECT_EQ(StepAnimation(&a, canvas.data(), 12), 0u) << c.what << ": no loop after damage";
    }
}

TEST(WebpAnimation, DamagedFilesNeverReachPastTheCanvas) {
    // Every byte set to 0 and to 255 in turn, and every cut: frames may be lost or end
    // the play, but the canvas is all that is written (the sanitizers watch the rest).
    const V file = ThreeFrames(0x01, 0x02, 2);
    // Gives three damaged copies for each byte of the file: the byte cleared, the byte set, and
    // the file cut just before it.
    std::vector<V> bad;
    for (size_t at = 0; at < file.size(); ++at) {
        for (uint8_t value : {0x00, 0xFF}) {
            bad.push_back(file);
            bad.back()[at] = value;
        }
        bad.emplace_back(file.begin(), file.begin() + at);
    }
    for (const V& b : bad) {
        Animation a;
        if (!StartAnimation(&a, b.data(), (uint32_t)b.size(), kWhite)) continue;
        ASSERT_GT(AnimationWidth(a), 0);
        // The size is asked of the animation, as a changed byte may have altered the canvas from 4
        // x 2.
        const size_t stride = 3 * (size_t)AnimationWidth(a);
        // One byte more than the canvas needs; it must still hold 0x5A after the steps.
        V canvas(stride * AnimationHeight(a) + 1, 0x5A);
        // Two plays of three frames take 6 steps, so 8 reach past the normal end. The limit also
        // stops files whose damaged loop count would play on.
        for (int step = 0; step < 8 && StepAnimation(&a, canvas.data(), (int32_t)stride); ++step) {}
        EXPECT_EQ(canvas.back(), 0x5A);
    }
}
