// The Win32 half: file mapping, the global heap, drawing, saving, and Brantor.exe itself
// started as a process whose message boxes are read and answered.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "image/image.h"
#include "import/export.h"
#include "import/import.h"
#include "platform/platform.h"
#include "win32_support.h"

// Sends a valid file, a zero-byte file and an absent path through the same import call and tells
// the two failures apart by the error pair. The zero-byte file opens but cannot be mapped, because
// CreateFileMapping refuses a length of zero.
TEST(Win32Platform, MappedFiles) {
    std::string good = TempDir() + "two.gif", empty = TempDir() + "empty.gif", missing = TempDir() + "none.gif";
    WriteFileBytes(good, Gif());
    WriteFileBytes(empty, {});
    std::unique_ptr<ImageHeaderInfo> g(ImageImpFile(good.c_str(), nullptr, true));
    ASSERT_TRUE(g->recognised) << ErrorPair();
    EXPECT_STREQ(g->shortName, "two.gif");
    std::unique_ptr<Image> img(NewImageFor(g.get()));
    ASSERT_TRUE(Load(g.get(), img.get(), nullptr, false));
    // The rows lie top first and without padding: a flipped load would give 1 0 0 1, and rows
    // padded to four bytes would put the second row at index 4.
    EXPECT_EQ(img->pixels[0], 0);
    EXPECT_EQ(img->pixels[1], 1);
    EXPECT_EQ(img->pixels[2], 1);
    EXPECT_EQ(img->pixels[3], 0);
    // The file stays readable by others while it is mapped.
    EXPECT_EQ(ReadFileBytes(good).size(), Gif().size());
    // The header has to go before the delete, since Windows refuses to delete a file with a mapped
    // view. The image outlives it here.
    g.reset();
    EXPECT_TRUE(DeleteFileA(good.c_str())) << "the file was not released";

    std::unique_ptr<ImageHeaderInfo> e(ImageImpFile(empty.c_str(), nullptr, true));
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): CreateFileMapping() failed");
    std::unique_ptr<ImageHeaderInfo> m(ImageImpFile(missing.c_str(), nullptr, true));
    EXPECT_EQ(ErrorPair(), "ImageImpFile(): Couldn't open file: '" + missing + "'");
}

TEST(Win32Platform, PixelMemoryIsOneGlobalBlockAndDrawPaintsWhite) {
    Image img(101, 7, 303, 7, nullptr, 0);
    // 101 pixels of 3 bytes make rows of 303 bytes. Seven rows take 2121 bytes, and the check asks
    // for 2424, one row more.
    EXPECT_GE(GlobalSize(img.pixels), (SIZE_T)(8 * 303));
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 20;
    // A negative height makes the bitmap top-down, so the pixel at (x, y) is px[y * 20 + x] below.
    bi.bmiHeader.biHeight = -20;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bmp, nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    memset(bits, 0, 20 * 20 * 4);
    EXPECT_TRUE(img.Draw(dc, 0, 0, 5, 6, 4, 3));
    // GDI may batch drawing calls, so they are flushed before the bitmap's memory is read
    // directly.
    GdiFlush();
    uint32_t* px = static_cast<uint32_t*>(bits);
    // The target is 4 x 3 at (5, 6), so it covers x 5 to 8 and y 6 to 8. Two opposite corners must
    // be white, and the pixels just below and just right of it still black. The mask drops the
    // unused high byte.
    EXPECT_EQ(px[6 * 20 + 5] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(px[8 * 20 + 8] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(px[9 * 20 + 8] & 0xFFFFFF, 0u);
    EXPECT_EQ(px[6 * 20 + 9] & 0xFFFFFF, 0u);
    // A bitmap still selected into a DC cannot be deleted, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

TEST(Win32Platform, SaveAsReplacesOnlyWhenDone) {
    std::string path = TempDir() + "out.bmp";
    WriteFileBytes(path, {'o', 'l', 'd'});
    Image img(5, 2, 15, 2, nullptr, 0);
    for (int i = 0; i < 30; ++i) img.pixels[i] = (uint8_t)i;
    ASSERT_TRUE(SaveAs(0, path.c_str(), &img)) << ErrorPair();
    std::vector<uint8_t> f = ReadFileBytes(path);
    // The headers take 14 + 40 = 54 bytes, and each 15-byte row is padded to 16, so 54 + 2 * 16 =
    // 86. The second row starts with the value 15, which is why byte 54 shows the row order.
    ASSERT_EQ(f.size(), 86u);
    EXPECT_EQ(f[54], 15);  // the bottom row first
    std::string nodir = TempDir() + "no\\such\\x.bmp";
    EXPECT_FALSE(SaveAs(0, nodir.c_str(), &img));
    EXPECT_EQ(ErrorPair(), "SaveAs(): Couldn't create file");
    // No temporary is left beside the target.
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((TempDir() + "btr*").c_str(), &fd);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

TEST(BrantorExe, ShowsThePictureOrTheErrorPair) {
    MarkInstalled();
    std::string good = TempDir() + "shown.gif", odd = TempDir() + "odd version.gif";
    WriteFileBytes(good, Gif());
    WriteFileBytes(odd, Gif("90a"));
    // Starts at a value other than the expected 0, so a run that never stored an exit code cannot
    // pass.
    DWORD code = 99;

    auto boxes = RunBrantor("\"" + good + "\"", &code);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].viewer);
    EXPECT_EQ(boxes[0].caption, "shown.gif - Brantor v3.0");
    EXPECT_EQ(code, 0u);

    boxes = RunBrantor("\"" + odd + "\"", &code);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Attention!");
    EXPECT_EQ(boxes[0].text, "Warning! unexpected GIF version number");
    EXPECT_EQ(boxes[1].caption, "odd version.gif - Brantor v3.0");

    // A first load that fails ends the process after its message.
    std::string missing = TempDir() + "missing.bmp";
    boxes = RunBrantor(missing, &code);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "ImageImpFile()");
    EXPECT_EQ(boxes[0].text, "Couldn't open file: '" + missing + "'");
    EXPECT_EQ(code, 0u);
}
