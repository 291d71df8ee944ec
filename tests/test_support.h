// Helpers for the native tests: captured messages, byte builders, decoding from memory,
// and a small GIF encoder for fixtures.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image/image.h"
#include "import/import.h"

// Every message shown while one of these lives is recorded instead of printed.
class CapturedMessages {
public:
    CapturedMessages();
    ~CapturedMessages();
    const std::vector<std::pair<std::string, std::string>>& list() const;
};

struct Bytes {
    std::vector<uint8_t> v;
    Bytes& u8(unsigned x) { v.push_back((uint8_t)x); return *this; }
    Bytes& le16(unsigned x) { return u8(x & 255).u8((x >> 8) & 255); }
    Bytes& le32(uint32_t x) { return le16(x & 0xFFFF).le16(x >> 16); }
    Bytes& str(const char* s) { while (*s) u8((uint8_t)*s++); return *this; }
    Bytes& add(const std::vector<uint8_t>& b) { v.insert(v.end(), b.begin(), b.end()); return *this; }
    Bytes& fill(size_t n, uint8_t x) { v.insert(v.end(), n, x); return *this; }
    size_t size() const { return v.size(); }
};

std::unique_ptr<ImageHeaderInfo> Open(const std::vector<uint8_t>& bytes, const char* name, bool probe = true);

struct Decoded {
    std::unique_ptr<ImageHeaderInfo> ihi;
    std::unique_ptr<Image> image;
    bool loaded = false;
    uint8_t at(int x, int y) const { return image->pixels[(size_t)y * image->rowStride + x]; }
};
// Opens and, when recognised, loads into an Image of the announced geometry (stride
// widened by `extraStride` to stand in for a display image's alignment).
Decoded Decode(const std::vector<uint8_t>& bytes, const char* name, int extraStride = 0);

std::string ErrorPair();  // "source: message"

// GIF LZW data for `pixels`: the minimum code size byte, sub-blocks, the zero block.
std::vector<uint8_t> GifLzwEncode(const std::vector<uint8_t>& pixels, int minCodeSize);
// Packs raw codes (already chosen by the test) into GIF sub-blocks with growing widths
// as a decoder would read them; `widths` gives each code's bit width.
std::vector<uint8_t> GifPackCodes(int minCodeSize, const std::vector<std::pair<int, int>>& codesAndWidths);

struct GifLayout {
    int screenW = 0, screenH = 0;
    int globalBits = 0;  // 0: no global table
    int localBits = 0;   // 0: no local table
    int imageW = 0, imageH = 0;
    bool interlaced = false;
    const char* version = "89a";
    std::vector<std::string> comments;
};
// A one-image GIF whose pixels are given in display order.
std::vector<uint8_t> MakeGif(const GifLayout& layout, const std::vector<uint8_t>& pixels);
