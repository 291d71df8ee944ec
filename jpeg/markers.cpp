// JPEG (JFIF and Adobe): 8-bit DCT, sequential (SOF0/SOF1, or SOF9 arithmetic-coded) in
// a single scan or progressive (SOF2, or SOF10 arithmetic-coded); one, three or four
// components; decoded full size or one block to a sample.
// A truncated or damaged file: segments past the end fail with the routine's message;
// entropy data that ends early reads as zero bits, so the rest of the picture is grey.
#include <cstdlib>
#include <cstring>

#include "error/import_error.h"
#include "formats/exif.h"
#include "formats/formats.h"
#include "import/bytereader.h"
#include "import/import.h"
#include "jpeg/decoder.h"
#include "jpeg/jpeg_markers.h"
#include "settings/settings.h"

namespace {

const char kSource[] = "bti_JPEG";

bool Fail(const char* source, const char* message) { return SetImportError(source, "%s", message); }

// A segment that ran past the data fails the routine reading it.
bool Ended(const ByteReader& r, const char* source) { return r.isShort && Fail(source, "Unexpected end of file"); }

int32_t RoundUp(int32_t x, int32_t m) { return (int32_t)(((int64_t)x + m - 1) / m * m); }

// A frame header from its length field on, as both the header routine and the decoder
// read it; each checks it in its own order and with its own messages.
struct Frame {
    uint32_t length;
    int32_t precision, height, width, components;
    bool fieldsShort;    // the data ended before the component list
    int32_t maxH, maxV;  // the largest factors of all components, from 1
    struct {
        uint8_t id, h, v, quantTable;
    } comp[4];  // the first four components
};

void ReadFrame(ByteReader& r, Frame* f) {
    f->length = r.Be16();
    f->precision = r.U8();
    f->height = r.Be16();
    f->width = r.Be16();
    f->components = r.U8();
    f->fieldsShort = r.isShort;
    f->maxH = f->maxV = 1;
    for (int i = 0; i < f->components; ++i) {
        const uint8_t id = r.U8(), sampling = r.U8(), table = r.U8();
        const int32_t h = sampling >> 4, v = sampling & 15;
        if (h > f->maxH) f->maxH = h;
        if (v > f->maxV) f->maxV = v;
        if (i < 4) f->comp[i] = {id, (uint8_t)h, (uint8_t)v, table};
    }
}

bool jpegGetSOF(JpegDecoder* d, ByteReader& r) {
    const char* src = "jpegGetSOF";
    Frame f;
    ReadFrame(r, &f);
    if (f.fieldsShort) return Fail(src, "Unexpected end of file");
    d->precision = f.precision;
    d->height = f.height;
    d->width = f.width;
    d->components = f.components;
    if (d->height <= 0 || d->width <= 0 || d->components <= 0) return Fail(src, "Empty JPEG image (DNL not supported)");
    if (d->precision != 8) return Fail(src, "Unsupported JPEG data precision!");
    if (f.length != 8 + 3 * (uint32_t)d->components) return Fail(src, "Bogus SOF length!");
    if (d->components > 4) return Fail(src, "Bogus SOF length!");
    for (int i = 0; i < d->components; ++i) {
        JpegComponent* c = static_cast<JpegComponent*>(std::calloc(1, sizeof(JpegComponent)));
        if (!c) return Fail(src, "Out of memory");
        d->comp[i] = c;
        c->id = f.comp[i].id;
        c->h = f.comp[i].h;
        c->v = f.comp[i].v;
        c->quantTable = f.comp[i].quantTable;
        c->index = i;
    }
    return !Ended(r, src);
}

bool jpegGetSOS(JpegDecoder* d, ByteReader& r) {
    const char* src = "jpegGetSOS";
    uint32_t length = r.Be16();
    int32_t remaining = (int32_t)length - 3;
    int32_t ns = r.U8();
    if (Ended(r, src)) return false;
    // A progressive frame's scans may hold any of its components; a sequential one's
    // single scan holds them all.
    if (d->progressive ? ns > d->components : ns != d->components) return Fail(src, "Multiscan images not supported");
    if (2 * ns + 3 != remaining || ns < 1 || ns > 4) return Fail(src, "Bogus SOS length");
    for (int i = 0; i < ns; ++i) {
        int id = r.U8(), tables = r.U8();
        JpegComponent* found = nullptr;
        for (int k = 0; k < d->components && !found; ++k)
            if (d->comp[k]->id == id) found = d->comp[k];
        if (!found) return Fail(src, "Invalid component number in SOS");
        d->scan[i] = found;
        found->dcTable = tables >> 4;
        found->acTable = tables & 15;
    }
    d->scanCount = ns;
    if (!d->progressive) {
        r.Skip(3);
        return !Ended(r, src);
    }
    d->ss = r.U8();
    d->se = r.U8();
    const int approximation = r.U8();
    d->ah = approximation >> 4;
    d->al = approximation & 15;
    if (Ended(r, src)) return false;
    // A DC scan (band 0 alone, any components) or an AC band of one component; at most
    // 13 bits of approximation, as 16-bit coefficients of 8-bit samples have.
    const bool band = d->ss == 0 ? d->se == 0 : d->ss <= d->se && d->se <= 63 && ns == 1;
    if (!band || d->ah > 13 || d->al > 13) return Fail(src, "Bogus progression parameters");
    return true;
}

bool jpegGetDHT(JpegDecoder* d, ByteReader& r) {
    const char* src = "jpegGetDHT";
    int32_t remaining = (int32_t)r.Be16() - 2;
    while (remaining > 0) {
        int index = r.U8();
        uint8_t counts[17] = {0};
        int sum = 0;
        for (int l = 1; l <= 16; ++l) sum += counts[l] = r.U8();
        if (Ended(r, src)) return false;
        if (sum > 256) return Fail(src, "Bogus DHT count!");
        uint8_t symbols[256] = {0};
        for (int i = 0; i < sum; ++i) symbols[i] = r.U8();
        remaining -= 17 + sum;
        HuffTable* t;
        if (index & 0x10) {
            index -= 16;
            if (index < 0 || index > 3) return Fail(src, "Bogus DHT index");
            t = &d->ac[index];
        } else {
            if (index > 3) return Fail(src, "Bogus DHT index");
            t = &d->dc[index];
        }
        std::memcpy(t->counts, counts, sizeof counts);
        std::memcpy(t->symbols, symbols, sizeof symbols);
        if (Ended(r, src)) return false;
    }
    return true;
}

bool jpegGetDAC(JpegDecoder* d, ByteReader& r) {
    const char* src = "jpegGetDAC";
    int32_t remaining = (int32_t)r.Be16() - 2;
    while (remaining > 0) {
        int index = r.U8(), value = r.U8();
        remaining -= 2;
        if (Ended(r, src)) return false;
        if (index >= 32) return Fail(src, "Bogus DAC index");
        if (index >= 16) {
            d->acValue[index - 16] = (uint8_t)value;
        } else {
            d->dcLower[index] = value & 15;
            d->dcUpper[index] = (uint8_t)(value >> 4);
            if (d->dcLower[index] > d->dcUpper[index]) return Fail(src, "Bogus DAC value");
        }
    }
    return true;
}

bool jpegGetDQT(JpegDecoder* d, ByteReader& r) {
    const char* src = "jpegGetDQT";
    int32_t remaining = (int32_t)r.Be16() - 2;
    while (remaining > 0) {
        int b = r.U8();
        int precision = b >> 4, number = b & 15;
        if (Ended(r, src)) return false;
        if (number >= 4) return Fail(src, "Bogus table number");
        for (int i = 0; i < 64; ++i) d->quant[number][i] = precision ? r.Be16() : r.U8();
        remaining -= 65 + (precision ? 64 : 0);
        if (Ended(r, src)) return false;
    }
    return true;
}

bool jpegGetDRI(JpegDecoder* d, ByteReader& r) {
    const char* src = "jpegGetDRI";
    uint32_t length = r.Be16();
    if (Ended(r, src)) return false;
    if (length != 4) return Fail(src, "Bogus length in DRI");
    d->restartInterval = (int32_t)r.Be16();
    return !Ended(r, src);
}

bool jpegGetAPP0(ByteReader& r) {
    const char* src = "jpegGetAPP0";
    uint32_t length = r.Be16();
    if (Ended(r, src)) return false;
    const uint32_t body = length >= 2 ? length - 2 : 0;
    if (body >= 14 && r.Has(6) && std::memcmp(r.Here(), "JFIF\0", 5) == 0 && r.Here()[5] != 1)
        return Fail(src, "Unsupported JFIF revision number");
    r.Skip(body);
    return !Ended(r, src);
}

// Adobe's APP14 names the colour transform of the picture's components (the byte after
// "Adobe", version and two flag words); any other APP14 is passed over.
bool jpegGetAPP14(JpegDecoder* d, ByteReader& r) {
    const char* src = "jpegGetAPP14";
    uint32_t length = r.Be16();
    if (Ended(r, src)) return false;
    const uint32_t body = length >= 2 ? length - 2 : 0;
    if (body >= 12 && r.Has(12) && std::memcmp(r.Here(), "Adobe", 5) == 0) {
        d->adobe = true;
        d->adobeTransform = r.Here()[11];
    }
    r.Skip(body);
    return !Ended(r, src);
}

// COM, DNL and the APPn not read above: skipped whole.
bool SkipSegment(ByteReader& r, const char* src) {
    uint32_t length = r.Be16();
    r.Skip(length >= 2 ? length - 2 : 0);
    return !Ended(r, src);
}

// Reads table segments up to a frame marker, SOI, EOI or SOS; 256 after an error.
int jpegGetTables(JpegDecoder* d, ByteReader& r) {
    const char* src = "jpegGetTables";
    for (;;) {
        int m = JpegNextMarker(r);
        if (m < 0) return Fail(src, "Unexpected end of file"), 256;
        bool ok = true;
        if (m == kMarkerTEM || IsRestartMarker(m)) continue;
        if (IsFrameMarker(m) || m == kMarkerSOI || m == kMarkerEOI || m == kMarkerSOS) return m;
        switch (m) {
        case kMarkerDHT: ok = jpegGetDHT(d, r); break;
        case kMarkerDAC: ok = jpegGetDAC(d, r); break;
        case kMarkerDQT: ok = jpegGetDQT(d, r); break;
        case kMarkerDRI: ok = jpegGetDRI(d, r); break;
        case kMarkerAPP0: ok = jpegGetAPP0(r); break;
        case kMarkerAPP14: ok = jpegGetAPP14(d, r); break;
        case kMarkerDNL:
        case kMarkerCOM: ok = SkipSegment(r, src); break;
        default:
            if (IsAppMarker(m)) {  // APP1 to APP15 but APP14
                ok = SkipSegment(r, src);
                break;
            }
            Fail(src, "DHP, EXP, JPGn, or RESn found! (JPEG Part 3 extensions not yet supported)");
            return 256;
        }
        if (!ok) return 256;
    }
}

bool jdReadFileHeader(JpegDecoder* d, ByteReader& r) {
    const char* src = "jdReadFileHeader";
    if (d->size < 2 || d->data[0] != 0xFF || d->data[1] != kMarkerSOI) return Fail(src, "Not a JPEG file!");
    r.Skip(2);
    d->restartInterval = 0;
    for (int i = 0; i < 16; ++i) {
        d->dcLower[i] = 0;
        d->dcUpper[i] = 1;
        d->acValue[i] = 5;
    }
    int m = jpegGetTables(d, r);
    if (m == 256) return false;
    switch (m) {
    case kMarkerSOF0:
    case kMarkerSOF1: d->arithmetic = d->differential = false; break;
    case kMarkerSOF2: d->arithmetic = d->differential = false, d->progressive = true; break;
    case kMarkerSOF10: d->arithmetic = d->progressive = true, d->differential = false; break;
    case kMarkerSOF5: d->arithmetic = false, d->differential = true; break;
    case kMarkerSOF9: d->arithmetic = true, d->differential = false; break;
    case kMarkerSOF13: d->arithmetic = d->differential = true; break;
    default: return Fail(src, "Unsupported SOF marker");
    }
    return jpegGetSOF(d, r);
}

bool jdReadScanHeader(JpegDecoder* d, ByteReader& r) {
    const char* src = "jdReadScanHeader";
    int m = jpegGetTables(d, r);
    if (m == 256) return false;
    if (m == kMarkerEOI) return Fail(src, "Premature End Of Image!");
    if (m != kMarkerSOS) return Fail(src, "Unexpected marker");
    return jpegGetSOS(d, r);
}

bool InitialSetup(JpegDecoder* d) {
    d->maxH = d->maxV = 1;
    for (int i = 0; i < d->components; ++i) {
        JpegComponent* c = d->comp[i];
        if (c->h < 1 || c->h > 4 || c->v < 1 || c->v > 4) return Fail("jpeg::InitialSetup", "Bogus sampling factors!");
        if (c->h > d->maxH) d->maxH = c->h;
        if (c->v > d->maxV) d->maxV = c->v;
    }
    d->paddedWidth = RoundUp(d->width, 8 * d->maxH);
    d->paddedHeight = RoundUp(d->height, 8 * d->maxV);
    for (int i = 0; i < d->components; ++i) {
        JpegComponent* c = d->comp[i];
        c->width = d->paddedWidth * c->h / d->maxH;
        c->height = d->paddedHeight * c->v / d->maxV;
    }
    return true;
}

// What the Image holds: a byte a component, but for four, converted to blue, green, red.
int32_t BitsPerPixel(int32_t components) { return components == 4 ? 24 : 8 * components; }

// At most this many scans of a frame are decoded (a real script has a dozen); further
// ones are ignored, so that a file of countless empty scans costs bounded time.
constexpr int kMaxScans = 1000;

// The scans of a progressive frame from the first one's data, each into the coefficient
// store, to EOI. A file that ends early (a partial download, also inside a segment)
// keeps what its scans gave; at one-eighth scale the AC scans are passed over unread.
bool ProgressiveScans(JpegDecoder* d, ByteReader& r) {
    if (!JpegAllocateCoefficients(d)) return false;
    if (d->progress) d->progress->SetLabel("Decompressing", 0, 100);
    for (int scans = 0; scans < kMaxScans; ++scans) {
        if (d->progress) d->progress->SetPos(d->pos / 1024, d->size / 1024);
        if (!(d->eighth && d->ss > 0)) JpegDecodeScan(d, d->arithmetic ? kJpegArithmeticScans : kJpegHuffmanScans);
        r.pos = d->pos;
        const int m = jpegGetTables(d, r);
        if (m == kMarkerEOI || (m != kMarkerSOS && r.pos >= r.size)) break;  // ended, or cut short
        if (m != kMarkerSOS) return m == 256 ? false : Fail("jdReadScanHeader", "Unexpected marker");
        if (!jpegGetSOS(d, r)) {
            if (r.isShort) break;
            return false;
        }
        d->pos = r.pos;
    }
    return true;
}

bool jdDecompress(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress, bool eighth) {
    JpegDecoder* d = static_cast<JpegDecoder*>(std::calloc(1, sizeof(JpegDecoder)));
    if (!d) return Fail(kSource, "Out of memory");
    d->data = ihi->data;
    d->size = ihi->size;
    const uint8_t* view = ihi->file.view;
    d->mappedFile = view && ihi->data >= view && ihi->data + ihi->size <= view + ihi->file.size;
    d->output = img->pixels;
    d->outStride = img->rowStride;
    d->progress = progress;
    d->fastDCT = settings && settings->jpeg.bFastDCT;
    d->fastUpsample = settings && settings->jpeg.bFastUnsubsample;
    d->eighth = eighth;
    d->rgb = ihi->colourModel == kModelAsStored && ihi->bitsPerPixel == 24;
    ByteReader r(d->data, d->size);
    bool ok = jdReadFileHeader(d, r) && jdReadScanHeader(d, r) && InitialSetup(d);
    d->pos = r.pos;  // the entropy-coded data follows the scan header
    // Converted here only at full size: the one-eighth picture is resampled first.
    d->convert = ihi->mayConvert && !eighth && ihi->colourModel == kModelYCbCr && d->components == 3;
    if (ok && d->arithmetic && d->differential)
        ok = Fail(kSource, "Sorry, there are legal restrictions on arithmetic coding!");
    // The header routine saw the same frame: a file whose segments say otherwise to the
    // decoder is refused, and whatever it says, the MCUs must fit the Image's rows.
    if (ok) {
        const int64_t cols = eighth ? (d->paddedWidth + 7) / 8 : d->paddedWidth;
        const int64_t rows = eighth ? (d->paddedHeight + 7) / 8 : d->paddedHeight;
        if (d->width != ihi->width || d->height != ihi->height || BitsPerPixel(d->components) != ihi->bitsPerPixel ||
            cols * d->components > img->rowStride || rows > img->rowCount)
            ok = Fail(kSource, "Corrupt file");
    }
    if (ok && d->progressive) {
        ok = ProgressiveScans(d, r) && JpegOutputCoefficients(d);
    } else if (ok) {
        if (d->arithmetic)
            jpegInstallArithmetic(d);
        else
            jpegInstallHuffman(d);
        ok = jSelDMCU(d) && jdPipe(d);
    }
    for (JpegComponent* c : d->comp) {
        if (c) std::free(c->dequant), std::free(c->coef);
        std::free(c);
    }
    ihi->converted = ok && d->convert;
    std::free(d);
    return ok;
}

bool FullDecode(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) { return jdDecompress(ihi, img, progress, false); }
bool EighthDecode(ImageHeaderInfo* ihi, Image* img, ProgressWindow* progress) { return jdDecompress(ihi, img, progress, true); }

}  // namespace

