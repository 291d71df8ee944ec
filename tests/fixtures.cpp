/*
 * Builds small picture files and slideshow scripts byte by byte in memory, from layout records and
 * raw pixels, and gathers them into one list of named samples. Data goes one way: pixels are put
 * into the format's row, plane or pass order, packed by its encoder, wrapped in blocks, chunks or
 * segments with their lengths, and appended behind a header. Offsets a header needs are worked out
 * before it is written or, in MakeTiff, patched in afterwards. Many header fields are taken as the
 * caller gives them, so files that contradict themselves can be built too. No builder keeps state
 * between calls; ReaderFixtures alone holds on to its result, made on the first call.
 */
#include "fixtures.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

using V = std::vector<uint8_t>;

// The one GIF bit packer: codes least significant bit first, as a decoder reads them.
struct BitWriter {
    // Whole bytes finished so far; the bits still waiting sit in acc. Fewer than 8 wait between
    // calls, so a 12-bit code brings at most 19 bits into the 32-bit accumulator.
    V bytes;
    uint32_t acc = 0;
    int n = 0;
    void put(uint32_t code, int width) {
        // The code must fit in its width, as higher bits would be ORed into the code that follows.
        // Code 4 and then code 1, both 3 bits wide, make 4 | 1 << 3 = 0x0C.
        acc |= code << n;
        n += width;
        while (n >= 8) {
            bytes.push_back((uint8_t)acc);
            acc >>= 8;
            n -= 8;
        }
    }
    // Sends a last, partly filled byte with its upper bits zero. Codes put before this and not
    // flushed would be missing from bytes.
    void flush() {
        if (n > 0) bytes.push_back((uint8_t)acc);
        acc = 0;
        n = 0;
    }
};

// Wraps LZW bytes as GIF image data: the minimum code size, sub-blocks of at most 255 bytes behind
// a length byte each, and a zero length as the end. 600 bytes become blocks of 255, 255 and 90; no
// bytes leave just the code size and the end.
V Blocks(int minCodeSize, const V& data) {
    V out{(uint8_t)minCodeSize};
    for (size_t i = 0; i < data.size(); i += 255) {
        size_t n = data.size() - i < 255 ? data.size() - i : 255;
        out.push_back((uint8_t)n);
        out.insert(out.end(), data.begin() + i, data.begin() + i + n);
    }
    out.push_back(0);
    return out;
}

// Icon image data: 40-byte header, 2^bits grey colours, rows of indexes filled with `fill`.
V IconImage(int w, int h, int bits, uint8_t fill) {
    Bytes b;
    // The height is stored doubled because an icon's bitmap header counts the rows of the mask
    // along with the colour rows.
    b.le32(40).le32(w).le32(2 * h).le16(1).le16(bits).le32(0).fill(20, 0);
    for (int i = 0; i < (1 << bits); ++i) b.u8(i).u8(i).u8(i).u8(0);
    // Rows are padded to whole 32-bit words: 16 pixels of 4 bits are 64 bits, so (64 + 31) / 32 *
    // 4 = 8 bytes.
    int rowLen = ((w * bits + 31) / 32) * 4;
    b.fill((size_t)rowLen * h, fill);
    return b.v;
}

}  // namespace

// Packs pixels as a GIF LZW stream of minimum code size m. The table maps a known string's code
// and the pixel after it to the code of the longer string, so strings are never stored whole.
// Pixels must be below 1 << m, where the clear and end codes begin. Pixels 0 1 1 0 with m = 2 give
// codes 4, 0, 1, 1 in 3 bits, then 0 and 5 in 4 bits.
V GifLzwEncode(const V& pixels, int m) {
    const int clear = 1 << m, end = clear + 1;
    BitWriter w;
    int width = m + 1, next = clear + 2;
    std::map<std::pair<int, int>, int> table;
    w.put(clear, width);
    // Without pixels there is no first string to start from, so the stream is only the clear and
    // end codes.
    if (pixels.empty()) {
        w.put(end, width);
        w.flush();
        return Blocks(m, w.bytes);
    }
    int cur = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        auto it = table.find({cur, pixels[i]});
        // The string grows as long as the table knows it; nothing is written until a pixel breaks
        // the match.
        if (it != table.end()) {
            cur = it->second;
            continue;
        }
        // The longest known string goes out first, at the width in force before the new entry is
        // made, since the decoder has not made that entry yet.
        w.put(cur, width);
        if (next < 4096) {
            table[{cur, pixels[i]}] = next++;
            // The decoder runs one entry behind, so the width grows only once the code 1 << width
            // itself has been given out. With m = 2, entry 8 takes next to 9, and the following
            // code is 4 bits wide.
            if (next > (1 << width) && width < 12) ++width;
        } else {
            // A full table of 4096 entries is dropped on both sides: the clear code still goes out
            // at the old width, and only then do width and next go back to their starting values.
            w.put(clear, width);
            table.clear();
            width = m + 1;
            next = clear + 2;
        }
        // The pixel that broke the match begins the next string; it has not been written in any
        // form yet.
        cur = pixels[i];
    }
    // The loop writes a string only when a pixel breaks it, so the last one is still pending here.
    w.put(cur, width);
    // The decoder adds an entry for this code too, which may widen the end code.
    if (next < 4096 && next + 1 > (1 << width) && width < 12) ++width;
    w.put(end, width);
    w.flush();
    return Blocks(m, w.bytes);
}

// Packs codes chosen by hand, each a pair of code and width, for streams GifLzwEncode would not
// produce. The caller keeps track of the widths and supplies the clear and end codes.
V GifPackCodes(int m, const std::vector<std::pair<int, int>>& codes) {
    BitWriter w;
    for (auto& c : codes) w.put((uint32_t)c.first, c.second);
    w.flush();
    return Blocks(m, w.bytes);
}

// Writes a GIF with one image: header, optional global colour table, comments, image descriptor,
// optional local table, data and trailer. Pixels come in top-down order; the interlaced order is
// made here.
V MakeGif(const GifLayout& s, const V& pixels) {
    Bytes b;
    b.str("GIF").str(s.version).le16(s.screenW).le16(s.screenH);
    // The flag byte holds the table's size as bits - 1, so 4 bits are stored as 0x83. Zero
    // globalBits means no table, and the flag bit must stay clear or a reader would take the next
    // bytes for colours.
    b.u8(s.globalBits ? 0x80 | (s.globalBits - 1) : 0).u8(0).u8(0);
    // Colour i is 3i, 5i, 7i, so that the three channels differ and a swapped order shows.
    auto table = [&](int bits) {
        for (int i = 0; i < (1 << bits); ++i) b.u8(i * 3).u8(i * 5).u8(i * 7);
    };
    if (s.globalBits) table(s.globalBits);
    for (auto& c : s.comments) {
        b.u8(0x21).u8(0xFE);
        // A comment is cut into sub-blocks of at most 255 characters; an empty one skips the loop
        // and is only its introducer and terminator. The text must hold no zero byte, since it
        // passes as a C string while n counts the whole piece.
        for (size_t i = 0; i < c.size(); i += 255) {
            size_t n = c.size() - i < 255 ? c.size() - i : 255;
            b.u8((unsigned)n);
            b.str(c.substr(i, n).c_str());
        }
        b.u8(0);
    }
    b.u8(0x2C).le16(0).le16(0).le16(s.imageW).le16(s.imageH);
    b.u8((s.localBits ? 0x80 | (s.localBits - 1) : 0) | (s.interlaced ? 0x40 : 0));
    if (s.localBits) table(s.localBits);
    // A ready stream takes the place of the pixels, which are then ignored. It must already carry
    // its code size byte and sub-blocks, as GifPackCodes returns them.
    if (!s.lzw.empty()) {
        b.add(s.lzw).u8(0x3B);
        return b.v;
    }
    // A zero image size stays zero in the descriptor, but the rows are then counted by the
    // screen's size, so pixels must cover that.
    int w = s.imageW ? s.imageW : s.screenW, h = s.imageH ? s.imageH : s.screenH;
    V stored;
    if (!s.interlaced) {
        stored = pixels;
    } else {
        // The four interlace passes, as first row and step. Nine rows are stored in the order 0 8
        // 4 2 6 1 3 5 7.
        static const int first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int p = 0; p < 4; ++p)
            for (int y = first[p]; y < h; y += step[p])
                stored.insert(stored.end(), pixels.begin() + y * w, pixels.begin() + (y + 1) * w);
    }
    // The local table decides how wide the indexes are when there is one. GIF has no minimum code
    // size below 2, so two-colour pictures use 2 as well.
    int bits = s.localBits ? s.localBits : s.globalBits;
    b.add(GifLzwEncode(stored, bits < 2 ? 2 : bits));
    b.u8(0x3B);
    return b.v;
}

// Writes a bitmap with either the 12-byte core header or the 40-byte one. Pixels are copied as
// they come: the caller pads rows to 4 bytes and orders them bottom-up, or top-down with a
// negative h.
V MakeBmp(int32_t w, int32_t h, int bits, int compression, const V& pixels, bool core, int planes) {
    int entries = bits <= 8 ? 1 << bits : 0;
    int entrySize = core ? 3 : 4;
    // The pixels start behind file header, info header and palette: with 8 bits 14 + 40 + 256 * 4
    // = 1078, or 14 + 12 + 256 * 3 = 794 with a core header. Above 8 bits there is no palette to
    // count.
    uint32_t offset = 14 + (core ? 12 : 40) + entries * entrySize;
    Bytes b;
    b.str("BM").le32(offset + (uint32_t)pixels.size()).le32(0).le32(offset);
    if (core)
        b.le32(12).le16((unsigned)w).le16((unsigned)h).le16(planes).le16(bits);
    else
        b.le32(40).le32((uint32_t)w).le32((uint32_t)h).le16(planes).le16(bits).le32(compression).fill(20, 0);
    for (int i = 0; i < entries; ++i) {
        b.u8(i * 10).u8(i * 10 + 1).u8(i * 10 + 2);  // blue, green, red
        // Core palettes have three bytes an entry; the fourth, unused byte belongs to the larger
        // header only and must agree with entrySize above.
        if (!core) b.u8(0);
    }
    return b.add(pixels).v;
}

// Writes an icon (type 1) or cursor (type 2) file from width, height and bits of its images. Image
// i is filled with the byte i + 1, so a test can tell which one a reader picked.
V MakeIcon(const std::vector<std::tuple<int, int, int>>& entries, int type) {
    Bytes b;
    b.le16(0).le16(type).le16((unsigned)entries.size());
    // Image data starts behind the 6-byte header and one 16-byte directory entry for each image.
    // With two entries that is 38; a first image of 16 by 16 at 4 bits is 40 + 64 + 128 = 232
    // bytes, so the second lies at 270.
    uint32_t offset = 6 + 16 * (uint32_t)entries.size();
    std::vector<V> images;
    for (size_t i = 0; i < entries.size(); ++i) {
        auto [w, h, bits] = entries[i];
        images.push_back(IconImage(w, h, bits, (uint8_t)(i + 1)));
        b.u8(w).u8(h).u8(0).u8(0).le16(1).le16(bits).le32((uint32_t)images.back().size()).le32(offset);
        offset += (uint32_t)images.back().size();
    }
    // The images go out only after the whole directory, in the same order, as the offsets were
    // added up that way.
    for (auto& im : images) b.add(im);
    return b.v;
}

// Wraps data as a PNG chunk: big-endian length, four-letter type, data, CRC. The length counts the
// data alone.
std::vector<uint8_t> PngChunk(const char* type, const std::vector<uint8_t>& data) {
    Bytes c;
    uint32_t n = (uint32_t)data.size();
    c.u8(n >> 24).u8(n >> 16).u8(n >> 8).u8(n).str(type).add(data);
    // The CRC covers type and data but not the length, hence the four bytes passed over.
    uint32_t crc = (uint32_t)crc32(0, c.v.data() + 4, (uInt)(c.v.size() - 4));
    return c.u8(crc >> 24).u8(crc >> 16).u8(crc >> 8).u8(crc).v;
}

// Builds the 13 data bytes of the header chunk and wraps them. Values are not checked, so a header
// PNG does not allow can be made with a correct CRC.
std::vector<uint8_t> PngHeader(uint32_t w, uint32_t h, int depth, int colourType, int interlace, int compression,
                               int filter) {
    Bytes d;
    d.u8(w >> 24).u8(w >> 16).u8(w >> 8).u8(w).u8(h >> 24).u8(h >> 16).u8(h >> 8).u8(h);
    d.u8(depth).u8(colourType).u8(compression).u8(filter).u8(interlace);
    return PngChunk("IHDR", d.v);
}

// Puts the signature before the chunks and changes nothing in them: order, repeats and missing
// chunks are up to the caller.
std::vector<uint8_t> PngFile(const std::vector<std::vector<uint8_t>>& chunks) {
    Bytes f;
    f.u8(0x89).str("PNG").u8(13).u8(10).u8(26).u8(10);
    for (const auto& c : chunks) f.add(c);
    return f.v;
}

// Compresses into a zlib stream at the given level. The buffer starts at zlib's upper bound for
// the input; compress2 then sets n to the length really used, and the vector is cut to it.
std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& raw, int level) {
    uLongf n = compressBound((uLong)raw.size());
    std::vector<uint8_t> out(n);
    compress2(out.data(), &n, raw.data(), (uLong)raw.size(), level);
    out.resize(n);
    return out;
}

// Bits of one pixel before filtering: samples for the colour type times depth, so RGBA at 16 bits
// gives 64. Types 1 and 5, which PNG does not define, give 0; a type outside 0 to 6 counts as one
// sample.
int PngRawBits(int type, int depth) {
    static const int samples[7] = {1, 0, 3, 1, 2, 0, 4};
    return (type >= 0 && type <= 6 ? samples[type] : 1) * depth;
}

