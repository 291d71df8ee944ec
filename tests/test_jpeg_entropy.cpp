// The sequential Huffman decoder's fast reader against the textbook's bit-by-bit one, MCU
// by MCU, on streams made here from random code tables: codes of 1 to 16 bits, DC sizes
// 0 to 16, AC sizes 1 to 15, zero runs, ends of block and runs past position 63, with
// restart intervals, stuffed bytes, and streams cut short or stopped by a marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "jpeg/decoder.h"

namespace {

using V = std::vector<uint8_t>;

struct Code {
    uint32_t bits;
    int length;
};

// A table's counts and symbols and the codes they give (as a JPEG encoder derives them).
struct Table {
    uint8_t counts[17] = {};
    std::vector<uint8_t> symbols;
    std::vector<Code> codes;
};

// Lengths for the symbols at random, short ones first or (`deep`) most of them 12 to 16
// bits long; a code of each length is left free, as encoders leave the all-ones one.
Table MakeTable(std::mt19937& rng, std::vector<uint8_t> symbols, bool deep) {
    std::shuffle(symbols.begin(), symbols.end(), rng);
    for (;;) {
        Table t;
        int left = (int)symbols.size(), room = 2;
        for (int L = 1; L <= 16 && left; ++L) {
            const int most = deep && L < 12 ? std::min(room - 1, 1) : room - 1;
            int take = L == 16 ? left : std::min(left, (int)(rng() % (unsigned)(most + 1)));
            if (take > room - 1) break;
            t.counts[L] = (uint8_t)take;
            left -= take;
            room = std::min((room - take) * 2, 1 << 12);
        }
        if (left) continue;
        t.symbols = symbols;
        uint32_t code = 0;
        for (int L = 1; L <= 16; ++L) {
            for (int i = 0; i < t.counts[L]; ++i) t.codes.push_back({code++, L});
            code <<= 1;
        }
        return t;
    }
}

// Bits most significant first into bytes, an FF followed by a stuffed 00; `ends[u]` is
// where the stuffed data stands after its u-th byte.
struct BitWriter {
    V out;
    std::vector<size_t> ends;
    uint32_t byte = 0;
    int used = 0;
    size_t bits = 0;

    void Put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            byte = byte << 1 | (v >> i & 1);
            ++bits;
            if (++used == 8) Flush();
        }
    }
    void Flush() {
        out.push_back((uint8_t)byte);
        if (byte == 0xFF) out.push_back(0);
        ends.push_back(out.size());
        byte = 0;
        used = 0;
    }
    // The interval's last byte filled with ones, then a restart marker.
    void Restart(int n) {
        if (used) Put(0xFF, 8 - used);
        out.push_back(0xFF);
        out.push_back((uint8_t)(0xD0 + (n & 7)));
    }
};

struct Stream {
    Table dc[2], ac[2];
    std::vector<int> membership;  // scan component of each block of an MCU
    int mcus = 0;
    int32_t restartInterval = 0;
    V data;
    std::vector<size_t> mcuEnds;  // the stuffed bytes each MCU needs, from the data's start
};

std::vector<uint8_t> DcSymbols(std::mt19937& rng) {
    std::vector<uint8_t> s = {0, 16};
    for (int v = 1; v < 16; ++v)
        if (rng() % 2) s.push_back((uint8_t)v);
    if (rng() % 2) s.push_back(0x25);  // no such size: no difference
    return s;
}

std::vector<uint8_t> AcSymbols(std::mt19937& rng) {
    std::vector<uint8_t> s = {0x00, 0xF0, 0x0F, 0xFF, 0x01};
    for (int r = 0; r < 16; ++r)
        for (int z = 1; z < 16; ++z)
            if (rng() % 6 == 0) s.push_back((uint8_t)(r << 4 | z));
    s.push_back((uint8_t)((1 + rng() % 14) << 4));  // an end-of-band run code: ends the block here
    return s;
}

