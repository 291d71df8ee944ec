/*
 * Feeds SplitCommandLine whole command lines and checks the returned count and the strings left in
 * argv. The caller supplies both the character buffer and the pointer array. A fourth argument,
 * used in the last test, gives the program's path so that it can be recognised unquoted at the
 * head.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cmdline.h"

TEST(CommandLine, Splitting) {
    char buf[kCommandLineBytes];
    char* argv[kMaxArguments];
    // Quotes may open inside an argument: C:\My" "Pics\b.gif stays whole and keeps its space. The
    // empty pair adds nothing, and the tab is kept as text.
    int n = SplitCommandLine("prog \"C:\\My Pics\\a.gif\" C:\\My\" \"Pics\\b.gif  \"\"\tx", buf, argv);
    ASSERT_EQ(n, 4);
    EXPECT_STREQ(argv[1], "C:\\My Pics\\a.gif");
    EXPECT_STREQ(argv[2], "C:\\My Pics\\b.gif");
    EXPECT_STREQ(argv[3], "\tx");
}

TEST(CommandLine, Limits) {
    char buf[kCommandLineBytes];
    char* argv[kMaxArguments];
    // Only the first 2063 characters count.
    std::string longLine = "prog " + std::string(3000, 'x');
    ASSERT_EQ(SplitCommandLine(longLine.c_str(), buf, argv), 2);
    // The head "prog " uses 5 of the 2063 characters.
    EXPECT_EQ(std::string(argv[1]).size(), 2063u - 5);
    // At most 49 arguments, the program's own path among them.
    std::string many = "prog";
    for (int i = 0; i < 60; ++i) many += " a" + std::to_string(i);
    EXPECT_EQ(SplitCommandLine(many.c_str(), buf, argv), kMaxArguments);
    // argv[0] is prog, so slot 48 holds a47, and a48 to a59 are dropped.
    EXPECT_STREQ(argv[48], "a47");
}

// A command that named the program without quotes, its folder having a space.
TEST(CommandLine, TheProgramUnquotedAtTheHeadIsOneArgument) {
    const char* program = "C:\\With Space\\Brantor.exe";
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"C:\\With Space\\Brantor.exe \"C:\\a b.gif\" x.gif", {program, "C:\\a b.gif", "x.gif"}},
        {"c:\\with space\\BRANTOR.EXE", {"c:\\with space\\BRANTOR.EXE"}},
        {"\"C:\\With Space\\Brantor.exe\" x.gif", {program, "x.gif"}},
        // Only the whole path counts.
        {"C:\\With Space\\Brantor.exe2 x.gif", {"C:\\With", "Space\\Brantor.exe2", "x.gif"}},
        {"C:\\With Space\\Brant", {"C:\\With", "Space\\Brant"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        char buf[kCommandLineBytes];
        char* argv[kMaxArguments];
        int n = SplitCommandLine(c.line, buf, argv, program);
        EXPECT_EQ(std::vector<std::string>(argv, argv + n), c.args);
    }
}
