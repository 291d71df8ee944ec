/*
 * Builds the zero-separated filter strings of the Open and Save dialogs from the import and export
 * tables, and adjusts the names chosen there. Writer collects labels and patterns in turn, and
 * FilterPattern walks such a list to find a pattern again. AddDefaultExtension and ExportFormatFor
 * use that pattern to complete the name and settle the format.
 */
#include "dialogs/filters.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "import/export.h"
#include "import/import.h"
#include "platform/platform.h"

namespace {

struct Writer {
    char* out;
    size_t size, used = 0;
    bool ok = true;
    void Put(const char* text) {
        size_t n = std::strlen(text) + 1;
        // n counts the text's own zero, and the 1 more is the zero that ends the list, so the list
        // is closed after each text written. A text that doesn't fit is left out whole.
        if (used + n + 1 > size) {
            ok = false;
            return;
        }
        std::memcpy(out + used, text, n);
        used += n;
        out[used] = 0;
    }
};

void Upper(char* s) {
    for (; *s; ++s) *s = (char)std::toupper((unsigned char)*s);
}

void PutRow(Writer& w, const char* ext, const char* description) {
    char label[160], pattern[32];
    std::snprintf(label, sizeof label, "%s - ", ext);
    // Done before the description is added, so that only the extension gets capitals: "bmp"
    // becomes "BMP - ".
    Upper(label);
    std::strncat(label, description, sizeof label - std::strlen(label) - 1);
    std::snprintf(pattern, sizeof pattern, "*.%s", ext);
    w.Put(label);
    w.Put(pattern);
}

// The extension after the last full stop of the name part, or "".
const char* ExtensionOf(const char* name) {
    const char* base = platform::FileNamePart(name);
    const char* dot = std::strrchr(base, '.');
    return dot ? dot + 1 : "";
}

bool SameText(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower((unsigned char)*a) != std::tolower((unsigned char)*b)) return false;
    // Equal only when both end together: "jp" against "jpg" stops at a zero and a 'g'.
    return *a == *b;
}

}  // namespace

bool BuildOpenFilter(char* out, size_t size) {
    if (size < 2) return false;
    out[0] = out[1] = 0;
    Writer w{out, size};
    char all[26 * 8] = "";
    const char *ext, *desc;
    for (int row = 0; FormatTableLookup(row, &ext, &desc); ++row) {
        char one[16];
        std::snprintf(one, sizeof one, "*.%s;", ext);
        std::strncat(all, one, sizeof all - std::strlen(all) - 1);
    }
    // Drops the last semicolon: "*.bmp;*.gif;" becomes "*.bmp;*.gif".
    if (*all) all[std::strlen(all) - 1] = 0;
    Upper(all);
    w.Put("Supperted file types");
    w.Put(all);
    w.Put("Show all files");
    w.Put("*.*");
    for (int row = 0; FormatTableLookup(row, &ext, &desc); ++row) PutRow(w, ext, desc);
    return w.ok;
}

bool BuildSaveFilter(char* out, size_t size) {
    if (size < 2) return false;
    out[0] = out[1] = 0;
    Writer w{out, size};
    const char *ext, *desc;
    for (int i = 0; ExportTableLookup(i, &ext, &desc); ++i) PutRow(w, ext, desc);
    return w.ok;
}

const char* FilterPattern(const char* filters, int index) {
    const char* p = filters;
    // Each step passes one label and its pattern. Index 0, or one past the last pair, gives null.
    for (int pair = 1; *p; ++pair) {
        const char* pattern = p + std::strlen(p) + 1;
        if (pair == index) return pattern;
        p = pattern + std::strlen(pattern) + 1;
    }
    return nullptr;
}

void ProposeSaveName(char* name) {
    const char* base = platform::FileNamePart(name);
    // The two ranges lie in the same buffer and may overlap, which memcpy doesn't allow.
    std::memmove(name, base, std::strlen(base) + 1);
    if (char* dot = std::strrchr(name, '.')) *dot = 0;
}

bool AddDefaultExtension(char* name, size_t size, const char* pattern) {
    if (*ExtensionOf(name) || !pattern || pattern[0] != '*') return true;
    // "cat" with "*.bmp" needs 3 + 4 + 1 = 8 bytes.
    if (std::strlen(name) + std::strlen(pattern + 1) + 1 > size) return false;
    std::strcat(name, pattern + 1);
    return true;
}

int ExportFormatFor(const char* name, const char* pattern, int chosen) {
    const char* ext = ExtensionOf(name);
    const char* want = pattern && std::strrchr(pattern, '.') ? std::strrchr(pattern, '.') + 1 : "";
    // Tested before the table, so that the chosen row wins when an earlier row has the same
    // extension.
    if (SameText(ext, want)) return chosen;
    const char *e, *d;
    for (int i = 0; ExportTableLookup(i, &e, &d); ++i)
        if (SameText(ext, e)) return i;
    return chosen;
}
