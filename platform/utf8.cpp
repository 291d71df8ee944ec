#include "platform/utf8.h"

#include <cstring>

namespace platform {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The bytes of the sequence a lead byte starts: 1 for ASCII and anything that is no lead.
size_t SequenceLength(unsigned char c) {
    if (c >= 0xF0 && c <= 0xF4) return 4;
    if (c >= 0xE0 && c < 0xF0) return 3;
    if (c >= 0xC2 && c < 0xE0) return 2;
    return 1;
}

}  // namespace

size_t Utf8CutLength(const char* text, size_t limit) {
    const size_t length = strnlen(text, limit);
    if (length < limit) return length;
    // Back to the lead byte of the character the cut falls in (at most three bytes back);
    // keep the cut when that lead byte's sequence ends before it.
    size_t start = limit;
    while (start > 0 && limit - start < 3 && IsContinuation((unsigned char)text[start])) --start;
    if (start == limit) return limit;
    const size_t needed = SequenceLength((unsigned char)text[start]);
    return start + needed > limit ? start : limit;
}

bool Utf8Copy(char* out, size_t size, const char* text) {
    const size_t n = Utf8CutLength(text, size - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
    return text[n] == 0;
}

}  // namespace platform