// Random blocks from the tables: the generator follows the positions as the decoder does,
// so that each block's codes end where the decoder's do. `dense`: tables of a few short
// codes of small runs and sizes, and blocks that mostly run to their last place, so that
// a block's last codes and the next block's first codes share a lookahead.
Stream MakeStream(uint32_t seed, std::vector<int> membership, int mcus, int32_t interval, bool deep,
                  bool dense = false) {
    std::mt19937 rng(seed);
    Stream st;
    for (int t = 0; t < 2; ++t) {
        st.dc[t] = MakeTable(rng, dense ? std::vector<uint8_t>{0, 1, 2} : DcSymbols(rng), deep);
        st.ac[t] = MakeTable(rng, dense ? std::vector<uint8_t>{0x00, 0x01, 0x11, 0x02, 0xF0} : AcSymbols(rng), deep);
    }
    st.membership = membership;
    st.mcus = mcus;
    st.restartInterval = interval;
    BitWriter w;
    auto emit = [&](const Table& t, int index) {
        w.Put(t.codes[(size_t)index].bits, t.codes[(size_t)index].length);
        return t.symbols[(size_t)index];
    };
    std::vector<size_t> mcuBits;
    for (int m = 0; m < mcus; ++m) {
        if (interval && m && m % interval == 0) w.Restart(m / interval - 1);
        for (int k : membership) {
            const Table& dc = st.dc[k ? 1 : 0];
            const Table& ac = st.ac[k ? 1 : 0];
            int s = emit(dc, (int)(rng() % dc.symbols.size()));
            if (s <= 16 && s) w.Put(rng(), s);
            const int eob = (int)(std::find(ac.symbols.begin(), ac.symbols.end(), 0) - ac.symbols.begin());
            for (int i = 1; i < 64;) {
                // An end of block one time in eight, else any code of the table; when dense,
                // one time in 64, else any other code.
                int index = eob;
                if (rng() % (dense ? 64 : 8))
                    do index = (int)(rng() % ac.symbols.size());
                    while (dense && index == eob);
                const int rs = emit(ac, index);
                s = rs & 15;
                if (s == 0) {
                    if (rs != 0xF0) break;
                    i += 16;
                    continue;
                }
                w.Put(rng(), s);
                i += (rs >> 4) + 1;
            }
        }
        mcuBits.push_back(w.bits);
    }
    if (w.used) w.Put(0xFF, 8 - w.used);
    for (size_t bits : mcuBits) st.mcuEnds.push_back(w.ends[(bits - 1) / 8]);
    st.data = w.out;
    return st;
}

// The textbook's reader, and the word-wide ones of 64-bit and 32-bit programs (each
// build has both).
enum class Reader { kBitByBit, kWord64, kWord32 };
const Reader kFast[] = {Reader::kWord64, Reader::kWord32};
const char* Name(Reader r) { return r == Reader::kWord32 ? "32-bit" : "64-bit"; }

struct Mcu {
    std::vector<int16_t> coef;
    uint32_t wideBlocks;
    std::vector<int32_t> wide;  // of the wide blocks, in turn
};

