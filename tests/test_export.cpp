#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>

#include "import/export.h"
#include "test_support.h"

namespace {

using V = std::vector<uint8_t>;

std::string Dir() {
    static std::string d = [] {
        std::string p = std::string(::testing::TempDir()) + "/export_" + std::to_string(getpid());
        mkdir(p.c_str(), 0755);
        return p;
    }();
    return d;
}

V ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return V(std::istreambuf_iterator<char>(f), {});
}

uint32_t Le32(const V& v, size_t at) { return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | (uint32_t)v[at + 3] << 24; }

int FilesIn(const std::string& dir) {
    int n = 0;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' || std::string(e->d_name).find(".brantor-") == 0) ++n;
    closedir(d);
    return n;
}

void SaveUnderSizeLimit(const std::string& path) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim;
    lim.rlim_cur = lim.rlim_max = 1000;
    setrlimit(RLIMIT_FSIZE, &lim);
    Image big(300, 300, 900, 300, nullptr, 0);
    bool ok = SaveAs(0, path.c_str(), &big);
    std::exit(!ok && ErrorPair() == "SaveAs(): Couldn't write file" ? 0 : 1);
}

}  // namespace

TEST(ExportTable, OneRow) {
    const char *ext = nullptr, *desc = nullptr;
    ASSERT_TRUE(ExportTableLookup(0, &ext, &desc));
    EXPECT_STREQ(ext, "bmp");
    EXPECT_STREQ(desc, "Microsoft Windows BitMap");
    EXPECT_FALSE(ExportTableLookup(1, &ext, &desc));
    EXPECT_FALSE(ExportTableLookup(-1, &ext, &desc));
}

TEST(SaveAs, TrueColourLayout) {
    Image img(5, 2, 15, 2, nullptr, 0);
    for (int i = 0; i < 30; ++i) img.pixels[i] = (uint8_t)(i + 1);
    std::string path = Dir() + "/t24.bmp";
    ASSERT_TRUE(SaveAs(0, path.c_str(), &img)) << ErrorPair();
    V f = ReadAll(path);
    ASSERT_EQ(f.size(), 86u);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(Le32(f, 2), 86u);
    EXPECT_EQ(Le32(f, 10), 54u);
    EXPECT_EQ(Le32(f, 14), 40u);
    EXPECT_EQ(Le32(f, 18), 5u);
    EXPECT_EQ(Le32(f, 22), 2u);
    EXPECT_EQ(f[28], 24);
    // Bottom row first, each padded with one zero byte to 16.
    EXPECT_EQ(f[54], 16);
    EXPECT_EQ(f[54 + 14], 30);
    EXPECT_EQ(f[54 + 15], 0);
    EXPECT_EQ(f[70], 1);
    EXPECT_EQ(f[85], 0);
    // Our own reader gives the picture back.
    auto back = Decode(f, "t24.bmp");
    ASSERT_TRUE(back.loaded);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(back.image->pixels[i], i + 1);
}

TEST(SaveAs, PaletteLayoutAndLowDepthSource) {
    uint8_t pal[768];
    for (int i = 0; i < 768; ++i) pal[i] = (uint8_t)(i / 3 + i % 3);
    Image img(3, 1, 8, 1, pal, 1);  // read from a 1-bit file: still one byte a pixel
    img.pixels[0] = 0;
    img.pixels[1] = 1;
    img.pixels[2] = 255;
    std::string path = Dir() + "/t8.bmp";
    ASSERT_TRUE(SaveAs(0, path.c_str(), &img));
    V f = ReadAll(path);
    ASSERT_EQ(f.size(), 1082u);
    EXPECT_EQ(Le32(f, 10), 1078u);
    EXPECT_EQ(f[28], 8);
    // Entry 255: blue, green, red, 0 from red 255, green 256&255, blue 257&255.
    EXPECT_EQ(f[54 + 4 * 255], 1);
    EXPECT_EQ(f[54 + 4 * 255 + 1], 0);
    EXPECT_EQ(f[54 + 4 * 255 + 2], 255);
    EXPECT_EQ(f[54 + 4 * 255 + 3], 0);
    EXPECT_EQ(V(f.begin() + 1078, f.end()), (V{0, 1, 255, 0}));
}

TEST(SaveAs, Refusals) {
    Image img(1, 1, 3, 1, nullptr, 0);
    std::string path = Dir() + "/never.bmp";
    for (int index : {1, -1}) {
        EXPECT_FALSE(SaveAs(index, path.c_str(), &img));
        EXPECT_EQ(ErrorPair(), "SaveAs(): Invalid file format index");
        EXPECT_NE(access(path.c_str(), F_OK), 0);
    }
    std::string nodir = Dir() + "/no/such/dir/x.bmp";
    EXPECT_FALSE(SaveAs(0, nodir.c_str(), &img));
    EXPECT_EQ(ErrorPair(), "SaveAs(): Couldn't create file");
}

TEST(SaveAs, FailedWriteLeavesTheOldFile) {
    std::string dir = Dir() + "/full";
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/old.bmp";
    {
        std::ofstream(path, std::ios::binary) << "previous contents";
    }
    int before = FilesIn(dir);
    // In a child whose file size limit is 1000 bytes, a 300 x 300 picture cannot be written.
    EXPECT_EXIT(SaveUnderSizeLimit(path), ::testing::ExitedWithCode(0), "");
    V f = ReadAll(path);
    EXPECT_EQ(std::string(f.begin(), f.end()), "previous contents");
    EXPECT_EQ(FilesIn(dir), before) << "temporary file left behind";
}
