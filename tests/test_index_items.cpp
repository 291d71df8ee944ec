// The index's item list: its order, its cursor insertion, names and extensions, and
// what destroying an item releases.
#include <cstring>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "image/image.h"
#include "index/items.h"
#include "index/layout.h"

namespace {

// Walks the next pointers alone, so a broken previous pointer goes unseen here; ExpectLinked
// covers that.
std::vector<std::string> Names(const IndexList& list) {
    std::vector<std::string> names;
    for (const IndexItem* i = list.first; i; i = i->next) names.push_back(i->name);
    return names;
}

// Every link agrees with its neighbour's.
void ExpectLinked(const IndexList& list) {
    // The first item must have a null previous, and the number of items reached must equal the
    // stored count, so an empty list has to report 0.
    int32_t n = 0;
    const IndexItem* before = nullptr;
    for (const IndexItem* i = list.first; i; before = i, i = i->next, ++n) EXPECT_EQ(i->previous, before);
    EXPECT_EQ(n, list.count);
}

// The releaser is a plain function without a context argument, so the handles it receives go into
// this shared list. A test that uses it must clear it first.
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
        // Directories are flagged but not grouped: "sub" still sorts among the files by its path,
        // after "c.txt".
        for (const std::string& n : c.inserted) list.Insert(("C:\\pics\\" + n).c_str(), 1, n == "sub" || n == "..");
        EXPECT_EQ(Names(list), c.listed);
        ExpectLinked(list);
        list.Free();
        // Free must also reset the list's own fields, or they would still refer to destroyed
        // items.
        EXPECT_EQ(list.first, nullptr);
        EXPECT_EQ(list.count, 0);
    }
}

TEST(IndexItems, AnyInsertionOrderGivesTheStableSortedList) {
    std::vector<std::string> names;
    // The five prefixes and 37 numbers combine into 185 distinct names, so 115 of the 300 are
    // repeats: item 185 has the same name as item 0. These repeats are what tests stability.
    for (int i = 0; i < 300; ++i) names.push_back(std::string(1, "aBcD_"[i % 5]) + std::to_string(i % 37));
    // A fixed seed makes the shuffled order repeatable, so a failure can be reproduced.
    std::mt19937 rng(3);
    // Order 0 is as generated, then sorted, reversed and shuffled. The sorted one is in plain byte
    // order, with B and D before a and c, so it still differs from the folded order of the list.
    for (int order = 0; order < 4; ++order) {
        std::vector<std::string> inserted = names;
        if (order == 1) std::sort(inserted.begin(), inserted.end());
        if (order == 2) std::reverse(inserted.begin(), inserted.end());
        if (order == 3) std::shuffle(inserted.begin(), inserted.end(), rng);
        IndexList list;
        std::vector<const IndexItem*> made;
        // The items themselves are kept, not their names. Comparing pointers shows when two items
        // with equal paths have changed places, which equal names would hide.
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

// The name starts after the last backslash or drive colon, and the extension is looked for inside
// the name, so the dot in my.dir does not count for README. The last dot decides: b.tar.gz gives
// ".gz" and ".." gives a bare ".".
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
        // This item belongs to no list, so it is destroyed directly instead of through Remove.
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
    // The item takes ownership of the thumbnail, so the test must not delete it after Remove.
    b->thumbnail = new Image(4, 4, 12, 4, nullptr, 24);
    list.Remove(b);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "c"}));
    ExpectLinked(list);
    // The icon goes to the releaser; the thumbnail does not.
    EXPECT_EQ(released, std::vector<void*>{&iconB});
    list.first->icon = &iconA;
    // Removing the head is a case of its own: first has to move on to "c", whose previous must
    // become null.
    list.Remove(list.first);
    EXPECT_EQ(Names(list), std::vector<std::string>{"c"});
    ExpectLinked(list);
    // The cursor stays on the list: the next insertion still finds its place.
    list.Insert("b", 0, false);
    list.Insert("a", 0, false);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c"}));
    list.Free();
    // The items destroyed by Free have no icon, so the releaser is not called again and the list
    // still holds the two earlier handles.
    EXPECT_EQ(released, (std::vector<void*>{&iconB, &iconA}));
    // The releaser is global state. Resetting it keeps items of later tests from reporting to this
    // test's function.
    SetIndexIconReleaser(nullptr);
}