int JpegNextMarker(ByteReader& r) {
    const uint8_t* const data = r.data;
    const uint32_t size = r.size;
    uint32_t pos = r.pos;
    int code = -1;
    while (code < 0) {
        while (pos < size && data[pos] != 0xFF) ++pos;
        while (pos < size && data[pos] == 0xFF) ++pos;
        if (pos >= size) break;
        code = data[pos++];
        if (code == 0) code = -1;  // a stuffed zero: no marker
    }
    r.pos = pos;
    return code;
}

bool JpegSeekRestart(JpegDecoder* d) {
    ByteReader r(d->data, d->size, d->pos);
    for (;;) {
        const int m = JpegNextMarker(r);
        if (m < 0) {
            d->pos = d->size;
            return false;
        }
        const int ahead = (m - kMarkerRST0 - d->nextRestart) & 7;
        if (m < 0xC0 || (IsRestartMarker(m) && ahead >= 6)) continue;
        if (IsRestartMarker(m) && (ahead == 0 || ahead >= 3)) {
            d->pos = r.pos;
            return true;
        }
        d->pos = r.pos - 2;  // at its FF: the entropy decoder reads zeros there
        return false;
    }
}

bool bti_JPEG(ImageHeaderInfo* ihi) {
    if (ihi->size < 2 || ihi->data[0] != 0xFF || ihi->data[1] != kMarkerSOI) return Fail(kSource, "Not a JPEG file");
    ihi->recognised = 1;
    ihi->decode = FullDecode;
    ByteReader walk(ihi->data, ihi->size, 2);
    int frame = -1;
    bool exifSeen = false, adobeRgb = false;
    while (walk.Left() > 0) {
        int m = JpegNextMarker(walk);
        if (m < 0) break;
        if (IsFrameMarker(m)) {
            frame = m;
            break;
        }
        uint32_t length = walk.Be16();
        if (m == kMarkerSOI || m == kMarkerEOI || m == kMarkerSOS) return Fail(kSource, "No SOF marker found");
        // The first EXIF block tells how the picture stands; it is read inside its segment.
        if (m == kMarkerAPP1 && !exifSeen && length >= 2) {
            const uint32_t body = length - 2 < walk.Left() ? length - 2 : walk.Left();
            if (body >= 6 && std::memcmp(walk.Here(), "Exif\0", 6) == 0) {
                exifSeen = true;
                if (int o = ExifApp1Orientation(walk.Here(), body)) ihi->orientation = o;
            }
        }
        // Adobe's transform 0 on three components: red, green, blue as they stand.
        if (m == kMarkerAPP14 && length >= 14 && walk.Has(12) && std::memcmp(walk.Here(), "Adobe", 5) == 0)
            adobeRgb = walk.Here()[11] == 0;
        if (length >= 2) walk.Skip(length - 2);
    }
    const char* unsupported = "Unsupported non-baseline JPEG format";
    const bool progressive = frame == kMarkerSOF2 || frame == kMarkerSOF10;
    if (frame != kMarkerSOF0 && frame != kMarkerSOF1 && frame != kMarkerSOF9 && !progressive)
        return Fail(kSource, unsupported);
    const bool arithmetic = frame == kMarkerSOF9 || frame == kMarkerSOF10;
    ihi->compression = arithmetic ? (progressive ? "ArithDCT progressive" : "ArithDCT")
                                  : (progressive ? "HuffDCT progressive" : "HuffDCT");
    Frame f;
    ReadFrame(walk, &f);
    if (f.fieldsShort || f.precision != 8 || walk.isShort) return Fail(kSource, unsupported);
    const int32_t width = f.width, height = f.height, nf = f.components, maxH = f.maxH, maxV = f.maxV;
    ihi->width = width;
    ihi->height = height;
    ihi->bitsPerPixel = BitsPerPixel(nf);
    const int64_t rowLength = (int64_t)RoundUp(width, 8 * maxH) * nf;
    const int32_t rowCount = RoundUp(height, 8 * maxV);
    if (rowLength > kMaxPixelBytes) return FailImageTooLarge();
    if (progressive && nf <= 4) {
        // The coefficients kept until the last scan come on top of the pixels.
        int32_t h[4], v[4];
        for (int i = 0; i < nf; ++i) h[i] = f.comp[i].h ? f.comp[i].h : 1, v[i] = f.comp[i].v ? f.comp[i].v : 1;
        const int64_t coefficients = JpegCoefficientBytes(width, height, nf, h, v);
        if (coefficients > kJpegMaxCoefficientBytes ||
            coefficients + rowLength * rowCount > kJpegMaxCoefficientAndPixelBytes)
            return FailImageTooLarge();
    }
    ihi->rowStride = (int32_t)rowLength;
    ihi->rowCount = rowCount;
    const int32_t iconX = settings ? settings->idx.iIconX : 88, iconY = settings ? settings->idx.iIconY : 66;
    if (nf > 0 && (width / 5 >= iconX || height / 5 >= iconY)) {
        ihi->reducedDecode = EighthDecode;
        ihi->reducedWidth = (width + 7) / 8;
        ihi->reducedHeight = (height + 7) / 8;
        ihi->reducedRowStride = (int32_t)((rowLength / nf + 7) / 8 * nf);
        ihi->reducedRowCount = (rowCount + 7) / 8;
    }
    if (ihi->bitsPerPixel == 8)
        ihi->colourModel = kModelGrey;
    else if (nf == 3)
        ihi->colourModel = adobeRgb ? kModelAsStored : kModelYCbCr;  // RGB: swapped by the decode
    else if (nf == 4)
        ihi->colourModel = kModelAsStored;  // turned to blue, green, red by the decode
    else
        return Fail(kSource, unsupported);
    return true;
}