// The scan's MCUs decoded from `data` as the decoder would, by the chosen reader; at the
// one-eighth scale only each block's first coefficient is kept.
std::vector<Mcu> DecodeAll(const Stream& st, const V& data, Reader reader, bool eighth) {
    JpegDecoder* d = static_cast<JpegDecoder*>(std::calloc(1, sizeof(JpegDecoder)));
    JpegComponent comp[3] = {};
    for (int k = 0; k < 3; ++k) {
        comp[k].dcTable = comp[k].acTable = k ? 1 : 0;
        d->scan[k] = &comp[k];
    }
    d->scanCount = 3;
    d->blocksPerMcu = (int32_t)st.membership.size();
    for (size_t b = 0; b < st.membership.size(); ++b) d->membership[b] = st.membership[b];
    for (int t = 0; t < 2; ++t) {
        std::memcpy(d->dc[t].counts, st.dc[t].counts, 17);
        std::memcpy(d->dc[t].symbols, st.dc[t].symbols.data(), st.dc[t].symbols.size());
        std::memcpy(d->ac[t].counts, st.ac[t].counts, 17);
        std::memcpy(d->ac[t].symbols, st.ac[t].symbols.data(), st.ac[t].symbols.size());
    }
    d->restartInterval = st.restartInterval;
    d->eighth = eighth;
    d->data = data.data();
    d->size = (uint32_t)data.size();
    std::vector<Mcu> out;
    {
        JpegBitByBitDecoding reading(reader == Reader::kBitByBit);
        JpegWord32Decoding word(reader == Reader::kWord32);
        jpegInstallHuffman(d);
    }
    d->startScan(d);
    std::vector<int16_t> coef(64 * st.membership.size(), 0x5A5A);
    for (int m = 0; m < st.mcus; ++m) {
        EXPECT_TRUE(d->decodeMcu(d, coef.data()));
        Mcu mcu;
        for (size_t b = 0; b < st.membership.size(); ++b) {
            if (eighth)
                mcu.coef.push_back(coef[64 * b]);
            else
                mcu.coef.insert(mcu.coef.end(), &coef[64 * b], &coef[64 * b] + 64);
            if (d->wideBlocks >> b & 1) mcu.wide.insert(mcu.wide.end(), d->wide[b], d->wide[b] + (eighth ? 1 : 64));
        }
        mcu.wideBlocks = d->wideBlocks;
        out.push_back(mcu);
    }
    std::free(d);
    return out;
}

// What the fast reader gives for data that stops after `n` bytes (cut there, or a marker
// there): the textbook's coefficients, which read zero bits past the end, up to the MCU
// that runs past it; with restart intervals, the MCUs after that one are left at zero.
std::vector<Mcu> Expected(const Stream& st, size_t n, bool eighth) {
    // A lone FF at the end is taken for a marker's.
    if (n && st.data[n - 1] == 0xFF) --n;
    std::vector<Mcu> want =
        DecodeAll(st, V(st.data.begin(), st.data.begin() + (std::ptrdiff_t)n), Reader::kBitByBit, eighth);
    if (!st.restartInterval) return want;
    bool past = false;
    for (int m = 0; m < st.mcus; ++m) {
        Mcu& mcu = want[(size_t)m];
        if (past) mcu = {std::vector<int16_t>(mcu.coef.size(), 0), 0, {}};
        if (st.mcuEnds[(size_t)m] > n) past = true;
    }
    return want;
}

void ExpectSame(const std::vector<Mcu>& got, const std::vector<Mcu>& want, Reader reader, const char* what,
                size_t n) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t m = 0; m < got.size(); ++m) {
        ASSERT_EQ(got[m].coef, want[m].coef) << Name(reader) << " " << what << " at " << n << ", MCU " << m;
        ASSERT_EQ(got[m].wideBlocks, want[m].wideBlocks) << Name(reader) << " " << what << " at " << n << ", MCU " << m;
        ASSERT_EQ(got[m].wide, want[m].wide) << Name(reader) << " " << what << " at " << n << ", MCU " << m;
    }
}

struct Case {
    uint32_t seed;
    std::vector<int> membership;
    int mcus;
    int32_t interval;
    bool deep;
    bool dense = false;
};

const Case kCases[] = {
    {1, {0}, 24, 0, false},
    {2, {0, 0, 0, 0, 1, 2}, 6, 0, true},
    {3, {0, 0, 1, 2}, 10, 3, false},
    {4, {0, 1, 2}, 12, 1, true},
    {5, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2}, 4, 2, false},
    {6, {0, 0, 1, 2}, 12, 0, false, true},
    {7, {0}, 40, 4, false, true},
};

}  // namespace

