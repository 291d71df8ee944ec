/*
 * Turns a file or a block of memory into a header record, and the record into pixels. ImageImpFile
 * and ImageImpMemory build the record and pass it to Detect, which tries the header readers of the
 * format table and has FinishHeader fill in defaults, check sizes and turn the geometry upright.
 * Load runs the decode routine left in the record, with the stored geometry put back for that
 * time, and turns the pixels afterwards. A record is returned on failure too, so callers test
 * recognised and not the pointer.
 */
#include "import/import.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "colour/colour.h"
#include "import/orient.h"
#include "settings/settings.h"

bool FailImageTooLarge() { return SetImportError("ImageImpFile()", "Image too large"); }

// A -1 marks geometry that the header reader has not set; FinishHeader replaces those of the
// strides and row counts with defaults.
ImageHeaderInfo::ImageHeaderInfo()
    : recognised(0), data(nullptr), size(0), width(0), height(0), bitsPerPixel(0), rowStride(-1),
      rowCount(-1), reducedWidth(-1), reducedHeight(-1), reducedRowStride(-1), reducedRowCount(-1),
      colourModel(kModelNone), description(nullptr), compression("Raw"), palette(nullptr),
      decode(nullptr), reducedDecode(nullptr), shortName(path), orientation(1), stored{},
      mayConvert(false), converted(false) {
    path[0] = 0;
}

// Also reached by records that mapped nothing, such as those of ImageImpMemory, so UnmapFile must
// accept a file in its initial state. The data pointer is not freed here, since it is either the
// mapping's view or the caller's block.
ImageHeaderInfo::~ImageHeaderInfo() {
    FreePaletteBlock(palette);
    platform::UnmapFile(&file);
}

// Extensions are ASCII: letters compared without case, inline, as this runs for every
// row of the table on every file.
static bool SameText(const char* a, const char* b) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (; *a && *b; ++a, ++b)
        if (lower((unsigned char)*a) != lower((unsigned char)*b)) return false;
    // Equal only when both end together: "jp" against "jpg" leaves one at a letter and gives
    // false.
    return *a == *b;
}

// Spreads the grey levels evenly over 0 to 255: 2 bits give 0, 85, 170, 255, or the reverse when
// inverted. Zero bits or fewer give one entry, which avoids dividing by n - 1 = 0. Entries past n
// are left alone and keep the zeros of a fresh palette block.
static void FillGreyPalette(uint8_t* pal, int32_t bits, bool inverted) {
    int n = bits <= 8 ? (bits <= 0 ? 1 : 1 << bits) : 256;
    for (int i = 0; i < n; ++i) {
        int v = n > 1 ? i * 255 / (n - 1) : 0;
        if (inverted) v = 255 - v;
        pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = (uint8_t)v;
    }
}

// Counts the spare row just as the Image constructor does, so the limit applies to what will
// really be allocated. Negative values are refused before the product is formed.
static bool PixelMemoryFits(int32_t width, int32_t height, int32_t stride, int32_t rows) {
    if (width < 0 || height < 0 || stride < 0 || rows < 0) return false;
    return ((int64_t)rows + 1) * stride <= kMaxPixelBytes;
}

// Swaps the record's geometry with the stored one: Load runs the decode routines with the
// record describing the picture as they produce it.
static void ExchangeGeometry(ImageHeaderInfo* ihi) {
    // Being a swap, a second call undoes the first, and Load relies on that by calling it before
    // and after the routine. The stored side must have been filled by OrientHeader.
    ImageHeaderInfo::Geometry& g = ihi->stored;
    std::swap(ihi->width, g.width);
    std::swap(ihi->height, g.height);
    std::swap(ihi->rowStride, g.rowStride);
    std::swap(ihi->rowCount, g.rowCount);
    std::swap(ihi->reducedWidth, g.reducedWidth);
    std::swap(ihi->reducedHeight, g.reducedHeight);
    std::swap(ihi->reducedRowStride, g.reducedRowStride);
    std::swap(ihi->reducedRowCount, g.reducedRowCount);
}

