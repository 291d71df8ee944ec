// The filter lists and names of the Open and Save dialogs, built without a dialog.
#pragma once
#include <cstddef>

// Pairs of label and pattern, each ended by a zero, the list by one more: "Supperted
// file types" with every table extension, "Show all files", then one pair per row.
// Returns false when `size` is too small.
bool BuildOpenFilter(char* out, size_t size);
// One pair per export format.
bool BuildSaveFilter(char* out, size_t size);
// The pattern of the 1-based filter `index` of a list ("*.bmp"), or none.
const char* FilterPattern(const char* filters, int index);
// The proposal for the Save dialog: the file-name part moved to the front, cut at its
// last full stop ("C:\pics\cat.gif" -> "cat").
void ProposeSaveName(char* name);
// Appends the pattern's extension (".bmp" of "*.bmp") when the name has none; false
// when the result would not fit `size`.
bool AddDefaultExtension(char* name, size_t size, const char* pattern);
// The export format for the chosen name: `chosen` (0-based), unless the name's extension
// differs from the pattern's and names another export row.
int ExportFormatFor(const char* name, const char* pattern, int chosen);