TEST(IndexCells, BoxFrameBevelAndPicturePlaces) {
    // Cells are 64 + 8 + 5 = 77 wide and 8 + 64 + 6 + 30 = 108 high. Column 2 therefore starts at
    // 2 * 77 = 154, and row 1 at 108, less the scroll of 30. The box lies 8 + 2 = 10 inside the
    // cell, at 164, and its centre is 32 further on, at 196.
    IndexCellSize s{64, 64, 8, 64 + 8 + 5, 8 + 64 + 6 + 2 * 15, 15};
    IndexCellPlaces c = IndexCell(s, 2, 1, 30);
    EXPECT_EQ(c.cellLeft, 154);
    EXPECT_EQ(c.cellRight, 231);
    EXPECT_EQ(c.cellTop, 108 - 30);
    EXPECT_EQ(c.centreX, 8 + 154 + 2 + 32);
    EXPECT_EQ(c.boxLeft, 164);
    EXPECT_EQ(c.boxRight, 228);
    EXPECT_EQ(c.boxTop, 8 + 108 + 2 - 30);
    EXPECT_EQ(c.boxBottom, c.boxTop + 64);
    EXPECT_EQ(c.frameLeft, 161);
    EXPECT_EQ(c.frameRight, 231);  // an even box: the frame ends at the cell's right edge
    EXPECT_EQ(c.bevelTop, c.boxTop - 2);
    // An odd box is one pixel narrower.
    IndexCellSize odd{65, 64, 8, 78, 100};
    IndexCellPlaces o = IndexCell(odd, 0, 0, 0);
    // Half of 65 rounds down to 32 on each side of the centre, which gives 64.
    EXPECT_EQ(o.boxRight - o.boxLeft, 64);
    // The thumbnails of the box: fitted, centred, enlarged when small.
    struct Pic {
        int32_t w, h, tw, th, dx, dy;
    } pics[] = {{640, 480, 64, 48, 0, 8}, {100, 400, 16, 64, 24, 0}, {16, 16, 64, 64, 0, 0},
                {1, 10000, 1, 64, 32, 0}, {10000, 1, 64, 1, 0, 31}, {2000000000, 3, 64, 1, 0, 31}};
    // 640x480 fits as 64x48 and leaves 16 rows, hence an offset of 8. Extreme shapes keep at least
    // one pixel per side. A one-pixel side shows that the axes round differently: across, 32 less
    // half of 1 rounded down is 32, while down, half of the 63 spare rows is 31. The
    // 2000000000-pixel width would overflow 32 bits if multiplied by 64 in int32_t.
    for (const Pic& p : pics) {
        int32_t tw, th, x, y;
        FitThumbnail(s.iconX, s.iconY, p.w, p.h, &tw, &th);
        EXPECT_EQ(tw, p.tw);
        EXPECT_EQ(th, p.th);
        IndexPicturePlace(c, s, tw, th, &x, &y);
        EXPECT_EQ(x - c.boxLeft, p.dx);
        EXPECT_EQ(y - c.boxTop, p.dy);
    }
    // Each array holds six x,y points of one connected line. The light one runs up the inner left
    // side, along the inner top and back round the outer edge; the dark one does the same for the
    // right and bottom. Together they make a bevel two pixels thick.
    int32_t light[12], dark[12];
    IndexBevelLines(o, light, dark);
    const int32_t l = o.bevelLeft, t = o.bevelTop, r = o.bevelRight, b = o.bevelBottom;
    EXPECT_EQ(std::vector<int32_t>(light, light + 12),
              (std::vector<int32_t>{l + 1, b - 1, l + 1, t + 1, r - 2, t + 1, r - 1, t, l, t, l, b - 1}));
    EXPECT_EQ(std::vector<int32_t>(dark, dark + 12),
              (std::vector<int32_t>{r - 1, t, r - 1, b - 1, l, b - 1, l + 1, b - 2, r - 2, b - 2, r - 2, t}));
}

