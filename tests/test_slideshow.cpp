// The slideshow script: its tokens, its header and the interpreter, run over a host that
// records what a viewer would be asked to do.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/bts_script.h"
#include "formats/formats.h"
#include "import/import.h"
#include "platform/platform.h"
#include "test_support.h"
#include "slideshow/script.h"

namespace {

struct RecordingHost : SlideshowHost {
    std::vector<std::string> events;
    int pumps = 0;
    int closeAfterPumps = -1;        // the user closes the window after this many dispatches
    std::string closeOnDisplay;      // or when this picture is shown
    bool open = true;
    bool WindowExists() override { return open; }
    void DispatchMessages() override {
        if (++pumps == closeAfterPumps) open = false;
    }
    void Sleep(uint32_t ms) override { events.push_back("sleep " + std::to_string(ms)); }
    void Display(const char* file) override {
        events.push_back(std::string("display ") + file);
        if (closeOnDisplay == file) open = false;
    }
    void OpenWithShell(const char* verb, const char* file) override {
        events.push_back(std::string("shell ") + verb + " " + file);
    }
    void StartProgram(const char* line) override { events.push_back(std::string("run [") + line + "]"); }
};

using Events = std::vector<std::string>;

// Runs a whole script the way the player does: header, then the body, its names taken
// from `folder` (the script's own).
bool Play(const std::string& script, RecordingHost& host, const char* folder = "") {
    size_t body = 0;
    const uint8_t* d = reinterpret_cast<const uint8_t*>(script.data());
    if (!ScriptHeader(d, script.size(), &body)) {
        host.events.push_back("not a script");
        return false;
    }
    ScriptReader r(d, script.size(), body);
    return RunBlock(host, r, folder);
}

Events Sleeps(int halfSeconds) { return Events(halfSeconds, "sleep 500"); }
Events operator+(Events a, const Events& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> Tokens(const std::string& s) {
    ScriptReader r(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    std::vector<std::string> out;
    for (ScriptToken t = r.Next(); !t.empty(); t = r.Next())
        out.push_back((t.tooLong ? std::string("<long>") : std::string(t.text)) + (t.endsStatement ? "|" : ""));
    return out;
}

}  // namespace

TEST(ScriptReader, SeparatorsCommentsQuotesAndStatementEnds) {
    struct Case {
        std::string script;
        std::vector<std::string> tokens;  // "|": the token ends its statement
    } cases[] = {
        {"delay 3;", {"delay", "3|"}},
        {"delay 3 ;", {"delay", "3"}},  // the loose ";" is a separator: only the script's end ends it
        {"delay 3 ; x", {"delay", "3", "x|"}},
        {std::string("a\0b\rc\nd", 7), {"a", "b", "c", "d|"}},
        {"delay\t3;", {"delay\t3|"}},  // a tab is part of its token
        {"a/*x y;*/b//z;\nc;", {"a", "b", "c|"}},
        {"a/b /c", {"a/b", "/c|"}},
        {"display \"my pictures/a b.jpg\";", {"display", "my pictures/a b.jpg|"}},
        {"\"a ; /*b*/ c\" d", {"a ; /*b*/ c", "d|"}},  // between the quotes all is kept
        {"\"\"x y", {"\"\"x", "y|"}},  // two quotes: an ordinary token
        {"\"open to the end", {"open to the end|"}},
        {"a /* never closed", {"a"}},
        {";;;a;;", {"a|"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.script), c.tokens) << c.script;
    // 515 characters fit; 516 do not.
    EXPECT_EQ(Tokens(std::string(515, 'x') + ";"), std::vector<std::string>{std::string(515, 'x') + "|"});
    EXPECT_EQ(Tokens(std::string(516, 'x') + ";"), std::vector<std::string>{"<long>|"});
}

TEST(ScriptReader, Numbers) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {{"3", true, 3},      {"-5", true, -5},         {"+7x", true, 7},
                 {"x7", false, 0},    {"", false, 0},           {"99999999999", true, 2147483647},
                 {"-99999999999", true, -2147483648LL},         {"0000000000000000000000000000001", true, 1},
                 {"00000000000000000000000000000001", false, 0}};  // 32 characters: too long
    for (const Case& c : cases) {
        ScriptToken t;
        t.length = std::strlen(c.text);
        t.tooLong = false;
        std::strcpy(t.text, c.text);
        int64_t v = 0;
        EXPECT_EQ(ScriptNumber(t, &v), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(ScriptHeader, BothWordsInAnyCaseEachFollowedByASeparator) {
    struct Case {
        const char* script;
        bool ok;
        const char* body;  // what the body starts with
    } cases[] = {
        {"Brantor SlideShow { display a; }", true, " display a; }"},
        {"brantor SLIDESHOW My holiday { display a;}", true, " display a;}"},
        {"Brantor SlideShow {display a;}", true, " a;}"},  // "{display" is one token
        {"Brantor SlideShow remarks; display a;", true, " display a;"},
        {"Brantor SlideShow;", false, ""},
        {"Brantor;SlideShow {", false, ""},
        {"Brantor SlideShow", false, ""},
        {"BrantorSlideShow {", false, ""},
        {"Brantor Slides {", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        size_t body = 0;
        const std::string s = c.script;
        EXPECT_EQ(ScriptHeader(reinterpret_cast<const uint8_t*>(s.data()), s.size(), &body), c.ok) << s;
        if (c.ok) EXPECT_EQ(s.substr(body), c.body) << s;
    }
}

// The "bts" row describes a script as the screen it would play on, and nothing decodes it.
TEST(ScriptHeader, TheFormatRowDescribesScriptsItCannotDecode) {
    int32_t w, h, depth;
    platform::ScreenGeometry(&w, &h, &depth);
    const std::string script = "Brantor SlideShow { display a.jpg; }";
    auto ihi = Open(std::vector<uint8_t>(script.begin(), script.end()), "show.bts", false);
    ASSERT_TRUE(ihi->recognised) << ErrorPair();
    EXPECT_EQ(ihi->width, w);
    EXPECT_EQ(ihi->height, h);
    EXPECT_EQ(ihi->bitsPerPixel, depth);
    EXPECT_STREQ(ihi->description, "Brantor SlideShow");
    EXPECT_STREQ(ihi->compression, "Text");
    std::unique_ptr<Image> image(NewImageFor(ihi.get()));
    EXPECT_FALSE(Load(ihi.get(), image.get(), nullptr, false));
    EXPECT_EQ(ErrorPair(), "Load: Error: bti_IHI not called");
    // Found by its contents under another name too.
    EXPECT_TRUE(Open(std::vector<uint8_t>(script.begin(), script.end()), "show.txt", true)->recognised);

    // Only the first 2048 bytes are looked at; the routine's own refusal.
    auto header = [](const std::string& text) {
        ImageHeaderInfo ihi;
        ihi.data = reinterpret_cast<const uint8_t*>(text.data());
        ihi.size = (uint32_t)text.size();
        const bool ok = bti_BTS(&ihi);
        EXPECT_EQ(ok, ihi.recognised != 0);
        return ok;
    };
    EXPECT_TRUE(header(std::string(2020, ' ') + script));
    EXPECT_FALSE(header(std::string(2046, ' ') + script));
    EXPECT_EQ(ErrorPair(), "bti_BTS: Not an Brantor SlideShow file");
    EXPECT_FALSE(header("Brantor Slides { }"));
    EXPECT_EQ(ErrorPair(), "bti_BTS: Not an Brantor SlideShow file");
}

TEST(Slideshow, StatementsAsAViewerSeesThem) {
    struct Case {
        std::string script;
        Events events;
    } cases[] = {
        {"brantor slideshow My holiday { display a.jpg; delay 3; display b.jpg; delay 3; }",
         Events{"display a.jpg"} + Sleeps(6) + Events{"display b.jpg"} + Sleeps(6)},
        {"Brantor SlideShow { loop 2 { display a.jpg; delay 1; } display c.jpg; delay 1; }",
         Events{"display a.jpg"} + Sleeps(2) + Events{"display a.jpg"} + Sleeps(2) + Events{"display c.jpg"} + Sleeps(2)},
        {"Brantor SlideShow { loop 0 { display a.jpg; { display b.jpg; } } display c.jpg; }", {"display c.jpg"}},
        {"Brantor SlideShow { loop 3; display c.jpg; }", {"display c.jpg"}},
        // Without its ";" a display swallows the next line's delay.
        {"Brantor SlideShow {\ndisplay a.jpg\ndelay 3;\ndisplay b.jpg; }", {"display a.jpg", "display b.jpg"}},
        {"Brantor SlideShow { delay\t3; display b.jpg; }", {"display b.jpg"}},
        {"Brantor SlideShow { display \"my pictures/a b.jpg\"; }", {"display my pictures/a b.jpg"}},
        {"Brantor SlideShow { shell open readme.txt; shell notepad.exe; shell print \"a b.txt\" extra; }",
         {"shell open readme.txt", "run [notepad.exe ]", "shell print a b.txt"}},
        {"Brantor SlideShow { display/* c */a.jpg; delay//x\n1; }", Events{"display a.jpg"} + Sleeps(2)},
        // A keyword touching its ";" does nothing; unknown statements go to their ";".
        {"Brantor SlideShow { delay; display; foo bar baz; display a; }", {"display a"}},
        {"Brantor SlideShow { delay -4; delay x; display a; }", {"display a"}},
        // The top-level "}" ends the script; what follows is never read.
        {"Brantor SlideShow { display a; } display b;", {"display a"}},
        {"Brantor SlideShow { display a;", {"display a"}},
        // Too long for its buffer: a name is not cut to another file's, a number waits nothing.
        {"Brantor SlideShow { display " + std::string(600, 'n') + "; delay " + std::string(40, '1') + "; display z; }",
         {"display z"}},
        {"Brantor SlideShow { loop " + std::string(40, '1') + " { display a; } display z; }", {"display z"}},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        EXPECT_TRUE(Play(c.script, host)) << c.script;
        EXPECT_EQ(host.events, c.events) << c.script;
    }
}

TEST(Slideshow, RelativeNamesAreTheScriptFoldersOwn) {
    struct Case {
        std::string statements;
        Events events;
    } cases[] = {
        {"display a.gif; display sub\\b.gif; display \"my pictures/a b.jpg\";",
         {"display C:\\shows\\a.gif", "display C:\\shows\\sub\\b.gif", "display C:\\shows\\my pictures/a b.jpg"}},
        // Absolute, drive-relative, rooted and UNC names, and addresses, as they are.
        {"display C:\\p\\a.gif; display D:b.gif; display \\c.gif; display /d.gif; display \\\\srv\\share\\e.gif;",
         {"display C:\\p\\a.gif", "display D:b.gif", "display \\c.gif", "display /d.gif",
          "display \\\\srv\\share\\e.gif"}},
        {"shell open readme.txt; shell open mailto:me@example.com; shell notepad.exe;",
         {"shell open C:\\shows\\readme.txt", "shell open mailto:me@example.com", "run [notepad.exe ]"}},
        // A name that would pass its buffer in the folder is not cut to another file's.
        {"display " + std::string(510, 'n') + "; display z;", {"display C:\\shows\\z"}},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        EXPECT_TRUE(Play("Brantor SlideShow { " + c.statements + " }", host, "C:\\shows\\")) << c.statements;
        EXPECT_EQ(host.events, c.events) << c.statements;
    }
    // A script named without a folder keeps its names as they are written.
    RecordingHost bare;
    EXPECT_TRUE(Play("Brantor SlideShow { display a.gif; }", bare, ""));
    EXPECT_EQ(bare.events, Events{"display a.gif"});
}

TEST(Slideshow, NothingRunsOnceTheWindowIsGone) {
    // Closed while the first picture shows: the second is never asked for.
    RecordingHost shown;
    shown.closeOnDisplay = "a.jpg";
    EXPECT_FALSE(Play("Brantor SlideShow { display a.jpg; display b.jpg; }", shown));
    EXPECT_EQ(shown.events, Events{"display a.jpg"});
    // A long delay ends with the window, and counts beyond 32 bits of half seconds.
    RecordingHost waiting;
    waiting.closeAfterPumps = 3;
    EXPECT_FALSE(Play("Brantor SlideShow { delay 2147483647; display b.jpg; }", waiting));
    EXPECT_EQ(waiting.events, Sleeps(2));
    // An endless loop, even an empty one, dispatches at every pass and so can be closed.
    for (const char* script : {"Brantor SlideShow { loop { display a; delay 1; display b; delay 1; } }",
                               "Brantor SlideShow { loop { } }", "Brantor SlideShow { loop -1 { } }"}) {
        RecordingHost user;
        user.closeAfterPumps = 50;
        EXPECT_FALSE(Play(script, user)) << script;
        EXPECT_EQ(user.pumps, 50) << script;
    }
}

TEST(Slideshow, DeepBlocksArePassedOverNotOverflowed) {
    const int deep = 100000;
    std::string script = "Brantor SlideShow { " + std::string(deep, '{') + " display a; " + std::string(deep, '}') +
                         " display z; }";
    // Separators between the braces: each is a token of its own.
    std::string spaced = "Brantor SlideShow { ";
    for (int i = 0; i < 300; ++i) spaced += "{ ";
    spaced += "display deep; ";
    for (int i = 0; i < 300; ++i) spaced += "} ";
    spaced += "display z; }";
    RecordingHost host;
    EXPECT_TRUE(Play(spaced, host));
    EXPECT_EQ(host.events, Events{"display z"});
    RecordingHost loops;
    std::string nested = "Brantor SlideShow { ";
    for (int i = 0; i < 300; ++i) nested += "loop 1 { ";
    nested += "display deep; ";
    for (int i = 0; i < 300; ++i) nested += "} ";
    nested += "display z; }";
    EXPECT_TRUE(Play(nested, loops));
    EXPECT_EQ(loops.events, Events{"display z"});
    RecordingHost glued;
    EXPECT_TRUE(Play(script, glued));
}
