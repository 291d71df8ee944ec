// EXIF: only IFD0's orientation is read; no other IFD is followed, so no chain of links
// can loop. A block cut short, an IFD0 outside the block or whose entries run past its
// end, or an orientation of the wrong type, count or value gives no orientation.
#include "formats/exif.h"

#include <cstring>

#include "import/bytereader.h"

namespace {

constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTypeShort = 3;
constexpr uint32_t kEntryBytes = 12;

struct OrderedReader {
    ByteReader r;
    bool little;
    uint16_t U16() { return little ? r.Le16() : r.Be16(); }
    uint32_t U32() { return little ? r.Le32() : r.Be32(); }
};

}  // namespace

int ExifOrientation(const uint8_t* tiff, uint32_t size) {
    if (!tiff || size < 8) return 0;
    OrderedReader in{ByteReader(tiff, size), false};
    if (tiff[0] == 'I' && tiff[1] == 'I')
        in.little = true;
    else if (!(tiff[0] == 'M' && tiff[1] == 'M'))
        return 0;
    in.r.Skip(2);
    if (in.U16() != 42) return 0;
    const uint32_t ifd = in.U32();
    // IFD0 lies after the header, and its count and all its entries inside the block.
    if (ifd < 8 || ifd > size - 2) return 0;
    in.r.pos = ifd;
    const uint32_t count = in.U16();
    if ((uint64_t)count * kEntryBytes > in.r.Left()) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t tag = in.U16(), type = in.U16();
        const uint32_t n = in.U32();
        const uint16_t value = in.U16();  // a SHORT stands in the first half of the value field
        in.r.Skip(2);
        if (tag != kTagOrientation) continue;
        if (type != kTypeShort || n != 1 || value < 1 || value > 8) return 0;
        return value;
    }
    return 0;
}

int ExifApp1Orientation(const uint8_t* body, uint32_t size) {
    static const uint8_t kSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (!body || size < sizeof kSignature || std::memcmp(body, kSignature, sizeof kSignature) != 0) return 0;
    return ExifOrientation(body + sizeof kSignature, size - sizeof kSignature);
}