TEST(IndexCells, VisibleRowsOnly) {
    IndexCellSize s{64, 64, 8, 77, 100};
    // Row r's box top in the document is 8 + 100 r + 2.
    struct Case {
        int32_t row, scroll, bottom;
        bool visible;
    } cases[] = {{0, 0, 300, true},    {2, 0, 211, true},     {2, 0, 210, false},   {3, 0, 310, false},
                 {0, 110, 500, false}, {0, 109, 500, true},   {1, 209, 500, true},  {1, 210, 500, false}};
    // Both limits are exclusive. Row 2 has its box top at 210, so it shows with a bottom of 211
    // but not 210. Row 0 has its box top at 10 and disappears once the scroll reaches 10 + 100 =
    // 110.
    for (const Case& c : cases)
        EXPECT_EQ(IndexCellVisible(s, c.row, c.scroll, c.bottom), c.visible) << c.row << " " << c.scroll << " " << c.bottom;
}

TEST(IndexCells, Captions) {
    struct Case {
        const char* path;
        int32_t kind, w, h, bpp;
        uint64_t size;
        bool res, sizes;
        const char* caption;
    } cases[] = {
        {"C:\\p\\photo.jpeg", kIndexPicture, 640, 480, 24, 1536, true, true, "photo\n640x480x24\n2 KB"},
        {"C:\\p\\photo.jpeg", kIndexPicture, 640, 480, 24, 1535, true, true, "photo\n640x480x24\n1 KB"},
        {"C:\\p\\photo.jpeg", kIndexPicture, 640, 480, 24, 1535, false, false, "photo"},
        {"C:\\p\\sub", kIndexDirectory, 32, 32, 4, 0, true, true, "sub"},
        {"C:\\p\\notes.txt", kIndexOther, 32, 32, 4, 1536, true, true, "notes.txt\n2 KB"},
        {"C:\\p\\damaged.gif", kIndexPicture, 32, 32, 4, 10, true, false, "damaged\n32x32x4"},
        {"C:\\p\\huge.bmp", kIndexOther, 32, 32, 4, 0xFFFFFFFFu, false, true, "huge.bmp\n4194304 KB"},
        {"C:\\p\\film.avi", kIndexOther, 32, 32, 4, 5000000000ull, false, true, "film.avi\n4882813 KB"},
    };
    // Sizes are rounded to the nearest KB: 1536 / 1024 = 1.5 gives 2, and 1535 gives 1. The
    // 5,000,000,000-byte case needs 64-bit arithmetic throughout. Pictures lose their extension
    // and can show dimensions; other files keep it and show no dimensions even when asked; a
    // directory shows its name alone.
    for (const Case& c : cases) {
        IndexItem* item = NewIndexItem(c.path, c.size, c.kind == kIndexDirectory, nullptr, nullptr);
        // NewIndexItem cannot tell a picture from other files by its path, so the kind is set by
        // hand together with the dimensions.
        item->kind = c.kind;
        item->width = c.w;
        item->height = c.h;
        item->bitsPerPixel = c.bpp;
        char caption[700];
        IndexCaption(item, c.res, c.sizes, caption, sizeof caption);
        EXPECT_STREQ(caption, c.caption);
        DestroyIndexItem(item);
    }
}

