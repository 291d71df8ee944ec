// The index window: one directory as a scrollable grid of thumbnails, built item by item
// while the user watches. A process runs either a viewer or an index window.
#pragma once
#include <windows.h>

#include "index/items.h"
#include "index/layout.h"

extern const char kIndexClass[];

// What the window keeps for its process: one record, bound to the window when it is made.
struct IndexState {
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    IndexList list;
    IndexGrid grid = {};      // of the last paint
    int32_t scroll = 0;       // of the last paint or scroll
    int32_t builtX = 0, builtY = 0;  // the box the list was built for
    char directory[518] = {};
    char title[600] = {};
    bool pressed = false, painting = false, creating = false;
    bool listFreeAfterCreating = false;  // the window went while thumbnails were made
};
IndexState* CurrentIndex();

// Runs an index window of the directory of `path` (its file name is ignored) until it
// is closed.
int IndexWindow(HINSTANCE instance, const char* path);
// The start of it: the directory made current, the class registered, the window made
// (its recreate command posted). Tests run the messages themselves.
HWND CreateIndexWindow(HINSTANCE instance, const char* path);
// A click on an item: a directory opens a new index, a picture a new viewer, anything
// else its associated program.
void OpenIndexItem(const IndexItem* item);
// The item at a place of the list, or none.
IndexItem* IndexItemAt(const IndexList& list, int32_t index);
