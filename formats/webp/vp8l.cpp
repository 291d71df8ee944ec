// The lossless WebP bitstream. The entropy-coded pixels are decoded into one buffer of
// ARGB words (backward references reach anywhere before them), then the transforms are
// undone over it in the reverse of the order the stream lists them.
#include "formats/webp/vp8l.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "error/import_error.h"
#include "import/alloc.h"

namespace {

bool Corrupt() { return SetImportError("bti_WEBP", "Corrupt VP8L bitstream"); }

// Least significant bit first. Past the data it reads zeros and counts them, so that a
// stream that ran out is told by Overrun(), checked at each row and each copy.
class BitReader {
public:
    BitReader(const uint8_t* data, uint32_t size) : data_(data), size_(size) { Fill(); }
    // At least 32 bits in the window.
    void Fill() {
        if (bits_ >= 32) return;
        if (size_ - pos_ >= 8) {
            uint64_t w;
            std::memcpy(&w, data_ + pos_, 8);  // little-endian targets only
            const int take = (63 - bits_) >> 3;
            val_ |= (w & ((1ull << (8 * take)) - 1)) << bits_;
            pos_ += (uint32_t)take;
            bits_ += 8 * take;
            return;
        }
        while (bits_ <= 56) {
            if (pos_ < size_)
                val_ |= (uint64_t)data_[pos_++] << bits_;
            else
                pad_ += 8;
            bits_ += 8;
        }
    }
    uint32_t Peek() const { return (uint32_t)val_; }
    void Skip(int n) {
        val_ >>= n;
        bits_ -= n;
    }
    // n at most 24.
    uint32_t Read(int n) {
        Fill();
        const uint32_t v = (uint32_t)val_ & ((1u << n) - 1);
        Skip(n);
        return v;
    }
    bool Overrun() const { return bits_ < pad_; }

private:
    const uint8_t* data_;
    uint32_t size_;
    uint32_t pos_ = 0;
    uint64_t val_ = 0;
    int bits_ = 0;
    int64_t pad_ = 0;  // zero bits appended past the data
};

// A prefix code as a lookup table: a root of `root` bits, and second-level tables for
// the longer codes. A leaf holds its symbol and length; a link holds kLink + the bits of
// its table and the table's place.
struct HEntry {
    uint16_t value;
    uint8_t bits;
    uint8_t unused;
};
constexpr uint8_t kLink = 64;
constexpr int kMaxLength = 15;

struct HTree {
    const HEntry* table;
    uint32_t mask;
    int root;
};

inline uint32_t ReadSymbol(const HTree& h, BitReader& br) {
    const uint32_t v = br.Peek();
    HEntry e = h.table[v & h.mask];
    if (e.bits >= kLink) {
        br.Skip(h.root);
        e = h.table[e.value + ((v >> h.root) & ((1u << (e.bits - kLink)) - 1))];
    }
    br.Skip(e.bits);
    return e.value;
}

// Builds the table of a code given by its lengths into `pool`; returns its root bits, or
// -1 when the lengths give no complete code (a single used symbol reads no bits).
int BuildTable(const uint8_t* lengths, int n, std::vector<HEntry>* pool, size_t* at) {
    int count[kMaxLength + 1] = {0};
    int used = 0, last = 0, longest = 0;
    for (int i = 0; i < n; ++i) {
        if (!lengths[i]) continue;
        ++count[lengths[i]];
        ++used;
        last = i;
        if (lengths[i] > longest) longest = lengths[i];
    }
    *at = pool->size();
    if (used == 0) return -1;
    if (used == 1) {
        pool->push_back(HEntry{(uint16_t)last, 0, 0});
        return 0;
    }
    int left = 1;
    for (int l = 1; l <= kMaxLength; ++l) {
        left = 2 * left - count[l];
        if (left < 0) return -1;
    }
    if (left != 0) return -1;
    const int root = longest < 8 ? longest : 8;
    int next[kMaxLength + 2];
    int code = 0;
    count[0] = 0;
    for (int l = 1; l <= kMaxLength; ++l) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    // Reversed codes (the stream reads them from their first bit on).
    std::vector<uint16_t> rev((size_t)n);
    uint8_t subBits[256] = {0};
    for (int i = 0; i < n; ++i) {
        const int len = lengths[i];
        if (!len) continue;
        uint32_t c = (uint32_t)next[len]++, r = 0;
        for (int b = 0; b < len; ++b, c >>= 1) r = (r << 1) | (c & 1);
        rev[(size_t)i] = (uint16_t)r;
        if (len > root) {
            const int slot = (int)(r & ((1u << root) - 1));
            if (len - root > subBits[slot]) subBits[slot] = (uint8_t)(len - root);
        }
    }
    const size_t rootSize = (size_t)1 << root;
    size_t total = rootSize;
    uint16_t place[256];
    for (size_t s = 0; s < rootSize; ++s) {
        if (!subBits[s]) continue;
        place[s] = (uint16_t)total;
        total += (size_t)1 << subBits[s];
    }
    pool->resize(*at + total);
    HEntry* t = pool->data() + *at;
    for (size_t s = 0; s < rootSize; ++s)
        if (subBits[s]) t[s] = HEntry{place[s], (uint8_t)(kLink + subBits[s]), 0};
    for (int i = 0; i < n; ++i) {
        const int len = lengths[i];
        if (!len) continue;
        const uint32_t r = rev[(size_t)i];
        if (len <= root) {
            for (uint32_t k = r; k < rootSize; k += 1u << len) t[k] = HEntry{(uint16_t)i, (uint8_t)len, 0};
        } else {
            const uint32_t slot = r & ((1u << root) - 1);
            HEntry* sub = t + place[slot];
            const uint32_t size = 1u << subBits[slot];
            for (uint32_t k = r >> root; k < size; k += 1u << (len - root))
                sub[k] = HEntry{(uint16_t)i, (uint8_t)(len - root), 0};
        }
    }
    return root;
}

constexpr int kCodeLengthCodes = 19;
const uint8_t kCodeLengthOrder[kCodeLengthCodes] = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr int kMaxAlphabet = 256 + 24 + (1 << 11);

// A tree before its table's place is final: the pool may still grow.
struct HTreeAt {
    size_t at;
    int root;
};

bool ReadCode(BitReader& br, int alphabet, std::vector<HEntry>* pool, HTreeAt* out) {
    uint8_t lengths[kMaxAlphabet];
    std::memset(lengths, 0, (size_t)alphabet);
    if (br.Read(1)) {  // one or two symbols, one bit each
        const int symbols = (int)br.Read(1) + 1;
        const int first = (int)br.Read(br.Read(1) ? 8 : 1);
        if (first >= alphabet) return false;
        lengths[first] = 1;
        if (symbols == 2) {
            const int second = (int)br.Read(8);
            if (second >= alphabet) return false;
            lengths[second] = 1;
        }
    } else {
        uint8_t clen[kCodeLengthCodes] = {0};
        const int codes = 4 + (int)br.Read(4);
        for (int i = 0; i < codes; ++i) clen[kCodeLengthOrder[i]] = (uint8_t)br.Read(3);
        std::vector<HEntry> local;
        size_t at;
        const int root = BuildTable(clen, kCodeLengthCodes, &local, &at);
        if (root < 0) return false;
        const HTree lengthCode{local.data(), (1u << root) - 1, root};
        int budget = alphabet;
        if (br.Read(1)) {
            const int nbits = 2 + 2 * (int)br.Read(3);
            budget = 2 + (int)br.Read(nbits);
            if (budget > alphabet) return false;
        }
        int prev = 8;
        for (int sym = 0; sym < alphabet;) {
            if (budget-- == 0) break;
            br.Fill();
            const int c = (int)ReadSymbol(lengthCode, br);
            if (c < 16) {
                lengths[sym++] = (uint8_t)c;
                if (c) prev = c;
            } else {
                int repeat, value = 0;
                if (c == 16) {
                    repeat = 3 + (int)br.Read(2);
                    value = prev;
                } else if (c == 17) {
                    repeat = 3 + (int)br.Read(3);
                } else {
                    repeat = 11 + (int)br.Read(7);
                }
                if (sym + repeat > alphabet) return false;
                std::memset(lengths + sym, value, (size_t)repeat);
                sym += repeat;
            }
            if (br.Overrun()) return false;
        }
    }
    if (br.Overrun()) return false;
    out->root = BuildTable(lengths, alphabet, pool, &out->at);
    return out->root >= 0;
}

// The five codes of one group: green, length and cache index; red; blue; alpha; distance.
struct Group {
    HTree tree[5];
};

inline uint32_t PrefixValue(uint32_t prefix, BitReader& br) {
    if (prefix < 4) return prefix + 1;
    const int extra = (int)(prefix - 2) >> 1;
    const uint32_t offset = (2 + (prefix & 1)) << extra;
    return offset + br.Read(extra) + 1;
}

// Distance codes 1 to 120 name nearby pixels as (columns, rows back).
const int8_t kDistanceMap[120][2] = {
    {0, 1},  {1, 0},  {1, 1},  {-1, 1}, {0, 2},  {2, 0},  {1, 2},  {-1, 2}, {2, 1},  {-2, 1}, {2, 2},  {-2, 2},
    {0, 3},  {3, 0},  {1, 3},  {-1, 3}, {3, 1},  {-3, 1}, {2, 3},  {-2, 3}, {3, 2},  {-3, 2}, {0, 4},  {4, 0},
    {1, 4},  {-1, 4}, {4, 1},  {-4, 1}, {3, 3},  {-3, 3}, {2, 4},  {-2, 4}, {4, 2},  {-4, 2}, {0, 5},  {3, 4},
    {-3, 4}, {4, 3},  {-4, 3}, {5, 0},  {1, 5},  {-1, 5}, {5, 1},  {-5, 1}, {2, 5},  {-2, 5}, {5, 2},  {-5, 2},
    {4, 4},  {-4, 4}, {3, 5},  {-3, 5}, {5, 3},  {-5, 3}, {0, 6},  {6, 0},  {1, 6},  {-1, 6}, {6, 1},  {-6, 1},
    {2, 6},  {-2, 6}, {6, 2},  {-6, 2}, {4, 5},  {-4, 5}, {5, 4},  {-5, 4}, {3, 6},  {-3, 6}, {6, 3},  {-6, 3},
    {0, 7},  {7, 0},  {1, 7},  {-1, 7}, {5, 5},  {-5, 5}, {7, 1},  {-7, 1}, {4, 6},  {-4, 6}, {6, 4},  {-6, 4},
    {2, 7},  {-2, 7}, {7, 2},  {-7, 2}, {3, 7},  {-3, 7}, {7, 3},  {-7, 3}, {5, 6},  {-5, 6}, {6, 5},  {-6, 5},
    {8, 0},  {4, 7},  {-4, 7}, {7, 4},  {-7, 4}, {8, 1},  {8, 2},  {6, 6},  {-6, 6}, {8, 3},  {5, 7},  {-5, 7},
    {7, 5},  {-7, 5}, {8, 4},  {6, 7},  {-6, 7}, {7, 6},  {-7, 6}, {8, 5},  {7, 7},  {-7, 7}, {8, 6},  {8, 7},
};

inline uint64_t Distance(int32_t width, uint32_t code) {
    if (code > 120) return code - 120;
    const int64_t d = kDistanceMap[code - 1][0] + (int64_t)kDistanceMap[code - 1][1] * width;
    return d >= 1 ? (uint64_t)d : 1;
}

inline int32_t Blocks(int32_t size, int bits) { return (int32_t)(((int64_t)size + (1 << bits) - 1) >> bits); }

// The main image's rows as they are completed: the transforms are undone and the rows
// handed on in batches while they are still in the cache.
struct Progress {
    ProgressWindow* window;
    int32_t total;
    void (*flush)(void* context, int32_t rows);  // rows [0, rows) are decoded
    void* context;
};
constexpr int32_t kBatchRows = 16;

// An entropy-coded image of width x height into `out`: the colour cache, for the main
// image the meta prefix codes, the groups' codes and the pixels. On damage the pixels
// from the row it struck on are 0.
bool DecodeImage(BitReader& br, int32_t width, int32_t height, bool main, uint32_t* out,
                 const Progress* progress, int32_t* rowsDone = nullptr) {
    const size_t total = (size_t)width * (size_t)height;
    if (rowsDone) *rowsDone = 0;
    // Damage before the first pixel leaves the whole image cleared.
    struct ClearUnlessDone {
        uint32_t* out;
        size_t total;
        bool done = false;
        ~ClearUnlessDone() {
            if (!done) std::memset(out, 0, total * sizeof(uint32_t));
        }
    } clear{out, total};
    int cacheBits = 0;
    if (br.Read(1)) {
        cacheBits = (int)br.Read(4);
        if (cacheBits < 1 || cacheBits > 11) return false;
    }
    int metaBits = 0;
    int32_t metaWidth = 0;
    std::vector<uint32_t> meta;
    uint32_t groups = 1;
    if (main && br.Read(1)) {
        metaBits = (int)br.Read(3) + 2;
        metaWidth = Blocks(width, metaBits);
        const int32_t metaHeight = Blocks(height, metaBits);
        meta.resize((size_t)metaWidth * (size_t)metaHeight);
        if (!DecodeImage(br, metaWidth, metaHeight, false, meta.data(), nullptr)) return false;
        for (uint32_t& m : meta) {
            m = (m >> 8) & 0xFFFF;
            if (m >= groups) groups = m + 1;
        }
    }
    const int alphabets[5] = {256 + 24 + (cacheBits ? 1 << cacheBits : 0), 256, 256, 256, 40};
    std::vector<HEntry> pool;
    std::vector<HTreeAt> places((size_t)groups * 5);
    for (size_t i = 0; i < places.size(); ++i) {
        if (!ReadCode(br, alphabets[i % 5], &pool, &places[i])) return false;
    }
    std::vector<Group> group(groups);
    for (size_t i = 0; i < places.size(); ++i) {
        const HTreeAt& p = places[i];
        group[i / 5].tree[i % 5] = HTree{pool.data() + p.at, (1u << p.root) - 1, p.root};
    }

    clear.done = true;
    std::vector<uint32_t> cacheStore(cacheBits ? (size_t)1 << cacheBits : 0);
    uint32_t* cache = cacheStore.data();
    const int cacheShift = 32 - cacheBits;
    const uint32_t metaMask = metaBits ? (1u << metaBits) - 1 : 0;
    size_t pos = 0;
    int32_t x = 0, y = 0;
    size_t rowStart = 0;
    int32_t flushed = 0;
    // The loop works on copies of the reader and the group's codes, which the pixel
    // stores cannot alias, so that they stay in registers.
    BitReader bits = br;
    Group g = group[0];
    auto groupAt = [&](int32_t gx, int32_t gy) {
        return group[meta[(size_t)(gy >> metaBits) * (size_t)metaWidth + (size_t)(gx >> metaBits)]];
    };
    if (metaBits) g = groupAt(0, 0);
    bool ok = true;
    while (pos < total) {
        if (metaBits && (x & metaMask) == 0) g = groupAt(x, y);
        bits.Fill();
        const uint32_t s = ReadSymbol(g.tree[0], bits);
        if (s < 256) {
            const uint32_t red = ReadSymbol(g.tree[1], bits);
            bits.Fill();
            const uint32_t blue = ReadSymbol(g.tree[2], bits);
            const uint32_t alpha = ReadSymbol(g.tree[3], bits);
            const uint32_t px = (alpha << 24) | (red << 16) | (s << 8) | blue;
            out[pos++] = px;
            if (cacheBits) cache[(0x1E35A7BDu * px) >> cacheShift] = px;
            ++x;
        } else if (s < 280) {
            const uint32_t length = PrefixValue(s - 256, bits);
            bits.Fill();
            const uint32_t code = PrefixValue(ReadSymbol(g.tree[4], bits), bits);
            const uint64_t dist = Distance(width, code);
            if (dist > pos || total - pos < length || bits.Overrun()) {
                ok = false;
                break;
            }
            uint32_t* dst = out + pos;
            const uint32_t* src = dst - dist;
            for (uint32_t i = 0; i < length; ++i) dst[i] = src[i];  // may overlap its own output
            if (cacheBits)
                for (uint32_t i = 0; i < length; ++i) cache[(0x1E35A7BDu * dst[i]) >> cacheShift] = dst[i];
            pos += length;
            x += (int32_t)length;
            if (x >= width) {
                y += x / width;
                x %= width;
                rowStart = pos - (size_t)x;
                if (progress && y - flushed >= kBatchRows) {
                    if (bits.Overrun()) {
                        ok = false;
                        break;
                    }
                    progress->flush(progress->context, y);
                    flushed = y;
                    if (progress->window) progress->window->SetPos(y, progress->total);
                }
            }
            if (metaBits) g = groupAt(x, y);
            continue;
        } else {
            if (!cacheBits) {  // without a cache the alphabet ends at 280
                ok = false;
                break;
            }
            out[pos++] = cache[s - 280];
            ++x;
        }
        if (x == width) {
            if (bits.Overrun()) {
                ok = false;
                break;
            }
            x = 0;
            ++y;
            rowStart = pos;
            if (progress && y - flushed >= kBatchRows) {
                progress->flush(progress->context, y);
                flushed = y;
                if (progress->window) progress->window->SetPos(y, progress->total);
            }
        }
    }
    br = bits;
    if (ok && br.Overrun()) ok = false;
    if (!ok) {
        std::memset(out + rowStart, 0, (total - rowStart) * sizeof(uint32_t));
        if (rowsDone) *rowsDone = (int32_t)(rowStart / (size_t)width);
        return false;
    }
    if (rowsDone) *rowsDone = height;
    if (progress) progress->flush(progress->context, height);
    return true;
}

// ---- transforms ----

enum TransformType { kPredictor = 0, kCrossColour = 1, kSubtractGreen = 2, kColourIndexing = 3 };

struct Transform {
    int type;
    int bits;         // block bits; for colour indexing, the pixels packed in a byte as a shift
    int32_t width;    // the image's width before the transform (the full width it restores)
    std::vector<uint32_t> data;  // the transform's image, or the colour table
};

inline uint32_t Add(uint32_t a, uint32_t b) {
    return (((a & 0xFF00FF00u) + (b & 0xFF00FF00u)) & 0xFF00FF00u) |
           (((a & 0x00FF00FFu) + (b & 0x00FF00FFu)) & 0x00FF00FFu);
}
inline uint32_t Average2(uint32_t a, uint32_t b) { return (((a ^ b) & 0xFEFEFEFEu) >> 1) + (a & b); }
inline int Clip255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
inline int Ch(uint32_t p, int shift) { return (int)((p >> shift) & 0xFF); }
inline int Abs(int v) { return v < 0 ? -v : v; }

#if defined(__SSE2__)
inline __m128i Widen(uint32_t p) { return _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)p), _mm_setzero_si128()); }
inline uint32_t Narrow(__m128i v) { return (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(v, v)); }
inline uint32_t Select(uint32_t l, uint32_t t, uint32_t tl) {
    // Distances of the gradient's estimate from each: |t - tl| and |l - tl| summed over the channels.
    const __m128i corner = _mm_cvtsi32_si128((int)tl);
    const int predictLeft = _mm_cvtsi128_si32(_mm_sad_epu8(_mm_cvtsi32_si128((int)t), corner));
    const int predictTop = _mm_cvtsi128_si32(_mm_sad_epu8(_mm_cvtsi32_si128((int)l), corner));
    return predictLeft < predictTop ? l : t;
}
inline uint32_t ClampFull(uint32_t a, uint32_t b, uint32_t c) {
    return Narrow(_mm_sub_epi16(_mm_add_epi16(Widen(a), Widen(b)), Widen(c)));
}
inline uint32_t ClampHalf(uint32_t a, uint32_t b) {
    const __m128i wa = Widen(a), d = _mm_sub_epi16(wa, Widen(b));
    // (a - b) / 2 rounded towards zero, as C divides.
    const __m128i half = _mm_srai_epi16(_mm_add_epi16(d, _mm_srli_epi16(d, 15)), 1);
    return Narrow(_mm_add_epi16(wa, half));
}
#else
inline uint32_t Select(uint32_t l, uint32_t t, uint32_t tl) {
    int predictLeft = 0, predictTop = 0;  // distances of the gradient's estimate from each
    for (int s = 0; s < 32; s += 8) {
        predictLeft += Abs(Ch(t, s) - Ch(tl, s));
        predictTop += Abs(Ch(l, s) - Ch(tl, s));
    }
    return predictLeft < predictTop ? l : t;
}
inline uint32_t ClampFull(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t r = 0;
    for (int s = 0; s < 32; s += 8) r |= (uint32_t)Clip255(Ch(a, s) + Ch(b, s) - Ch(c, s)) << s;
    return r;
}
inline uint32_t ClampHalf(uint32_t a, uint32_t b) {
    uint32_t r = 0;
    for (int s = 0; s < 32; s += 8) r |= (uint32_t)Clip255(Ch(a, s) + (Ch(a, s) - Ch(b, s)) / 2) << s;
    return r;
}
#endif

