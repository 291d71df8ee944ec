// Chunked files (PNG, IFF, RIFF): chunks back to back, each a four-character type and a
// 32-bit length, then the data and what the format puts after it.
#pragma once
#include <cstdint>

#include "import/bytereader.h"

// A chunk type as the big-endian word its four characters make: FourCC("IHDR").
constexpr uint32_t FourCC(const char (&name)[5]) {
    return (uint32_t)(uint8_t)name[0] << 24 | (uint32_t)(uint8_t)name[1] << 16 | (uint32_t)(uint8_t)name[2] << 8 |
           (uint32_t)(uint8_t)name[3];
}

enum class ChunkLayout : uint8_t {
    kPng,  // length, type, data, a 4-byte CRC
    kIff,   // type, length, data, a pad byte after an odd length
    kRiff,  // as IFF, the length little-endian
};

struct Chunk {
    uint32_t type;
    uint32_t length;  // as the file says, whatever it holds
    uint32_t start;   // the first data byte
};

// Reads the chunks with a ByteReader of its own: Next reads a head (8 bytes, zeros past
// the end with the reader marked short) and leaves the reader at the data; Skip moves on
// past the data and its trailer, or to the end of the file.
template <ChunkLayout kLayout>
struct ChunkWalker {
    ByteReader r;

    ChunkWalker(const uint8_t* data, uint32_t size, uint32_t at) : r(data, size, at) {}

    Chunk Next() {
        Chunk c;
        if (kLayout == ChunkLayout::kPng) {
            c.length = r.Be32();
            c.type = r.Be32();
        } else {
            c.type = r.Be32();
            c.length = kLayout == ChunkLayout::kRiff ? r.Le32() : r.Be32();
        }
        c.start = r.pos;
        return c;
    }
    void Skip(const Chunk& c) { r.Skip((uint64_t)c.length + (kLayout == ChunkLayout::kPng ? 4 : (c.length & 1))); }
    // The data bytes of the chunk that the file holds.
    uint32_t Held(const Chunk& c) const {
        const uint32_t inFile = r.size - c.start;
        return c.length < inFile ? c.length : inFile;
    }
};