// The record reports the upright picture; the decode routines' geometry is kept.
static bool OrientHeader(ImageHeaderInfo* ihi) {
    // With no settings loaded, pictures are turned.
    const bool autoRotate = !settings || settings->view.bAutoRotate;
    if (!autoRotate || ihi->orientation < 2 || ihi->orientation > 8) {
        // An orientation of 1 is what makes Load leave the geometry and the pixels as decoded, so
        // stored is never needed in this case.
        ihi->orientation = 1;
        return true;
    }
    // Taken before the swaps below, and also for orientations that keep the sides, because Load
    // exchanges the geometry for any orientation but 1.
    ihi->stored = {ihi->width,        ihi->height,        ihi->rowStride,        ihi->rowCount,
                   ihi->reducedWidth, ihi->reducedHeight, ihi->reducedRowStride, ihi->reducedRowCount};
    if (!OrientationSwapsSides(ihi->orientation)) return true;
    // On its side the picture gets rows of its own: as many as the stored one has columns.
    const int64_t bpp = ihi->palette ? 1 : 3;
    std::swap(ihi->width, ihi->height);
    std::swap(ihi->reducedWidth, ihi->reducedHeight);
    ihi->rowCount = ihi->height;
    ihi->reducedRowCount = ihi->reducedHeight;
    // The upright rows are packed, and padding in the stored stride is not carried over: a stored
    // 640 x 480 picture of 3 bytes a pixel becomes 480 x 640 with a stride of 1440 and 640 rows.
    const int64_t stride = bpp * ihi->width, reducedStride = bpp * ihi->reducedWidth;
    if (stride > kMaxPixelBytes || reducedStride > kMaxPixelBytes) return FailImageTooLarge();
    ihi->rowStride = (int32_t)stride;
    ihi->reducedRowStride = (int32_t)reducedStride;
    if (!PixelMemoryFits(ihi->width, ihi->height, ihi->rowStride, ihi->rowCount)) return FailImageTooLarge();
    return true;
}

// result is the header reader's own verdict. The geometry defaults are filled in even when it is
// false; the colour model and size checks run only when it is true.
bool FinishHeader(ImageHeaderInfo* ihi, bool result) {
    const int64_t bpp = ihi->palette ? 1 : 3;
    // A stride too large to store stays representable and is refused by the checks below.
    auto defaultStride = [bpp](int32_t width) {
        int64_t s = bpp * width;
        return s > kMaxPixelBytes || s < 0 ? INT32_MAX : (int32_t)s;
    };
    if (ihi->rowStride < 0) ihi->rowStride = defaultStride(ihi->width);
    if (ihi->rowCount < 0) ihi->rowCount = ihi->height;
    // A reader without a reduced decode gets its full one here, so Load can always use the reduced
    // fields. This comes after the full-size defaults so that the copies hold settled values and
    // no -1.
    if (!ihi->reducedDecode) {
        ihi->reducedDecode = ihi->decode;
        ihi->reducedWidth = ihi->width;
        ihi->reducedHeight = ihi->height;
        ihi->reducedRowStride = ihi->rowStride;
        ihi->reducedRowCount = ihi->rowCount;
    } else {
        if (ihi->reducedRowStride < 0) ihi->reducedRowStride = defaultStride(ihi->reducedWidth);
        if (ihi->reducedRowCount < 0) ihi->reducedRowCount = ihi->reducedHeight;
    }
    if (!result) return false;

    switch (ihi->colourModel) {
    case kModelNone: ihi->colourModel = kModelAsStored; break;
    case kModelGrey:
    case kModelGreyInverted:
        // A grey model replaces whatever palette the reader set. If the new block can't be had,
        // the palette is null and a picture of 8 bits or fewer fails at the colormap check below.
        FreePaletteBlock(ihi->palette);
        ihi->palette = NewPaletteBlock(nullptr);
        if (ihi->palette) FillGreyPalette(ihi->palette, ihi->bitsPerPixel, ihi->colourModel == kModelGreyInverted);
        break;
    // YIQ and HSI pictures only raise a message and carry on; Load converts none but YCbCr, so
    // their samples stay as decoded.
    case kModelYIQ: platform::ShowMessage("Attention!", "Note! Can't convert YIQ colorspace!"); break;
    case kModelHSI: platform::ShowMessage("Attention!", "Note! Can't convert HSI colorspace!"); break;
    case kModelSeparated:
    case kModelUnhandled: return SetImportError("ImageImpFile()", "Unsupported colorspace - can't handle it!");
    default: break;
    }
    // Must follow the switch, which makes the palette for grey pictures.
    if (ihi->bitsPerPixel <= 8 && !ihi->palette) return SetImportError("ImageImpFile()", "No colormap in file");
    if (ihi->width == 0 || ihi->height == 0) return SetImportError("ImageImpFile()", "Image size is zero!");
    // rowCount may be larger than height but not smaller, since Load's colour conversion and
    // turning work through height rows of the pixel memory.
    if (!PixelMemoryFits(ihi->width, ihi->height, ihi->rowStride, ihi->rowCount) ||
        ihi->rowCount < ihi->height ||
        !PixelMemoryFits(ihi->reducedWidth, ihi->reducedHeight, ihi->reducedRowStride, ihi->reducedRowCount))
        return FailImageTooLarge();
    // Comes last because it needs the final palette to choose the bytes per pixel, and saves
    // geometry that has passed the checks.
    return OrientHeader(ihi);
}