// Adds the predictions of one mode to pixels [x, end) of a row that has a row above it
// and x >= 1.
template <int kMode>
void PredictRun(uint32_t* row, const uint32_t* up, int32_t x, int32_t end) {
    for (; x < end; ++x) {
        const uint32_t l = row[x - 1], t = up[x], tl = up[x - 1], tr = up[x + 1];
        uint32_t p;
        switch (kMode) {
        case 0: p = 0xFF000000u; break;
        case 1: p = l; break;
        case 2: p = t; break;
        case 3: p = tr; break;
        case 4: p = tl; break;
        case 5: p = Average2(Average2(l, tr), t); break;
        case 6: p = Average2(l, tl); break;
        case 7: p = Average2(l, t); break;
        case 8: p = Average2(tl, t); break;
        case 9: p = Average2(t, tr); break;
        case 10: p = Average2(Average2(l, tl), Average2(t, tr)); break;
        case 11: p = Select(l, t, tl); break;
        case 12: p = ClampFull(l, t, tl); break;
        default: p = ClampHalf(Average2(l, t), tl); break;
        }
        row[x] = Add(row[x], p);
    }
}

#if defined(__SSE2__)
// Mode 12 is the photographs' favourite: the left pixel stays in a register, and only
// the column's own difference (top minus top-left) is added to it and clamped.
template <>
void PredictRun<12>(uint32_t* row, const uint32_t* up, int32_t x, int32_t end) {
    const __m128i zero = _mm_setzero_si128();
    __m128i left = _mm_cvtsi32_si128((int)row[x - 1]);
    for (; x < end; ++x) {
        const __m128i diff = _mm_sub_epi16(Widen(up[x]), Widen(up[x - 1]));
        const __m128i predicted = _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(left, zero), diff), zero);
        left = _mm_add_epi8(predicted, _mm_cvtsi32_si128((int)row[x]));
        row[x] = (uint32_t)_mm_cvtsi128_si32(left);
    }
}
#endif

