// The JPEG decoder's state and the stages that work on it: the marker parser
// (markers.cpp), the entropy decoder (entropy.cpp), the inverse DCTs (idct.cpp) and the
// pipeline that places samples into the Image (pipeline.cpp).
#pragma once
#include <cstdint>

#include "image/image.h"
#include "image/progress.h"
#include "import/bytereader.h"

// Bits of the sequential decoder's one-step lookahead (HuffTable::fast), and of the
// one-eighth decode's lookahead of several AC codes (HuffTable::skip).
constexpr int kJpegFastBits = 10;
constexpr int kJpegSkipBits = 12;

struct HuffTable {
    uint8_t counts[17];    // counts[L]: codes of length L (counts[0] = 0)
    uint8_t symbols[256];
    int32_t mincode[17];
    int32_t maxcode[18];   // -1: no codes of that length; [17] is the sentinel
    uint8_t valptr[17];
    // For each 9-bit prefix: (length << 8) | symbol of the code it starts with, or 0 when
    // the code is longer than 9 bits. Derived with the tables above.
    uint16_t look[512];
    // The sequential decoder's lookahead of kJpegFastBits bits, code and extra bits in one
    // (entropy.cpp): per prefix, the bits it takes and, where the code's size bits also lie
    // within the prefix, the difference or AC value already extended; 0 for a longer code.
    int32_t fast[1 << kJpegFastBits];
    // The one-eighth decode's AC lookahead, which reads past the values (entropy.cpp): per
    // prefix of kJpegSkipBits, the codes that lie wholly within it with their size bits,
    // taken together.
    uint16_t skip[1 << kJpegSkipBits];
};

// The IDCT's record of a component's dequantisation table, made once by DCTOpen: the
// entries in natural order as the plain routines take them, and for the 16-bit forms
// whether every entry fits 16 bits and the same entries in 16 bits (natural order,
// and the AVX2 form's order of rows 0, 2 | 4, 6 | 1, 5 | 7, 3).
struct JpegIdctTable {
    int32_t q[64];
    bool fits;
    int16_t rows[64];
    int16_t paired[64];
};
// Fills the 16-bit part of t from t->q.
void JpegPrepareIdctTable(JpegIdctTable* t);

struct JpegComponent {
    int32_t id;
    int32_t index;
    int32_t h, v;
    int32_t quantTable;
    int32_t dcTable, acTable;
    int32_t width, height;  // in samples
    int32_t mcuWidth, mcuHeight, mcuBlocks;
    JpegIdctTable* dequant;  // or none
    // Progressive files: the coefficients of all the component's blocks until the last
    // scan, blocksWide x blocksHigh blocks (whole MCUs) of JpegDecoder::storeStride each,
    // rows of blocks top-down, each block in natural order.
    int16_t* coef;
    int32_t blocksWide, blocksHigh;
};

// The QM decoder of an arithmetic-coded scan: code register, interval, bits left before
// the next byte, and the statistics areas, each bin its state index | MPS << 7.
struct JpegArithmetic {
    uint32_t c, a;
    int ct;
    int dcContext[4];    // of each scan component: 0, 4, 8, 12 or 16 from its last difference
    uint8_t dc[4][64];   // 49 bins used of each DC table
    uint8_t ac[4][256];  // 245 bins used of each AC table
};

// One block to samples: coefficients in natural order, 16 bits each, or (`wide` not
// null) the block's values in full, for a damaged file's that do not fit 16 bits; the
// table is the component's dequantisation (at the one-eighth scale only q[0] is read).
// Writes 8 rows of 8 bytes, `stride` apart (one byte at the one-eighth scale).
using IdctRoutine = void (*)(uint8_t* out, int32_t stride, const int16_t* coef, const int32_t* wide,
                             const JpegIdctTable* table);

