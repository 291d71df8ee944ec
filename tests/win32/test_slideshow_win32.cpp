// The slideshow player in a viewer window of this process: scripts read whole, the
// pictures shown, the settings restored and the window closed at the end.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display.h"
#include "display/display_images_win32.h"
#include "display/progress_win32.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "slideshow/player_win32.h"
#include "viewer/viewer_win32.h"
#include "win32_support.h"

namespace {

std::vector<std::pair<std::string, std::string>> g_messages;
void Record(const char* caption, const char* text) { g_messages.emplace_back(caption, text); }

void WriteText(const std::string& path, const std::string& text) {
    WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class SlideshowTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareViewerProcess();
        g_messages.clear();
        platform::SetMessageHook(Record);
        v = CreateViewer(GetModuleHandleA(nullptr));
        dir = TempDir();
        WriteFileBytes(dir + "one.gif", Gif());
        WriteFileBytes(dir + "two.gif", Gif());
    }
    void TearDown() override {
        if (IsWindow(v->window)) DestroyWindow(v->window);
        // The closed viewer asked this thread to quit: the request must not end the
        // modal loops of later tests.
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        delete v;
        platform::SetMessageHook(nullptr);
        SetProgressFactory(nullptr);
    }
    Viewer* v = nullptr;
    std::string dir;
};

}  // namespace

TEST_F(SlideshowTest, PlaysTheScriptThenClosesTheWindow) {
    const std::string script = dir + "show.bts";
    WriteText(script, "brantor slideshow My holiday {\r\n display \"" + dir + "one.gif\"; delay 0;\r\n display \"" + dir +
                          "two.gif\"; // the last\r\n}\r\ndisplay nothing.gif;");
    settings->disp.bRunMaximized = 0;
    settings->disp.bAutoSize = 1;
    const int32_t opened = settings->stat.iOpen;
    EXPECT_TRUE(RunSlideshow(v, script.c_str())) << ErrorPair();
    EXPECT_FALSE(IsWindow(v->window));
    EXPECT_EQ(settings->stat.iOpen, opened + 2);
    EXPECT_EQ(settings->disp.bRunMaximized, 0);
    EXPECT_EQ(settings->disp.bAutoSize, 1);
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(SlideshowTest, RefusalsLeaveTheWindowOpen) {
    WriteText(dir + "plain.bts", "Brantor SlideShow; display one.gif;");
    struct Case {
        std::string path, error;
    } cases[] = {{dir + "missing.bts", "bti_BTS: Couldn't open file"},
                 {dir + "plain.bts", "bti_BTS: Not an Brantor SlideShow file"}};
    for (const Case& c : cases) {
        EXPECT_FALSE(RunSlideshow(v, c.path.c_str()));
        EXPECT_EQ(ErrorPair(), c.error);
        EXPECT_TRUE(IsWindow(v->window));
    }
}

TEST_F(SlideshowTest, TheViewerHandsScriptsToThePlayer) {
    // Through the viewer's loading: a script that shows itself ends too.
    const std::string script = dir + "SELF.BTS";
    WriteText(script, "Brantor SlideShow { display \"" + dir + "one.gif\"; display \"" + script + "\"; }");
    const int32_t opened = settings->stat.iOpen;
    EXPECT_FALSE(OpenRoutine(v, false, script.c_str(), false));
    EXPECT_FALSE(IsWindow(v->window));
    EXPECT_EQ(settings->stat.iOpen, opened + 8) << "one picture for each of the 8 scripts";
    EXPECT_TRUE(g_messages.empty());
}

TEST(BrantorExe, AScriptOnTheCommandLinePlaysAndEnds) {
    MarkInstalled();
    const std::string dir = TempDir();
    WriteFileBytes(dir + "first.gif", Gif());
    WriteText(dir + "run.bts", "Brantor SlideShow { display \"" + dir + "first.gif\"; delay 1; }");
    DWORD code = 99;
    // The viewer is left alone: the script's end closes it and the process.
    auto boxes = RunBrantor("\"" + dir + "run.bts\"", &code, [](const Box&) { return 0; });
    EXPECT_EQ(code, 0u);
    for (const Box& b : boxes) EXPECT_TRUE(b.viewer) << b.caption << ": " << b.text;
}