// Whole streams: the same coefficients, wide blocks (a DC that leaves 16 bits) and their
// full values, at full and at one-eighth scale.
TEST(JpegEntropy, FastReaderIsTheTextbookOnWholeStreams) {
    bool stuffed = false, wide = false;
    for (const Case& c : kCases) {
        const Stream st = MakeStream(c.seed, c.membership, c.mcus, c.interval, c.deep, c.dense);
        for (size_t i = 0; i + 1 < st.data.size(); ++i) stuffed |= st.data[i] == 0xFF && st.data[i + 1] == 0;
        for (bool eighth : {false, true}) {
            const std::vector<Mcu> want = DecodeAll(st, st.data, Reader::kBitByBit, eighth);
            for (const Mcu& m : want) wide |= m.wideBlocks != 0;
            for (Reader reader : kFast)
                ExpectSame(DecodeAll(st, st.data, reader, eighth), want, reader, eighth ? "eighth" : "full",
                           st.data.size());
        }
    }
    EXPECT_TRUE(stuffed);  // the streams hold stuffed bytes
    EXPECT_TRUE(wide);     // and blocks whose DC does not fit 16 bits
}

// Cut after every byte, or stopped there by a marker that ends the scan: zero bits stand
// in for the rest, and with restart intervals the data's end starves what follows.
TEST(JpegEntropy, FastReaderAtCutsAndMarkers) {
    for (const Case& c : kCases) {
        const Stream st = MakeStream(c.seed, c.membership, c.mcus, c.interval, c.deep, c.dense);
        for (size_t n = 0; n <= st.data.size(); ++n) {
            const V cut(st.data.begin(), st.data.begin() + (std::ptrdiff_t)n);
            const std::vector<Mcu> want = Expected(st, n, false);
            V marked = st.data;
            const uint8_t marker = n % 3 == 0 ? 0xD9 : n % 3 == 1 ? 0xC4 : 0xDB;
            marked.insert(marked.begin() + (std::ptrdiff_t)n, {0xFF, marker});
            const std::vector<Mcu> eighth = n % 4 == 0 ? Expected(st, n, true) : std::vector<Mcu>();
            for (Reader reader : kFast) {
                ExpectSame(DecodeAll(st, cut, reader, false), want, reader, "cut", n);
                // A marker not inside a stuffed pair or another marker.
                if (!n || st.data[n - 1] != 0xFF) ExpectSame(DecodeAll(st, marked, reader, false), want, reader, "marker", n);
                if (n % 4 == 0) ExpectSame(DecodeAll(st, cut, reader, true), eighth, reader, "eighth cut", n);
            }
        }
    }
}

// Damaged tables, whose counts overfill the code space, on random bytes: each code is
// what the textbook's search finds, however long, at full and at one-eighth scale.
TEST(JpegEntropy, FastReaderIsTheTextbookOnDamagedTables) {
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        Stream st;
        for (int t = 0; t < 2; ++t)
            for (Table* tab : {&st.dc[t], &st.ac[t]}) {
                int total = 0;
                for (int L = 1; L <= 16 && total < 256; ++L) {
                    tab->counts[L] = (uint8_t)std::min<int>((int)(rng() % (round % 2 ? 5u : 40u)), 256 - total);
                    total += tab->counts[L];
                }
                for (int i = 0; i < total; ++i) tab->symbols.push_back((uint8_t)rng());
            }
        st.membership = {0, 0, 1, 2};
        st.mcus = 8;
        for (int i = 0; i < 1500; ++i) {
            st.data.push_back((uint8_t)rng());
            if (st.data.back() == 0xFF) st.data.push_back(0);
        }
        // At one-eighth scale too, whose lookahead takes several codes at once.
        for (bool eighth : {false, true}) {
            const std::vector<Mcu> want = DecodeAll(st, st.data, Reader::kBitByBit, eighth);
            for (Reader reader : kFast)
                ExpectSame(DecodeAll(st, st.data, reader, eighth), want, reader, eighth ? "damaged eighth" : "damaged",
                           (size_t)round);
        }
    }
}