using PredictRoutine = void (*)(uint32_t*, const uint32_t*, int32_t, int32_t);
const PredictRoutine kPredict[16] = {
    PredictRun<0>, PredictRun<1>,  PredictRun<2>,  PredictRun<3>,  PredictRun<4>,  PredictRun<5>,
    PredictRun<6>, PredictRun<7>,  PredictRun<8>,  PredictRun<9>,  PredictRun<10>, PredictRun<11>,
    PredictRun<12>, PredictRun<13>, PredictRun<0>, PredictRun<0>,  // 14 and 15 as 0
};

// The top-right neighbour of a row's last pixel is the first pixel of its own row, which
// is where the next word in memory stands: the rows are addressed as one run.
// Rows [y0, y0 + n) at `px`; the row above the first stands just before it.
void UndoPredictor(const Transform& t, uint32_t* px, int32_t width, int32_t y0, int32_t n) {
    int32_t r = 0;
    if (y0 == 0) {
        px[0] = Add(px[0], 0xFF000000u);
        for (int32_t x = 1; x < width; ++x) px[x] = Add(px[x], px[x - 1]);
        r = 1;
    }
    const int32_t blocksWide = Blocks(width, t.bits);
    for (; r < n; ++r) {
        const int32_t y = y0 + r;
        uint32_t* row = px + (size_t)r * width;
        const uint32_t* up = row - width;
        row[0] = Add(row[0], up[0]);
        const uint32_t* modes = t.data.data() + (size_t)(y >> t.bits) * blocksWide;
        for (int32_t bx = 0; bx < blocksWide; ++bx) {
            int32_t start = bx << t.bits, end = start + (1 << t.bits);
            if (start == 0) start = 1;
            if (end > width) end = width;
            kPredict[(modes[bx] >> 8) & 15](row, up, start, end);
        }
    }
}

