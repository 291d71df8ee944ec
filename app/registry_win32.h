// Small registry helpers with the program's own failure messages.
#pragma once
#include <windows.h>

#include <cstdint>

// Reads a named value of `type` into `dst` (`size` bytes), preset first with the
// default: for up to 4 bytes the low bytes of `defaultValue`, above that the bytes
// `defaultBytes` points to, zeros without either. Returns the bytes read, 0 when the
// value could not be read. A text (REG_SZ) is read when it fits and is always ended by
// a zero; any other type must fill `size` exactly, stored as `type` or, as a failed
// typed write leaves it, as text. A value of another type keeps the default.
DWORD RegReadValue(HKEY key, const char* name, DWORD type, void* dst, DWORD size, uint32_t defaultValue,
                   const void* defaultBytes = nullptr);
// Writes a named value; a failed write is tried once more as text, then reported with
// "Can't write value to the Registry" and the value's name.
void RegWriteValue(HKEY key, const char* name, DWORD type, const void* data, DWORD size);
// The same into a subkey, created as needed.
void RegWriteSubkeyValue(HKEY root, const char* subkey, const char* name, DWORD type, const void* data, DWORD size);
// The default text value of a subkey; the destination is cleared first. The bytes read,
// 0 when there is none.
DWORD RegReadDefault(HKEY root, const char* subkey, char* dst, DWORD size);
// Sets the default text value of a subkey, created as needed; a failure is reported with
// "Can't write key to the Registry" and the subkey.
void RegWriteDefault(HKEY root, const char* subkey, const char* text);
// Where `needle` first stands in `haystack`, letters compared without regard to case.
const char* FindTextNoCase(const char* haystack, const char* needle);
// Deletes a key and everything below it; failures are ignored.
void RegDeleteKeyTree(HKEY root, const char* subkey);
// True when the key has no subkey.
bool RegHasNoSubkeys(HKEY root, const char* subkey);
