// The TIFF variant of LZW: codes most significant bit first, each width reached one code
// earlier than GIF's.
#pragma once
#include <cstddef>
#include <cstdint>

// The decoder's one fixed block: the string table (prefix code and last byte of every
// entry) and the stack a string is spelled out on, last byte first.
struct TiffLzwTable {
    uint32_t prefix[4096];
    uint8_t suffix[4096];
    uint8_t stack[4096 + 16];  // the 16 spare bytes let a short string leave in one move
};

struct TiffLzwResult {
    size_t produced;  // bytes written to the output
    uint32_t end;     // file position after the end code, rounded up to a whole byte
};

// Decodes the LZW strip at `pos` of data[0, size) into `out`, writing nothing at or past
// `limit` (the bytes from `produced` to `limit` may hold scratch: the caller clears
// them). Without `toEnd` decoding stops once the output is full;
// with it the codes after that are read on, without output, up to the end code, so that
// `end` tells where the next strip follows. Codes that would pass the end of the data
// end the strip.
TiffLzwResult TiffLzwDecode(TiffLzwTable& table, uint8_t* out, size_t limit, const uint8_t* data, uint32_t size,
                            uint32_t pos, bool toEnd);

// The most bytes `bytes` bytes of LZW data can expand to.
uint64_t TiffLzwMaxBytes(uint64_t bytes);
