// The index's items: one per directory entry, in a doubly linked list sorted by path
// with letters folded to upper case.
#pragma once
#include <cstdint>

class Image;

enum IndexKind : int32_t { kIndexDirectory = 0, kIndexPicture = 1, kIndexOther = 2 };

struct IndexItem {
    int32_t kind;
    IndexItem* previous;
    IndexItem* next;
    char path[516];       // the scanned directory with its backslash, then the name
    const char* name;     // in path: after the last "\" or ":"
    const char* extension;  // in path: the name's last ".", or the terminating zero
    void* icon;           // the shell's icon for an item without a thumbnail
    Image* thumbnail;     // owned
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    uint64_t fileSize;    // whole, so that a 5 GB file is captioned as such
};

// Compares two paths byte by byte as unsigned values, ASCII lower-case letters taken as
// upper case: below 0, 0 or above 0.
int CompareIndexPaths(const char* a, const char* b);

// A new item between two neighbours (either may be none), linked in; kind 0 for a
// directory, 2 otherwise; nothing else set. A path too long for the item is cut.
IndexItem* NewIndexItem(const char* path, uint64_t fileSize, bool directory, IndexItem* previous, IndexItem* next);
// Unlinks the item, releases its icon (through the releaser installed, if any) and its
// thumbnail, and frees it.
void DestroyIndexItem(IndexItem* item);
// The window half's way to release a shell icon.
void SetIndexIconReleaser(void (*release)(void* icon));

// The sorted list and the cursor of the last insertion.
struct IndexList {
    IndexItem* first = nullptr;
    int32_t count = 0;
    IndexItem* cursor = nullptr;

    // At its sorted place, found from the cursor; an equal path goes after the existing
    // one. The new item becomes the cursor.
    IndexItem* Insert(const char* path, uint64_t fileSize, bool directory);
    // Destroys every item; the list is empty after.
    void Free();
    // Unlinks and destroys one item of the list.
    void Remove(IndexItem* item);
};
