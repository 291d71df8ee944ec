// The directory listing of the index, over a directory the test makes.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/scan_win32.h"
#include "settings/settings.h"
#include "win32_support.h"

namespace {

std::vector<std::string> Names(const IndexList& list) {
    std::vector<std::string> names;
    for (const IndexItem* i = list.first; i; i = i->next) names.push_back(i->name);
    return names;
}

}  // namespace

TEST(ScanDirectory, ListsTheCurrentDirectoryInItsOrder) {
    UseDefaultSettings();
    const std::string dir = TempDir() + "scan\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    CreateDirectoryA((dir + "sub").c_str(), nullptr);
    for (const char* name : {"b.jpg", "A.png", "c.txt"}) WriteFileBytes(dir + name, std::vector<uint8_t>(1536, 1));
    // A file of 5 GB (sparse) keeps its whole size.
    HANDLE big = CreateFileA((dir + "big.raw").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(big, INVALID_HANDLE_VALUE);
    LARGE_INTEGER five;
    five.QuadPart = 5LL << 30;
    SetFilePointerEx(big, five, nullptr, FILE_BEGIN);
    SetEndOfFile(big);
    CloseHandle(big);
    char before[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));

    IndexList list;
    settings->idx.bShowDirs = 1;
    EXPECT_EQ(ScanDirectory(&list), 6);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"..", "A.png", "b.jpg", "big.raw", "c.txt", "sub"}));
    EXPECT_EQ(list.count, 6);
    std::string first = list.first->path;
    EXPECT_EQ(first.substr(first.size() - 3), "\\..");
    for (const IndexItem* i = list.first; i; i = i->next) {
        const bool directory = std::string(i->name) == ".." || std::string(i->name) == "sub";
        EXPECT_EQ(i->kind, directory ? kIndexDirectory : kIndexOther) << i->name;
        if (std::string(i->name) == "b.jpg") EXPECT_EQ(i->fileSize, 1536u);
        if (std::string(i->name) == "big.raw") EXPECT_EQ(i->fileSize, 5ull << 30);
    }
    // Without directories neither ".." nor "sub"; the list is emptied first.
    settings->idx.bShowDirs = 0;
    EXPECT_EQ(ScanDirectory(&list), 4);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"A.png", "b.jpg", "big.raw", "c.txt"}));
    list.Free();
    SetCurrentDirectoryA(before);
    DeleteFileA((dir + "big.raw").c_str());
}
