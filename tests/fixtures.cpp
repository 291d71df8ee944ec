#include "fixtures.h"

#include <map>

namespace {

using V = std::vector<uint8_t>;

// The one GIF bit packer: codes least significant bit first, as a decoder reads them.
struct BitWriter {
    V bytes;
    uint32_t acc = 0;
    int n = 0;
    void put(uint32_t code, int width) {
        acc |= code << n;
        n += width;
        while (n >= 8) {
            bytes.push_back((uint8_t)acc);
            acc >>= 8;
            n -= 8;
        }
    }
    void flush() {
        if (n > 0) bytes.push_back((uint8_t)acc);
        acc = 0;
        n = 0;
    }
};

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
    b.le32(40).le32(w).le32(2 * h).le16(1).le16(bits).le32(0).fill(20, 0);
    for (int i = 0; i < (1 << bits); ++i) b.u8(i).u8(i).u8(i).u8(0);
    int rowLen = ((w * bits + 31) / 32) * 4;
    b.fill((size_t)rowLen * h, fill);
    return b.v;
}

}  // namespace

V GifLzwEncode(const V& pixels, int m) {
    const int clear = 1 << m, end = clear + 1;
    BitWriter w;
    int width = m + 1, next = clear + 2;
    std::map<std::pair<int, int>, int> table;
    w.put(clear, width);
    if (pixels.empty()) {
        w.put(end, width);
        w.flush();
        return Blocks(m, w.bytes);
    }
    int cur = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        auto it = table.find({cur, pixels[i]});
        if (it != table.end()) {
            cur = it->second;
            continue;
        }
        w.put(cur, width);
        if (next < 4096) {
            table[{cur, pixels[i]}] = next++;
            if (next > (1 << width) && width < 12) ++width;
        } else {
            w.put(clear, width);
            table.clear();
            width = m + 1;
            next = clear + 2;
        }
        cur = pixels[i];
    }
    w.put(cur, width);
    // The decoder adds an entry for this code too, which may widen the end code.
    if (next < 4096 && next + 1 > (1 << width) && width < 12) ++width;
    w.put(end, width);
    w.flush();
    return Blocks(m, w.bytes);
}

V GifPackCodes(int m, const std::vector<std::pair<int, int>>& codes) {
    BitWriter w;
    for (auto& c : codes) w.put((uint32_t)c.first, c.second);
    w.flush();
    return Blocks(m, w.bytes);
}

V MakeGif(const GifLayout& s, const V& pixels) {
    Bytes b;
    b.str("GIF").str(s.version).le16(s.screenW).le16(s.screenH);
    b.u8(s.globalBits ? 0x80 | (s.globalBits - 1) : 0).u8(0).u8(0);
    auto table = [&](int bits) {
        for (int i = 0; i < (1 << bits); ++i) b.u8(i * 3).u8(i * 5).u8(i * 7);
    };
    if (s.globalBits) table(s.globalBits);
    for (auto& c : s.comments) {
        b.u8(0x21).u8(0xFE);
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
    if (!s.lzw.empty()) {
        b.add(s.lzw).u8(0x3B);
        return b.v;
    }
    int w = s.imageW ? s.imageW : s.screenW, h = s.imageH ? s.imageH : s.screenH;
    V stored;
    if (!s.interlaced) {
        stored = pixels;
    } else {
        static const int first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int p = 0; p < 4; ++p)
            for (int y = first[p]; y < h; y += step[p])
                stored.insert(stored.end(), pixels.begin() + y * w, pixels.begin() + (y + 1) * w);
    }
    int bits = s.localBits ? s.localBits : s.globalBits;
    b.add(GifLzwEncode(stored, bits < 2 ? 2 : bits));
    b.u8(0x3B);
    return b.v;
}

V MakeBmp(int32_t w, int32_t h, int bits, int compression, const V& pixels, bool core, int planes) {
    int entries = bits <= 8 ? 1 << bits : 0;
    int entrySize = core ? 3 : 4;
    uint32_t offset = 14 + (core ? 12 : 40) + entries * entrySize;
    Bytes b;
    b.str("BM").le32(offset + (uint32_t)pixels.size()).le32(0).le32(offset);
    if (core)
        b.le32(12).le16((unsigned)w).le16((unsigned)h).le16(planes).le16(bits);
    else
        b.le32(40).le32((uint32_t)w).le32((uint32_t)h).le16(planes).le16(bits).le32(compression).fill(20, 0);
    for (int i = 0; i < entries; ++i) {
        b.u8(i * 10).u8(i * 10 + 1).u8(i * 10 + 2);  // blue, green, red
        if (!core) b.u8(0);
    }
    return b.add(pixels).v;
}

