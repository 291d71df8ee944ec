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
// TIFF LZW data for `bytes`: a clear code first, codes most significant bit first, an end
// code last. A clear code follows whenever the table reaches `clearAt` entries; with 0
// the full table is kept to the end.
std::vector<uint8_t> TiffLzwEncode(const std::vector<uint8_t>& bytes, int clearAt = 4094);
// Packs raw codes (already chosen by the test), most significant bit first; each pair
// gives a code and its bit width.
std::vector<uint8_t> TiffPackCodes(const std::vector<std::pair<int, int>>& codesAndWidths);
// PackBits packets for `bytes`: replicate runs of three or more, literal runs between.
std::vector<uint8_t> PackBitsEncode(const std::vector<uint8_t>& bytes);
// Horizontal differencing (predictor 2) of rows of `width` pixels of `samples` bytes.
std::vector<uint8_t> TiffDifference(std::vector<uint8_t> rows, int width, int samples);

// One IFD entry: tag, type (1 BYTE, 3 SHORT, 4 LONG; any other type is stored as LONGs)
// and values; values that fit in four bytes sit in the entry, others after the strips.
// `count` replaces the number of values written in the entry when it is not negative.
struct TiffEntry {
    uint16_t tag;
    uint16_t type;
    std::vector<uint32_t> values;
    int64_t count = -1;
};
// A TIFF file: header, strips in the given order, out-of-line values, one IFD with the
// entries in tag order. StripOffsets (of `offsetsType`, 0: none) and StripByteCounts
// point at the strips, unless `offsets` gives other values.
struct TiffLayout {
    bool bigEndian = false;
    std::vector<TiffEntry> entries;
    std::vector<std::vector<uint8_t>> strips;
    uint16_t offsetsType = 4;
    std::vector<uint32_t> offsets;

    // Replaces the entry with this tag, or adds it.
    TiffLayout& Set(uint16_t tag, uint16_t type, std::vector<uint32_t> values, int64_t count = -1);
    TiffLayout& Drop(uint16_t tag);
};
// The usual entries of a picture of one or three samples: size, BitsPerSample (one
// value, or three for three samples), Compression, PhotometricInterpretation,
// SamplesPerPixel, RowsPerStrip (when not 0).
TiffLayout TiffPicture(uint32_t width, uint32_t height, int bits, int samples, int photometric, int compression,
                       std::vector<std::vector<uint8_t>> strips, uint32_t rowsPerStrip = 0);
std::vector<uint8_t> MakeTiff(const TiffLayout& layout);

// IFF pictures. `pixels` (width x height, top row first) are palette indexes, or for 24
// planes red | green << 8 | blue << 16. ILBM rows hold each plane in turn, padded to 16
// bits, then the mask plane (all ones) for masking 1; PBM rows one byte per pixel (three
// for 24 planes, red first), padded to an even length. Compression 1 packs the whole body
// with PackBitsEncode. The CMAP (entry i: 3i + 1, 5i + 2, 7i + 3) of `cmapEntries` entries
// (-1: 2^planes, 0: none) follows the BMHD, or precedes it with `cmapFirst`; `extra`
// chunks come before the BODY.
struct IffLayout {
    const char* form = "ILBM";
    int width = 1, height = 1, planes = 8, masking = 0, compression = 0;
    int cmapEntries = -1;
    bool cmapFirst = false;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> extra;
};
std::vector<uint8_t> IffBody(const IffLayout& layout, const std::vector<uint32_t>& pixels);
std::vector<uint8_t> MakeIff(const IffLayout& layout, const std::vector<uint32_t>& pixels);
// A MacPaint file: `prefix` bytes of 0x11, the 512-byte header with `version`, then the
// 720 rows of 72 bytes (`bits`, 1 = black; cut or zero-filled to 51840 bytes) packed row by row.
std::vector<uint8_t> MakeMacPaint(const std::vector<uint8_t>& bits, uint32_t prefix = 0, uint32_t version = 2);
// A Neochrome file: the 128-byte header (flag word 0, `resolution`, the 16 palette words,
// planes at 52, width at 58, height at 60) and rows of 16-pixel groups, one word per plane;
// `padded`: zeros after them up to the size of a whole screen (128 + 32000 bytes).
std::vector<uint8_t> MakeNeochrome(int width, int height, int planes, const std::vector<uint16_t>& palette,
                                   const std::vector<uint8_t>& pixels, int resolution = 0, bool padded = true);