namespace {

// The bits of pixel x of a packed row, most significant first, as whole bytes of the
// pixel (rawBits >= 8) or one value (below 8).
void CopyPixelBits(const uint8_t* src, size_t sx, uint8_t* dst, size_t dx, int bits) {
    if (bits >= 8) {
        std::memcpy(dst + dx * (bits / 8), src + sx * (bits / 8), (size_t)bits / 8);
        return;
    }
    int ppb = 8 / bits, mask = (1 << bits) - 1;
    // Pixel 1 of a 2-bit row lies in bits 5 and 4 of byte 0: the shift is 8 - 2 * (1 + 1) = 4, and
    // the mask 3 drops the pixel before it.
    int v = (src[sx / ppb] >> (8 - bits * (int)(sx % ppb + 1))) & mask;
    // The value is ORed in, so the target bits must be zero beforehand; the caller clears its row
    // for that.
    dst[dx / ppb] = (uint8_t)(dst[dx / ppb] | v << (8 - bits * (int)(dx % ppb + 1)));
}

// Picks whichever of left (a), above (b) and upper left (c) is nearest to a + b - c. With 10, 20
// and 15 the estimate is 15, so c wins. Ties go to a, then b; a decoder breaks them the same way,
// and another order would give other bytes.
uint8_t PaethPredictor(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (uint8_t)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

}  // namespace

// Turns packed, uninterlaced rows into the bytes PNG compresses: a filter number and the filtered
// row, pass by pass when interlaced. Raw must hold L.h rows of fullRow bytes, and L.filters must
// not be empty, as its size is a divisor.
std::vector<uint8_t> PngFilteredStream(const PngLayout& L, const std::vector<uint8_t>& raw) {
    // Each Adam7 pass as first column, column step, first row, row step. Without interlace the
    // single pass of plain takes all pixels.
    static const int adam7[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                    {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
    static const int plain[1][4] = {{0, 1, 0, 1}};
    const int bits = PngRawBits(L.colourType, L.depth);
    const size_t fullRow = ((size_t)L.w * bits + 7) / 8;
    // Filters compare a byte with the one a whole pixel earlier, and at least one byte: 1 for
    // 2-bit grey, 8 for 16-bit RGBA.
    const int unit = (bits + 7) / 8;
    std::vector<uint8_t> out;
    size_t streamRow = 0;
    for (int p = 0; p < (L.interlace ? 7 : 1); ++p) {
        const int* a = L.interlace ? adam7[p] : plain[0];
        // Columns of the pass, rounded up: 9 pixels give (9 + 7) / 8 = 2 in the first pass and (9
        // - 4 + 7) / 8 = 1 in the second. The comparison comes first because the unsigned
        // subtraction would wrap in a picture narrower than the pass's first column.
        size_t pw = L.w > (uint32_t)a[0] ? (L.w - a[0] + a[1] - 1) / a[1] : 0;
        size_t ph = L.h > (uint32_t)a[2] ? (L.h - a[2] + a[3] - 1) / a[3] : 0;
        // A pass without columns writes nothing at all, not even filter numbers; a decoder skips
        // it in the same way.
        if (pw == 0) continue;
        size_t len = (pw * bits + 7) / 8;
        // A fresh zero row for each pass, since a pass's first row has no row above it, whatever
        // the pass before ended with.
        std::vector<uint8_t> prev(len, 0), cur(len);
        for (size_t j = 0; j < ph; ++j) {
            // CopyPixelBits ORs narrow pixels into place, so bits left from the row before have to
            // go first.
            std::fill(cur.begin(), cur.end(), 0);
            const uint8_t* src = raw.data() + (a[2] + j * a[3]) * fullRow;
            for (size_t i = 0; i < pw; ++i) CopyPixelBits(src, a[0] + i * a[1], cur.data(), i, bits);
            // Filters are taken in turn over the whole stream, the count running on from pass to
            // pass: {4, 3, 1} gives the fourth row 4 again.
            uint8_t f = L.filters[streamRow++ % L.filters.size()];
            out.push_back(f);
            for (size_t x = 0; x < len; ++x) {
                // Predictions use the unfiltered bytes, which is what a decoder has rebuilt by
                // then. Neighbours left of the row or above the pass count as 0.
                int left = x >= (size_t)unit ? cur[x - unit] : 0, up = j ? prev[x] : 0;
                int upLeft = x >= (size_t)unit && j ? prev[x - unit] : 0;
                // A filter number other than 1 to 4 predicts 0, so the row goes out unchanged
                // behind that number, even one PNG does not define.
                int pred = f == 1 ? left : f == 2 ? up : f == 3 ? (left + up) / 2 : f == 4 ? PaethPredictor(left, up, upLeft) : 0;
                // The difference is kept modulo 256; a decoder's addition wraps back to the same
                // byte.
                out.push_back((uint8_t)(cur[x] - pred));
            }
            prev = cur;
        }
    }
    return out;
}

// Builds a whole PNG: header, palette if any, compressed pixels, end. The palette goes before the
// pixel data, as PNG demands.
std::vector<uint8_t> MakePng(const PngLayout& L, const std::vector<uint8_t>& raw) {
    std::vector<std::vector<uint8_t>> chunks = {PngHeader(L.w, L.h, L.depth, L.colourType, L.interlace)};
    if (L.paletteEntries) {
        Bytes pal;
        // Colour i is 3i, 5i + 1, 7i + 2, so the channels differ even in colour 0.
        for (int i = 0; i < L.paletteEntries; ++i) pal.u8(3 * i).u8(5 * i + 1).u8(7 * i + 2);
        chunks.push_back(PngChunk("PLTE", pal.v));
    }
    std::vector<uint8_t> z = ZlibCompress(PngFilteredStream(L, raw));
    // A zero piece size means one IDAT chunk for the whole stream. With a size of 1 each
    // compressed byte gets a chunk of its own, which a reader must join before inflating.
    size_t piece = L.idatPiece ? L.idatPiece : z.size();
    for (size_t at = 0; at < z.size(); at += piece)
        chunks.push_back(PngChunk("IDAT", std::vector<uint8_t>(z.begin() + at, z.begin() + std::min(z.size(), at + piece))));
    chunks.push_back(PngChunk("IEND", {}));
    return PngFile(chunks);
}

namespace {

// Codes most significant bit first, as the TIFF LZW decoder reads them.
struct MsbWriter {
    // Finished bytes; the n lowest bits of acc are those still waiting, fewer than 8 between
    // calls.
    V bytes;
    uint32_t acc = 0;
    int n = 0;
    void put(uint32_t code, int width) {
        acc = (acc << width) | code;
        n += width;
        while (n >= 8) {
            // The oldest bits are the highest, so the top 8 of the n waiting bits form the next
            // byte. Code 256 in 9 bits sends 0x80 and keeps a single 0 bit.
            bytes.push_back((uint8_t)(acc >> (n - 8)));
            n -= 8;
            // Bits already sent are masked off, or they would come back in the bytes that follow.
            acc &= (1u << n) - 1;
        }
    }
    void flush() {
        // The remaining bits move to the top of the last byte, with zeros below them: the opposite
        // side to BitWriter's padding.
        if (n > 0) bytes.push_back((uint8_t)(acc << (8 - n)));
        acc = 0;
        n = 0;
    }
};

}  // namespace

// Packs bytes as a TIFF LZW strip with the string table of GifLzwEncode, but codes start at 9
// bits, 256 clears, 257 ends and new entries begin at 258. clearAt sets the entry count at which
// the table is dropped. Bytes 1 to 6 become eight 9-bit codes, 9 bytes in all; empty input gives
// only the clear and end codes.
V TiffLzwEncode(const V& in, int clearAt) {
    MsbWriter w;
    int width = 9, next = 258;
    std::map<std::pair<int, int>, int> table;
    w.put(256, width);
    if (!in.empty()) {
        int cur = in[0];
        for (size_t i = 1; i < in.size(); ++i) {
            auto it = table.find({cur, in[i]});
            if (it != table.end()) {
                cur = it->second;
                continue;
            }
            w.put(cur, width);
            if (next < 4096) {
                table[{cur, in[i]}] = next++;
                // The decoder makes this entry one code later and widens at 2^n - 1.
                if (next == (1 << width) && width < 12) ++width;
                // The check comes after the widening, so the clear code has the width the decoder
                // expects next. After it both sides are back at 9 bits and entry 258.
                if (next == clearAt) {
                    w.put(256, width);
                    table.clear();
                    width = 9;
                    next = 258;
                }
            }
            // Starts the next string with the byte that broke the match, also right after a clear,
            // so no input is lost there.
            cur = in[i];
        }
        w.put(cur, width);
        // The decoder's entry for the last code may widen the end code.
        if (next == (1 << width) - 1 && width < 12) ++width;
    }
    w.put(257, width);
    w.flush();
    return w.bytes;
}

// The TIFF counterpart of GifPackCodes: the caller's codes and widths, highest bit first, without
// any block lengths around them.
V TiffPackCodes(const std::vector<std::pair<int, int>>& codes) {
    MsbWriter w;
    for (auto& c : codes) w.put((uint32_t)c.first, c.second);
    w.flush();
    return w.bytes;
}

// Applies TIFF's horizontal predictor to 8-bit rows: each sample becomes its difference from the
// same sample of the pixel to the left, the first pixel staying as it is. One-sample pixels 10 12
// 15 become 10 2 3. Works on a copy; width and samples must be above zero or the row loop would
// not advance, and an incomplete last row stays unchanged.
V TiffDifference(V rows, int width, int samples) {
    const size_t rowLen = (size_t)width * samples;
    for (size_t r = 0; r + rowLen <= rows.size(); r += rowLen)
        for (size_t i = rowLen; i-- > (size_t)samples;) rows[r + i] = (uint8_t)(rows[r + i] - rows[r + i - samples]);
    return rows;
}

// Packs bytes as PackBits: runs of 3 to 128 equal bytes as a count and a value, the rest as
// literals of up to 128. 5 5 5 1 2 becomes FE 05 01 01 02. It knows nothing of rows, so a caller
// whose format packs rows singly must pass them one by one.
V PackBitsEncode(const V& in) {
    V out;
    size_t i = 0;
    while (i < in.size()) {
        size_t run = 1;
        while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
        if (run >= 3) {
            // A run's count byte is 257 - run: 3 is stored as 254 and 128 as 129. Lower values, 0
            // to 127, announce literals, so the two cannot be confused.
            out.push_back((uint8_t)(257 - run));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        // A literal run up to the next run of three or 128 bytes.
        size_t n = 0;
        // Two equal bytes stay inside a literal, since packing them would save nothing; only three
        // in a row end it.
        while (i + n < in.size() && n < 128 &&
               !(i + n + 2 < in.size() && in[i + n] == in[i + n + 1] && in[i + n] == in[i + n + 2]))
            ++n;
        if (n == 0) n = 1;
        out.push_back((uint8_t)(n - 1));
        out.insert(out.end(), in.begin() + i, in.begin() + i + n);
        i += n;
    }
    return out;
}

namespace {

// Big-endian writers for the IFF, MacPaint and Neochrome headers below.
void Be16(Bytes& b, uint32_t x) { b.u8(x >> 8).u8(x); }
void Be32(Bytes& b, uint32_t x) { b.u8(x >> 24).u8(x >> 16).u8(x >> 8).u8(x); }
// Writes an IFF chunk: id, big-endian size, data. Odd data gets a zero byte that the size leaves
// out, so that the next chunk starts at an even place.
void IffChunk(Bytes& b, const char* id, const V& data) {
    b.str(id);
    Be32(b, (uint32_t)data.size());
    b.add(data);
    if (data.size() & 1) b.u8(0);
}

}  // namespace

// Lays pixel values out as the body of an IFF picture: whole pixels in a row for the form "PBM ",
// one bit plane after another within each row otherwise. Bit p of a value goes to plane p, so
// value 5 sets planes 0 and 2.
V IffBody(const IffLayout& s, const std::vector<uint32_t>& pixels) {
    const bool pbm = std::strcmp(s.form, "PBM ") == 0;
    const int w = s.width;
    V body;
    for (int y = 0; y < s.height; ++y) {
        const uint32_t* row = pixels.data() + (size_t)y * w;
        if (pbm) {
            size_t start = body.size();
            for (int x = 0; x < w; ++x) {
                // A 24-bit pixel puts its lowest byte first, the order in which the planes of the
                // other form also count its bits.
                if (s.planes == 24) {
                    body.push_back((uint8_t)row[x]);
                    body.push_back((uint8_t)(row[x] >> 8));
                    body.push_back((uint8_t)(row[x] >> 16));
                } else {
                    body.push_back((uint8_t)row[x]);
                }
            }
            // Rows of whole pixels are padded to an even length, so 3 one-byte pixels take 4
            // bytes.
            if ((body.size() - start) & 1) body.push_back(0);
            continue;
        }
        // Plane rows take whole 16-bit words: 20 pixels need 2 words, so 4 bytes for each plane.
        const int words = (w + 15) / 16;
        // With masking 1 a mask plane follows the colour planes of every row. Its bits are all
        // set, the padding included.
        for (int p = 0; p < s.planes + (s.masking == 1 ? 1 : 0); ++p) {
            for (int k = 0; k < 2 * words; ++k) {
                uint8_t byte = 0;
                for (int b = 0; b < 8; ++b) {
                    int x = 8 * k + b;
                    // The width is tested before the pixel is read: padding bits lie past the row,
                    // and in the last row past the end of the pixels.
                    bool bit = p == s.planes ? true : x < w && ((row[x] >> p) & 1);
                    if (bit) byte |= (uint8_t)(0x80 >> b);
                }
                body.push_back(byte);
            }
        }
    }
    // The body is packed in one go, so a run may pass from one plane or row into the next.
    return s.compression == 1 ? PackBitsEncode(body) : body;
}

// Builds an IFF picture: BMHD, CMAP, extra chunks and the body, inside one FORM. The BMHD repeats
// the layout's planes, masking and compression, and IffBody follows the same fields, so header and
// data agree.
V MakeIff(const IffLayout& s, const std::vector<uint32_t>& pixels) {
    Bytes bmhd;
    Be16(bmhd, s.width);
    Be16(bmhd, s.height);
    bmhd.fill(4, 0).u8(s.planes).u8(s.masking).u8(s.compression).u8(0);
    Be16(bmhd, 0);
    bmhd.u8(10).u8(11);
    Be16(bmhd, s.width);
    Be16(bmhd, s.height);
    Bytes cmap;
    // A negative count means a full palette for the planes, 16 colours for 4 planes, and none
    // above 8 planes. A count of 0 leaves the CMAP out; any other count is used as it is and may
    // not match the planes.
    int entries = s.cmapEntries < 0 ? (s.planes <= 8 ? 1 << s.planes : 0) : s.cmapEntries;
    for (int i = 0; i < entries; ++i) cmap.u8(3 * i + 1).u8(5 * i + 2).u8(7 * i + 3);
    Bytes chunks;
    // With cmapFirst the palette comes before the header, so a reader cannot count on having seen
    // the BMHD by then.
    if (entries && s.cmapFirst) IffChunk(chunks, "CMAP", cmap.v);
    IffChunk(chunks, "BMHD", bmhd.v);
    if (entries && !s.cmapFirst) IffChunk(chunks, "CMAP", cmap.v);
    for (const auto& c : s.extra) IffChunk(chunks, c.first.c_str(), c.second);
    IffChunk(chunks, "BODY", IffBody(s, pixels));
    Bytes f;
    f.str("FORM");
    // The FORM's size covers the four-letter form type as well as the chunks, hence the 4. The
    // chunks are already padded to even lengths, so nothing needs adding here.
    Be32(f, (uint32_t)chunks.size() + 4);
    f.str(s.form).add(chunks.v);
    return f.v;
}

// Builds a MacPaint file: prefix bytes of 0x11, a 512-byte header that is zero but for its
// version, and 720 rows of 72 bytes, 576 pixels each.
V MakeMacPaint(const V& bits, uint32_t prefix, uint32_t version) {
    Bytes f;
    f.fill(prefix, 0x11);
    Be32(f, version);
    f.fill(508, 0);
    V picture(bits);
    // Shorter pictures are filled up with zero bytes and longer ones cut, so the row loop can rely
    // on 51840 bytes.
    picture.resize(72 * 720);
    // Each row is packed by itself, so no run crosses a row; a file can therefore be cut exactly
    // between two rows.
    for (size_t y = 0; y < 720; ++y)
        f.add(PackBitsEncode(V(picture.begin() + 72 * y, picture.begin() + 72 * (y + 1))));
    return f.v;
}

// Builds a Neochrome picture: a 128-byte big-endian header and planar pixels. Planes, width and
// height are written at bytes 52, 58 and 60; samples that edit the header afterwards depend on
// these places.
V MakeNeochrome(int width, int height, int planes, const std::vector<uint16_t>& palette, const V& pixels,
                int resolution, bool padded) {
    Bytes f;
    Be16(f, 0);
    Be16(f, (uint32_t)resolution);
    // There are always 16 palette words: missing colours are 0 and any beyond 16 are ignored.
    for (int i = 0; i < 16; ++i) Be16(f, i < (int)palette.size() ? palette[i] : 0);
    f.fill(52 - f.size(), 0);
    Be16(f, (uint32_t)planes);
    Be16(f, 0);
    Be16(f, 0);
    Be16(f, (uint32_t)width);
    Be16(f, (uint32_t)height);
    f.fill(128 - f.size(), 0);
    // Pixels go in groups of 16, one word for each plane and the planes side by side: 32 pixels in
    // 4 planes are 2 groups of 8 bytes.
    for (int y = 0; y < height; ++y)
        for (int g = 0; g < (width + 15) / 16; ++g)
            for (int p = 0; p < planes; ++p) {
                uint32_t word = 0;
                for (int i = 0; i < 16; ++i) {
                    int x = 16 * g + i;
                    // The leftmost pixel has the top bit of the word. Past the width no pixel is
                    // read and the bits stay 0, so 17 pixels fill one group and one bit of a
                    // second.
                    if (x < width && ((pixels[(size_t)y * width + x] >> p) & 1)) word |= 0x8000u >> i;
                }
                Be16(f, word);
            }
    // Pads to the full 32000 bytes of a 320 by 200 screen in 4 planes. The size is compared first,
    // as the unsigned difference would wrap for a larger picture.
    if (padded && f.size() < 128 + 32000) f.fill(128 + 32000 - f.size(), 0);
    return f.v;
}

// Adds a tag, or replaces it if it is there, so a tag is present only once. A count from 0 up is
// written in place of the true number of values, and may be false. Returns the layout, so calls
// can be chained.
TiffLayout& TiffLayout::Set(uint16_t tag, uint16_t type, std::vector<uint32_t> values, int64_t count) {
    Drop(tag);
    entries.push_back({tag, type, std::move(values), count});
    return *this;
}

// Removes a tag; one that is absent changes nothing.
TiffLayout& TiffLayout::Drop(uint16_t tag) {
    entries.erase(std::remove_if(entries.begin(), entries.end(), [tag](const TiffEntry& e) { return e.tag == tag; }),
                  entries.end());
    return *this;
}

// Fills in the tags a plain picture needs, around strips the caller has already compressed and
// differenced. The compression number is only written down, never applied, so the two must match.
TiffLayout TiffPicture(uint32_t width, uint32_t height, int bits, int samples, int photometric, int compression,
                       std::vector<V> strips, uint32_t rowsPerStrip) {
    TiffLayout t;
    t.Set(256, 4, {width}).Set(257, 4, {height});
    // Three samples get three bit depths and any other number just one; a caller that wants 2 or 4
    // samples sets tags 258 and 277 again itself.
    t.Set(258, 3, samples == 3 ? std::vector<uint32_t>{(uint32_t)bits, (uint32_t)bits, (uint32_t)bits}
                                : std::vector<uint32_t>{(uint32_t)bits});
    t.Set(259, 3, {(uint32_t)compression}).Set(262, 3, {(uint32_t)photometric}).Set(277, 3, {(uint32_t)samples});
    // Zero leaves the rows-per-strip tag out, which in TIFF means that one strip holds the whole
    // picture.
    if (rowsPerStrip) t.Set(278, 4, {rowsPerStrip});
    t.strips = std::move(strips);
    return t;
}

// Writes the 8-byte header, the strips, the values too long for their entries, and last the
// directory. In this order each offset is known when it is needed, except the directory's own,
// which is patched into the header at the end.
V MakeTiff(const TiffLayout& t) {
    Bytes b;
    // Writes a number in the file's byte order. The target is a parameter because values are also
    // put together outside the file buffer.
    auto u16 = [&](Bytes& o, uint32_t x) -> Bytes& {
        return t.bigEndian ? o.u8((x >> 8) & 255).u8(x & 255) : o.le16(x & 0xFFFF);
    };
    auto u32 = [&](Bytes& o, uint32_t x) -> Bytes& {
        if (!t.bigEndian) return o.le32(x);
        u16(o, x >> 16);
        return u16(o, x & 0xFFFF);
    };
    b.str(t.bigEndian ? "MM" : "II");
    u16(b, 42);
    u32(b, 0);  // the IFD offset, filled in below
    std::vector<uint32_t> offsets, counts;
    for (const V& s : t.strips) {
        // The offset is taken before the strip is added, so the first one is 8 and the others
        // follow without gaps. The tile samples in ReaderFixtures work out their offsets from the
        // same rule.
        offsets.push_back((uint32_t)b.size());
        counts.push_back((uint32_t)s.size());
        b.add(s);
    }
    std::vector<TiffEntry> entries = t.entries;
    // Type 0 leaves both strip tags out, for layouts with tags of their own. Type 3 stores the
    // offsets as 16-bit numbers. Offsets given in the layout replace the true ones, while the byte
    // counts stay true.
    if (t.offsetsType) {
        entries.push_back({273, t.offsetsType, t.offsets.empty() ? offsets : t.offsets});
        entries.push_back({279, 4, counts});
    }
    // TIFF wants the directory in ascending order of tags. The sort comes after the strip tags are
    // added, so that they find their place too.
    std::stable_sort(entries.begin(), entries.end(), [](const TiffEntry& x, const TiffEntry& y) { return x.tag < y.tag; });
    auto valueBytes = [&](const TiffEntry& e) {
        Bytes v;
        for (uint32_t x : e.values) {
            if (e.type == 1)
                v.u8(x);
            else if (e.type == 3)
                u16(v, x);
            else
                u32(v, x);
        }
        return v.v;
    };
    std::vector<uint32_t> field(entries.size());
    std::vector<V> inEntry(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        V v = valueBytes(entries[i]);
        // Up to 4 bytes of values go into the entry itself, at its front with zeros behind: the
        // big-endian short 7 becomes 00 07 00 00. Longer values need an offset. An empty inEntry
        // marks that case further down.
        if (v.size() <= 4) {
            v.resize(4, 0);
            inEntry[i] = v;
        } else {
            // TIFF offsets have to be even, and a strip of odd length may have come before.
            if (b.size() & 1) b.u8(0);
            field[i] = (uint32_t)b.size();
            b.add(v);
        }
    }
    if (b.size() & 1) b.u8(0);
    const uint32_t ifd = (uint32_t)b.size();
    u16(b, (uint32_t)entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const TiffEntry& e = entries[i];
        u16(b, e.tag);
        u16(b, e.type);
        // The entry's own count wins when it is not negative, so an entry can claim more or fewer
        // values than it has.
        u32(b, e.count >= 0 ? (uint32_t)e.count : (uint32_t)e.values.size());
        if (inEntry[i].empty())
            u32(b, field[i]);
        else
            b.add(inEntry[i]);
    }
    // A zero offset ends the chain of directories: the file holds one picture.
    u32(b, 0);
    Bytes head;
    u32(head, ifd);
    // Bytes 4 to 7 were written as zero above; by now the directory's place is known.
    std::copy(head.v.begin(), head.v.end(), b.v.begin() + 4);
    return b.v;
}

// Builds a Sun raster file: eight big-endian words, the colour map, the pixels. Rows are padded to
// an even length by the caller: three 8-bit pixels are passed as four bytes.
V MakeSunRaster(uint32_t w, uint32_t h, uint32_t depth, const V& pixels, uint32_t mapLength, uint32_t type) {
    Bytes b;
    auto be32 = [&b](uint32_t x) { b.u8(x >> 24).u8(x >> 16).u8(x >> 8).u8(x); };
    // The map type is 1 when there is a map and 0 without one; the length of the pixels is taken
    // as it is, also when the picture would need more.
    for (uint32_t x : {0x59A66A95u, w, h, depth, (uint32_t)pixels.size(), type, mapLength ? 1u : 0u, mapLength}) be32(x);
    const uint32_t n = mapLength / 3;
    // The map holds all reds, then all greens, then all blues, not triples. A length of 768 gives
    // 256 colours.
    for (uint32_t i = 0; i < n; ++i) b.u8(3 * i);
    for (uint32_t i = 0; i < n; ++i) b.u8(5 * i + 1);
    for (uint32_t i = 0; i < n; ++i) b.u8(7 * i + 2);
    // A length that is no multiple of 3 is filled up with zeros, so the pixels still begin where
    // the header says.
    b.fill(mapLength - 3 * n, 0);
    return b.add(pixels).v;
}

// Packs bytes as PCX runs: a count byte 0xC0 | run, then the value. Runs end at 63, the most that
// 6 bits hold, and may cross from one line into the next.
V PcxRleEncode(const V& in) {
    V out;
    for (size_t i = 0; i < in.size();) {
        size_t run = 1;
        while (i + run < in.size() && run < 63 && in[i + run] == in[i]) ++run;
        // A single byte of 0xC0 or more would be read as a count, so it goes out as a run of one:
        // 0xC5 becomes C1 C5. Smaller single bytes are written bare.
        if (run > 1 || in[i] >= 0xC0) {
            out.push_back((uint8_t)(0xC0 | run));
            out.push_back(in[i]);
        } else {
            out.push_back(in[i]);
        }
        i += run;
    }
    return out;
}

// Builds a PCX file: a 128-byte header, the data and an optional palette of 256 colours. xMax and
// yMax are the last column and row, so xMax 6 means 7 pixels.
V MakePcx(const PcxLayout& L, const V& data) {
    Bytes b;
    b.u8(10).u8(L.version).u8(L.encoding).u8(L.depthByte);
    b.le16(L.xMin).le16(L.yMin).le16(L.xMax).le16(L.yMax).le16(72).le16(72);
    for (int i = 0; i < 16; ++i) b.u8(16 * i).u8(16 * i + 1).u8(16 * i + 2);
    b.u8(0).u8(L.planes).le16(L.bytesPerLine).le16(1).fill(58, 0);
    // Data is packed only when the header says so and the layout asks for it. With encodeData off
    // the bytes go in as given, so a caller can supply its own, perhaps damaged, runs.
    b.add(L.encodeData && L.encoding == 1 ? PcxRleEncode(data) : data);
    if (L.extendedPalette) {
        // The marker byte and 768 colour bytes come last, since PCX readers look for this palette
        // counting back from the end of the file.
        b.u8(0x0C);
        for (int i = 0; i < 256; ++i) b.u8(i).u8(255 - i).u8(i / 2);
    }
    return b.v;
}

// Writes one Pictor block: its size, the bytes it unpacks to, the marker that announces runs, and
// the packed data. The size includes this 5-byte head. Unpacked is not compared with the data, so
// a block can promise too much or too little.
V PictorBlock(uint32_t unpacked, uint8_t marker, const V& encoded) {
    Bytes b;
    b.le16((unsigned)encoded.size() + 5).le16(unpacked).u8(marker).add(encoded);
    return b.v;
}

// Packs a picture as Pictor blocks of at most blockBytes unpacked bytes. blockBytes must be from 1
// to 65535: zero would make no progress, and the count is a 16-bit field.
V PictorBlocks(const V& target, size_t blockBytes, uint8_t marker) {
    V out;
    // Blocks are cut from the end of the picture towards its start, while the bytes inside one run
    // forwards; the one holding the start is written last and may be shorter. 360 bytes in blocks
    // of 200 give bytes 160 to 359, then 0 to 159.
    for (size_t end = target.size(); end > 0;) {
        size_t begin = end > blockBytes ? end - blockBytes : 0;
        V enc;
        for (size_t i = begin; i < end;) {
            size_t run = 1;
            while (i + run < end && run < 65535 && target[i + run] == target[i]) ++run;
            // A run costs at least three bytes, so it pays from four on. A byte equal to the
            // marker must be a run even when single, or a reader would take it for the start of
            // one.
            if (run >= 4 || target[i] == marker) {
                enc.push_back(marker);
                // A count byte of 0 announces a 16-bit count, low byte first: 300 times 9 behind
                // marker 0xAA is AA 00 2C 01 09.
                if (run > 255) {
                    enc.push_back(0);
                    enc.push_back((uint8_t)run);
                    enc.push_back((uint8_t)(run >> 8));
                } else {
                    enc.push_back((uint8_t)run);
                }
                enc.push_back(target[i]);
                i += run;
            } else {
                enc.push_back(target[i++]);
            }
        }
        V block = PictorBlock((uint32_t)(end - begin), marker, enc);
        out.insert(out.end(), block.begin(), block.end());
        end = begin;
    }
    return out;
}

// Puts a Pictor file together from finished blocks. blockCount is written as given and need not
// match the blocks; a paletteSize from 0 up likewise replaces the palette's true length in the
// header.
V MakePictor(int w, int h, int planeInfo, int paletteFlag, const V& palette, int blockCount, const V& blocks,
             int paletteSize) {
    Bytes b;
    b.le16(0x1234).le16(w).le16(h).le16(0).le16(0).u8(planeInfo).u8(paletteFlag).u8(0).le16(0);
    b.le16(paletteSize < 0 ? (unsigned)palette.size() : (unsigned)paletteSize).add(palette);
    return b.le16(blockCount).add(blocks).v;
}

// Builds a Targa file: an 18-byte header, the ID field, the colour map, the pixels. Pixels go in
// as given, so run-length types need data from TgaRleEncode, in the row order the descriptor
// states.
V MakeTga(const TgaLayout& L, const V& map, const V& pixels) {
    Bytes b;
    b.u8(L.idLength).u8(L.mapType).u8(L.imageType).le16(0).le16(L.mapLength).u8(L.mapBits);
    b.le16(0).le16(0).le16(L.width).le16(L.height).u8(L.depth).u8(L.descriptor);
    // The ID bytes are not zero, so a reader that fails to skip them gets visibly wrong pixels.
    for (int i = 0; i < L.idLength; ++i) b.u8(0xEE);
    return b.add(map).add(pixels).v;
}

// Packs pixels of the given size as Targa packets of at most 128 pixels. Whole pixels are
// compared, not bytes. 0 0 0 1 2 3 3 at one byte each becomes 82 00, 01 01 02, 81 03. Packets may
// cross from one row into the next.
V TgaRleEncode(const V& px, int bytes) {
    const size_t n = px.size() / bytes;
    auto same = [&](size_t a, size_t c) { return std::memcmp(&px[a * bytes], &px[c * bytes], bytes) == 0; };
    V out;
    for (size_t i = 0; i < n;) {
        size_t run = 1;
        while (i + run < n && run < 128 && same(i, i + run)) ++run;
        if (run >= 2) {
            // The top bit marks a run and the low 7 bits hold its length less one, so 128 pixels
            // give 0xFF.
            out.push_back((uint8_t)(0x80 | (run - 1)));
            out.insert(out.end(), px.begin() + i * bytes, px.begin() + (i + 1) * bytes);
            i += run;
            continue;
        }
        // The pixel at i is known to differ from its successor, so the raw packet has at least one
        // pixel. It stops before a pair of equal pixels, which the next round turns into a run.
        size_t k = 1;
        while (i + k < n && k < 128 && !(i + k + 1 < n && same(i + k, i + k + 1))) ++k;
        out.push_back((uint8_t)(k - 1));
        out.insert(out.end(), px.begin() + i * bytes, px.begin() + (i + k) * bytes);
        i += k;
    }
    return out;
}

// ---- WebP ----

Vp8lBits& Vp8lBits::Put(uint32_t value, int bits) {
    // Adds bits lowest first, as VP8L fields are read. The value is masked to its width, and with
    // 32 as the widest field and at most 7 bits waiting, 39 of the 64 are in use. Zero bits add
    // nothing, which Copy relies on for prefixes without extra bits.
    acc |= (uint64_t)(value & ((bits < 32 ? 1ull << bits : 1ull << 32) - 1)) << n;
    n += bits;
    while (n >= 8) {
        out.push_back((uint8_t)acc);
        acc >>= 8;
        n -= 8;
    }
    return *this;
}

// Prefix codes go in from their highest bit, against the order of the other fields, because a
// decoder walks them bit by bit from the root. Code 110 is put as 1, 1, 0.
Vp8lBits& Vp8lBits::PutCode(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Put((code >> i) & 1, 1);
    return *this;
}

// Fills the last byte with zero bits and returns the stream; when it already ends on a whole byte,
// nothing is added.
std::vector<uint8_t> Vp8lBits::Done() {
    if (n) Put(0, 8 - n);
    return out;
}

// Starts a VP8L stream with its 40-bit header: signature, width and height less one, the alpha
// flag and version 0. 14 bits hold a size from 1 to 16384.
Vp8lBits Vp8lStart(int width, int height, bool alpha) {
    Vp8lBits b;
    b.Put(0x2F, 8).Put((uint32_t)width - 1, 14).Put((uint32_t)height - 1, 14).Put(alpha ? 1 : 0, 1).Put(0, 3);
    return b;
}

// Gives canonical codes to symbols from their code lengths, in which 0 means unused and 15 is the
// longest. codes is sized from the member, as l has been moved from by then. Lengths 1, 2, 2 give
// the codes 0, 10, 11.
Vp8lCode::Vp8lCode(std::vector<uint8_t> l) : lengths(std::move(l)), codes(lengths.size()) {
    int count[16] = {0}, next[16] = {0};
    for (uint8_t x : lengths) ++count[x];
    // Unused symbols have no code; counting them would push up the first code of each length.
    count[0] = 0;
    for (int bits = 1, code = 0; bits < 16; ++bits) {
        // The first code of a length follows the last one of the length before, with a zero bit
        // added.
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    for (size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i]) codes[i] = (uint32_t)next[lengths[i]]++;
}

void Vp8lCode::Write(Vp8lBits& b) const {
    // The order in which VP8L lists the lengths of the code-length code itself.
    static const int kOrder[19] = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    b.Put(0, 1).Put(19 - 4, 4);  // normal form, all 19 code-length lengths
    // Lengths 0 to 15 get 4 bits each, which fills a 4-bit code exactly. The repeat symbols 16 to
    // 18 get 0, so each symbol's length is written singly.
    for (int i = 0; i < 19; ++i) b.Put(kOrder[i] < 16 ? 4 : 0, 3);
    b.Put(0, 1);  // lengths for the whole alphabet
    for (uint8_t x : lengths) b.PutCode(x, 4);  // with sixteen 4-bit codes, length x is code x
}

// A code with a single used symbol takes no bits in the pixel data, since a decoder knows the
// answer without reading. One bit written here would shift all that follows.
void Vp8lCode::Emit(Vp8lBits& b, int symbol) const {
    int used = 0;
    for (uint8_t x : lengths) used += x != 0;
    if (used > 1) b.PutCode(codes[(size_t)symbol], lengths[(size_t)symbol]);
}

// Gives the listed symbols codes of equal length, 8 symbols 3 bits each. The list must be free of
// repeats and a power of two long, or the code would have unused branches; Padded sees to that. A
// lone symbol gets length 1, as length 0 would mean unused.
Vp8lCode FlatCode(int alphabet, const std::vector<int>& symbols) {
    int bits = 0;
    while ((1u << bits) < symbols.size()) ++bits;
    std::vector<uint8_t> lengths((size_t)alphabet, 0);
    for (int s : symbols) lengths[(size_t)s] = (uint8_t)(bits ? bits : 1);
    return Vp8lCode(lengths);
}

// The order of the five codes is fixed by VP8L, and the decoder has no other sign of which one
// comes next.
void Vp8lGroup::Write(Vp8lBits& b) const {
    green.Write(b);
    red.Write(b);
    blue.Write(b);
    alpha.Write(b);
    distance.Write(b);
}

// Writes one pixel by its channels, green first, since the green symbol tells a decoder whether a
// literal, a copy or a cache index follows.
void Vp8lGroup::Literal(Vp8lBits& b, uint32_t argb) const {
    green.Emit(b, (argb >> 8) & 255);
    red.Emit(b, (argb >> 16) & 255);
    blue.Emit(b, argb & 255);
    alpha.Emit(b, argb >> 24);
}

namespace {
// A length or distance value as its prefix symbol and extra bits.
void PrefixOf(uint32_t value, uint32_t* prefix, int* extraBits, uint32_t* extra) {
    // The value counts from 1. Up to 4 it is its own prefix; above that the prefix names the top
    // two bits and the rest are extra bits. 12 gives d = 11, binary 1011: top bit 3, next bit 0,
    // so prefix 6 with 2 extra bits of value 3.
    const uint32_t d = value - 1;
    if (d < 4) {
        *prefix = d;
        *extraBits = 0;
        *extra = 0;
        return;
    }
    // Finds the highest set bit; d is at least 4 here, so the search ends.
    int high = 31;
    while (!(d >> high)) --high;
    const uint32_t second = (d >> (high - 1)) & 1;
    *prefix = 2 * (uint32_t)high + second;
    *extraBits = high - 1;
    *extra = d & ((1u << (high - 1)) - 1);
}

// The symbols the values need, padded to a power of two with unused ones.
std::vector<int> Padded(std::vector<int> used, int alphabet) {
    // Repeats are dropped, then the lowest unused symbols fill the list up: 5 9 5 7 becomes 5 9 7
    // 0. The alphabet must have enough symbols for that.
    std::vector<int> out;
    for (int s : used)
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    // A channel nothing is written for still needs a code in the stream, so it gets symbol 0.
    if (out.empty()) out.push_back(0);
    size_t want = 1;
    while (want < out.size()) want <<= 1;
    for (int s = 0; out.size() < want && s < alphabet; ++s)
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    return out;
}
}  // namespace

// Writes a copy of earlier pixels: length prefix and its extra bits, then the same for the
// distance. Length prefixes share the green alphabet, behind its 256 literals. code is VP8L's
// distance code, whose small values name nearby pixels instead of a plain distance.
void Vp8lGroup::Copy(Vp8lBits& b, uint32_t length, uint32_t code) const {
    uint32_t prefix, extra;
    int extraBits;
    PrefixOf(length, &prefix, &extraBits, &extra);
    green.Emit(b, 256 + (int)prefix);
    b.Put(extra, extraBits);
    PrefixOf(code, &prefix, &extraBits, &extra);
    distance.Emit(b, (int)prefix);
    b.Put(extra, extraBits);
}

// Builds the five codes for all that a stream will contain. Each literal, copy length, distance
// code and cache index written later must be listed here: one that is not may have no code, and
// Emit would then write nothing for it.
Vp8lGroup GroupFor(const std::vector<uint32_t>& pixels, int cacheBits, const std::vector<uint32_t>& lengths,
                   const std::vector<uint32_t>& distanceCodes, const std::vector<int>& cacheIndexes) {
    std::vector<int> g, r, bl, a, d;
    for (uint32_t p : pixels) {
        g.push_back((p >> 8) & 255);
        r.push_back((p >> 16) & 255);
        bl.push_back(p & 255);
        a.push_back(p >> 24);
    }
    uint32_t prefix, extra;
    int extraBits;
    for (uint32_t l : lengths) {
        PrefixOf(l, &prefix, &extraBits, &extra);
        g.push_back(256 + (int)prefix);
    }
    for (uint32_t c : distanceCodes) {
        PrefixOf(c, &prefix, &extraBits, &extra);
        d.push_back((int)prefix);
    }
    // The green alphabet has 256 literals and 24 length prefixes, so cache indexes begin at 280.
    for (int i : cacheIndexes) g.push_back(280 + i);
    // A decoder works out this size from the cache bits it has read, so cacheBits must be what the
    // stream states: 3 bits give 288 symbols.
    const int greenAlphabet = 280 + (cacheBits ? 1 << cacheBits : 0);
    return Vp8lGroup{FlatCode(greenAlphabet, Padded(g, greenAlphabet)), FlatCode(256, Padded(r, 256)),
                     FlatCode(256, Padded(bl, 256)), FlatCode(256, Padded(a, 256)), FlatCode(40, Padded(d, 40))};
}

// Wraps chunks as a RIFF file. A chunk's size leaves out the zero byte that evens up odd data, but
// the RIFF size counts it, together with the WEBP tag.
std::vector<uint8_t> WebpFile(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks) {
    Bytes body;
    body.str("WEBP");
    for (const auto& c : chunks) {
        body.str(c.first.c_str()).le32((uint32_t)c.second.size()).add(c.second);
        if (c.second.size() & 1) body.u8(0);
    }
    Bytes f;
    f.str("RIFF").le32((uint32_t)body.size()).add(body.v);
    return f.v;
}

// Builds the data of the VP8X chunk: flags, three reserved bytes, and canvas width and height less
// one as 24-bit numbers. The flags are not compared with the chunks that follow.
std::vector<uint8_t> WebpVp8x(uint8_t flags, int canvasWidth, int canvasHeight) {
    Bytes b;
    b.u8(flags).u8(0).u8(0).u8(0);
    b.le16((canvasWidth - 1) & 0xFFFF).u8((canvasWidth - 1) >> 16);
    b.le16((canvasHeight - 1) & 0xFFFF).u8((canvasHeight - 1) >> 16);
    return b.v;
}

// Builds the data of one animation frame: a 16-byte head and the frame's own chunks, padded as in
// WebpFile. Offsets are stored halved, so an odd position would be rounded down to an even one.
std::vector<uint8_t> WebpAnmf(int x, int y, int width, int height, uint8_t flags,
                              const std::vector<std::pair<std::string, std::vector<uint8_t>>>& frame) {
    Bytes b;
    b.le16((x / 2) & 0xFFFF).u8((x / 2) >> 16).le16((y / 2) & 0xFFFF).u8((y / 2) >> 16);
    b.le16((width - 1) & 0xFFFF).u8((width - 1) >> 16).le16((height - 1) & 0xFFFF).u8((height - 1) >> 16);
    b.le16(100).u8(0).u8(flags);  // 100 ms
    for (const auto& c : frame) {
        b.str(c.first.c_str()).le32((uint32_t)c.second.size()).add(c.second);
        if (c.second.size() & 1) b.u8(0);
    }
    return b.v;
}

// Writes a picture with one literal for each pixel. argb must have width * height pixels, as the
// stream has no end mark and a decoder reads that many.
std::vector<uint8_t> Vp8lLiterals(int width, int height, const std::vector<uint32_t>& argb, bool alpha) {
    Vp8lBits b = Vp8lStart(width, height, alpha);
    b.Put(0, 1).Put(0, 1).Put(0, 1);  // no transform, no cache, no meta codes
    const Vp8lGroup g = GroupFor(argb);
    g.Write(b);
    for (uint32_t p : argb) g.Literal(b, p);
    return b.Done();
}

// Returns the samples, each with its format, a file name and its bytes. The list is built once, on
// the first call, and lives to the end of the program, so references into it stay valid. Not all
// samples are sound files: some are cut short or contradict themselves so that readers can be seen
// to cope.
const std::vector<Fixture>& ReaderFixtures() {
    static const std::vector<Fixture> all = [] {
        std::vector<Fixture> f;
        // Bitmaps: every depth, both headers, arrays, top-down rows, both RLEs, icons.
        f.push_back({"bmp", "pal1.bmp", MakeBmp(9, 3, 1, 0, {0xAA, 0x80, 0, 0, 0x55, 0, 0, 0, 0xFF, 0x80, 0, 0})});
        // Nine 4-bit pixels take 5 bytes, padded to 8 in each row.
        f.push_back({"bmp", "pal4.bmp", MakeBmp(9, 2, 4, 0, {0x01, 0x23, 0x45, 0x67, 0x80, 0, 0, 0, 0xFE, 0xDC, 0xBA, 0x98, 0x70, 0, 0, 0})});
        f.push_back({"bmp", "pal8.bmp", MakeBmp(3, 2, 8, 0, {1, 2, 3, 0, 4, 5, 6, 0})});
        f.push_back({"bmp", "rgb24.bmp", MakeBmp(2, 2, 24, 0, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0})});
        f.push_back({"bmp", "core.bmp", MakeBmp(2, 2, 8, 0, {1, 2, 0, 0, 3, 4, 0, 0}, true)});
        // With a negative height the first row given, the one with 5, is the top row.
        f.push_back({"bmp", "topdown.bmp", MakeBmp(1, -2, 8, 0, {5, 0, 0, 0, 6, 0, 0, 0})});
        f.push_back({"bmp", "pal2.bmp", MakeBmp(4, 1, 2, 0, {0xFF, 0, 0, 0})});
        {
            // The sample is a bitmap-array header of 14 bytes before a bitmap of its own. The
            // inner file header is replaced because its pixel offset counts from the start of the
            // whole file: 14 + 54 + 1024.
            std::vector<uint8_t> inner = MakeBmp(2, 1, 8, 0, {3, 4, 0, 0});
            Bytes ba;
            ba.str("BA").fill(12, 0).str("BM").le32(0).le32(0).le32(14 + 54 + 1024);
            ba.v.insert(ba.v.end(), inner.begin() + 14, inner.end());
            f.push_back({"bmp", "array.bmp", ba.v});
        }
        // Three 7s, end of line, three literal pixels 1 2 3 with a zero byte to make their number
        // even, end of bitmap.
        const std::vector<uint8_t> rle8 = {0x03, 0x07, 0x00, 0x00, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x01};
        f.push_back({"bmp", "rle8.bmp", MakeBmp(3, 2, 8, 1, rle8)});
        f.push_back({"bmp", "rle8topdown.bmp", MakeBmp(3, -2, 8, 1, rle8)});
        f.push_back({"bmp", "rle24.bmp", MakeBmp(3, 2, 24, 1, rle8)});
        // In 4-bit runs the count is in pixels and the two halves of the value alternate: 05 12 is
        // 1 2 1 2 1. The five literal pixels take 3 bytes and a zero byte to even them up.
        f.push_back({"bmp", "rle4.bmp", MakeBmp(5, 2, 4, 2, {0x05, 0x12, 0x00, 0x00, 0x00, 0x05, 0xAB, 0xCD, 0xE0, 0x00, 0x00, 0x01})});
        // One pixel of 9, then the escape 00 02 moves 2 right and 1 row on, so the 5 lands in
        // column 3 of the second row; the pixels jumped over are never set.
        f.push_back({"bmp", "rledelta.bmp", MakeBmp(5, 2, 8, 1, {0x01, 0x09, 0x00, 0x02, 0x02, 0x01, 0x01, 0x05, 0x00, 0x01})});
        f.push_back({"bmp", "icon4.ico", MakeIcon({{16, 16, 4}, {32, 32, 4}})});
        f.push_back({"bmp", "icon8.ico", MakeIcon({{8, 8, 8}})});
        f.push_back({"bmp", "cursor.cur", MakeIcon({{16, 16, 1}}, 2)});
        // GIFs: plain, interlaced, local table, comments, the KwKwK case.
        GifLayout two;
        two.screenW = two.screenH = 2;
        two.globalBits = 1;
        f.push_back({"gif", "two.gif", MakeGif(two, {0, 1, 1, 0})});
        GifLayout inter;
        inter.screenW = 3;
        inter.screenH = 9;
        inter.globalBits = 4;
        inter.interlaced = true;
        inter.comments = {"hi"};
        std::vector<uint8_t> px(27);
        for (int i = 0; i < 27; ++i) px[i] = (uint8_t)(i % 16);
        f.push_back({"gif", "interlaced.gif", MakeGif(inter, px)});
        GifLayout local;
        local.screenW = 4;
        local.screenH = 2;
        local.globalBits = 2;
        // The local table must win here: the global one has 4 colours, while the pixels go up to
        // 255. The image is 3 wide on a screen of 4 and takes its height from the screen.
        local.localBits = 8;
        local.imageW = 3;
        local.comments = {"", "second"};
        f.push_back({"gif", "local.gif", MakeGif(local, {200, 1, 2, 3, 4, 255})});
        GifLayout kwk;
        kwk.screenW = 3;
        kwk.screenH = 1;
        kwk.globalBits = 8;
        // After the clear code and 65, code 258 is used before the decoder has finished it: it
        // stands for the last string plus that string's own first pixel. The result is three
        // pixels of 65.
        kwk.lzw = GifPackCodes(8, {{256, 9}, {65, 9}, {258, 9}, {257, 9}});
        f.push_back({"gif", "kwk.gif", MakeGif(kwk, {})});
        // JPEGs: 4:2:0 with restarts, greyscale, 4:2:2, one a one-eighth decode is offered for.
        JpegLayout j420;
        j420.width = 40;
        j420.height = 24;
        j420.sampling[0][0] = j420.sampling[0][1] = 2;
        // With 2 by 2 luma sampling an MCU covers 16 by 16 pixels, so the picture has 3 * 2 = 6 of
        // them and restart markers before the third and the fifth.
        j420.restartInterval = 2;
        j420.dc = [](int comp, int mcu, int block) { return (comp * 7 + mcu * 3 + block * 5) % 40 - 20; };
        f.push_back({"jpeg", "s420.jpg", MakeJpeg(j420)});
        JpegLayout grey;
        grey.components = 1;
        grey.width = 17;
        grey.height = 9;
        f.push_back({"jpeg", "grey.jpg", MakeJpeg(grey)});
        JpegLayout j422;
        j422.width = 440;
        j422.height = 16;
        j422.sampling[0][0] = 2;
        f.push_back({"jpeg", "wide422.jpg", MakeJpeg(j422)});
        {
            // Every layout the JPEG tests build: the one-eighth offer's edges, odd sizes,
            // restarts, DC chains, each sampling, no JFIF segment, fractional sampling; and
            // the header and scan edits they refuse.
            auto layout = [](int w, int h, int comps, int h0, int v0) {
                // Sets the luma sampling only; the other components keep the layout's defaults.
                JpegLayout l;
                l.width = w;
                l.height = h;
                l.components = comps;
                l.sampling[0][0] = h0;
                l.sampling[0][1] = v0;
                return l;
            };
            const JpegLayout plain;
            f.push_back({"jpeg", "plain8.jpg", MakeJpeg(plain)});
            // These three stand on either side of a limit: width 440 alone, height 330 alone, then
            // a picture one pixel short of both.
            f.push_back({"jpeg", "eighth440x8.jpg", MakeJpeg(layout(440, 8, 3, 1, 1))});
            f.push_back({"jpeg", "eighth8x330.jpg", MakeJpeg(layout(8, 330, 3, 1, 1))});
            f.push_back({"jpeg", "full439x329.jpg", MakeJpeg(layout(439, 329, 3, 1, 1))});
            f.push_back({"jpeg", "odd420.jpg", MakeJpeg(layout(17, 9, 3, 2, 2))});
            f.push_back({"jpeg", "s440.jpg", MakeJpeg(layout(24, 16, 3, 1, 2))});
            f.push_back({"jpeg", "s411.jpg", MakeJpeg(layout(40, 8, 3, 4, 1))});
            JpegLayout every = layout(64, 8, 3, 1, 1);
            every.restartInterval = 1;
            f.push_back({"jpeg", "restart_every_mcu.jpg", MakeJpeg(every)});
            JpegLayout greyRestarts = layout(8 * 24, 8, 1, 1, 1);
            // 24 MCUs give 23 restart markers, so their numbers run past 7 and begin again at 0.
            greyRestarts.restartInterval = 1;
            greyRestarts.dc = [](int, int mcu, int) { return (mcu % 5) * 10 - 20; };
            f.push_back({"jpeg", "grey_restarts.jpg", MakeJpeg(greyRestarts)});
            JpegLayout chain = layout(32, 16, 3, 2, 2);
            chain.dc = [](int comp, int mcu, int block) { return comp == 0 ? 10 * block + 40 * mcu - 60 : comp == 1 ? 20 - 30 * mcu : 5; };
            f.push_back({"jpeg", "dc_chain420.jpg", MakeJpeg(chain)});
            JpegLayout doubling = layout(32, 8, 3, 2, 1);
            // The second component goes from -108 to -28, so its second difference, 80, is coded
            // against a value that is not zero.
            doubling.dc = [](int comp, int mcu, int) { return comp == 1 ? (mcu == 0 ? -108 : -28) : 0; };
            f.push_back({"jpeg", "dc_doubling422.jpg", MakeJpeg(doubling)});
            JpegLayout bare = layout(16, 16, 3, 1, 1);
            bare.jfifMajor = 0;
            f.push_back({"jpeg", "no_app0.jpg", MakeJpeg(bare)});
            JpegLayout frac = plain;
            // Sampling 3 against 2 makes a ratio of 1.5, which pixel doubling cannot reach.
            frac.sampling[0][0] = 3;
            frac.sampling[1][0] = 2;
            f.push_back({"jpeg", "fractional.jpg", MakeJpeg(frac)});
            const V good = MakeJpeg(plain);
            // Finds the 0xFF of the first such marker, or returns the file's size when there is
            // none, so the result is an index only for markers that exist.
            auto at = [](const V& file, uint8_t marker) {
                for (size_t i = 0; i + 1 < file.size(); ++i)
                    if (file[i] == 0xFF && file[i + 1] == marker) return i;
                return file.size();
            };
            // Changes one byte in a fresh copy of the good file, so the edits never add up.
            auto edited = [&](const char* name, size_t pos, uint8_t value) {
                V e = good;
                e[pos] = value;
                f.push_back({"jpeg", name, e});
            };
            // Places are counted from the 0xFF of a marker: in the frame header 9 is the number of
            // components and 11 the first one's sampling; in the scan header 4 is the number of
            // components; in the JFIF segment 9 is the major version.
            const size_t sof = at(good, 0xC0), sos = at(good, 0xDA), app0 = at(good, 0xE0);
            edited("progressive.jpg", sof + 1, 0xC2);
            edited("arithmetic.jpg", sof + 1, 0xC9);
            edited("sampling44.jpg", sof + 11, 0x44);
            edited("sampling_zero.jpg", sof + 11, 0x01);
            edited("two_components.jpg", sof + 9, 2);
            edited("multiscan.jpg", sos + 4, 1);
            edited("jfif102.jpg", app0 + 10, 2);
            edited("jfif2.jpg", app0 + 9, 2);
            V wrongRst = MakeJpeg(greyRestarts);
            // The third restart marker claims the fourth one's number, so a reader that checks the
            // sequence finds it out of step.
            wrongRst[at(wrongRst, 0xD2) + 1] = 0xD3;
            f.push_back({"jpeg", "wrong_rst.jpg", wrongRst});
        }
        // PNGs: every filter over RGB, Adam7 palette, 16-bit grey with alpha, 2-bit grey,
        // one-byte IDAT chunks.
        auto ramp = [](size_t n, int mul) {
            std::vector<uint8_t> v(n);
            // i / 7 keeps the bytes from repeating in a plain pattern, so filters and interlacing
            // have something to get wrong.
            for (size_t i = 0; i < n; ++i) v[i] = (uint8_t)(i * mul + i / 7);
            return v;
        };
        struct PngSeed {
            const char* name;
            uint32_t w, h;
            int depth, type, interlace, paletteEntries;
            size_t idatPiece;
            std::vector<uint8_t> filters;
            int mul;
        };
        const PngSeed pngs[] = {
            {"rgb8.png", 5, 5, 8, 2, 0, 0, 0, {0, 1, 2, 3, 4}, 3},
            {"adam7pal4.png", 9, 10, 4, 3, 1, 16, 0, {4, 3, 1}, 5},
            {"grey16alpha.png", 3, 2, 16, 4, 0, 0, 0, {3, 4}, 11},
            {"grey2split.png", 7, 3, 2, 0, 0, 0, 1, {1, 2}, 37},
            {"rgba16adam7.png", 4, 3, 16, 6, 1, 0, 0, {2, 4}, 13},
        };
        for (const PngSeed& p : pngs) {
            PngLayout L;
            L.w = p.w;
            L.h = p.h;
            L.depth = p.depth;
            L.colourType = p.type;
            L.interlace = p.interlace;
            L.paletteEntries = p.paletteEntries;
            L.idatPiece = p.idatPiece;
            L.filters = p.filters;
            // The raw size is whole bytes for a row times the rows: 9 pixels of 4 bits are 36
            // bits, so 5 bytes, and 10 rows make 50.
            f.push_back({"png", p.name, MakePng(L, ramp((PngRawBits(p.type, p.depth) * p.w + 7) / 8 * p.h, p.mul))});
        }
        {
            // TIFFs: both byte orders, strips, each compression, the predictor, planes, the
            // value-field offsets and the chained repair of a bad strip offset.
            V ramp(6 * 5);
            for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = (uint8_t)(i * 8);
            f.push_back({"tiff", "grey8_strips.tif",
                         MakeTiff(TiffPicture(6, 5, 8, 1, 1, 1, {V(ramp.begin(), ramp.begin() + 12), V(ramp.begin() + 12, ramp.begin() + 24), V(ramp.begin() + 24, ramp.end())}, 2))});
            V rgb(7 * 4 * 3);
            for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = (uint8_t)(i * 5 + (i % 3) * 60);
            V diff = TiffDifference(rgb, 7, 3);
            // The differences are cut into strips after the predictor has run: two rows of 7 RGB
            // pixels are 42 bytes.
            TiffLayout lzw = TiffPicture(7, 4, 8, 3, 2, 5, {TiffLzwEncode(V(diff.begin(), diff.begin() + 42)), TiffLzwEncode(V(diff.begin() + 42, diff.end()))}, 2);
            lzw.bigEndian = true;
            // Without this tag a reader would show the differences as colours.
            lzw.Set(317, 3, {2});
            f.push_back({"tiff", "rgb_lzw_predictor.tif", MakeTiff(lzw)});
            TiffLayout pal = TiffPicture(5, 3, 4, 1, 3, 32773, {PackBitsEncode({0x01, 0x23, 0x40, 0x55, 0x55, 0x50, 0xFE, 0xDC, 0xB0})});
            // A TIFF colour map for 4 bits has 3 * 16 values of 16 bits: the reds, then the
            // greens, then the blues.
            std::vector<uint32_t> map(48);
            for (int i = 0; i < 48; ++i) map[i] = (uint32_t)(i * 0x500);
            pal.Set(320, 3, map);
            f.push_back({"tiff", "pal4_packbits.tiff", MakeTiff(pal)});
            TiffLayout bilevel = TiffPicture(10, 3, 1, 1, 0, 1, {{0xF0, 0x40, 0x0F, 0x80}, {0xAA, 0xC0}}, 2);
            // Stores the strip offsets as 16-bit numbers, which two strips fit into a single
            // directory entry.
            bilevel.offsetsType = 3;
            f.push_back({"tiff", "bilevel_short.tif", MakeTiff(bilevel)});
            TiffLayout planes = TiffPicture(4, 3, 8, 3, 2, 1, {V(12, 200), V(12, 100), V(12, 50)});
            // Planar configuration 2: each strip holds one channel for all the pixels, 4 * 3 = 12
            // bytes.
            planes.Set(284, 3, {2});
            f.push_back({"tiff", "planes.tif", MakeTiff(planes)});
            TiffLayout chained = TiffPicture(3, 4, 8, 1, 1, 5, {TiffLzwEncode({1, 2, 3, 4, 5, 6}), TiffLzwEncode({7, 8, 9, 10, 11, 12})}, 2);
            // The first offset is true, the second lies far past the end. The byte counts are
            // still right, so the second strip can be found behind the first.
            chained.offsets = {8, 0x7FFFFFF0};
            f.push_back({"tiff", "chained_lzw.tif", MakeTiff(chained)});
        }
        {
            // IFF: planes with and without the mask, both compressions, PBM, 24 planes, an
            // odd chunk, a CMAP shorter than the planes ask for.
            std::vector<uint32_t> idx(20 * 3);
            for (size_t i = 0; i < idx.size(); ++i) idx[i] = (uint32_t)(i * 7 % 16);
            IffLayout ilbm;
            ilbm.width = 20;
            ilbm.height = 3;
            ilbm.planes = 4;
            f.push_back({"iff", "ilbm4.iff", MakeIff(ilbm, idx)});
            ilbm.masking = 1;
            ilbm.compression = 1;
            // Three bytes of data make the chunk odd, so a reader has to step over the padding
            // byte to find the body.
            ilbm.extra = {{"ANNO", {'o', 'd', 'd'}}};
            f.push_back({"iff", "ilbm4mask_rle.lbm", MakeIff(ilbm, idx)});
            IffLayout pbm;
            pbm.form = "PBM ";
            pbm.width = 3;
            pbm.height = 2;
            pbm.compression = 1;
            f.push_back({"iff", "pbm_rle.lbm", MakeIff(pbm, {1, 2, 3, 200, 200, 200})});
            IffLayout deep;
            deep.width = 5;
            deep.height = 2;
            deep.planes = 24;
            deep.compression = 1;
            std::vector<uint32_t> rgb(10);
            for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = (uint32_t)(0x10203 * (i + 1) + (i << 20));
            f.push_back({"iff", "ilbm24_rle.iff", MakeIff(deep, rgb)});
            IffLayout ham;
            ham.width = 16;
            ham.height = 1;
            ham.planes = 6;
            ham.cmapEntries = 16;
            // The value 63 sets all six planes.
            f.push_back({"iff", "ham6.bbm", MakeIff(ham, std::vector<uint32_t>(16, 63))});
            // MacPaint, bare and behind a transfer header; Neochrome with 4 and 1 planes.
            V bits(72 * 720);
            // Each row starts with 72 black pixels and every fifth row goes on in a pattern, so
            // both runs and repeated rows occur.
            for (size_t i = 0; i < bits.size(); ++i) bits[i] = (uint8_t)((i % 72 < 9) ? 0xFF : (i / 72) % 5 == 0 ? 0xAA : 0);
            f.push_back({"mac", "picture.mac", MakeMacPaint(bits)});
            f.push_back({"mac", "prefixed.mac", MakeMacPaint(bits, 128)});
            // As the MacPaint tests build them: a longer transfer header, the versions it
            // refuses, a header too far in, files cut at 640 bytes and after 100 rows, one
            // run over the whole picture.
            f.push_back({"mac", "prefix896.mac", MakeMacPaint(bits, 896)});
            f.push_back({"mac", "version0.mac", MakeMacPaint(bits, 0, 0)});
            f.push_back({"mac", "version3.mac", MakeMacPaint(bits, 0, 3)});
            f.push_back({"mac", "prefix1024.mac", MakeMacPaint(bits, 1024)});
            {
                V whole = MakeMacPaint(bits);
                f.push_back({"mac", "just640.mac", V(whole.begin(), whole.begin() + 640)});
                size_t packed = 0;
                // Packs the first 100 rows just as MakeMacPaint does to learn their length, so the
                // cut falls exactly between two rows.
                for (size_t y = 0; y < 100; ++y) packed += PackBitsEncode(V(bits.begin() + 72 * y, bits.begin() + 72 * (y + 1))).size();
                f.push_back({"mac", "rows100.mac", V(whole.begin(), whole.begin() + 512 + packed)});
                V prefixed = MakeMacPaint(bits, 256);
                // One byte short of the 640 that just640.mac has, counted from behind the prefix.
                prefixed.resize(256 + 639);
                f.push_back({"mac", "prefix256_short.mac", prefixed});
                V flat(512, 0);
                flat[3] = 2;
                // 405 runs of 128 bytes make the 51840 of the picture. 128 is no multiple of 72,
                // so runs cross row ends, which MakeMacPaint never produces.
                for (int i = 0; i < 51840 / 128; ++i) flat.insert(flat.end(), {0x81, 0xFF});
                f.push_back({"mac", "one_run.mac", flat});
            }
            std::vector<uint16_t> pal16;
            for (int i = 0; i < 16; ++i) pal16.push_back((uint16_t)(i * 0x111));
            V neo(40 * 3);
            for (size_t i = 0; i < neo.size(); ++i) neo[i] = (uint8_t)((i * 5) % 16);
            f.push_back({"neo", "low4.neo", MakeNeochrome(40, 3, 4, pal16, neo)});
            f.push_back({"neo", "mono.neo", MakeNeochrome(17, 2, 1, {0x777, 0}, V(34, 1))});
            // As the Neochrome tests build them: STE palette nibbles, a full 320-pixel row,
            // two planes, the flags and resolutions it refuses, files cut in the pixels and
            // after the header.
            f.push_back({"neo", "ste_palette.neo",
                         MakeNeochrome(16, 1, 4, {0x0F00, 0x0800, 0x0100, 0x0070, 0x0008, 0x0FFF, 0xF123}, V(16, 0))});
            f.push_back({"neo", "mono_palette3.neo", MakeNeochrome(16, 1, 1, {0x0F00, 0x00F0, 0x000F}, V(16, 0))});
            V wide(320 * 3);
            for (size_t i = 0; i < wide.size(); ++i) wide[i] = (uint8_t)((i * 7 + i / 320) % 16);
            f.push_back({"neo", "wide320.neo", MakeNeochrome(320, 3, 4, {}, wide)});
            V narrow(17 * 2);
            for (size_t i = 0; i < narrow.size(); ++i) narrow[i] = (uint8_t)(i % 4);
            f.push_back({"neo", "two_planes.neo", MakeNeochrome(17, 2, 2, {}, narrow)});
            const V good = MakeNeochrome(16, 1, 4, {}, V(16, 1));
            f.push_back({"neo", "medium.neo", MakeNeochrome(16, 1, 4, {}, V(16, 1), 1)});
            V flagged = good, five = good;
            // Byte 0 belongs to a word MakeNeochrome leaves zero, and byte 53 is the low byte of
            // the plane count.
            flagged[0] = 0x80;
            five[53] = 5;
            f.push_back({"neo", "flagged.neo", flagged});
            f.push_back({"neo", "five_planes.neo", five});
            V px(32 * 2);
            for (size_t i = 0; i < px.size(); ++i) px[i] = (uint8_t)(15 - i % 16);
            V cut = MakeNeochrome(32, 2, 4, {}, px);
            // Keeps the header, the first row of 16 bytes, one group of 8 bytes from the second
            // row and 3 bytes of the next group, so the cut is inside a word.
            cut.resize(128 + 16 + 8 + 3);
            f.push_back({"neo", "cut_in_pixels.neo", cut});
            f.push_back({"neo", "header_only.neo", V(cut.begin(), cut.begin() + 64)});
        }
        // Portable maps: each type, comments, a maximum value above 255, line ends; Sun
        // rasters of each depth, with and without a colour map.
        auto text = [](const char* t) { return V(t, t + std::strlen(t)); };
        f.push_back({"pnm", "plain.pbm", text("P1\n# a comment\n5 2\n01101\n1 0 0 1 0\n")});
        // Mixes both line ends, puts a comment among the samples, and ends with a sample far above
        // the stated maximum of 300.
        f.push_back({"pnm", "plain.pgm", text("P2 3 2 300\r\n0 128 255\n# mid\n256 7 65535")});
        f.push_back({"pnm", "plain.ppm", text("P3\n2 1\n255\n10 20 30 40 50 60\n")});
        f.push_back({"pnm", "raw.pbm", Bytes().str("P4\n10 2\n").add({0xA5, 0xC0, 0x0F, 0x40}).v});
        // The first two pixels are 10 and 13, the codes of line ends: a reader that skips more
        // white space than the header's own loses them.
        f.push_back({"pnm", "raw.pgm", Bytes().str("P5\r\n4 2\r\n255\r\n").add({10, 13, 0, 255, 1, 2, 3, 4}).v});
        f.push_back({"pnm", "raw.ppm", Bytes().str("P6 2 2 255\n").add({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).v});
        // Nine RGB pixels need 27 bytes and only 4 are there.
        f.push_back({"pnm", "short.ppm", Bytes().str("P6 3 3 255\n").add({1, 2, 3, 4}).v});
        f.push_back({"ras", "mono.ras", MakeSunRaster(20, 2, 1, {0xF0, 0x0F, 0xA0, 0, 0x80, 0x01, 0x50, 0})});
        f.push_back({"ras", "grey.ras", MakeSunRaster(3, 2, 8, {0, 128, 255, 0, 1, 2, 3, 0})});
        f.push_back({"ras", "map8.ras", MakeSunRaster(3, 2, 8, {0, 1, 2, 0, 3, 4, 5, 0}, 768)});
        f.push_back({"ras", "map1.sun", MakeSunRaster(3, 1, 1, {0xA0, 0}, 6)});
        // Five RGB pixels are 15 bytes, padded to 16, and two rows make the 32.
        f.push_back({"ras", "rgb24.ras", MakeSunRaster(5, 2, 24, V(32, 77))});
        f.push_back({"ras", "rgb24map.ras", MakeSunRaster(1, 2, 24, {1, 2, 3, 0, 4, 5, 6, 0}, 9)});
        f.push_back({"ras", "short.ras", MakeSunRaster(4, 4, 8, {9, 9, 9, 9, 8})});
        {
            // PCX: 8-bit with the extended palette, 24-bit planes, 4 bit planes, version 0,
            // raw rows with bytes per line 0.
            auto ramp = [](size_t n, int mul) {
                V v(n);
                for (size_t i = 0; i < n; ++i) v[i] = (uint8_t)(i * mul / 3);
                return v;
            };
            PcxLayout p8;
            p8.xMax = 6;
            p8.yMax = 3;
            // xMax 6 is 7 pixels, padded to 8 bytes a line; four lines take the 32 bytes given.
            p8.bytesPerLine = 8;
            p8.extendedPalette = true;
            f.push_back({"pcx", "pal8.pcx", MakePcx(p8, ramp(32, 7))});
            PcxLayout p24;
            p24.planes = 3;
            p24.xMax = 4;
            p24.yMax = 2;
            // Each line holds its three planes in turn, 6 bytes each, so three lines need 3 * 3 *
            // 6 = 54 bytes.
            p24.bytesPerLine = 6;
            f.push_back({"pcx", "rgb24.pcx", MakePcx(p24, ramp(54, 1))});
            PcxLayout p4;
            p4.depthByte = 1;
            p4.planes = 4;
            p4.xMax = 20;
            p4.yMax = 2;
            p4.bytesPerLine = 4;
            p4.version = 2;
            f.push_back({"pcx", "planes4.pcx", MakePcx(p4, ramp(48, 37))});
            PcxLayout v0;
            v0.version = 0;
            v0.encoding = 0;
            v0.depthByte = 4;
            v0.xMax = 9;
            v0.yMax = 1;
            f.push_back({"pcx", "v0raw.pcx", MakePcx(v0, ramp(16, 91))});
            // Pictor: 8-bit in two blocks, 1 bit, 4 bits packed and in planes, both palettes.
            V target = ramp(60, 2);
            // 60 + 300 bytes fill the 20 by 18 pixels. The long stretch of 9s gives runs, and
            // blocks of 200 make two.
            target.insert(target.end(), 300, 9);
            f.push_back({"pic", "pal8.pic", MakePictor(20, 18, 8, 0, V(768, 0x21), 2, PictorBlocks(target, 200))});
            f.push_back({"pic", "mono.pic", MakePictor(13, 4, 1, 0, {}, 1, PictorBlocks(ramp(8, 50), 100))});
            f.push_back({"pic", "packed4.pic", MakePictor(5, 3, 4, 0xFF, ramp(16, 33), 1, PictorBlocks(ramp(9, 40), 100))});
            f.push_back({"pic", "planes4.pic", MakePictor(8, 2, 0x34, 0, ramp(48, 5), 1, PictorBlocks(ramp(8, 77), 3), 48)});
            {
                // As the Pictor tests build them: runs with 8- and 16-bit counts, block order,
                // block sizes, each palette form, depths, damaged blocks and refusals.
                const V pal(768, 0);
                auto pic = [&f](const char* name, V file) { f.push_back({"pic", name, std::move(file)}); };
                auto join = [](V a, const V& b) {
                    a.insert(a.end(), b.begin(), b.end());
                    return a;
                };
                // One literal, three 5s, then a 16-bit count of 0x0104 = 260 nines: 1 + 3 + 260 =
                // 264 pixels.
                pic("runs.pic", MakePictor(264, 1, 8, 0, pal, 1, PictorBlock(264, 0xAA, {0x01, 0xAA, 0x03, 0x05, 0xAA, 0x00, 0x04, 0x01, 0x09})));
                // The first block in the file holds the picture's last three bytes, as
                // PictorBlocks orders them.
                pic("block_order.pic", MakePictor(3, 2, 8, 0, pal, 2, join(PictorBlock(3, 0xAA, {7, 8, 9}), PictorBlock(3, 0xAA, {1, 2, 3}))));
                V target(40 * 7);
                // Every third stretch of nine bytes equals the marker 0xAA, so it can only be
                // written as runs, however small the blocks are.
                for (size_t i = 0; i < target.size(); ++i) target[i] = (uint8_t)(i / 9 % 3 == 0 ? 0xAA : i * 7);
                pic("blocks1.pic", MakePictor(40, 7, 8, 0, pal, 280, PictorBlocks(target, 1)));
                // 280 bytes in blocks of 13 make 22 blocks, the last written having only 7 bytes.
                pic("blocks13.pic", MakePictor(40, 7, 8, 0, pal, 22, PictorBlocks(target, 13)));
                V pal48(48);
                for (int i = 0; i < 48; ++i) pal48[i] = (uint8_t)(i == 5 ? 63 : i);
                pic("palette48.pic", MakePictor(2, 1, 4, 0xFF, pal48, 1, PictorBlock(1, 0xAA, {0x1F})));
                V pal16(16, 0);
                pal16[0] = 0x39;
                pal16[1] = 0x3F;
                pic("palette16.pic", MakePictor(2, 1, 4, 0xFF, pal16, 1, PictorBlock(1, 0xAA, {0x23})));
                // The header promises 7 palette bytes but 6 are there.
                pic("palette7.pic", MakePictor(2, 1, 8, 0, {1, 2, 3, 4, 5, 6}, 1, PictorBlock(2, 0xAA, {1, 0}), 7));
                pic("grey1.pic", MakePictor(9, 1, 1, 0, {}, 1, PictorBlock(2, 0xAA, {0x80, 0x80})));
                pic("grey4.pic", MakePictor(2, 1, 4, 0xFF, {}, 1, PictorBlock(1, 0xAA, {0x2F})));
                pic("mono10.pic", MakePictor(10, 2, 1, 0, V(6, 20), 1, PictorBlocks({0xC0, 0x40, 0x01, 0x80}, 100)));
                pic("packed3.pic", MakePictor(3, 2, 4, 0xFF, V(48, 1), 1, PictorBlocks({0x12, 0x30, 0x45, 0x60}, 100)));
                pic("planar16.pic", MakePictor(16, 1, 0x34, 0, V(48, 1), 1, PictorBlocks({0xFF, 0x00, 0xF0, 0x00, 0xCC, 0x00, 0xAA, 0x01}, 100)));
                pic("planar3.pic", MakePictor(3, 1, 4, 0, V(48, 1), 1, PictorBlocks({0xE0, 0x40}, 100)));
                // The first block alone unpacks to 6 bytes, more than the picture's 4.
                pic("block_too_big.pic", MakePictor(2, 2, 8, 0, pal, 2, join(PictorBlock(6, 0xAA, {1, 2, 3, 4, 5, 6}), PictorBlock(2, 0xAA, {7, 7}))));
                // The first block has a run of 9 where it declares 2 bytes; the second has 1 byte
                // of its 2.
                pic("block_over_and_short.pic", MakePictor(3, 2, 8, 0, pal, 2, join(PictorBlock(2, 0xAA, {0xAA, 9, 8}), PictorBlock(2, 0xAA, {5}))));
                pic("no_blocks.pic", MakePictor(2, 2, 8, 0, pal, 0, {}));
                pic("count_past_data.pic", MakePictor(2, 2, 8, 0, pal, 9, PictorBlock(2, 0xAA, {1, 2})));
                pic("run_without_value.pic", MakePictor(2, 2, 8, 0, pal, 1, PictorBlock(4, 0xAA, {3, 0xAA, 0x02})));
                pic("count16_cut.pic", MakePictor(2, 2, 8, 0, pal, 1, PictorBlock(4, 0xAA, {0xAA, 0x00, 0x04})));
                // These bytes are written out by hand because PictorBlock works out the size
                // itself: a size of 2 is less than the block's own 5-byte head.
                pic("size_under_head.pic", MakePictor(2, 2, 8, 0, pal, 2, {2, 0, 4, 0, 0xAA, 1, 2, 3, 4, 0, 0}));
                pic("size_past_file.pic", MakePictor(2, 2, 8, 0, pal, 1, {50, 0, 4, 0, 0xAA, 1, 0xAA, 3, 2}));
                pic("mono_unfilled.pic", MakePictor(8, 3, 1, 0, {}, 1, PictorBlock(1, 0xAA, {0xFF})));
                pic("depth2.pic", MakePictor(2, 2, 2, 0, {}, 0, {}));
                pic("depth_0x40.pic", MakePictor(2, 2, 0x40, 0, {}, 0, {}));
                pic("depth12.pic", MakePictor(2, 2, 12, 0, {}, 0, {}));
                pic("width0.pic", MakePictor(0, 2, 8, 0, V(3, 0), 0, {}));
            }
            // Targa: every depth, raw and run-length, both row orders, a colour map, an ID.
            TgaLayout mapped;
            mapped.mapType = 1;
            mapped.imageType = 9;
            mapped.mapLength = 4;
            mapped.mapBits = 24;
            mapped.width = 5;
            mapped.height = 3;
            mapped.depth = 8;
            mapped.descriptor = 0;
            f.push_back({"tga", "mapped_rle.tga", MakeTga(mapped, ramp(12, 50), TgaRleEncode({0, 0, 0, 1, 2, 3, 3, 1, 1, 1, 2, 0, 3, 3, 3}, 1))});
            TgaLayout grey;
            grey.imageType = 3;
            grey.width = 4;
            grey.height = 2;
            grey.depth = 8;
            grey.idLength = 3;
            f.push_back({"tga", "grey.tga", MakeTga(grey, {}, ramp(8, 90))});
            TgaLayout hi;
            hi.imageType = 10;
            hi.width = 3;
            hi.height = 3;
            hi.depth = 16;
            hi.descriptor = 0;
            f.push_back({"tga", "rgb16_rle.tga", MakeTga(hi, {}, TgaRleEncode({0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x7C, 1, 2, 3, 4, 5, 6, 0xE0, 0x03, 0xE0, 0x03, 0x1F, 0x00}, 2))});
            TgaLayout rgb;
            rgb.width = 3;
            rgb.height = 2;
            f.push_back({"tga", "rgb24.tga", MakeTga(rgb, {}, ramp(18, 40))});
            TgaLayout rgba;
            rgba.imageType = 10;
            rgba.width = 4;
            rgba.height = 2;
            rgba.depth = 32;
            rgba.descriptor = 0x08;
            f.push_back({"tga", "rgba32_rle.tga", MakeTga(rgba, {}, TgaRleEncode(ramp(32, 2), 4))});
        }
        // Slideshow scripts: blocks, loops, quotes, comments, a statement without its ";".
        auto script = [&f](const char* name, const char* text) {
            // The script's closing zero byte is not part of the sample.
            f.push_back({"script", name, std::vector<uint8_t>(text, text + std::strlen(text))});
        };
        script("holiday.bts", "brantor slideshow My holiday { display a.jpg; delay 3; display b.jpg; delay 3; }");
        // Has a loop of two rounds, one of none that holds a nested block, and one without a
        // count.
        script("loops.bts", "Brantor SlideShow {\r\n loop 2 { display a.jpg; delay 1; }\r\n loop 0 { { x; } }\r\n"
                            " loop { display \"my pictures/a b.jpg\"; delay 1; } }");
        script("comments.bts", "Brantor SlideShow /* a */ { display/*x*/a.jpg// y\n; shell open readme.txt; shell "
                               "notepad.exe; delay\t3; display c\n delay 2; \"unclosed");
        {
            // EXIF orientations: all eight, alternating byte orders, over a picture of six
            // distinct blocks; and blocks that are damaged.
            JpegLayout blocks;
            blocks.width = 24;
            blocks.height = 16;
            blocks.dc = [](int comp, int mcu, int) { return comp == 0 ? 20 * mcu - 50 : comp == 1 ? 8 * mcu - 20 : 30 - 10 * mcu; };
            const V base = MakeJpeg(blocks);
            static const char* const kNames[] = {"exif1.jpg", "exif2.jpg", "exif3.jpg", "exif4.jpg",
                                                 "exif5.jpg", "exif6.jpg", "exif7.jpg", "exif8.jpg"};
            f.push_back({"jpeg", "exif_blocks.jpg", base});
            // Odd orientations are stored little-endian and even ones big-endian.
            for (int o = 1; o <= 8; ++o) f.push_back({"jpeg", kNames[o - 1], OrientedJpeg(base, o, o % 2 == 0)});
            const ExifEntry six = {0x0112, 3, 1, 6};
            // The directory claims 40 entries and has one, so the entries run past the end of the
            // segment.
            f.push_back({"jpeg", "exif_count_past_end.jpg", WithSegment(base, ExifApp1(ExifTiff(false, {six}, 8, 40)))});
            f.push_back({"jpeg", "exif_ifd_past_end.jpg", WithSegment(base, ExifApp1(ExifTiff(true, {six}, 0x7FFFFFF0)))});
            // The directory names offset 8, its own, as the next one, and it holds no orientation;
            // a reader that follows the chain without a limit would never stop.
            f.push_back({"jpeg", "exif_loop.jpg", WithSegment(base, ExifApp1(ExifTiff(false, {{0x010F, 2, 1, 0}}, 8, -1, 8)))});
            f.push_back({"jpeg", "exif_long.jpg", WithSegment(base, ExifApp1(ExifTiff(true, {{0x0112, 4, 1, 6}})))});
            // Cuts off the next-directory offset and the entry's 4 value bytes, then corrects the
            // segment's length so that only the EXIF data is damaged. The length leaves out the 2
            // marker bytes: 36 - 8 - 2 = 26, which fits in the low byte alone.
            V cut = ExifApp1(ExifTiff(false, {six}));
            cut.resize(cut.size() - 8);
            cut[3] = (uint8_t)(cut.size() - 2);
            f.push_back({"jpeg", "exif_cut.jpg", WithSegment(base, cut)});
        }
        {
            // Transparency and wider samples: PNG alpha and tRNS of each kind, portable
            // maps of other maxima and 16-bit samples, Targa alpha.
            auto ramp = [](size_t n, int mul) {
                V v(n);
                for (size_t i = 0; i < n; ++i) v[i] = (uint8_t)(i * mul + i / 5);
                return v;
            };
            // Builds the chunks itself because MakePng has no transparency chunk. That chunk has
            // to stand behind the palette and before the pixel data.
            auto png = [&](const char* name, uint32_t w, uint32_t h, int depth, int type, int interlace, V trns) {
                PngLayout L;
                L.w = w;
                L.h = h;
                L.depth = depth;
                L.colourType = type;
                L.interlace = interlace;
                L.filters = {1, 4, 3, 2};
                std::vector<V> chunks = {PngHeader(w, h, depth, type, interlace)};
                if (type == 3) chunks.push_back(PngChunk("PLTE", ramp(3 << depth, 7)));
                if (!trns.empty()) chunks.push_back(PngChunk("tRNS", trns));
                chunks.push_back(PngChunk("IDAT", ZlibCompress(PngFilteredStream(L, ramp((PngRawBits(type, depth) * w + 7) / 8 * h, 29)))));
                chunks.push_back(PngChunk("IEND", {}));
                f.push_back({"png", name, PngFile(chunks)});
            };
            png("rgba8_alpha.png", 6, 4, 8, 6, 0, {});
            png("greyalpha8_adam7.png", 9, 9, 8, 4, 1, {});
            // Four alpha values for a palette of 16; the colours after them count as opaque.
            png("palette_trns.png", 5, 3, 4, 3, 0, {0, 128, 255, 7});
            png("grey_trns.png", 7, 2, 2, 0, 0, {0, 2});
            png("grey16_trns.png", 3, 3, 16, 0, 1, {0x1D, 0x1D});
            // The transparent colour, 0 29 58 as 16-bit numbers, is the first pixel that ramp
            // makes.
            png("rgb8_trns.png", 4, 4, 8, 2, 0, {0, 0, 0, 29, 0, 58});
            png("rgb16_trns.png", 3, 2, 16, 2, 0, {0, 0, 0, 29, 0, 58});
            // The fifth sample, 16, lies above the maximum of 15.
            f.push_back({"pnm", "max15.pgm", Bytes().str("P2 4 2 15\n0 1 14 15 16 7 8 9\n").v});
            f.push_back({"pnm", "max1023.ppm", Bytes().str("P3 2 1 1023\n0 512 1023 1024 1 2\n").v});
            // Six 16-bit samples need 12 bytes; with 11 the last one is cut in half.
            f.push_back({"pnm", "raw16.pgm", Bytes().str("P5 3 2 65535\n").add(ramp(11, 37)).v});
            f.push_back({"pnm", "raw16.ppm", Bytes().str("P6 2 2 1000\n").add(ramp(24, 53)).v});
            f.push_back({"pnm", "raw_max1.pgm", Bytes().str("P5 4 1 1\n").add({0, 1, 2, 1}).v});
            TgaLayout alpha;
            alpha.width = 3;
            alpha.height = 3;
            alpha.depth = 32;
            alpha.descriptor = 0x08;
            f.push_back({"tga", "rgba32_alpha.tga", MakeTga(alpha, {}, ramp(36, 23))});
            alpha.imageType = 10;
            alpha.descriptor = 0x28;
            f.push_back({"tga", "rgba32_alpha_rle.tga", MakeTga(alpha, {}, TgaRleEncode(ramp(36, 0), 4))});
            // TIFFs: Deflate strips with the predictor, Deflate and LZW tiles with cut edges,
            // 16-bit samples in both orders, alpha extra samples, subsampled YCbCr, FillOrder 2.
            auto tiled = [](TiffLayout t, uint32_t tw, uint32_t th) {
                t.offsetsType = 0;
                t.Drop(278);
                std::vector<uint32_t> offsets, counts;
                uint32_t at = 8;
                for (const V& s : t.strips) {
                    offsets.push_back(at);
                    counts.push_back((uint32_t)s.size());
                    at += (uint32_t)s.size();
                }
                return t.Set(322, 3, {tw}).Set(323, 3, {th}).Set(324, 4, offsets).Set(325, 4, counts);
            };
            V rgb = ramp(7 * 4 * 3, 11);
            V diff = TiffDifference(rgb, 7, 3);
            TiffLayout deflate = TiffPicture(7, 4, 8, 3, 2, 8, {ZlibCompress(V(diff.begin(), diff.begin() + 42)), ZlibCompress(V(diff.begin() + 42, diff.end()))}, 2);
            f.push_back({"tiff", "rgb_deflate_predictor.tif", MakeTiff(deflate.Set(317, 3, {2}))});
            std::vector<V> tiles;
            // 20 by 18 pixels need 2 by 2 tiles of 16. Tiles at the edges are stored whole, so all
            // four have 256 bytes.
            for (int i = 0; i < 4; ++i) tiles.push_back(ZlibCompress(ramp(16 * 16, 3 + i)));
            f.push_back({"tiff", "grey_deflate_tiles.tif", MakeTiff(tiled(TiffPicture(20, 18, 8, 1, 1, 32946, tiles), 16, 16))});
            TiffLayout grey16 = TiffPicture(5, 3, 16, 1, 1, 1, {ramp(30, 17)});
            grey16.bigEndian = true;
            f.push_back({"tiff", "grey16_be.tif", MakeTiff(grey16)});
            TiffLayout rgba16 = TiffPicture(3, 2, 16, 3, 2, 8, {ZlibCompress(ramp(48, 13))});
            // TiffPicture was asked for 3 samples, so sample count and depths are set again for 4;
            // tag 338 says what the fourth one is.
            rgba16.Set(277, 3, {4}).Set(258, 3, {16, 16, 16, 16}).Set(338, 3, {2});
            f.push_back({"tiff", "rgba16_deflate.tif", MakeTiff(rgba16)});
            TiffLayout greyAlpha = TiffPicture(5, 5, 8, 1, 0, 5, {TiffLzwEncode(ramp(32, 9)), TiffLzwEncode(ramp(32, 5)), TiffLzwEncode(ramp(32, 7)), TiffLzwEncode(ramp(32, 3))});
            greyAlpha.Set(277, 3, {2}).Set(258, 3, {8, 8}).Set(338, 3, {1});
            f.push_back({"tiff", "greyalpha_lzw_tiles.tif", MakeTiff(tiled(greyAlpha, 4, 4))});
            // With 2 by 2 subsampling 4 luma samples share one Cb and one Cr, 6 bytes together,
            // and four such groups fill 24 bytes.
            TiffLayout ycbcr = TiffPicture(4, 4, 8, 3, 6, 1, {ramp(24, 19)}, 4);
            f.push_back({"tiff", "ycbcr22.tif", MakeTiff(ycbcr.Set(530, 3, {2, 2}))});
            // Five pixels at a 2 to 1 ratio take three groups of 4 bytes in a row, the last one
            // partly outside the picture; two rows make 24.
            TiffLayout ycbcr21 = TiffPicture(5, 2, 8, 3, 6, 5, {TiffLzwEncode(ramp(24, 21))}, 2);
            f.push_back({"tiff", "ycbcr21_lzw.tif", MakeTiff(ycbcr21.Set(530, 3, {2, 1}))});
            TiffLayout reversed = TiffPicture(7, 4, 8, 3, 2, 8, {ZlibCompress(rgb)});
            f.push_back({"tiff", "fillorder2_deflate.tif", MakeTiff(reversed.Set(266, 3, {2}))});
        }
        {
            // WebP: literals in a simple file, an extended file with alpha, an animation's
            // first frame at an offset, and a stream with subtract-green, a cache and a copy.
            const std::vector<uint32_t> four = {0xFF102030, 0xFF405060, 0x80708090, 0x00A0B0C0};
            f.push_back({"webp", "literal.webp", WebpFile({{"VP8L", Vp8lLiterals(2, 2, four, false)}})});
            f.push_back({"webp", "alpha.webp",
                         WebpFile({{"VP8X", WebpVp8x(0x10, 2, 2)}, {"VP8L", Vp8lLiterals(2, 2, four, true)}})});
            Bytes anim;
            // The background colour, then a loop count of 0, which means without end.
            anim.le32(0xFFFFFFFF).le16(0);
            f.push_back({"webp", "anim.webp",
                         WebpFile({{"VP8X", WebpVp8x(0x12, 6, 5)}, {"ANIM", anim.v},
                                   {"ANMF", WebpAnmf(2, 2, 2, 2, 0, {{"VP8L", Vp8lLiterals(2, 2, four, true)}})}})});
            Vp8lBits b = Vp8lStart(5, 3, false);
            b.Put(1, 1).Put(2, 2).Put(0, 1);  // subtract green, then no more transforms
            b.Put(1, 1).Put(3, 4).Put(0, 1);  // a cache of 8, no meta codes
            // The code group has to know all that follows: both literals, the copy length 9, the
            // distance code 2 and the eight cache indexes.
            const Vp8lGroup g = GroupFor({0xFF112233, 0xFF445566}, 3, {9}, {2}, {0, 1, 2, 3, 4, 5, 6, 7});
            g.Write(b);
            g.Literal(b, 0xFF112233);
            g.Literal(b, 0xFF445566);
            g.Copy(b, 9, 2);  // the pixel to the left, again and again
            // 2 literals, 9 copied pixels and 4 from the cache add up to the 5 * 3 = 15 pixels of
            // the picture.
            for (int i = 0; i < 4; ++i) g.Cached(b, i * 2);
            f.push_back({"webp", "cache.webp", WebpFile({{"VP8L", b.Done()}})});
        }
        // Bitmaps of 16 and 32 bits: each header size and mask layout, alpha; icons of
        // 32-bit and PNG images; HAM and extra-half-brite ILBMs; Neochrome's zero fields;
        // MacPaint version 0.
        {
            const std::vector<uint32_t> m565 = {0xF800, 0x07E0, 0x001F}, m4444 = {0x0F00, 0x00F0, 0x000F, 0xF000},
                                        m10 = {0x3FF00000, 0x000FFC00, 0x000003FF},
                                        argb = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
            const V row16 = {0x00, 0x7C, 0x01, 0x00, 0xE0, 0x03, 0x23, 0xF1};
            // Four pixels as blue, green, red and a fourth byte of 0, 128, 255 and 4, so alpha
            // shows wherever a reader uses it.
            const V row32 = {10, 20, 30, 0, 10, 20, 30, 128, 10, 20, 30, 255, 1, 2, 3, 4};
            f.push_back({"bmp", "rgb555.bmp", MakeBmpHeader(40, 4, 2, 16, 0, {}, row16)});
            f.push_back({"bmp", "rgb565.bmp", MakeBmpHeader(40, 4, 2, 16, 3, m565, row16)});
            f.push_back({"bmp", "argb4444_v4.bmp", MakeBmpHeader(108, 4, -2, 16, 3, m4444, row16)});
            f.push_back({"bmp", "rgb101010_v2.bmp", MakeBmpHeader(52, 4, 1, 32, 3, m10, row32)});
            f.push_back({"bmp", "argb_v3.bmp", MakeBmpHeader(56, 4, 1, 32, 3, argb, row32)});
            f.push_back({"bmp", "argb_alphabitfields.bmp", MakeBmpHeader(40, 4, 1, 32, 6, argb, row32)});
            f.push_back({"bmp", "bgra_v5.bmp", MakeBmpHeader(124, 2, 2, 32, 0, {}, row32)});
            f.push_back({"bmp", "os2v2.bmp", MakeBmpHeader(64, 4, 1, 24, 0, {}, V(row32.begin(), row32.begin() + 12))});
            f.push_back({"bmp", "icon32.ico", MakeIconOf({{2, 2, 32, Icon32Image(2, 2, row32)}})});
            PngLayout png;
            png.w = 2;
            png.colourType = 2;
            f.push_back({"bmp", "iconpng.ico", MakeIconOf({{1, 1, 32, Icon32Image(1, 1, {9, 9, 9, 255})},
                                                            {2, 1, 32, MakePng(png, {1, 2, 3, 4, 5, 6})}})});
        }
        {
            auto camg = [](uint32_t mode) {
                // The mode is a 32-bit number stored high byte first, as IFF numbers are.
                return std::pair<std::string, V>("CAMG", {(uint8_t)(mode >> 24), (uint8_t)(mode >> 16), (uint8_t)(mode >> 8), (uint8_t)mode});
            };
            std::vector<uint32_t> px(8 * 3);
            for (size_t i = 0; i < px.size(); ++i) px[i] = (uint32_t)((i * 37 + 11) % 256);
            IffLayout ham6;
            ham6.width = 8;
            ham6.height = 3;
            ham6.planes = 6;
            ham6.cmapEntries = 16;
            ham6.extra = {camg(0x800)};
            std::vector<uint32_t> px6(px.size());
            // Six planes hold values up to 63, so the 8-bit values are reduced for the six-plane
            // pictures.
            for (size_t i = 0; i < px.size(); ++i) px6[i] = px[i] % 64;
            f.push_back({"iff", "ham6.iff", MakeIff(ham6, px6)});
            // Copies ham6 and so keeps its mode chunk; planes, palette, packing and mask are what
            // changes.
            IffLayout ham8 = ham6;
            ham8.planes = 8;
            ham8.cmapEntries = 64;
            ham8.compression = 1;
            ham8.masking = 1;
            f.push_back({"iff", "ham8.iff", MakeIff(ham8, px)});
            IffLayout ehb = ham6;
            ehb.cmapEntries = 32;
            ehb.extra = {camg(0x80)};
            f.push_back({"iff", "ehb.iff", MakeIff(ehb, px6)});
        }
        {
            V zero = MakeNeochrome(320, 200, 4, {0x0F00, 0x0070}, V(320 * 200, 3));
            // Clears both bytes of the plane count, width and height, while the pixels are still
            // those of 320 by 200 in 4 planes.
            for (int at : {52, 53, 58, 59, 60, 61}) zero[at] = 0;
            f.push_back({"neo", "zero_fields.neo", zero});
            V bits(72 * 720);
            for (size_t i = 0; i < bits.size(); ++i) bits[i] = (uint8_t)(i % 7 == 0 ? 0xF0 : 0);
            f.push_back({"mac", "version0_pattern.mac", MakeMacPaint(bits, 0, 0)});
            V transfer = MakeMacPaint(bits, 128, 0);
            transfer[0] = 0;
            transfer[1] = 5;
            f.push_back({"mac", "version0_transfer.mac", transfer});
        }
        return f;
    }();
    return all;
}

namespace {

// Packs JPEG entropy data, highest bit first. acc holds the n bits of the byte being filled and is
// cleared after each byte, so it never goes above 0xFF.
struct JpegBits {
    V out;
    uint32_t acc = 0;
    int n = 0;
    void Put(uint32_t code, int len) {
        for (int i = len - 1; i >= 0; --i) {
            acc = acc << 1 | ((code >> i) & 1);
            if (++n == 8) {
                out.push_back((uint8_t)acc);
                // A zero byte must follow 0xFF in the data, or a decoder would take it for the
                // start of a marker.
                if (acc == 0xFF) out.push_back(0);  // stuffing
                acc = 0;
                n = 0;
            }
        }
    }
    // Fills the byte up with ones, as JPEG asks before a marker. It goes through Put, so a byte
    // that becomes 0xFF that way is stuffed too; on a byte boundary nothing is added.
    void Pad() {
        while (n) Put(1, 1);
    }
};

// Canonical codes of a table given as counts per length and symbols.
void CanonicalCodes(const int* counts, const std::vector<int>& symbols, int* codeOf, int* lenOf) {
    // Codes count up within a length and gain a zero bit at each longer one. The DC table in
    // MakeJpeg gives symbol 0 the code 00, symbols 1 to 5 the codes 010 to 110, and symbol 6 the
    // code 1110. counts[0] is not used, and symbols that are not listed keep what the arrays held.
    int code = 0, k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < counts[len]; ++i, ++k) {
            codeOf[symbols[k]] = code++;
            lenOf[symbols[k]] = len;
        }
        code <<= 1;
    }
}

// The length counts its own two bytes and the body but not the marker, so a body of 14 bytes gives
// 16.
void Segment(Bytes& b, int marker, const V& body) {
    b.u8(0xFF).u8(marker).u8((body.size() + 2) >> 8).u8((body.size() + 2) & 255).add(body);
}

}  // namespace

// Builds a baseline JPEG whose blocks have only a DC value, taken from L.dc for component, MCU and
// block, or 0 without that function. With all quantiser steps at 8 a value moves the whole 8 by 8
// block by that amount from the middle, 128: a DC of 10 gives samples of 138.
V MakeJpeg(const JpegLayout& L) {
    static const int kDcCounts[17] = {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    std::vector<int> dcSymbols = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    int dcCode[256] = {0}, dcLen[256] = {0};
    CanonicalCodes(kDcCounts, dcSymbols, dcCode, dcLen);
    Bytes b;
    b.u8(0xFF).u8(0xD8);
    if (L.jfifMajor) Segment(b, 0xE0, {'J', 'F', 'I', 'F', 0, (uint8_t)L.jfifMajor, 2, 0, 0, 1, 0, 1, 0, 0});
    V dqt{0};
    dqt.insert(dqt.end(), 64, 8);
    Segment(b, 0xDB, dqt);
    // The largest sampling factors set the size of an MCU, so they are needed before any are
    // counted.
    int maxH = 1, maxV = 1;
    for (int c = 0; c < L.components; ++c) {
        maxH = std::max(maxH, L.sampling[c][0]);
        maxV = std::max(maxV, L.sampling[c][1]);
    }
    V sof{8, (uint8_t)(L.height >> 8), (uint8_t)L.height, (uint8_t)(L.width >> 8), (uint8_t)L.width, (uint8_t)L.components};
    for (int c = 0; c < L.components; ++c) sof.insert(sof.end(), {(uint8_t)(c + 1), (uint8_t)(L.sampling[c][0] << 4 | L.sampling[c][1]), 0});
    Segment(b, 0xC0, sof);
    V dht{0x00};
    for (int l = 1; l <= 16; ++l) dht.push_back((uint8_t)kDcCounts[l]);
    for (int s : dcSymbols) dht.push_back((uint8_t)s);
    dht.push_back(0x10);  // AC table 0: end-of-block only, code "0"
    // Sixteen counts, with one code of length 1, and then its only symbol, 0.
    dht.insert(dht.end(), {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
    Segment(b, 0xC4, dht);
    if (L.restartInterval) Segment(b, 0xDD, {(uint8_t)(L.restartInterval >> 8), (uint8_t)L.restartInterval});
    V sos{(uint8_t)L.components};
    for (int c = 0; c < L.components; ++c) sos.insert(sos.end(), {(uint8_t)(c + 1), 0x00});
    sos.insert(sos.end(), {0, 63, 0});
    Segment(b, 0xDA, sos);
    const bool interleaved = L.components > 1;
    // With a single component the scan is not interleaved: its MCU is one 8 by 8 block whatever
    // the sampling says.
    const int mw = interleaved ? 8 * maxH : 8, mh = interleaved ? 8 * maxV : 8;
    // Partly covered MCUs at the right and lower edges count in full: 17 by 9 pixels in 8 by 8
    // units are 3 * 2 = 6.
    const int mcus = ((L.width + mw - 1) / mw) * ((L.height + mh - 1) / mh);
    JpegBits bits;
    // Each component keeps its last DC value for the next difference; there is room for three
    // components.
    int last[3] = {0, 0, 0}, restart = 0;
    for (int m = 0; m < mcus; ++m) {
        // Never before the first MCU, and never after the last, as the loop has ended by then.
        if (L.restartInterval && m > 0 && m % L.restartInterval == 0) {
            bits.Pad();
            // The marker goes straight to the bytes, past Put, which would write a zero behind its
            // 0xFF.
            bits.out.push_back(0xFF);
            bits.out.push_back((uint8_t)(0xD0 + restart));
            restart = (restart + 1) & 7;
            // A decoder starts again from 0 after a restart, so the differences must do so too.
            for (int& v : last) v = 0;
        }
        for (int c = 0; c < L.components; ++c) {
            const int blocks = interleaved ? L.sampling[c][0] * L.sampling[c][1] : 1;
            for (int k = 0; k < blocks; ++k) {
                const int value = L.dc ? L.dc(c, m, k) : 0;
                const int diff = value - last[c];
                last[c] = value;
                int size = 0;
                // The size is the number of bits in the difference without its sign: 108 needs 7,
                // and 0 needs none.
                for (int a = diff < 0 ? -diff : diff; a; a >>= 1) ++size;
                bits.Put((uint32_t)dcCode[size], dcLen[size]);
                // Negative differences are moved up by 2^size - 1, which leaves their top bit 0 as
                // the sign: -108 with 7 bits is stored as 19.
                if (size) bits.Put((uint32_t)(diff < 0 ? diff + (1 << size) - 1 : diff), size);
                bits.Put(0, 1);  // end of block
            }
        }
    }
    bits.Pad();
    b.add(bits.out).u8(0xFF).u8(0xD9);
    return b.v;
}

// Splits a JPEG into its parts, each with its marker code and its bytes from the 0xFF on. The file
// must have at least the two bytes of the start marker, which become the first part. It stops
// after the end marker, or where no marker begins.
std::vector<std::pair<int, V>> JpegSegments(const V& f) {
    std::vector<std::pair<int, V>> out;
    size_t i = 2;
    out.push_back({0xD8, V(f.begin(), f.begin() + 2)});
    while (i + 4 <= f.size() && f[i] == 0xFF) {
        int marker = f[i + 1];
        if (marker == 0xD9) {
            out.push_back({marker, V(f.begin() + i, f.begin() + i + 2)});
            break;
        }
        size_t len = (size_t)f[i + 2] << 8 | f[i + 3];
        // The length counts itself but not the two marker bytes before it.
        size_t end = i + 2 + len;
        if (marker == 0xDA) {  // the entropy data runs to the next marker that is not RST or stuffing
            while (end + 1 < f.size() && !(f[end] == 0xFF && f[end + 1] != 0 && (f[end + 1] < 0xD0 || f[end + 1] > 0xD7))) ++end;
        }
        // A length that reaches past the file is cut to what is there, and i, set to the uncut
        // end, then stops the loop.
        out.push_back({marker, V(f.begin() + i, f.begin() + std::min(end, f.size()))});
        i = end;
    }
    return out;
}

// Builds the TIFF block inside EXIF data: header, one directory, the offset of the next. The
// entries always stand at byte 8; ifd0 is only written down, so another value points away from
// them. A negative count means the true number of entries.
std::vector<uint8_t> ExifTiff(bool bigEndian, const std::vector<ExifEntry>& entries, uint32_t ifd0, int64_t count,
                              uint32_t next) {
    Bytes b;
    auto u16 = [&](uint32_t x) { bigEndian ? b.u8((x >> 8) & 255).u8(x & 255) : b.le16(x & 0xFFFF); };
    auto u32 = [&](uint32_t x) { bigEndian ? (u16(x >> 16), u16(x & 0xFFFF)) : (void)b.le32(x); };
    b.str(bigEndian ? "MM" : "II");
    u16(42);
    u32(ifd0);
    u16(count < 0 ? (uint32_t)entries.size() : (uint32_t)count);
    for (const ExifEntry& e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        // A 16-bit value sits in the first two of the four value bytes in either byte order, so a
        // big-endian 6 is 00 06 00 00.
        if (e.type == 3)
            u16(e.value), u16(0);
        else
            u32(e.value);
    }
    u32(next);
    return b.v;
}

// Wraps the block as an APP1 segment behind the six bytes "Exif", 0, 0. The length counts itself,
// these six and the block, but not the marker; it has 16 bits.
std::vector<uint8_t> ExifApp1(const std::vector<uint8_t>& tiff) {
    Bytes b;
    const size_t length = 2 + 6 + tiff.size();
    b.u8(0xFF).u8(0xE1).u8((length >> 8) & 255).u8(length & 255).str("Exif").u8(0).u8(0).add(tiff);
    return b.v;
}

// Puts the segment right behind the two bytes of the start marker, so ahead of a JFIF segment if
// there is one. The rest of the file moves along unchanged.
std::vector<uint8_t> WithSegment(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& segment) {
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Adds an EXIF segment with the given orientation to a finished JPEG. The pixels stay as they are;
// turning them is left to the reader. The first entry's 4 characters fit in its value field, so no
// offset is needed.
std::vector<uint8_t> OrientedJpeg(const std::vector<uint8_t>& jpeg, int orientation, bool bigEndian) {
    // A camera's make first, as real blocks have; the orientation is the second entry.
    return WithSegment(jpeg, ExifApp1(ExifTiff(bigEndian, {{0x010F, 2, 4, 0x00494D43}, {0x0112, 3, 1, (uint32_t)orientation}})));
}

// Builds a palette-free bitmap for a header of any size from 40 bytes up. The first 40 bytes are
// common to all of them; masks and zeros follow as the size asks.
V MakeBmpHeader(uint32_t headerSize, int32_t w, int32_t h, int bits, int compression, const std::vector<uint32_t>& masks,
                const V& pixels) {
    Bytes hd;
    hd.le32(headerSize).le32((uint32_t)w).le32((uint32_t)h).le16(1).le16(bits).le32(compression).fill(20, 0);
    // Headers from 52 bytes on have fields for the masks, except the 64-byte OS/2 one. With a
    // 40-byte header the masks come behind it, and only for compression 3 (three) and 6 (four).
    const bool inside = headerSize >= 52 && headerSize != 64;
    size_t maskCount = inside ? (headerSize >= 56 ? 4 : 3)
                       : headerSize == 64 ? 0 : compression == 3 ? 3 : compression == 6 ? 4 : 0;
    // Masks the caller does not give are zero, such as an alpha mask that is not wanted.
    for (size_t i = 0; i < maskCount; ++i) hd.le32(i < masks.size() ? masks[i] : 0);
    // Fills a longer header up to its stated size; masks behind a 40-byte header already make hd
    // longer, and then nothing is added.
    if (hd.size() < headerSize) hd.fill(headerSize - hd.size(), 0);
    // Taken from the bytes really written, so masks behind the header are counted: 14 + 40 + 12 =
    // 66 for three of them.
    uint32_t offset = 14 + (uint32_t)hd.size();
    Bytes b;
    b.str("BM").le32(offset + (uint32_t)pixels.size()).le32(0).le32(offset).add(hd.v).add(pixels);
    return b.v;
}

// Builds an icon file from images the caller has finished, bitmaps or whole PNG files. The
// directory is laid out as in MakeIcon; its sizes and depths are the caller's and are not compared
// with the images.
V MakeIconOf(const std::vector<IconEntry>& entries) {
    Bytes b;
    b.le16(0).le16(1).le16((unsigned)entries.size());
    uint32_t offset = 6 + 16 * (uint32_t)entries.size();
    for (const auto& e : entries) {
        b.u8(e.w).u8(e.h).u8(0).u8(0).le16(1).le16(e.bits).le32((uint32_t)e.image.size()).le32(offset);
        offset += (uint32_t)e.image.size();
    }
    for (const auto& e : entries) b.add(e.image);
    return b.v;
}

// Builds a 32-bit icon image from top-down pixels: header with doubled height, colour rows, mask.
V Icon32Image(int w, int h, const V& bgraTopDown) {
    Bytes b;
    b.le32(40).le32(w).le32(2 * h).le16(1).le16(32).le32(0).fill(20, 0);
    // Rows are stored from the bottom up, so they are copied from the last to the first.
    for (int y = h - 1; y >= 0; --y) b.v.insert(b.v.end(), bgraTopDown.begin() + 4 * w * y, bgraTopDown.begin() + 4 * w * (y + 1));
    // The mask has one bit for a pixel, its rows padded to 4 bytes and all bits set. For 2 by 2
    // pixels that makes 40 + 16 + 8 = 64 bytes.
    return b.fill((size_t)((w + 31) / 32 * 4) * h, 0xFF).v;
}
// Builds an animated GIF over one global table of four colours: red, green, blue, yellow. Frame
// pixels must be 0 to 3, and each frame must hold w * h of them.
std::vector<uint8_t> AnimatedGif(int screenW, int screenH, const std::vector<GifAnimationFrame>& frames, int loopCount) {
    Bytes b;
    b.str("GIF89a").le16(screenW).le16(screenH).u8(0x80 | 1).u8(0).u8(0);
    b.u8(255).u8(0).u8(0).u8(0).u8(255).u8(0).u8(0).u8(0).u8(255).u8(255).u8(255).u8(0);
    // A negative loop count leaves the extension out, so nothing is said about repeating; 0 means
    // without end.
    if (loopCount >= 0) b.u8(0x21).u8(0xFF).u8(11).str("NETSCAPE2.0").u8(3).u8(1).le16(loopCount).u8(0);
    static const int kFirst[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (const GifAnimationFrame& f : frames) {
        // The control block has to stand right before the image it applies to. A negative
        // transparent index leaves the flag clear and stores 0 in its place.
        if (f.control)
            b.u8(0x21).u8(0xF9).u8(4).u8((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)).le16(f.delayCs)
                .u8(f.transparent >= 0 ? f.transparent : 0).u8(0);
        b.u8(0x2C).le16(f.left).le16(f.top).le16(f.w).le16(f.h).u8(f.interlaced ? 0x40 : 0);
        std::vector<uint8_t> stream = f.pixels;
        // The caller's rows are top-down; an interlaced frame needs them in pass order before
        // packing, as in MakeGif.
        if (f.interlaced) {
            stream.clear();
            for (int pass = 0; pass < 4; ++pass)
                for (int y = kFirst[pass]; y < f.h; y += kStep[pass])
                    stream.insert(stream.end(), f.pixels.begin() + y * f.w, f.pixels.begin() + (y + 1) * f.w);
        }
        // Each frame gets a stream of its own, which starts with a clear code, so no strings carry
        // over from the frame before.
        b.add(GifLzwEncode(stream, 2));
    }
    b.u8(0x3B);
    return b.v;
}
