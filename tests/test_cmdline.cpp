#include <gtest/gtest.h>

#include <string>

#include "app/cmdline.h"

TEST(CommandLine, Splitting) {
    char buf[kCommandLineBytes];
    char* argv[kMaxArguments];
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
    EXPECT_EQ(std::string(argv[1]).size(), 2063u - 5);
    // At most 49 arguments, the program's own path among them.
    std::string many = "prog";
    for (int i = 0; i < 60; ++i) many += " a" + std::to_string(i);
    EXPECT_EQ(SplitCommandLine(many.c_str(), buf, argv), kMaxArguments);
    EXPECT_STREQ(argv[48], "a47");
}
