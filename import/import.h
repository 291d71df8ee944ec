// The two-phase import protocol: ImageImpFile describes a file in an ImageHeaderInfo,
// the caller makes an Image of that geometry, Load decodes into it. Failures go through
// the ImportError pair.
#pragma once
#include <cstdint>
#include <cstring>

#include <type_traits>

#include "error/import_error.h"
#include "image/image.h"
#include "image/progress.h"
#include "platform/platform.h"

struct ImageHeaderInfo;
using HeaderRoutine = bool (*)(ImageHeaderInfo* ihi);
using DecodeRoutine = bool (*)(ImageHeaderInfo* ihi, Image* image, ProgressWindow* progress);

enum ColourModel : int32_t {
    kModelNone = 0,
    kModelAsStored = 1,
    kModelGrey = 2,
    kModelGreyInverted = 3,
    kModelYCbCr = 4,
    kModelYIQ = 5,
    kModelHSI = 6,
    kModelSeparated = 7,    // ink separations: refused
    kModelUnhandled = 8,    // refused as well
};

struct ImageHeaderInfo {
    uint8_t recognised;
    const uint8_t* data;  // file contents; a reader may advance it past a consumed header
    uint32_t size;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t rowStride;  // -1: default
    int32_t rowCount;   // -1: default
    int32_t reducedWidth;
    int32_t reducedHeight;
    int32_t reducedRowStride;
    int32_t reducedRowCount;
    int32_t colourModel;
    const char* description;
    const char* compression;
    uint8_t* palette;  // owned by the record
    DecodeRoutine decode;
    DecodeRoutine reducedDecode;
    alignas(8) uint8_t area[40];  // each reader's own; not initialised
    platform::FileView file;
    char path[516];
    char* shortName;
    // EXIF orientation 1 to 8 (how the stored rows stand to the upright picture). A header
    // routine sets the file's (1 on entry). With view.bAutoRotate on, the framework then
    // gives width, height, row stride and row count and the reduced fields for the upright
    // picture, keeps what the decode routines produce in `stored`, and Load turns the
    // decoded picture once; with it off, or for any other value, it becomes 1.
    int32_t orientation;
    struct Geometry {
        int32_t width, height, rowStride, rowCount;
        int32_t reducedWidth, reducedHeight, reducedRowStride, reducedRowCount;
    } stored;  // the decode routines' geometry; only meaningful when orientation is not 1
    // Load's offer to a full-size decode of a kModelYCbCr picture: it may leave blue,
    // green, red itself (mayConvert, set only while Load runs it), and says so
    // (converted), so that Load converts nothing after it. colourModel stays as it is.
    bool mayConvert;
    bool converted;

    ImageHeaderInfo();
    ~ImageHeaderInfo();  // the close step: palette, view, mapping, file
    ImageHeaderInfo(const ImageHeaderInfo&) = delete;
    ImageHeaderInfo& operator=(const ImageHeaderInfo&) = delete;
};

// A reader's view of the record's 40-byte private area.
template <class T>
T* ReaderArea(ImageHeaderInfo* ihi) {
    static_assert(sizeof(T) <= sizeof(ImageHeaderInfo::area), "reader area is 40 bytes");
    static_assert(alignof(T) <= 8, "reader area alignment");
    static_assert(std::is_trivially_copyable<T>::value, "reader area holds plain data");
    return reinterpret_cast<T*>(ihi->area);
}

// The readers' table, in probing order. It lives with the readers (formats/), which
// also count its rows; the framework knows only these declarations.
struct FormatRow {
    const char* extension;
    HeaderRoutine header;  // none until that reader is built
    const char* description;
};
struct FormatRows {
    const FormatRow* rows;
    int count;
    const FormatRow& operator[](int row) const { return rows[row]; }
    const FormatRow* begin() const { return rows; }
    const FormatRow* end() const { return rows + count; }
};
extern const int kFormatCount;
extern const FormatRows FormatTable;

// Rows 0 to kFormatCount - 1: gives the extension and description, true. Other rows: false.
bool FormatTableLookup(int row, const char** extension, const char** description);

// Always returns a record (the caller deletes it); its recognised flag says whether it
// can be loaded.
ImageHeaderInfo* ImageImpFile(const char* path, ProgressWindow* progress, bool allowProbing);

// Same, over bytes already in memory (the fuzzers and tests); `name` stands in for the path.
ImageHeaderInfo* ImageImpMemory(const uint8_t* data, uint32_t size, const char* name,
                                ProgressWindow* progress, bool allowProbing);

// The destination of a record: a plain Image of the geometry, palette and depth it
// announces (reduced: of the smaller picture its reduced decode routine produces), the
// row stride raised to a multiple of `strideAlignment` as a display image's is.
Image* NewImageFor(const ImageHeaderInfo* ihi, bool reduced = false, int32_t strideAlignment = 1);

bool Load(ImageHeaderInfo* ihi, Image* destination, ProgressWindow* progress, bool reduce);

// The framework's part after the header routines: default geometry, the colour model's
// palette or note, and the checks every picture must pass. Returns the final result.
bool FinishHeader(ImageHeaderInfo* ihi, bool result);

// Sets ("ImageImpFile()", "Image too large") and returns false.
bool FailImageTooLarge();
// The largest pixel memory a picture may take.
constexpr int64_t kMaxPixelBytes = 0x7FFFFFFF;
