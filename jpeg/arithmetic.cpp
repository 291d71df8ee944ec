// Arithmetic decoding (the QM coder): the probability estimation state machine, the
// decoder's interval and code registers fed byte by byte with the stuffed zeros dropped,
// and the models of the DC differences and the AC coefficients, for sequential scans
// (into the blocks the Huffman decoder fills) and the four kinds of progressive scan
// (into the coefficient store).
#include <cstring>

#include "error/import_error.h"
#include "jpeg/decoder.h"
#include "jpeg/jpeg_markers.h"

namespace {

// The probability estimates: Qe, the next state after an LPS and after an MPS, and
// whether an LPS here swaps the sense of the MPS.
struct QeState {
    uint16_t qe;
    uint8_t nextLps, nextMps, swap;
};

const QeState kQe[113] = {
    {0x5A1D, 1, 1, 1},     {0x2586, 14, 2, 0},    {0x1114, 16, 3, 0},    {0x080B, 18, 4, 0},    {0x03D8, 20, 5, 0},
    {0x01DA, 23, 6, 0},    {0x00E5, 25, 7, 0},    {0x006F, 28, 8, 0},    {0x0036, 30, 9, 0},    {0x001A, 33, 10, 0},
    {0x000D, 35, 11, 0},   {0x0006, 9, 12, 0},    {0x0003, 10, 13, 0},   {0x0001, 12, 13, 0},   {0x5A7F, 15, 15, 1},
    {0x3F25, 36, 16, 0},   {0x2CF2, 38, 17, 0},   {0x207C, 39, 18, 0},   {0x17B9, 40, 19, 0},   {0x1182, 42, 20, 0},
    {0x0CEF, 43, 21, 0},   {0x09A1, 45, 22, 0},   {0x072F, 46, 23, 0},   {0x055C, 48, 24, 0},   {0x0406, 49, 25, 0},
    {0x0303, 51, 26, 0},   {0x0240, 52, 27, 0},   {0x01B1, 54, 28, 0},   {0x0144, 56, 29, 0},   {0x00F5, 57, 30, 0},
    {0x00B7, 59, 31, 0},   {0x008A, 60, 32, 0},   {0x0068, 62, 33, 0},   {0x004E, 63, 34, 0},   {0x003B, 32, 35, 0},
    {0x002C, 33, 9, 0},    {0x5AE1, 37, 37, 1},   {0x484C, 64, 38, 0},   {0x3A0D, 65, 39, 0},   {0x2EF1, 67, 40, 0},
    {0x261F, 68, 41, 0},   {0x1F33, 69, 42, 0},   {0x19A8, 70, 43, 0},   {0x1518, 72, 44, 0},   {0x1177, 73, 45, 0},
    {0x0E74, 74, 46, 0},   {0x0BFB, 75, 47, 0},   {0x09F8, 77, 48, 0},   {0x0861, 78, 49, 0},   {0x0706, 79, 50, 0},
    {0x05CD, 48, 51, 0},   {0x04DE, 50, 52, 0},   {0x040F, 50, 53, 0},   {0x0363, 51, 54, 0},   {0x02D4, 52, 55, 0},
    {0x025C, 53, 56, 0},   {0x01F8, 54, 57, 0},   {0x01A4, 55, 58, 0},   {0x0160, 56, 59, 0},   {0x0125, 57, 60, 0},
    {0x00F6, 58, 61, 0},   {0x00CB, 59, 62, 0},   {0x00AB, 61, 63, 0},   {0x008F, 61, 32, 0},   {0x5B12, 65, 65, 1},
    {0x4D04, 80, 66, 0},   {0x412C, 81, 67, 0},   {0x37D8, 82, 68, 0},   {0x2FE8, 83, 69, 0},   {0x293C, 84, 70, 0},
    {0x2379, 86, 71, 0},   {0x1EDF, 87, 72, 0},   {0x1AA9, 87, 73, 0},   {0x174E, 72, 74, 0},   {0x1424, 72, 75, 0},
    {0x119C, 74, 76, 0},   {0x0F6B, 74, 77, 0},   {0x0D51, 75, 78, 0},   {0x0BB6, 77, 79, 0},   {0x0A40, 77, 48, 0},
    {0x5832, 80, 81, 1},   {0x4D1C, 88, 82, 0},   {0x438E, 89, 83, 0},   {0x3BDD, 90, 84, 0},   {0x34EE, 91, 85, 0},
    {0x2EAE, 92, 86, 0},   {0x299A, 93, 87, 0},   {0x2516, 86, 71, 0},   {0x5570, 88, 89, 1},   {0x4CA9, 95, 90, 0},
    {0x44D9, 96, 91, 0},   {0x3E22, 97, 92, 0},   {0x3824, 99, 93, 0},   {0x32B4, 99, 94, 0},   {0x2E17, 93, 86, 0},
    {0x56A8, 95, 96, 1},   {0x4F46, 101, 97, 0},  {0x47E5, 102, 98, 0},  {0x41CF, 103, 99, 0},  {0x3C3D, 104, 100, 0},
    {0x375E, 99, 93, 0},   {0x5231, 105, 102, 0}, {0x4C0F, 106, 103, 0}, {0x4639, 107, 104, 0}, {0x415E, 103, 99, 0},
    {0x5627, 105, 106, 1}, {0x50E7, 108, 107, 0}, {0x4B85, 109, 103, 0}, {0x5597, 110, 109, 0}, {0x504F, 111, 107, 0},
    {0x5A10, 110, 111, 1}, {0x5522, 112, 109, 0}, {0x59EB, 112, 111, 1}};

// The next byte of the entropy-coded data into bits 8 to 15 of the code register. A
// stuffed FF 00 gives FF; fill bytes (further FFs) are passed over; a marker, and the end
// of the data, give zeros and stay where they are. A progressive scan that reaches the end
// of the file (one cut short) is starved: its blocks keep what the earlier scans gave.
void ByteIn(JpegDecoder* d) {
    uint32_t b = 0;
    if (d->pos < d->size) {
        const uint32_t at = d->pos;
        b = d->data[at];
        if (b != 0xFF) {
            d->pos = at + 1;
        } else {
            uint32_t next = at + 1;
            while (next < d->size && d->data[next] == 0xFF) ++next;
            if (next < d->size && d->data[next] == 0x00)
                d->pos = next + 1;
            else
                b = 0;  // a marker (or the end) after FF: not read
        }
    } else if (d->progressive) {
        d->starved = true;
    }
    d->arith.c += b << 8;
}

// Decodes one decision with the bin's estimate and moves the estimate on.
int Decode(JpegDecoder* d, uint8_t* bin) {
    JpegArithmetic& s = d->arith;
    const QeState& q = kQe[*bin & 127];
    const int mps = *bin >> 7;
    s.a -= q.qe;
    bool lps;
    if ((s.c >> 16) < s.a) {
        if (s.a >= 0x8000) return mps;
        lps = s.a < q.qe;  // the sub-intervals trade places when the MPS one is the smaller
    } else {
        s.c -= s.a << 16;
        lps = s.a >= q.qe;
        s.a = q.qe;
    }
    int decision;
    if (lps) {
        decision = 1 - mps;
        *bin = (uint8_t)(q.nextLps | (q.swap ? 1 - mps : mps) << 7);
    } else {
        decision = mps;
        *bin = (uint8_t)(q.nextMps | mps << 7);
    }
    do {
        if (s.ct == 0) {
            ByteIn(d);
            s.ct = 8;
        }
        s.a <<= 1;
        s.c <<= 1;
        --s.ct;
    } while (s.a < 0x8000);
    return decision;
}

// Signs, and the bits of successive approximation: an estimate of one half that never
// moves.
int DecodeFixed(JpegDecoder* d) {
    uint8_t bin = 0;
    return Decode(d, &bin);
}

// A fresh decoder at the reader's position, with fresh statistics and predictions, as at
// the start of a scan and after each restart marker.
void InitDecoder(JpegDecoder* d) {
    JpegArithmetic& s = d->arith;
    s.a = 0x10000;
    s.c = 0;
    ByteIn(d);
    s.c <<= 8;
    ByteIn(d);
    s.c <<= 8;
    s.ct = 0;
    std::memset(s.dc, 0, sizeof s.dc);
    std::memset(s.ac, 0, sizeof s.ac);
    for (int& c : s.dcContext) c = 0;
    for (int32_t& dc : d->lastDC) dc = 0;
}

// The top bit m of a magnitude category (0 for a magnitude of 1) from the bins at `st`,
// where the AC model asks twice, then on from `more`; -1 when it goes past 2^15.
int Category(JpegDecoder* d, uint8_t*& st, uint8_t* more, bool twice) {
    if (!Decode(d, st)) return 0;
    int m = 1;
    if (twice) {
        if (!Decode(d, st)) return m;
        m <<= 1;
    }
    st = more;
    while (Decode(d, st)) {
        if ((m <<= 1) == 0x8000) return -1;
        ++st;
    }
    return m;
}

// The value of a nonzero coefficient or difference: the magnitude bits below m from
// st + 14.
int32_t Magnitude(JpegDecoder* d, int m, uint8_t* st, int sign) {
    int32_t v = m;
    st += 14;
    while (m >>= 1)
        if (Decode(d, st)) v |= m;
    ++v;
    return sign ? -v : v;
}

// The difference of a block's DC value from the last of scan component k's.
bool DecodeDcDiff(JpegDecoder* d, int k, int table, int32_t* diff) {
    JpegArithmetic& s = d->arith;
    uint8_t* const stats = s.dc[table];
    uint8_t* st = stats + s.dcContext[k];
    if (!Decode(d, st)) {
        s.dcContext[k] = 0;
        *diff = 0;
        return true;
    }
    const int sign = Decode(d, st + 1);
    st += 2 + sign;
    const int m = Category(d, st, stats + 20, false);
    if (m < 0) return false;
    const int lower = (1 << d->dcLower[table]) >> 1, upper = (1 << d->dcUpper[table]) >> 1;
    s.dcContext[k] = m < lower ? 0 : m > upper ? 12 + 4 * sign : 4 + 4 * sign;
    *diff = Magnitude(d, m, st, sign);
    return true;
}

// Coefficients are kept in 16 bits in the store; a damaged file's larger values wrap.
inline int16_t Scaled(int32_t v, int al) { return (int16_t)(uint16_t)((uint32_t)v << al); }
inline void Put(int32_t* c, int32_t v, int) { *c = v; }
inline void Put(int16_t* c, int32_t v, int al) { *c = Scaled(v, al); }

// The AC coefficients of zig-zag positions `start` to `end` (1 to 63), each scaled by Al;
// `store` false reads past them. False for data that cannot be right.
template <typename Coef>
bool DecodeAcBand(JpegDecoder* d, int table, Coef* block, int start, int end, int al, bool store) {
    uint8_t* const stats = d->arith.ac[table];
    const int kx = d->acValue[table];
    for (int k = start; k <= end; ++k) {
        uint8_t* st = stats + 3 * (k - 1);
        if (Decode(d, st)) break;  // end of band
        while (!Decode(d, st + 1)) {
            st += 3;
            if (++k > end) return false;
        }
        const int sign = DecodeFixed(d);
        st += 2;
        const int m = Category(d, st, stats + (k <= kx ? 189 : 217), true);
        if (m < 0) return false;
        const int32_t v = Magnitude(d, m, st, sign);
        if (store) Put(&block[kJpegNatural[k]], v, al);
    }
    return true;
}

// Takes the restart marker due and starts afresh after it. A wrong or missing one is
// resynchronised on as the Huffman reader does: the one due or one 3 to 5 ahead is taken;
// one of the two before it, or no marker code at all, is passed over; for any other (one
// of the next two, another marker, the end) the marker stays and the interval is starved.
void Restart(JpegDecoder* d) {
    const bool starved = !JpegSeekRestart(d);
    InitDecoder(d);
    d->starved = starved;
    d->restartsLeft = d->restartInterval;
    d->nextRestart = (d->nextRestart + 1) & 7;
}

// --- sequential scans ---

bool DecodeMcu(JpegDecoder* d, int16_t* coef) {
    d->wideBlocks = 0;
    if (d->restartInterval) {
        if (d->restartsLeft == 0) Restart(d);
        --d->restartsLeft;
    }
    const size_t bytes = sizeof(int16_t) * 64 * (size_t)d->blocksPerMcu;
    std::memset(coef, 0, bytes);
    for (int b = 0; b < d->blocksPerMcu && !d->starved; ++b) {
        const int k = d->membership[b];
        const JpegComponent* c = d->scan[k];
        int16_t* block = coef + 64 * b;
        // In full first: a damaged file's values may not fit 16 bits.
        int32_t* full = d->wide[b];
        std::memset(full, 0, sizeof d->wide[b]);
        int32_t diff;
        if (!DecodeDcDiff(d, k, c->dcTable & 3, &diff) ||
            !DecodeAcBand(d, c->acTable & 3, full, 1, 63, 0, !d->eighth)) {
            d->starved = true;  // nothing more of this interval can be trusted: grey blocks
            std::memset(coef, 0, bytes);
            d->wideBlocks = 0;
            break;
        }
        d->lastDC[k] = (int32_t)((uint32_t)d->lastDC[k] + (uint32_t)diff);
        full[0] = d->lastDC[k];
        for (int i = 0; i < 64; ++i) {
            block[i] = (int16_t)(uint16_t)full[i];
            if (block[i] != full[i]) d->wideBlocks |= 1u << b;
        }
    }
    return true;
}

void StartScan(JpegDecoder* d) {
    d->starved = false;
    InitDecoder(d);
    d->restartsLeft = d->restartInterval;
    d->nextRestart = 0;
}

void EndScan(JpegDecoder*) {}

// --- progressive scans: blocks of the store, in natural order ---

void DcFirst(JpegDecoder* d, int16_t* block, int k) {
    if (d->starved) return;
    int32_t diff;
    if (!DecodeDcDiff(d, k, d->scan[k]->dcTable & 3, &diff)) {
        d->starved = true;
        return;
    }
    d->lastDC[k] = (int32_t)((uint32_t)d->lastDC[k] + (uint32_t)diff);
    block[0] = Scaled(d->lastDC[k], d->al);
}

void DcRefine(JpegDecoder* d, int16_t* block, int) {
    if (d->starved) return;
    if (DecodeFixed(d)) block[0] = (int16_t)(block[0] | (1 << d->al));
}

void AcFirst(JpegDecoder* d, int16_t* block, int) {
    if (d->starved) return;
    if (!DecodeAcBand(d, d->scan[0]->acTable & 3, block, d->ss, d->se, d->al, true)) d->starved = true;
}

// One more bit of the band: a correction bit for each value already non-zero, and new
// values of +-1 << Al in zero places. Past the last value the earlier scans gave, each
// place first asks whether the band ends.
void AcRefine(JpegDecoder* d, int16_t* block, int) {
    if (d->starved) return;
    uint8_t* const stats = d->arith.ac[d->scan[0]->acTable & 3];
    const int32_t p1 = 1 << d->al;
    int last = d->se;
    while (last > 0 && !block[kJpegNatural[last]]) --last;
    for (int k = d->ss; k <= d->se; ++k) {
        uint8_t* st = stats + 3 * (k - 1);
        if (k > last && Decode(d, st)) break;  // end of band
        for (;;) {
            int16_t* c = &block[kJpegNatural[k]];
            if (*c) {
                if (Decode(d, st + 2)) *c = (int16_t)(uint16_t)(*c < 0 ? *c - p1 : *c + p1);
                break;
            }
            if (Decode(d, st + 1)) {
                *c = (int16_t)(DecodeFixed(d) ? -p1 : p1);
                break;
            }
            st += 3;
            if (++k > d->se) {
                d->starved = true;
                return;
            }
        }
    }
}

void StartProgressiveScan(JpegDecoder* d) {
    d->starved = false;
    InitDecoder(d);
    d->restartsLeft = d->restartInterval;
    d->nextRestart = 0;
}

}  // namespace

const JpegScanCoding kJpegArithmeticScans = {StartProgressiveScan, Restart, DcFirst, DcRefine, AcFirst, AcRefine};

void jpegInstallArithmetic(JpegDecoder* d) {
    d->startScan = StartScan;
    d->decodeMcu = DecodeMcu;
    d->endScan = EndScan;
}
