// Texts are UTF-8 (the process declares that code page); a text cut to a length must not
// end inside a character.
#pragma once
#include <cstddef>

namespace platform {

// The longest length at most `limit` bytes at which `text` (zero-terminated) may be cut:
// `limit` itself unless a character's continuation bytes start there, then the start of
// that character. Bytes that are not UTF-8 count as characters of their own.
size_t Utf8CutLength(const char* text, size_t limit);

// Copies `text` into `out` of `size` bytes (at least 1), cut on a character boundary when
// it does not fit; true when it was copied whole.
bool Utf8Copy(char* out, size_t size, const char* text);

}  // namespace platform