TEST(IndexCells, ACaptionCutKeepsWholeCharacters) {
    // "Жук.gif" in UTF-8: each letter two bytes; a buffer of 5 holds two letters, not two and a half.
    IndexItem* item = NewIndexItem("C:\\p\\\xD0\x96\xD1\x83\xD0\xBA.gif", 10, false, nullptr, nullptr);
    item->kind = kIndexPicture;
    char caption[8];
    // The letters need six bytes plus the terminator. Size 7 holds them all, and size 5 holds
    // exactly two. Size 6 has one byte to spare, which would be half of the third letter, so the
    // cut must go back to four bytes.
    for (size_t size : {5, 6, 7}) {
        std::memset(caption, 'x', sizeof caption);
        IndexCaption(item, false, false, caption, size);
        EXPECT_STREQ(caption, size == 7 ? "\xD0\x96\xD1\x83\xD0\xBA" : "\xD0\x96\xD1\x83") << size;
    }
    DestroyIndexItem(item);
}

TEST(IndexGrid, LayoutScrollAndHits) {
    // X = Y = 64, S = 8, text 15 high, both caption lines: cells 77 x 123.
    IndexGrid g = IndexGridLayout(64, 64, 8, 15, true, true, 10, 400, 300);
    EXPECT_EQ(g.cell.cellWidth, 77);
    EXPECT_EQ(g.cell.cellHeight, 8 + 2 + 64 + 4 + 3 * 15);
    // 400 / 77 gives 5 whole columns, so 10 items fill 2 rows.
    EXPECT_EQ(g.columns, 5);
    EXPECT_EQ(g.rows, 2);
    // A window narrower than a cell still has one column.
    IndexGrid narrow = IndexGridLayout(64, 64, 8, 15, false, false, 3, 20, 300);
    // The client width is raised to one cell, so the column count cannot become 0 and the number
    // of rows can still be worked out.
    EXPECT_EQ(narrow.clientWidth, 77);
    EXPECT_EQ(narrow.columns, 1);
    EXPECT_EQ(narrow.rows, 3);
    EXPECT_EQ(narrow.cell.cellHeight, 8 + 2 + 64 + 4 + 15);
    EXPECT_EQ(IndexGridLayout(64, 64, 8, 15, false, false, 0, 400, 300).rows, 0);
    // Scroll limits: 2 rows of 123 in 200 pixels: 0 to 47.
    IndexGrid tall = IndexGridLayout(64, 64, 8, 15, true, true, 10, 400, 200);
    for (auto c : {std::pair<int64_t, int32_t>{-5, 0}, {20, 20}, {47, 47}, {48, 47}, {99999, 47}})
        EXPECT_EQ(IndexScrollClamp(tall, c.first), c.second) << c.first;
    EXPECT_EQ(IndexScrollClamp(g, 99999), 0) << "a grid that fits scrolls nowhere";
    // Hits: only inside a box, only where an item is.
    struct Hit {
        int32_t x, y, scroll, item;
    } hits[] = {
        {8, 8, 0, 0},          {8 + 63, 8 + 63, 0, 0},  {8 + 64, 8, 0, -1},   {8, 8 + 64, 0, -1},
        {7, 8, 0, -1},         {8 + 77, 8, 0, 1},       {8 + 4 * 77, 8 + 123, 0, 9},
        {8 + 4 * 77, 8, 123, 9},                        {8, 8 + 2 * 123, 0, -1},  // no third row
        {8 + 5 * 77, 8, 0, -1},  // past the last column
    };
    // Box edges are half-open: offset 63 hits and 64 misses. The scroll is added to y, so y = 8
    // with a scroll of 123 lands in row 1, where column 4 is item 1 * 5 + 4 = 9.
    for (const Hit& h : hits) EXPECT_EQ(IndexHitTest(g, 10, h.scroll, h.x, h.y), h.item) << h.x << "," << h.y;
    EXPECT_EQ(IndexHitTest(g, 9, 0, 8 + 4 * 77, 8 + 123), -1) << "the last cell of the row is empty";
}