inline int Delta(int8_t t, int8_t c) { return ((int)t * (int)c) >> 5; }

void UndoCrossColour(const Transform& t, uint32_t* px, int32_t width, int32_t y0, int32_t n) {
    const int32_t blocksWide = Blocks(width, t.bits);
    for (int32_t r = 0; r < n; ++r) {
        const int32_t y = y0 + r;
        uint32_t* row = px + (size_t)r * width;
        const uint32_t* elements = t.data.data() + (size_t)(y >> t.bits) * blocksWide;
        for (int32_t bx = 0; bx < blocksWide; ++bx) {
            const uint32_t e = elements[bx];
            const int8_t greenToRed = (int8_t)(e & 0xFF), greenToBlue = (int8_t)((e >> 8) & 0xFF),
                         redToBlue = (int8_t)((e >> 16) & 0xFF);
            const int32_t start = bx << t.bits;
            const int32_t end = start + (1 << t.bits) < width ? start + (1 << t.bits) : width;
            for (int32_t x = start; x < end; ++x) {
                const uint32_t p = row[x];
                const int8_t green = (int8_t)(p >> 8);
                const int red = (Ch(p, 16) + Delta(greenToRed, green)) & 0xFF;
                const int blue = (Ch(p, 0) + Delta(greenToBlue, green) + Delta(redToBlue, (int8_t)red)) & 0xFF;
                row[x] = (p & 0xFF00FF00u) | ((uint32_t)red << 16) | (uint32_t)blue;
            }
        }
    }
}