struct JpegDecoder {
    const uint8_t* data;  // the file
    uint32_t size;
    uint32_t pos;         // the next unread byte of the entropy-coded data
    bool mappedFile;      // data lies in a mapped file (not the caller's memory): read pages may go
    uint8_t* output;      // the picture's first row
    int32_t outStride;
    int bitsLeft;         // of the current byte, 1 to 8 (bit-by-bit reading)
    ProgressWindow* progress;
    bool fastDCT, fastUpsample, eighth;
    int32_t width, height, paddedWidth, paddedHeight;
    int32_t precision, components;
    JpegComponent* comp[4];
    uint32_t quant[4][64];
    HuffTable dc[4], ac[4];
    uint8_t dcLower[16], dcUpper[16], acValue[16];
    bool arithmetic, differential;
    int32_t maxH, maxV;
    JpegComponent* scan[4];
    int32_t scanCount;
    int32_t mcusPerRow, mcuRows;
    int32_t blocksPerMcu;
    int32_t membership[10];
    int32_t lastDC[4];
    int32_t restartInterval, restartsLeft, nextRestart;
    void (*startScan)(JpegDecoder*);
    // The MCU's blocks, 64 coefficients each; a block b with a value that does not fit
    // 16 bits has bit b of wideBlocks set and its values in full in wide[b].
    bool (*decodeMcu)(JpegDecoder*, int16_t* coef);
    uint32_t wideBlocks;
    int32_t wide[10][64];
    void (*endScan)(JpegDecoder*);
    IdctRoutine idct;
    // The word-wide bit reader: bits left-aligned, how many, and whether a marker stopped it.
    uint64_t bitBuffer;
    int bitCount;
    bool atMarker;
    // Adobe's APP14: seen, and its colour transform (0 none, 1 YCbCr, 2 YCCK).
    bool adobe;
    uint8_t adobeTransform;
    bool rgb;              // three components as red, green, blue, as the header routine found
    // Y, Cb, Cr rows turned to blue, green, red as the output stage makes them (a full-size
    // decode that Load allowed to), rather than left as stored for Load to convert.
    bool convert;
    JpegArithmetic arith;
    // Stand-in zero bits at the buffer's end (huffman_bits.h), and whether the data of the
    // scan or restart interval ran out: its further MCUs are left as they are.
    int32_t padBits;
    bool starved;
    // Progressive DCT (SOF2): the scan's spectral band and successive approximation bits,
    // the end-of-band run left and the coefficients kept per block (64, or the DC value
    // alone at one-eighth scale). The output stage takes the blocks from the store.
    bool progressive;
    int32_t ss, se, ah, al;
    uint32_t eobrun;
    int32_t storeStride;
};

// Progressive files: the stored block of a component in block row `row`, column `col`.
inline int16_t* JpegStoredBlock(const JpegDecoder* d, const JpegComponent* c, int32_t row, int32_t col) {
    return c->coef + ((size_t)row * (size_t)c->blocksWide + (size_t)col) * (size_t)d->storeStride;
}

// The block routines of one entropy coding for the four kinds of progressive scan; a
// scan loop (progressive.cpp) calls them block by block, with the scan component index
// k of the block. `start` prepares a scan (tables, reader, predictions), `restart` takes
// the restart marker due. A routine that finds the scan's data used up sets `starved`.
using JpegBlockRoutine = void (*)(JpegDecoder* d, int16_t* block, int k);
struct JpegScanCoding {
    void (*start)(JpegDecoder*);
    void (*restart)(JpegDecoder*);
    JpegBlockRoutine dcFirst, dcRefine, acFirst, acRefine;
};
extern const JpegScanCoding kJpegHuffmanScans;
extern const JpegScanCoding kJpegArithmeticScans;

// Progressive files: bytes of coefficients for a frame of these sizes and factors, as
// the decoder keeps them at full scale.
int64_t JpegCoefficientBytes(int32_t width, int32_t height, int32_t components, const int32_t* h, const int32_t* v);
// The most coefficient bytes a decode may keep, and with the picture's rows, in a 32-bit
// process: past them the header routine refuses the file as too large.
constexpr int64_t kJpegMaxCoefficientBytes = (int64_t)1 << 30;
constexpr int64_t kJpegMaxCoefficientAndPixelBytes = (int64_t)3 << 29;

