// The directory listing that fills the index's item list.
#pragma once
#include "index/items.h"

// Empties the list, then lists the current directory ("*.*"): every entry but ".",
// directories only with idx.bShowDirs, each at its sorted place. Returns the count; 0
// with an empty list when the directory cannot be listed.
int32_t ScanDirectory(IndexList* list);