void UndoSubtractGreen(uint32_t* px, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = px[i], green = (p >> 8) & 0xFF;
        px[i] = (p & 0xFF00FF00u) | (((p & 0x00FF00FFu) + ((green << 16) | green)) & 0x00FF00FFu);
    }
}

// Packed indexes of `packedWidth` words a row to the full width, in place from the end
// (each row's output stands at or after its input).
void UndoColourIndexing(const Transform& t, uint32_t* px, int32_t packedWidth, int32_t height) {
    const int32_t width = t.width;
    const int shift = t.bits;  // pixels a word: 1 << shift
    const int bitsEach = 8 >> shift;
    const uint32_t mask = (1u << bitsEach) - 1;
    uint32_t table[256];
    std::memset(table, 0, sizeof table);  // indexes past the table: transparent black
    std::memcpy(table, t.data.data(), t.data.size() * sizeof(uint32_t));
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint32_t* in = px + (size_t)y * packedWidth;
        uint32_t* out = px + (size_t)y * width;
        for (int32_t x = width - 1; x >= 0; --x) {
            const uint32_t word = in[x >> shift];
            const uint32_t index = ((word >> 8) >> ((x & ((1 << shift) - 1)) * bitsEach)) & mask;
            out[x] = table[shift ? index : (word >> 8) & 0xFF];
        }
    }
}

