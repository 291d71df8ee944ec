/*
 * Keeps index items in a doubly linked list ordered by folded path. Insertion searches from the
 * last insertion's place, so entries arriving nearly in order need few steps. The list functions
 * maintain first, cursor and count, while the item functions only link, unlink and free; an item
 * of a list must therefore go through Remove, not straight to DestroyIndexItem.
 */
#include "index/items.h"

#include <cstdio>
#include <cstring>

#include "image/image.h"

namespace {

void (*iconReleaser)(void*) = nullptr;

// Bytes above 127 pass unchanged, so non-ASCII letters are not folded.
unsigned Folded(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

}  // namespace

int CompareIndexPaths(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const unsigned x = Folded((unsigned char)*a), y = Folded((unsigned char)*b);
        // The terminating zero is the lowest value, so a path sorts before any longer one it
        // begins.
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

void SetIndexIconReleaser(void (*release)(void* icon)) { iconReleaser = release; }

IndexItem* NewIndexItem(const char* path, uint64_t fileSize, bool directory, IndexItem* previous, IndexItem* next) {
    IndexItem* item = new IndexItem{};
    std::snprintf(item->path, sizeof item->path, "%s", path);
    const char* name = item->path;
    for (const char* p = item->path; *p; ++p)
        if (*p == '\\' || *p == ':') name = p + 1;
    // Points into the item's own path, as extension does, so a bytewise copy of an item would
    // still refer to the original.
    item->name = name;
    // Searched from the name, so a dot in a directory part is not taken for an extension.
    const char* dot = std::strrchr(name, '.');
    item->extension = dot ? dot : name + std::strlen(name);
    item->kind = directory ? kIndexDirectory : kIndexOther;
    item->fileSize = fileSize;
    item->previous = previous;
    item->next = next;
    if (previous) previous->next = item;
    if (next) next->previous = item;
    return item;
}

void DestroyIndexItem(IndexItem* item) {
    if (item->previous) item->previous->next = item->next;
    if (item->next) item->next->previous = item->previous;
    if (item->icon && iconReleaser) iconReleaser(item->icon);
    delete item->thumbnail;
    delete item;
}

IndexItem* IndexList::Insert(const char* path, uint64_t fileSize, bool directory) {
    // Null only while the list is empty, since Remove moves the cursor to a neighbour.
    IndexItem* c = cursor;
    while (c && c->next && CompareIndexPaths(c->path, path) < 0) c = c->next;
    while (c && CompareIndexPaths(c->path, path) > 0) c = c->previous;
    // After the cursor, or first when the cursor ran off the start.
    IndexItem* item = c ? NewIndexItem(path, fileSize, directory, c, c->next)
                        : NewIndexItem(path, fileSize, directory, nullptr, first);
    if (!c) first = item;
    cursor = item;
    ++count;
    return item;
}

void IndexList::Remove(IndexItem* item) {
    // Both pointers move on before the item is freed, as its links are read here.
    if (first == item) first = item->next;
    if (cursor == item) cursor = item->previous ? item->previous : item->next;
    DestroyIndexItem(item);
    --count;
}

void IndexList::Free() {
    while (first) Remove(first);
    cursor = nullptr;
    count = 0;
}