static void Detect(ImageHeaderInfo* ihi, ProgressWindow* progress, bool allowProbing) {
    const char* dot = std::strrchr(ihi->path, '.');
    const char* ext = dot ? dot + 1 : nullptr;
    bool result = false;
    int claimedBy = -1;
    // The first pass tries the rows whose extension matches, the second the others, so no row is
    // tried twice. Without a dot in the path nothing matches and only probing can find a reader. A
    // reader claims the file by setting recognised, and that ends the search even if it returns
    // false.
    for (int pass = 0; pass < 2 && claimedBy < 0; ++pass) {
        if (pass == 1 && !allowProbing) break;
        for (int row = 0; row < kFormatCount; ++row) {
            bool matches = ext && SameText(FormatTable[row].extension, ext);
            if (matches != (pass == 0) || !FormatTable[row].header) continue;
            result = FormatTable[row].header(ihi);
            if (ihi->recognised) {
                claimedBy = row;
                break;
            }
        }
    }
    if (claimedBy >= 0) ihi->description = FormatTable[claimedBy].description;
    result = FinishHeader(ihi, result);
    if (progress) progress->SetPos(100, 100);
    // Until here recognised means that a reader claimed the file; from here on it means that the
    // picture can be loaded. A claimed file that failed keeps the more exact error set earlier.
    if (ihi->recognised)
        ihi->recognised = result ? 1 : 0;
    else
        SetImportError("ImageImpFile()", "Not a supported image format");
}

static ImageHeaderInfo* NewRecord(const char* path, ProgressWindow* progress) {
    if (progress) progress->SetLabel("Opening", 0, 100);
    ImageHeaderInfo* ihi = new ImageHeaderInfo;
    // The path, cut to what the record holds.
    size_t n = 0;
    while (n < sizeof ihi->path - 1 && path[n]) ++n;
    // n is at most one less than the array, which leaves room for the terminator. A path cut here
    // can lose its extension, and Detect then finds no match by name.
    std::memcpy(ihi->path, path, n);
    ihi->path[n] = 0;
    ihi->shortName = ihi->path + (platform::FileNamePart(ihi->path) - ihi->path);
    return ihi;
}

ImageHeaderInfo* ImageImpFile(const char* path, ProgressWindow* progress, bool allowProbing) {
    ImageHeaderInfo* ihi = NewRecord(path, progress);
    // Opens the caller's full path, not the record's copy, which may have been cut.
    switch (platform::MapFileReadOnly(path, &ihi->file)) {
    case platform::MapResult::OpenFailed:
        SetImportError("ImageImpFile()", "Couldn't open file: '%s'", path);
        return ihi;
    case platform::MapResult::MappingFailed:
        SetImportError("ImageImpFile()", "CreateFileMapping() failed");
        return ihi;
    case platform::MapResult::ViewFailed:
        SetImportError("ImageImpFile()", "MapViewOfFile() failed");
        return ihi;
    case platform::MapResult::Ok: break;
    }
    // The view belongs to the record's file member, so data is valid only until the record is
    // deleted.
    ihi->data = ihi->file.view;
    ihi->size = ihi->file.size;
    Detect(ihi, progress, allowProbing);
    return ihi;
}

ImageHeaderInfo* ImageImpMemory(const uint8_t* data, uint32_t size, const char* name,
                                ProgressWindow* progress, bool allowProbing) {
    ImageHeaderInfo* ihi = NewRecord(name, progress);
    // An empty block is given the error of a failed mapping, and no header reader sees a size of
    // 0.
    if (size == 0) {
        SetImportError("ImageImpFile()", "CreateFileMapping() failed");
        return ihi;
    }
    // The bytes are borrowed, not copied: the caller keeps them alive for as long as the record is
    // read or loaded.
    ihi->data = data;
    ihi->size = size;
    Detect(ihi, progress, allowProbing);
    return ihi;
}