bool ReadTransform(BitReader& br, int32_t* width, int32_t height, Transform* t) {
    t->width = *width;
    switch (t->type) {
    case kPredictor:
    case kCrossColour: {
        t->bits = (int)br.Read(3) + 2;
        const int32_t w = Blocks(*width, t->bits), h = Blocks(height, t->bits);
        t->data.resize((size_t)w * (size_t)h);
        return DecodeImage(br, w, h, false, t->data.data(), nullptr);
    }
    case kSubtractGreen: return true;
    default: {
        const int32_t colours = (int32_t)br.Read(8) + 1;
        t->bits = colours > 16 ? 0 : colours > 4 ? 1 : colours > 2 ? 2 : 3;
        t->data.resize((size_t)colours);
        if (!DecodeImage(br, colours, 1, false, t->data.data(), nullptr)) return false;
        for (int32_t i = 1; i < colours; ++i) t->data[(size_t)i] = Add(t->data[(size_t)i], t->data[(size_t)i - 1]);
        *width = Blocks(*width, t->bits);
        return true;
    }
    }
}

}  // namespace

bool Vp8lReadHeader(const uint8_t* data, uint32_t size, Vp8lHeader* header) {
    if (size < 5 || data[0] != 0x2F) return false;
    const uint32_t bits = (uint32_t)data[1] | ((uint32_t)data[2] << 8) | ((uint32_t)data[3] << 16) |
                          ((uint32_t)data[4] << 24);
    if (bits >> 29) return false;  // version 0 only
    header->width = (int32_t)(bits & 0x3FFF) + 1;
    header->height = (int32_t)((bits >> 14) & 0x3FFF) + 1;
    header->alphaUsed = (bits >> 28) & 1;
    return true;
}

