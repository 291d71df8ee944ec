// The numbers of a TIFF directory that the reader acts on: tags, field types,
// compressions and photometric interpretations.
#pragma once
#include <cstdint>

enum TiffTag : uint16_t {
    kTagImageWidth = 256,
    kTagImageLength = 257,
    kTagBitsPerSample = 258,
    kTagCompression = 259,
    kTagPhotometric = 262,
    kTagFillOrder = 266,
    kTagStripOffsets = 273,
    kTagSamplesPerPixel = 277,
    kTagRowsPerStrip = 278,
    kTagStripByteCounts = 279,
    kTagPlanarConfiguration = 284,
    kTagPredictor = 317,
    kTagColorMap = 320,
    kTagTileWidth = 322,
    kTagTileLength = 323,
    kTagTileOffsets = 324,
    kTagTileByteCounts = 325,
    kTagExtraSamples = 338,
    kTagYCbCrSubSampling = 530,
};

enum TiffFieldType : uint16_t {
    kTypeShort = 3,
    kTypeLong = 4,
};

enum TiffCompression : uint32_t {
    kCompressionNone = 1,
    kCompressionCcittRle = 2,
    kCompressionCcittGroup3 = 3,
    kCompressionCcittGroup4 = 4,
    kCompressionLzw = 5,
    kCompressionJpeg = 6,
    kCompressionDeflate = 8,
    kCompressionPackBits = 32773,
    kCompressionDeflateOld = 32946,
};

enum TiffPhotometric : uint32_t {
    kPhotometricWhiteIsZero = 0,
    kPhotometricBlackIsZero = 1,
    kPhotometricRgb = 2,
    kPhotometricPalette = 3,
    kPhotometricMask = 4,
    kPhotometricSeparated = 5,
    kPhotometricYCbCr = 6,
};

enum TiffPlanar : uint8_t {
    kPlanarChunky = 1,  // samples of a pixel side by side
    kPlanarPlanes = 2,  // each sample in a plane of its own
};

constexpr uint8_t kPredictorNone = 1, kPredictorHorizontal = 2;