V MakeIcon(const std::vector<std::tuple<int, int, int>>& entries, int type) {
    Bytes b;
    b.le16(0).le16(type).le16((unsigned)entries.size());
    uint32_t offset = 6 + 16 * (uint32_t)entries.size();
    std::vector<V> images;
    for (size_t i = 0; i < entries.size(); ++i) {
        auto [w, h, bits] = entries[i];
        images.push_back(IconImage(w, h, bits, (uint8_t)(i + 1)));
        b.u8(w).u8(h).u8(0).u8(0).le16(1).le16(bits).le32((uint32_t)images.back().size()).le32(offset);
        offset += (uint32_t)images.back().size();
    }
    for (auto& im : images) b.add(im);
    return b.v;
}

const std::vector<Fixture>& ReaderFixtures() {
    static const std::vector<Fixture> all = [] {
        std::vector<Fixture> f;
        // Bitmaps: every depth, both headers, arrays, top-down rows, both RLEs, icons.
        f.push_back({"bmp", "pal1.bmp", MakeBmp(9, 3, 1, 0, {0xAA, 0x80, 0, 0, 0x55, 0, 0, 0, 0xFF, 0x80, 0, 0})});
        f.push_back({"bmp", "pal4.bmp", MakeBmp(9, 2, 4, 0, {0x01, 0x23, 0x45, 0x67, 0x80, 0, 0, 0, 0xFE, 0xDC, 0xBA, 0x98, 0x70, 0, 0, 0})});
        f.push_back({"bmp", "pal8.bmp", MakeBmp(3, 2, 8, 0, {1, 2, 3, 0, 4, 5, 6, 0})});
        f.push_back({"bmp", "rgb24.bmp", MakeBmp(2, 2, 24, 0, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0})});
        f.push_back({"bmp", "core.bmp", MakeBmp(2, 2, 8, 0, {1, 2, 0, 0, 3, 4, 0, 0}, true)});
        f.push_back({"bmp", "topdown.bmp", MakeBmp(1, -2, 8, 0, {5, 0, 0, 0, 6, 0, 0, 0})});
        f.push_back({"bmp", "pal2.bmp", MakeBmp(4, 1, 2, 0, {0xFF, 0, 0, 0})});
        {
            std::vector<uint8_t> inner = MakeBmp(2, 1, 8, 0, {3, 4, 0, 0});
            Bytes ba;
            ba.str("BA").fill(12, 0).str("BM").le32(0).le32(0).le32(14 + 54 + 1024);
            ba.v.insert(ba.v.end(), inner.begin() + 14, inner.end());
            f.push_back({"bmp", "array.bmp", ba.v});
        }
        const std::vector<uint8_t> rle8 = {0x03, 0x07, 0x00, 0x00, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x01};
        f.push_back({"bmp", "rle8.bmp", MakeBmp(3, 2, 8, 1, rle8)});
        f.push_back({"bmp", "rle8topdown.bmp", MakeBmp(3, -2, 8, 1, rle8)});
        f.push_back({"bmp", "rle24.bmp", MakeBmp(3, 2, 24, 1, rle8)});
        f.push_back({"bmp", "rle4.bmp", MakeBmp(5, 2, 4, 2, {0x05, 0x12, 0x00, 0x00, 0x00, 0x05, 0xAB, 0xCD, 0xE0, 0x00, 0x00, 0x01})});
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
        local.localBits = 8;
        local.imageW = 3;
        local.comments = {"", "second"};
        f.push_back({"gif", "local.gif", MakeGif(local, {200, 1, 2, 3, 4, 255})});
        GifLayout kwk;
        kwk.screenW = 3;
        kwk.screenH = 1;
        kwk.globalBits = 8;
        kwk.lzw = GifPackCodes(8, {{256, 9}, {65, 9}, {258, 9}, {257, 9}});
        f.push_back({"gif", "kwk.gif", MakeGif(kwk, {})});
        return f;
    }();
    return all;
}