namespace {

// The transforms undone batch by batch: the residuals stay as decoded (later copies
// read them), each batch is copied to a work area, undone there in the reverse of the
// stream's order and handed to the sink. The predictor's last row of a batch is kept
// just before the work area, as the row above the next batch.
struct Pipeline {
    const Transform* transforms;
    int count;
    int32_t width, codedWidth, height;
    const uint32_t* residuals;
    uint32_t* work;  // one row for the kept row, then kBatchRows rows, all of `width` words
    Vp8lRowSink sink;
    void* context;
    int32_t done = 0;

    void Emit(int32_t rows) {
        while (done < rows) {
            const int32_t n = rows - done < kBatchRows ? rows - done : kBatchRows;
            const uint32_t* src = residuals + (size_t)done * codedWidth;
            if (count == 0) {
                sink(context, done, n, src);
                done += n;
                continue;
            }
            uint32_t* px = work + width;
            std::memcpy(px, src, (size_t)n * codedWidth * sizeof(uint32_t));
            for (int i = count - 1; i >= 0; --i) {
                const Transform& t = transforms[i];
                switch (t.type) {
                case kPredictor:
                    UndoPredictor(t, px, t.width, done, n);
                    std::memcpy(px - t.width, px + (size_t)(n - 1) * t.width, (size_t)t.width * sizeof(uint32_t));
                    break;
                case kCrossColour: UndoCrossColour(t, px, t.width, done, n); break;
                case kSubtractGreen: UndoSubtractGreen(px, (size_t)t.width * (size_t)n); break;
                default: UndoColourIndexing(t, px, Blocks(t.width, t.bits), n); break;
                }
            }
            sink(context, done, n, px);
            done += n;
        }
    }
    static void Flush(void* self, int32_t rows) { static_cast<Pipeline*>(self)->Emit(rows); }
};

void ToBuffer(void* context, int32_t y, int32_t n, const uint32_t* rows) {
    uint32_t** out = static_cast<uint32_t**>(context);
    std::memcpy(out[0] + (size_t)y * (size_t)(out[1] - out[0]), rows, (size_t)n * (size_t)(out[1] - out[0]) * 4);
}

}  // namespace

