// Builders of small picture files, shared by the tests, the fuzz seeds and the replay of
// fuzz regressions (brantor-fixtures writes them to disk for the fuzzers and the CLI test).
#pragma once
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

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

// GIF LZW data for `pixels`: the minimum code size byte, sub-blocks, the zero block.
std::vector<uint8_t> GifLzwEncode(const std::vector<uint8_t>& pixels, int minCodeSize);
// Packs raw codes (already chosen by the test) into GIF sub-blocks; each pair gives a
// code and its bit width.
std::vector<uint8_t> GifPackCodes(int minCodeSize, const std::vector<std::pair<int, int>>& codesAndWidths);

struct GifLayout {
    int screenW = 0, screenH = 0;
    int globalBits = 0;  // 0: no global table
    int localBits = 0;   // 0: no local table
    int imageW = 0, imageH = 0;
    bool interlaced = false;
    const char* version = "89a";
    std::vector<std::string> comments;
    std::vector<uint8_t> lzw;  // image data as given; empty: encoded from the pixels
};
// A one-image GIF whose pixels are given in display order. Table entry i is (3i, 5i, 7i).
std::vector<uint8_t> MakeGif(const GifLayout& layout, const std::vector<uint8_t>& pixels);

// A bitmap with the 40-byte header (or the 12-byte one) and 2^bits colour entries
// (blue 10i, green 10i + 1, red 10i + 2), followed by `pixels` as stored.
std::vector<uint8_t> MakeBmp(int32_t w, int32_t h, int bits, int compression, const std::vector<uint8_t>& pixels,
                             bool core = false, int planes = 1);
// An icon (type 1) or cursor (type 2) file; each entry {w, h, bits} gets an image whose
// rows are filled with the entry's number + 1.
std::vector<uint8_t> MakeIcon(const std::vector<std::tuple<int, int, int>>& entries, int type = 1);

// PNG pieces. A chunk with its length and CRC; the 13-byte IHDR chunk; the signature
// followed by the chunks given.
std::vector<uint8_t> PngChunk(const char* type, const std::vector<uint8_t>& data);
std::vector<uint8_t> PngHeader(uint32_t w, uint32_t h, int depth, int colourType, int interlace = 0,
                               int compression = 0, int filter = 0);
std::vector<uint8_t> PngFile(const std::vector<std::vector<uint8_t>>& chunks);
std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& raw, int level = 6);

struct PngLayout {
    uint32_t w = 1, h = 1;
    int depth = 8, colourType = 0, interlace = 0;
    // Filter type of each row, in stream order, cycling; row r of the stream uses
    // filters[r % size]. Types above 4 are written as they are, over unfiltered bytes.
    std::vector<uint8_t> filters = {0};
    size_t idatPiece = 0;      // bytes a IDAT chunk at most; 0: one chunk
    int paletteEntries = 0;    // a PLTE of this many entries (i: 3i, 5i + 1, 7i + 2)
};
// Raw bits per pixel of a colour type and depth (alpha counted).
int PngRawBits(int colourType, int depth);
// The uncompressed stream of a picture: each pass row with its filter-type byte. `raw`
// holds the whole picture's packed rows, (w * raw bits + 7) / 8 bytes each.
std::vector<uint8_t> PngFilteredStream(const PngLayout& layout, const std::vector<uint8_t>& raw);
// A whole file: IHDR, PLTE when asked, the compressed stream in IDAT pieces, IEND.
std::vector<uint8_t> MakePng(const PngLayout& layout, const std::vector<uint8_t>& raw);

// Every reader's small fixtures: {family, file name, bytes}.
struct Fixture {
    const char* family;
    const char* name;
    std::vector<uint8_t> bytes;
};
const std::vector<Fixture>& ReaderFixtures();

// A small baseline JPEG whose blocks hold only DC values (AC all zero), so that every
// sample of a block is 128 + its DC value (the quantisers are 8). Components share one
// DC table (the standard luminance one) and one AC table that holds only end-of-block.
struct JpegLayout {
    int width = 8, height = 8;
    int components = 3;
    int sampling[3][2] = {{1, 1}, {1, 1}, {1, 1}};  // H, V of each component
    int restartInterval = 0;                        // MCUs, 0: none
    int jfifMajor = 1;                              // 0: no APP0
    // The DC value of block `block` (in decoding order within its MCU) of component
    // `comp` in MCU `mcu`; all 0 when not given.
    int (*dc)(int comp, int mcu, int block) = nullptr;
};
std::vector<uint8_t> MakeJpeg(const JpegLayout& layout);
// The segments of a JPEG file: {marker, bytes from FF to the segment's end}; the entropy
// data after SOS belongs to the SOS segment.
std::vector<std::pair<int, std::vector<uint8_t>>> JpegSegments(const std::vector<uint8_t>& file);
