// The index's item list: its order, its cursor insertion, names and extensions, and
// what destroying an item releases.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "image/image.h"
#include "index/items.h"

namespace {

std::vector<std::string> Names(const IndexList& list) {
    std::vector<std::string> names;
    for (const IndexItem* i = list.first; i; i = i->next) names.push_back(i->name);
    return names;
}

// Every link agrees with its neighbour's.
void ExpectLinked(const IndexList& list) {
    int32_t n = 0;
    const IndexItem* before = nullptr;
    for (const IndexItem* i = list.first; i; before = i, i = i->next, ++n) EXPECT_EQ(i->previous, before);
    EXPECT_EQ(n, list.count);
}

std::vector<void*> released;
void Release(void* icon) { released.push_back(icon); }

}  // namespace

TEST(IndexItems, OrderIsThePathsWithLettersFolded) {
    struct Case {
        std::vector<std::string> inserted;
        std::vector<std::string> listed;
    } cases[] = {
        {{"b.jpg", "A.png", "c.txt", "sub", ".."}, {"..", "A.png", "b.jpg", "c.txt", "sub"}},
        {{"x_y", "xZ"}, {"xZ", "x_y"}},  // Z (0x5A) is below the underscore (0x5F)
        {{"..", " space", "!bang", "-dash", "0zero"}, {" space", "!bang", "-dash", "..", "0zero"}},
        {{"\xE9t\xE9", "zed", "Zed"}, {"zed", "Zed", "\xE9t\xE9"}},  // equal paths keep their order; high bytes last
    };
    for (const Case& c : cases) {
        IndexList list;
        for (const std::string& n : c.inserted) list.Insert(("C:\\pics\\" + n).c_str(), 1, n == "sub" || n == "..");
        EXPECT_EQ(Names(list), c.listed);
        ExpectLinked(list);
        list.Free();
        EXPECT_EQ(list.first, nullptr);
        EXPECT_EQ(list.count, 0);
    }
}

TEST(IndexItems, AnyInsertionOrderGivesTheStableSortedList) {
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back(std::string(1, "aBcD_"[i % 5]) + std::to_string(i % 37));
    std::mt19937 rng(3);
    for (int order = 0; order < 4; ++order) {
        std::vector<std::string> inserted = names;
        if (order == 1) std::sort(inserted.begin(), inserted.end());
        if (order == 2) std::reverse(inserted.begin(), inserted.end());
        if (order == 3) std::shuffle(inserted.begin(), inserted.end(), rng);
        IndexList list;
        std::vector<const IndexItem*> made;
        for (const std::string& n : inserted) made.push_back(list.Insert(n.c_str(), 0, false));
        // What a stable sort of the insertion order by the folded comparison gives.
        std::vector<const IndexItem*> want = made;
        std::stable_sort(want.begin(), want.end(),
                         [](const IndexItem* a, const IndexItem* b) { return CompareIndexPaths(a->path, b->path) < 0; });
        std::vector<const IndexItem*> got;
        for (const IndexItem* i = list.first; i; i = i->next) got.push_back(i);
        EXPECT_EQ(got, want) << order;
        ExpectLinked(list);
        list.Free();
    }
}

TEST(IndexItems, NamesExtensionsAndKinds) {
    struct Case {
        const char* path;
        bool directory;
        const char *name, *extension;
        int32_t kind;
    } cases[] = {
        {"C:\\my.dir\\README", false, "README", "", kIndexOther},
        {"C:\\pics\\b.tar.gz", false, "b.tar.gz", ".gz", kIndexOther},
        {"C:x.png", false, "x.png", ".png", kIndexOther},
        {"C:\\pics\\..", true, "..", ".", kIndexDirectory},
        {"C:\\pics\\.hidden", false, ".hidden", ".hidden", kIndexOther},
    };
    for (const Case& c : cases) {
        IndexItem* item = NewIndexItem(c.path, 7, c.directory, nullptr, nullptr);
        EXPECT_STREQ(item->name, c.name) << c.path;
        EXPECT_STREQ(item->extension, c.extension) << c.path;
        EXPECT_EQ(item->kind, c.kind);
        EXPECT_EQ(item->fileSize, 7u);
        EXPECT_EQ(item->thumbnail, nullptr);
        DestroyIndexItem(item);
    }
}

TEST(IndexItems, DestroyingUnlinksAndReleasesWhatTheItemOwns) {
    SetIndexIconReleaser(Release);
    released.clear();
    IndexList list;
    list.Insert("a", 0, false);
    IndexItem* b = list.Insert("b", 0, false);
    list.Insert("c", 0, false);
    static int iconB, iconA;
    b->icon = &iconB;
    b->thumbnail = new Image(4, 4, 12, 4, nullptr, 24);
    list.Remove(b);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "c"}));
    ExpectLinked(list);
    EXPECT_EQ(released, std::vector<void*>{&iconB});
    list.first->icon = &iconA;
    list.Remove(list.first);
    EXPECT_EQ(Names(list), std::vector<std::string>{"c"});
    ExpectLinked(list);
    // The cursor stays on the list: the next insertion still finds its place.
    list.Insert("b", 0, false);
    list.Insert("a", 0, false);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c"}));
    list.Free();
    EXPECT_EQ(released, (std::vector<void*>{&iconB, &iconA}));
    SetIndexIconReleaser(nullptr);
}