// While one lives (`on`), decoders read the entropy-coded data as the textbook does, one
// bit at a time: the tests compare the fast reader with it. Its end puts back the reading
// that was chosen before, however the scope is left.
class JpegBitByBitDecoding {
public:
    explicit JpegBitByBitDecoding(bool on = true);
    ~JpegBitByBitDecoding();
    JpegBitByBitDecoding(const JpegBitByBitDecoding&) = delete;
    JpegBitByBitDecoding& operator=(const JpegBitByBitDecoding&) = delete;

private:
    bool previous_;
};

// While one lives (`on`), the sequential decoders installed read the entropy-coded data
// with the 32-bit programs' reader (entropy.cpp), and without it (`on` false) with the
// 64-bit programs' one, whichever the build: the tests hold both to the bit-by-bit one.
class JpegWord32Decoding {
public:
    explicit JpegWord32Decoding(bool on = true);
    ~JpegWord32Decoding();
    JpegWord32Decoding(const JpegWord32Decoding&) = delete;
    JpegWord32Decoding& operator=(const JpegWord32Decoding&) = delete;

private:
    bool previous_;
};

// Marker search from the reader's position: the marker code, or -1 at the end of the data.
int JpegNextMarker(ByteReader& r);
// After a restart interval, from d->pos: true with d->pos past the restart marker due (or
// one 3 to 5 ahead, taken as due); one of the two before it, or no marker code at all, is
// passed over; at any other marker (one of the next two, a marker that ends the scan) or
// the end, false with d->pos at that marker's FF (or the end): the interval is lost.
bool JpegSeekRestart(JpegDecoder* d);

// The accurate IDCT as the textbook writes it, and the form DCTOpen installs (eight
// columns at a time on 16-bit lanes with SSE2 where the compiler has it, or AVX2 where
// the processor has it); the tests hold them equal. The same two of the fast IDCT.
IdctRoutine JpegAccurateIdctPlain();
IdctRoutine JpegAccurateIdctInstalled();
IdctRoutine JpegFastIdctPlain();
IdctRoutine JpegFastIdctInstalled();
// Which vector forms the installed IDCTs are (AVX2 where the processor has it, else
// SSE2); the tests choose each. False, and nothing changed, where AVX2 is not there.
bool JpegHasIdctAvx2();
bool JpegUseIdctAvx2(bool on);

void jpegInstallHuffman(JpegDecoder* d);
void JpegDeriveHuffman(HuffTable* t);
// Progressive files (progressive.cpp): the coefficient store of every component, one
// scan decoded into it from d->pos with an entropy coding's block routines, and the
// output of the whole picture from the store through jdPipe.
bool JpegAllocateCoefficients(JpegDecoder* d);
bool JpegDecodeScan(JpegDecoder* d, const JpegScanCoding& coding);
bool JpegOutputCoefficients(JpegDecoder* d);
bool jSelDMCU(JpegDecoder* d);
bool DCTOpen(JpegDecoder* d);
void DCTClose(JpegDecoder* d);
// The MCU rows decoded and upsampled into the picture's rows: converted (`convert`), or
// interleaved as stored, red, green, blue and four-component rows then made blue, green, red.
bool jdPipe(JpegDecoder* d);

// Arithmetic decoding of a sequential scan (the QM coder): the same three operations as
// the Huffman ones, into the same coefficient blocks.
void jpegInstallArithmetic(JpegDecoder* d);

// Four components: YCCK when an Adobe APP14 says so (any transform but 0), else CMYK.
bool JpegIsYcck(const JpegDecoder* d);
// One row of four-byte pixels (C, M, Y, K or Y, Cb, Cr, K as stored) to three-byte blue,
// green, red pixels from the row's start; `black` holds `width` bytes of scratch.
void JpegInksToBGR(uint8_t* row, int32_t width, bool ycck, uint8_t* black);

// The natural (row-major) index of each zig-zag position, with 16 guard entries of 63.
extern const uint8_t kJpegNatural[80];
// Level shift and clamp of an IDCT result v: IdctRangeLimit[v & 1023].
extern const uint8_t IdctRangeLimit[1024];
