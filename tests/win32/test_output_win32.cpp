// The clipboard copy: the CF_DIB block as another reader of the clipboard sees it, from
// this process and from a Brantor.exe that has ended since.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialogs/clipboard_win32.h"
#include "dialogs/packed_dib.h"
#include "import/export.h"
#include "image/image.h"
#include "resources/resource_ids.h"
#include "win32_support.h"

namespace {

// Copies the block out while the clipboard is open, because the handle belongs to the clipboard
// and may not be used once it is closed. An empty vector means that the clipboard did not open or
// held no CF_DIB.
std::vector<uint8_t> ClipboardDib() {
    std::vector<uint8_t> bytes;
    if (!OpenClipboard(nullptr)) return bytes;
    HANDLE h = GetClipboardData(CF_DIB);
    if (h) {
        const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(h));
        // GlobalSize can exceed the size asked for at allocation, so callers trim the tail before
        // comparing.
        if (p) bytes.assign(p, p + GlobalSize(h));
        GlobalUnlock(h);
    }
    CloseClipboard();
    return bytes;
}

void SetClipboardText(HWND owner, const char* text) {
    ASSERT_TRUE(OpenClipboard(owner));
    // Emptying makes `owner` the clipboard's owner, which SetClipboardData needs, and drops any
    // DIB an earlier test left.
    EmptyClipboard();
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
    std::memcpy(GlobalLock(g), text, std::strlen(text) + 1);
    GlobalUnlock(g);
    // From here the system owns the memory, so it is not freed here.
    SetClipboardData(CF_TEXT, g);
    CloseClipboard();
}

std::string ClipboardText() {
    std::string text;
    if (!OpenClipboard(nullptr)) return text;
    HANDLE h = GetClipboardData(CF_TEXT);
    if (h) {
        text = static_cast<const char*>(GlobalLock(h));
        GlobalUnlock(h);
    }
    CloseClipboard();
    return text;
}

// Packs the picture straight into memory, giving the bytes that the clipboard's block must begin
// with.
std::vector<uint8_t> Expected(const Image& img) {
    std::vector<uint8_t> b((size_t)PackedDibBytes(&img));
    FillPackedDib(b.data(), &img, false);
    return b;
}

struct Owner {
    HWND window = CreateWindowA("STATIC", "clipboard owner", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ~Owner() { DestroyWindow(window); }
};

// A picture whose memory outside its pixels is never filled: the block must not show it.
struct Huge : Image {
    // 40000 pixels of 3 bytes make a row of 120000; 30000 rows come to 3,600,000,000 bytes, more
    // than a signed 32-bit count holds.
    Huge() : Image(NoPixels{}, 40000, 30000, 120000, nullptr, 24) {}
};

}  // namespace

TEST(Clipboard, TrueColourAndPaletteBlocksAsTheyArePacked) {
    Owner owner;
    uint8_t palette[768];
    for (int i = 0; i < 768; ++i) palette[i] = (uint8_t)(255 - i);
    Image wide(101, 5, 304, 5, nullptr, 24);  // a 101-pixel row padded to 304 bytes
    Image bilevel(13, 4, 13, 4, palette, 1);
    for (Image* img : {&wide, &bilevel}) {
        const size_t bytes = (size_t)(img->rowCount + 1) * img->rowStride;
        for (size_t i = 0; i < bytes; ++i) img->pixels[i] = (uint8_t)(i * 13 + 1);
        // At depth 1 each pixel still takes a whole byte here, so the pattern is cut down to the
        // palette indexes 0 and 1.
        if (img == &bilevel)
            for (size_t i = 0; i < bytes; ++i) img->pixels[i] &= 1;
        ASSERT_TRUE(bte_Clipboard(owner.window, img)) << ErrorPair();
        std::vector<uint8_t> got = ClipboardDib();
        std::vector<uint8_t> want = Expected(*img);
        ASSERT_GE(got.size(), want.size());
        got.resize(want.size());  // the system may round a block up
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(Expected(wide).size(), 40 + 304u * 5);
    // Header 40, palette 256 * 4 = 1024, and four rows of 13 bytes padded to 16: 1128 in all.
    EXPECT_EQ(Expected(bilevel).size(), 40 + 1024 + 16u * 4);
}

TEST(Clipboard, APictureTooLargeLeavesTheClipboardAsItWas) {
    Owner owner;
    SetClipboardText(owner.window, "keep me");
    Huge huge;
    EXPECT_FALSE(bte_Clipboard(owner.window, &huge));
    EXPECT_EQ(ErrorPair(), "bte_Clipboard(): Not enough memory");
    // The text survives only if the copy fails before it empties the clipboard.
    EXPECT_EQ(ClipboardText(), "keep me");
}

TEST(Clipboard, TheViewersCopyOutlivesItsProcess) {
    MarkInstalled();
    Image img(101, 3, 303, 3, nullptr, 24);
    for (int i = 0; i < 303 * 3; ++i) img.pixels[i] = (uint8_t)(i * 7);
    const std::string path = TempDir() + "copied.bmp";
    ASSERT_TRUE(SaveAs(0, path.c_str(), &img));
    Owner owner;
    SetClipboardText(owner.window, "before");
    DWORD code = 99;
    RunBrantor("\"" + path + "\"", &code, [](const Box& b) {
        // SendMessageA returns once the viewer has handled the command, so the copy is done before
        // the box is answered.
        if (b.viewer) SendMessageA(b.window, WM_COMMAND, IDM_CLIPBOARD, 0);
        return SayNo(b);
    });
    EXPECT_EQ(code, 0u);
    std::vector<uint8_t> got = ClipboardDib(), want = Expected(img);
    ASSERT_GE(got.size(), want.size());
    got.resize(want.size());
    EXPECT_EQ(got, want);
}
