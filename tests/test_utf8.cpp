#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/utf8.h"
#include "viewer/geometry.h"

TEST(Utf8, CutsFallOnCharacterBoundaries) {
    // Zhe (2 bytes), zhong (3 bytes), a grinning face (4 bytes), then ASCII.
    const char* text = "a\xD0\x96\xE4\xB8\xAD\xF0\x9F\x98\x80z";
    struct Case { size_t limit, cut; } cases[] = {
        {0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {7, 6}, {8, 6}, {9, 6}, {10, 10}, {11, 11}, {50, 11}};
    for (const Case& c : cases) EXPECT_EQ(platform::Utf8CutLength(text, c.limit), c.cut) << c.limit;
    // Bytes that are no UTF-8 are cut anywhere, and never cost more than the bytes before.
    struct Odd { const char* text; size_t limit, cut; } odds[] = {
        {"caf\xE9!", 4, 4},              // a Latin-1 letter: no lead byte of a longer sequence here
        {"ab\x80\x80\x80\x80", 5, 5},    // stray continuation bytes
        {"\xE4\xB8", 1, 0},              // inside a sequence the text ends in
        {"\xC0\x80xy", 1, 1},            // an overlong lead byte is no lead
    };
    for (const Odd& o : odds) EXPECT_EQ(platform::Utf8CutLength(o.text, o.limit), o.cut) << o.text;

    char out[8];
    EXPECT_TRUE(platform::Utf8Copy(out, sizeof out, "short"));
    EXPECT_STREQ(out, "short");
    EXPECT_FALSE(platform::Utf8Copy(out, sizeof out, text));
    EXPECT_STREQ(out, "a\xD0\x96\xE4\xB8\xAD");  // 7 bytes would end inside the face
    char one[1];
    EXPECT_FALSE(platform::Utf8Copy(one, sizeof one, text));
    EXPECT_STREQ(one, "");
}

TEST(Utf8, ViewerTitlesAreCutBeforeACharacter) {
    // 301 bytes of name then a 3-byte character: the title's 303 bytes end inside it.
    const std::string name = std::string(301, 'n') + "\xE4\xB8\xAD" + ".gif";
    char title[kTitleBytes];
    MakeViewerTitle(title, name.c_str(), false, 1, 1, 8);
    EXPECT_EQ(std::string(title), std::string(301, 'n'));
    const std::string cyrillic = "\xD0\x9A\xD0\xBE\xD1\x82.gif";  // Kot.gif
    MakeViewerTitle(title, cyrillic.c_str(), true, 640, 480, 8);
    EXPECT_EQ(std::string(title), cyrillic + " (640x480x8) - Brantor v3.0");
    // The zoom after a full title is cut the same way.
    char full[kTitleBytes];
    std::memset(full, 'n', 300);
    std::strcpy(full + 300, "\xD0\x96");
    AppendZoomToTitle(full, 1);
    EXPECT_EQ(std::strlen(full), 303u);
    EXPECT_EQ(std::string(full + 300), "\xD0\x96 ");
}
