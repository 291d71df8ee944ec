/*
 * Reads, writes and deletes registry values and keys for the settings and the installation. A
 * failed read leaves a default or an empty text and returns 0, so callers can test the result
 * alone. The write functions return nothing and report a failure to the user themselves.
 * RegDeleteKeyTree removes a key with its subkeys, while RegHasNoSubkeys lets a caller spare a key
 * that still holds others.
 */
#include "app/registry_win32.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

DWORD RegReadValue(HKEY key, const char* name, DWORD type, void* dst, DWORD size, uint32_t def, const void* defBytes) {
    // A short field takes only the low bytes of def: size 1 with def 0x101 gives 1.
    if (size <= 4)
        std::memcpy(dst, &def, size);
    else if (defBytes)
        std::memcpy(dst, defBytes, size);
    else
        std::memset(dst, 0, size);
    if (!key || size == 0) return 0;
    // Read beside the destination so that a failed, oversized or mistyped read leaves the
    // default.
    BYTE buffer[1024];
    DWORD got = sizeof buffer, stored = 0;
    if (size > sizeof buffer || RegQueryValueExA(key, name, nullptr, &stored, buffer, &got) != ERROR_SUCCESS || got > size)
        return 0;
    if (type == REG_SZ) {
        if (stored != REG_SZ) return 0;
        std::memcpy(dst, buffer, got);
        // Text stored without its zero gets one here: 3 bytes in a field of 8 put it at index 3,
        // while a full 8 bytes lose their last to it.
        static_cast<char*>(dst)[got < size ? got : size - 1] = 0;
        return got;
    }
    // REG_SZ is accepted as well because RegWriteValue falls back to that type when the proper one
    // is refused; the bytes are the same, so only an exact size is taken.
    if ((stored != type && stored != REG_SZ) || got != size) return 0;
    std::memcpy(dst, buffer, got);
    return got;
}

void RegWriteValue(HKEY key, const char* name, DWORD type, const void* data, DWORD size) {
    if (RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS) return;
    if (RegSetValueExA(key, name, 0, REG_SZ, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS) return;
    platform::ShowMessage("Can't write value to the Registry", name);
}

void RegWriteSubkeyValue(HKEY root, const char* subkey, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    if (RegCreateKeyExA(root, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        platform::ShowMessage("Can't write key to the Registry", subkey);
        return;
    }
    RegWriteValue(key, name, type, data, size);
    RegCloseKey(key);
}

DWORD RegReadDefault(HKEY root, const char* subkey, char* dst, DWORD size) {
    std::memset(dst, 0, size);
    HKEY key;
    if (RegOpenKeyExA(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD got = size, type = 0;
    LONG r = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(dst), &got);
    RegCloseKey(key);
    // A type other than REG_SZ counts as absent, and the buffer is emptied again so that no
    // refused bytes reach the caller.
    if (r != ERROR_SUCCESS || type != REG_SZ) {
        std::memset(dst, 0, size);
        return 0;
    }
    dst[size - 1] = 0;
    return got;
}

void RegWriteDefault(HKEY root, const char* subkey, const char* text) {
    HKEY key;
    bool ok = RegCreateKeyExA(root, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS;
    if (ok) {
        ok = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), (DWORD)std::strlen(text) + 1) ==
             ERROR_SUCCESS;
        RegCloseKey(key);
    }
    if (!ok) platform::ShowMessage("Can't write key to the Registry", subkey);
}

const char* FindTextNoCase(const char* haystack, const char* needle) {
    const size_t n = std::strlen(needle);
    for (const char* p = haystack; *p; ++p) {
        size_t i = 0;
        while (i < n && p[i] && std::tolower((unsigned char)p[i]) == std::tolower((unsigned char)needle[i])) ++i;
        if (i == n) return p;
    }
    return n == 0 ? haystack : nullptr;
}

void RegDeleteKeyTree(HKEY root, const char* subkey) {
    HKEY key;
    if (RegOpenKeyExA(root, subkey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    char name[260];
    for (;;) {
        // The length is set anew each round because the call overwrites it. Index 0 is asked for
        // each time, since deleting a child moves the next one into its place.
        DWORD len = sizeof name;
        if (RegEnumKeyExA(key, 0, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        char child[600];
        // A path cut short could name a different key, so the walk stops rather than delete by it.
        if (std::snprintf(child, sizeof child, "%s\\%s", subkey, name) >= (int)sizeof child) break;
        RegDeleteKeyTree(root, child);
        // A child that could not go would be met again: stop instead of looping.
        HKEY still;
        if (RegOpenKeyExA(root, child, 0, KEY_READ, &still) == ERROR_SUCCESS) {
            RegCloseKey(still);
            break;
        }
    }
    RegCloseKey(key);
    RegDeleteKeyA(root, subkey);
}

bool RegHasNoSubkeys(HKEY root, const char* subkey) {
    HKEY key;
    // A missing key counts as having no subkeys.
    if (RegOpenKeyExA(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return true;
    DWORD subkeys = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return subkeys == 0;
}