TEST(IndexGrid, EveryCaptionLineHasRoomInItsCell) {
    // The caption starts 4 below the box; the last of its 1, 2 or 3 lines ends at the
    // cell's bottom, each from the box's left edge to the cell's right one.
    struct Case {
        bool res, size;
        int32_t lines;
    } cases[] = {{false, false, 1}, {true, false, 2}, {false, true, 2}, {true, true, 3}};
    for (const Case& c : cases) {
        // With three lines a cell is 10 + 2 + 48 + 4 + 3 * 15 = 109 high. If the layout and
        // IndexCaptionLine disagreed about the number of lines or the gaps, the last line would
        // end short of the cell's bottom or run into the next row.
        const IndexGrid g = IndexGridLayout(64, 48, 10, 15, c.res, c.size, 20, 400, 300);
        for (int32_t row = 0; row < 3; ++row) {
            const IndexCellPlaces cell = IndexCell(g.cell, 1, row, 7);
            const IndexTextLine first = IndexCaptionLine(cell, g.cell, 0);
            const IndexTextLine last = IndexCaptionLine(cell, g.cell, c.lines - 1);
            EXPECT_EQ(first.top, cell.boxBottom + 4);
            EXPECT_EQ(last.bottom, cell.cellBottom) << c.lines << " lines, row " << row;
            EXPECT_EQ(last.bottom - last.top, 15);
            EXPECT_EQ(last.left, cell.boxLeft);
            EXPECT_EQ(last.right, cell.cellRight);
        }
    }
}

TEST(IndexGrid, TheBoxIsHeldToSizesACellCanHave) {
    struct Case {
        int32_t x, y, s, wantX, wantY, wantS;
    } cases[] = {
        {64, 48, 16, 64, 48, 16}, {0, -7, -1, 32, 32, 0}, {31, 32, 0, 32, 32, 0},
        {1024, 1025, 1024, 1024, 1024, 1024}, {INT32_MAX, INT32_MIN, INT32_MAX, 1024, 32, 1024},
    };
    // Box sides are held to 32 to 1024 and the spacing to 0 to 1024, each on its own. The values
    // just outside, 31 and 1025, and the int32_t extremes must land exactly on a limit.
    for (const Case& c : cases) {
        int32_t x = c.x, y = c.y, s = c.s;
        ClampIndexBox(&x, &y, &s);
        EXPECT_EQ(x, c.wantX);
        EXPECT_EQ(y, c.wantY);
        EXPECT_EQ(s, c.wantS);
    }
}

TEST(IndexGrid, DirectoryAndTitle) {
    struct Case {
        const char *current, *directory, *title;
    } cases[] = {
        {"C:\\pics", "C:\\pics", "pics - Brantor Index"},
        {"C:\\pics\\", "C:\\pics", "pics - Brantor Index"},
        {"Z:\\tmp\\my dir", "Z:\\tmp\\my dir", "my dir - Brantor Index"},
        {"C:\\", "C:\\", "C:\\ - Brantor Index"},
        {"C:", "C:\\", "C:\\ - Brantor Index"},
    };
    // A trailing backslash is dropped except at a drive root, where it is required: "C:" becomes
    // "C:\". The title uses the last part of the path, and the whole path for a root, which has no
    // last part.
    for (const Case& c : cases) {
        char directory[517], title[600];
        ASSERT_TRUE(IndexDirectoryAndTitle(c.current, directory, sizeof directory, title, sizeof title));
        EXPECT_STREQ(directory, c.directory);
        EXPECT_STREQ(title, c.title);
    }
    char small[8], title[600];
    // C:\pictures needs 11 characters and a terminator, more than the 8 bytes given. The call must
    // report failure instead of returning a shortened path that names another directory.
    EXPECT_FALSE(IndexDirectoryAndTitle("C:\\pictures", small, sizeof small, title, sizeof title));
}
