#include "test_support.h"

#include <map>

#include "platform/platform.h"

namespace {
std::vector<std::pair<std::string, std::string>> g_messages;
void Hook(const char* caption, const char* text) { g_messages.emplace_back(caption, text); }
}  // namespace

CapturedMessages::CapturedMessages() {
    g_messages.clear();
    platform::SetMessageHook(Hook);
}
CapturedMessages::~CapturedMessages() { platform::SetMessageHook(nullptr); }
const std::vector<std::pair<std::string, std::string>>& CapturedMessages::list() const { return g_messages; }

std::unique_ptr<ImageHeaderInfo> Open(const std::vector<uint8_t>& bytes, const char* name, bool probe) {
    return std::unique_ptr<ImageHeaderInfo>(
        ImageImpMemory(bytes.data(), (uint32_t)bytes.size(), name, nullptr, probe));
}

Decoded Decode(const std::vector<uint8_t>& bytes, const char* name, int extraStride) {
    Decoded d;
    d.ihi = Open(bytes, name);
    if (!d.ihi->recognised) return d;
    ImageHeaderInfo* h = d.ihi.get();
    d.image.reset(new Image(h->width, h->height, h->rowStride + extraStride, h->rowCount, h->palette, h->bitsPerPixel));
    d.loaded = Load(h, d.image.get(), nullptr, false);
    return d;
}

std::string ErrorPair() { return std::string(ImportErrorSource) + ": " + ImportErrorMessage; }

namespace {
struct BitWriter {
    std::vector<uint8_t> bytes;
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

std::vector<uint8_t> Blocks(int minCodeSize, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out{(uint8_t)minCodeSize};
    for (size_t i = 0; i < data.size(); i += 255) {
        size_t n = data.size() - i < 255 ? data.size() - i : 255;
        out.push_back((uint8_t)n);
        out.insert(out.end(), data.begin() + i, data.begin() + i + n);
    }
    out.push_back(0);
    return out;
}
}  // namespace

std::vector<uint8_t> GifLzwEncode(const std::vector<uint8_t>& pixels, int m) {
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

std::vector<uint8_t> GifPackCodes(int m, const std::vector<std::pair<int, int>>& codes) {
    BitWriter w;
    for (auto& c : codes) w.put((uint32_t)c.first, c.second);
    w.flush();
    return Blocks(m, w.bytes);
}

std::vector<uint8_t> MakeGif(const GifLayout& s, const std::vector<uint8_t>& pixels) {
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
    int w = s.imageW ? s.imageW : s.screenW, h = s.imageH ? s.imageH : s.screenH;
    std::vector<uint8_t> stored;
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