// A Sun raster: the 32-byte header (type 1 is standard), a colour map of `mapLength`
// bytes (entry i: red 3i, green 5i + 1, blue 7i + 2, as far as the length holds whole
// entries; a remainder is zeros), then `pixels` as stored.
std::vector<uint8_t> MakeSunRaster(uint32_t w, uint32_t h, uint32_t depth, const std::vector<uint8_t>& pixels,
                                   uint32_t mapLength = 0, uint32_t type = 1);
// PCX run-length data: runs of 2 to 63 bytes and bytes of 0xC0 or more as (0xC0 | n, value).
std::vector<uint8_t> PcxRleEncode(const std::vector<uint8_t>& bytes);
// A PCX file: the 128-byte header, `data` as stored (run-length encoded first when
// `encodeData`), then, when `extendedPalette`, 0x0C and 256 entries (i, 255 - i, i / 2).
// Header palette entry i is (16i, 16i + 1, 16i + 2).
struct PcxLayout {
    int version = 5, encoding = 1, depthByte = 8, planes = 1, bytesPerLine = 0;
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool encodeData = true;
    bool extendedPalette = false;
};
std::vector<uint8_t> MakePcx(const PcxLayout& layout, const std::vector<uint8_t>& data);

// Pictor blocks for `target` (the packed rows of the whole picture): the first block holds
// its last `blockBytes` bytes, each later block the bytes before; runs of 4 or more and
// the marker itself are written as marker, count (0 and a 16-bit count above 255), value.
std::vector<uint8_t> PictorBlocks(const std::vector<uint8_t>& target, size_t blockBytes, uint8_t marker = 0xAA);
// One block: its head (size, unpacked size, marker) and the encoded bytes as given.
std::vector<uint8_t> PictorBlock(uint32_t unpacked, uint8_t marker, const std::vector<uint8_t>& encoded);
// A Pictor file: the 17-byte header (palette size = palette.size() unless given), the
// palette bytes, the block count and the blocks as given.
std::vector<uint8_t> MakePictor(int w, int h, int planeInfo, int paletteFlag, const std::vector<uint8_t>& palette,
                                int blockCount, const std::vector<uint8_t>& blocks, int paletteSize = -1);

// A Targa file: the 18-byte header, an ID of `idLength` bytes, the colour map bytes and
// the pixel data as given.
struct TgaLayout {
    int idLength = 0, mapType = 0, imageType = 2, mapLength = 0, mapBits = 0;
    int width = 1, height = 1, depth = 24, descriptor = 0x20;
};
std::vector<uint8_t> MakeTga(const TgaLayout& layout, const std::vector<uint8_t>& map, const std::vector<uint8_t>& pixels);
// Targa run-length packets of `bytes`-byte pixels: runs of 2 or more, raw packets between.
std::vector<uint8_t> TgaRleEncode(const std::vector<uint8_t>& pixels, int bytes);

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

// EXIF blocks for the orientation. An IFD entry as written (a SHORT's value stands in the
// first two bytes of the value field, any other type's as four).
struct ExifEntry {
    uint16_t tag, type;
    uint32_t count, value;
};
// A TIFF header ("II" or "MM", 42, the IFD0 offset `ifd0`, 8 unless given) followed at
// offset 8 by one IFD of `entries` (its count `count` unless negative) and the link
// `next` to another IFD.
std::vector<uint8_t> ExifTiff(bool bigEndian, const std::vector<ExifEntry>& entries, uint32_t ifd0 = 8,
                              int64_t count = -1, uint32_t next = 0);
