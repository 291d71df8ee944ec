// The TIFF variant of LZW: codes most significant bit first, each width reached one code
// earlier than GIF's.
#pragma once
#include <cstddef>
#include <cstdint>

// The decoder's one fixed block, the string table: each entry's first eight bytes (all
// of a short string), where the string stands in the strip's output and its length.
struct TiffLzwTable {
    uint64_t head[4096];
    uint32_t start[4096];
    uint16_t length[4096];
};

struct TiffLzwResult {
    size_t produced;  // bytes written to the output
    uint32_t end;     // file position after the end code, rounded up to a whole byte
};

// Decodes the LZW strip at `pos` of data[0, size) into `out`, writing nothing at or past
// `limit` (the bytes from `produced` to `limit` may hold scratch: the caller clears
// them). Without `toEnd` decoding stops once the output is full; with it the codes after
// that are read on, without output, up to the end code, so that `end` tells where the
// next strip follows. Codes that would pass the end of the data end the strip.
TiffLzwResult TiffLzwDecode(TiffLzwTable& table, uint8_t* out, size_t limit, const uint8_t* data, uint32_t size,
                            uint32_t pos, bool toEnd);

// The most bytes `bytes` bytes of LZW data can expand to.
uint64_t TiffLzwMaxBytes(uint64_t bytes);