// The caller owns the result. It takes the record's geometry as it stands at the call, so within
// Load it gives the stored shape while the geometry is exchanged.
Image* NewImageFor(const ImageHeaderInfo* ihi, bool reduced, int32_t align) {
    int32_t stride = reduced ? ihi->reducedRowStride : ihi->rowStride;
    // Rounds the stride up to a multiple of align: 111 with align 4 gives (111 + 3) / 4 * 4 = 112.
    // Load accepts this, as it refuses only strides narrower than the record's.
    if (align > 1) stride = (int32_t)(((int64_t)stride + align - 1) / align * align);
    if (reduced)
        return new Image(ihi->reducedWidth, ihi->reducedHeight, stride, ihi->reducedRowCount, ihi->palette,
                         ihi->bitsPerPixel);
    return new Image(ihi->width, ihi->height, stride, ihi->rowCount, ihi->palette, ihi->bitsPerPixel);
}

// The order is fixed: decode, turn upright, resample, convert colours. A full-size destination
// must match the record's upright size, while a reduced one may have any size, as the resampling
// fits the picture to it.
bool Load(ImageHeaderInfo* ihi, Image* destination, ProgressWindow* progress, bool reduce) {
    // The decoder writes the record's rows at the destination's stride: a destination
    // with narrower rows or fewer of them than the record asks for is the wrong size too.
    if (!reduce && (destination->width != ihi->width || destination->height != ihi->height ||
                    destination->rowStride < ihi->rowStride || destination->rowCount < ihi->rowCount ||
                    !destination->pixels))
        return SetImportError("Load", "Destination bitmap of wrong size");
    DecodeRoutine routine = reduce ? ihi->reducedDecode : ihi->decode;
    if (!routine) return SetImportError("Load", "Error: bti_IHI not called");
    const int orientation = ihi->orientation;
    const bool turned = orientation != 1, side = OrientationSwapsSides(orientation);
    // A turned picture is decoded as stored: the routines see the record as they made it.
    if (turned) ExchangeGeometry(ihi);
    // Reduced: decode into a picture of the record's reduced geometry, then resample that
    // to whatever size the destination has. A picture on its side is decoded into one of
    // the stored geometry and turned into the destination.
    std::unique_ptr<Image> own(reduce || side ? NewImageFor(ihi, reduce) : nullptr);
    // own is empty for a full-size decode that stays on its feet, and the routine then writes
    // straight into the destination.
    Image* target = own ? own.get() : destination;
    target->SetPath(ihi->path);
    if (!reduce && target != destination) destination->SetPath(ihi->path);  // turned into it below
    // A reduced picture is resampled before its conversion: only a full-size decode may
    // convert on its own.
    ihi->mayConvert = !reduce && ihi->colourModel == kModelYCbCr;
    // Cleared for each load, or a flag left by an earlier one would suppress the conversion at the
    // end.
    ihi->converted = false;
    bool result = routine(ihi, target, progress);
    ihi->mayConvert = false;
    // Done before result is looked at, so that a failed decode also leaves the record upright. The
    // strides and row counts used below are upright ones again.
    if (turned) ExchangeGeometry(ihi);
    if (result && turned) {
        const int32_t bpp = target->palette ? 1 : 3;
        if (!side) {
            FlipUpright(target->pixels, target->rowStride, target->width, target->height, bpp, orientation);
        } else {
            // Width and height change places: a 640 x 480 target gives a 480 x 640 upright
            // picture. At full size the destination already has that shape and is filled directly.
            Image* upright = reduce ? new Image(target->height, target->width, ihi->reducedRowStride,
                                                ihi->reducedRowCount, target->palette, target->bitsPerPixel)
                                    : destination;
            TurnUpright(target->pixels, target->rowStride, target->width, target->height, bpp, orientation,
                        upright->pixels, upright->rowStride);
            if (upright != destination) upright->SetPath(ihi->path);
            // Frees the picture as stored, which is possible only now that TurnUpright has read
            // it. A reduced load keeps the upright one as the source for the resampling.
            own.reset(upright != destination ? upright : nullptr);
            target = own ? own.get() : destination;
        }
    }
    if (reduce && result) result = ResampleBicubic(destination, target, progress);
    // Every route has its pixels in the destination by now, so one conversion serves them all. It
    // is skipped when the routine has converted them itself, as a second pass would spoil the
    // colours.
    if (result && ihi->colourModel == kModelYCbCr && !ihi->converted)
        clr_YCbCrtoRGB(destination->pixels, destination->rowStride, destination->width, destination->height);
    if (progress) progress->SetPos(100, 100);
    return result;
}