// A JPEG APP1 segment: FF E1, the length, "Exif" and two zeros, then `tiff`.
std::vector<uint8_t> ExifApp1(const std::vector<uint8_t>& tiff);
// A JPEG file with `segment` put right after its SOI.
std::vector<uint8_t> WithSegment(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& segment);
// A JPEG whose EXIF block gives `orientation` (one SHORT, after another entry).
std::vector<uint8_t> OrientedJpeg(const std::vector<uint8_t>& jpeg, int orientation, bool bigEndian = false);
// WebP: a writer of lossless (VP8L) bitstreams, least significant bit first, and the
// RIFF chunks around them.
struct Vp8lBits {
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    int n = 0;
    Vp8lBits& Put(uint32_t value, int bits);
    // A prefix code's bits, its first (most significant) bit first.
    Vp8lBits& PutCode(uint32_t code, int length);
    std::vector<uint8_t> Done();  // padded with zeros to a byte
};
// The 5-byte header of a VP8L chunk, as the first bits of a writer.
Vp8lBits Vp8lStart(int width, int height, bool alpha);
// A canonical prefix code of these lengths, written in the normal form (every length
// through a code-length code of 4-bit codes).
struct Vp8lCode {
    std::vector<uint8_t> lengths;
    std::vector<uint32_t> codes;
    explicit Vp8lCode(std::vector<uint8_t> lengths);
    void Write(Vp8lBits& b) const;
    void Emit(Vp8lBits& b, int symbol) const;  // nothing when the code has one symbol
};
// A code of `alphabet` symbols that uses only `symbols` (1, 2, 4, 8 ... of them), all of
// one length.
Vp8lCode FlatCode(int alphabet, const std::vector<int>& symbols);
// The five codes of a group; `cacheBits` widens the green alphabet.
struct Vp8lGroup {
    Vp8lCode green, red, blue, alpha, distance;
    void Write(Vp8lBits& b) const;
    void Literal(Vp8lBits& b, uint32_t argb) const;
    // A backward reference of `length` pixels at distance code `code` (1 to 120: the
    // neighbourhood map, above: code - 120 pixels back).
    void Copy(Vp8lBits& b, uint32_t length, uint32_t code) const;
    void Cached(Vp8lBits& b, int index) const { green.Emit(b, 280 + index); }
};
// A group that can write exactly the given pixels as literals, and the backward
// references of `lengths` and `distanceCodes` (prefix codes only for what is needed).
Vp8lGroup GroupFor(const std::vector<uint32_t>& pixels, int cacheBits = 0, const std::vector<uint32_t>& lengths = {},
                   const std::vector<uint32_t>& distanceCodes = {}, const std::vector<int>& cacheIndexes = {});
// A RIFF WEBP file of these chunks (type, payload), with pad bytes after odd payloads.
std::vector<uint8_t> WebpFile(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks);
std::vector<uint8_t> WebpVp8x(uint8_t flags, int canvasWidth, int canvasHeight);
std::vector<uint8_t> WebpAnmf(int x, int y, int width, int height, uint8_t flags,
                              const std::vector<std::pair<std::string, std::vector<uint8_t>>>& frame);
// A lossless picture of literal pixels only: no transform, no cache, one group.
std::vector<uint8_t> Vp8lLiterals(int width, int height, const std::vector<uint32_t>& argb, bool alpha);
// A bitmap with an information header of `headerSize` bytes (40, 52, 56, 64, 108 or 124)
// and no colour table: the masks (red, green, blue, alpha) inside the header from 52
// bytes on, right after a 40-byte one for compression 3 (three masks) and 6 (four).
std::vector<uint8_t> MakeBmpHeader(uint32_t headerSize, int32_t w, int32_t h, int bits, int compression,
                                   const std::vector<uint32_t>& masks, const std::vector<uint8_t>& pixels);
// An icon file with one entry for each image given: {width, height, bit count, image bytes}.
struct IconEntry {
    int w, h, bits;
    std::vector<uint8_t> image;
};
std::vector<uint8_t> MakeIconOf(const std::vector<IconEntry>& entries);
// A 32-bit icon image: the 40-byte header (2h rows), the blue, green, red, alpha pixels
// given top row first stored bottom up, and a 1-bit mask of all ones.
std::vector<uint8_t> Icon32Image(int w, int h, const std::vector<uint8_t>& bgraTopDown);
// An animated GIF: a two-bit global table (0 red, 1 green, 2 blue, 3 yellow), a NETSCAPE2.0
// loop count when `loopCount` is 0 or more, and the frames with their graphic control
// extensions (pixels given in display order, interlaced ones written in pass order).
struct GifAnimationFrame {
    int left, top, w, h;
    std::vector<uint8_t> pixels;
    int disposal = 0;
    int delayCs = 0;
    int transparent = -1;
    bool interlaced = false;
    bool control = true;  // with a graphic control extension
};
std::vector<uint8_t> AnimatedGif(int screenW, int screenH, const std::vector<GifAnimationFrame>& frames,
                                 int loopCount = -1);