bool Vp8lDecode(const uint8_t* data, uint32_t size, int32_t width, int32_t height, bool headered, Vp8lRowSink sink,
                void* context, ProgressWindow* progress) {
    BitReader br(data, size);
    if (headered) {
        br.Read(8);
        br.Read(14);
        br.Read(14);
        br.Read(4);
    }
    Transform transforms[4];
    int count = 0;
    unsigned seen = 0;
    int32_t codedWidth = width;
    bool ok = true;
    while (ok && br.Read(1)) {
        const int type = (int)br.Read(2);
        if (seen & (1u << type)) {
            ok = false;
            break;
        }
        seen |= 1u << type;
        transforms[count].type = type;
        ok = ReadTransform(br, &codedWidth, height, &transforms[count]) && !br.Overrun();
        ++count;
    }
    std::vector<uint32_t> zeros((size_t)width * kBatchRows, 0);
    int32_t rows = 0;
    if (ok) {
        const size_t coded = (size_t)codedWidth * (size_t)height;
        uint32_t* residuals = static_cast<uint32_t*>(AllocOrStop((uint64_t)coded * 4));
        uint32_t* work = count ? static_cast<uint32_t*>(AllocOrStop((uint64_t)width * (kBatchRows + 1) * 4)) : nullptr;
        Pipeline pipe{transforms, count, width, codedWidth, height, residuals, work, sink, context};
        Progress p{progress, height, Pipeline::Flush, &pipe};
        ok = DecodeImage(br, codedWidth, height, true, residuals, &p, &rows);
        if (!ok) pipe.Emit(rows);  // the rows before the damage
        rows = pipe.done;
        std::free(work);
        std::free(residuals);
    }
    if (ok) return true;
    for (; rows < height; rows += kBatchRows)  // what the data did not reach: cleared
        sink(context, rows, height - rows < kBatchRows ? height - rows : kBatchRows, zeros.data());
    return Corrupt();
}

bool Vp8lDecode(const uint8_t* data, uint32_t size, int32_t width, int32_t height, bool headered, uint32_t* argb,
                ProgressWindow* progress) {
    uint32_t* span[2] = {argb, argb + width};
    return Vp8lDecode(data, size, width, height, headered, ToBuffer, span, progress);
}
