// The one place that knows every reader: the table the framework probes, in order.
#include "formats/formats.h"
#include "import/import.h"

namespace {

// Several extensions may share one reader: "bmp", "cur", "dib", "ico" and "rle" all lead to
// bti_BMP, which tells bitmaps from icons by the file's first bytes, not by the row.
const FormatRow kRows[] = {
    {"bbm", bti_IFF, "Electronic Arts DP Brush"},
    {"bmp", bti_BMP, "Microsoft Windows Bitmap"},
    {"cur", bti_BMP, "Microsoft Windows Cursor"},
    {"dib", bti_BMP, "Microsoft Windows DIBitMap"},
    {"gif", bti_GIF, "Graphics Interchange Format"},
    {"ico", bti_BMP, "Microsoft Windows Icon"},
    {"bts", bti_BTS, "Brantor SlideShow"},
    {"iff", bti_IFF, "Interchange File Format"},
    {"jif", bti_JPEG, "Joint Photographic Experts Group"},
    {"jpg", bti_JPEG, "Joint Photographic Experts Group"},
    {"jpeg", bti_JPEG, "Joint Photographic Experts Group"},
    {"lbm", bti_IFF, "Electronic Arts DP BitMap"},
    {"mac", bti_MAC, "MacPaint"},
    {"neo", bti_NEO, "Atari Neochrome"},
    {"pbm", bti_PxM, "PBMPLUS Portable BitMap"},
    {"pcx", bti_PCX, "ZSoft/PC Paintbrush"},
    {"pgm", bti_PxM, "PBMPLUS Portable Graymap"},
    {"pic", bti_PIC, "Pictor/PC Paint"},
    {"png", bti_PNG, "Portable Network Graphics"},
    {"ppm", bti_PxM, "PBMPLUS Portable PixelMap"},
    {"ras", bti_RAS, "Sun Raster"},
    {"rle", bti_BMP, "Microsoft Windows RLE bitmap"},
    {"sun", bti_RAS, "Sun Raster"},
    {"tga", bti_TGA, "Truevision TARGA"},
    {"tif", bti_TIF, "Tag Image File Format"},
    {"tiff", bti_TIF, "Tag Image File Format"},
    {"webp", bti_WEBP, "WebP"},
};

}  // namespace

// Taken from the array's size, so a row added or removed above changes the table's length and the
// lookup's limit together.
const int kFormatCount = (int)(sizeof kRows / sizeof kRows[0]);
const FormatRows FormatTable = {kRows, kFormatCount};

// Accepts rows 0 to kFormatCount - 1; any other returns false and leaves both outputs untouched.
// The texts handed out are the table's own string literals, so they stay valid throughout the run
// and must not be freed.
bool FormatTableLookup(int row, const char** extension, const char** description) {
    if (row < 0 || row >= kFormatCount) return false;
    *extension = FormatTable[row].extension;
    *description = FormatTable[row].description;
    return true;
}
