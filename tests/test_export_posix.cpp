// Saving and opening on POSIX: a full disk, a failing flush, permissions, links, paths
// too long, and files that are not regular files.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "import/export.h"
#include "test_support.h"

namespace {
bool g_failFlush = false;
}  // namespace

// Stands in for the C library's fsync in this test program: reports the lost data a
// network file system reports only at the flush.
extern "C" int fsync(int fd) {
    if (g_failFlush) {
        errno = EIO;
        return -1;
    }
    return (int)syscall(SYS_fsync, fd);
}

namespace {

namespace fs = std::filesystem;
using V = std::vector<uint8_t>;

int FilesIn(const std::string& dir) {
    int n = 0;
    for (auto& e : fs::directory_iterator(dir)) n += e.path().filename().string()[0] != '.' ||
                                                     e.path().filename().string().rfind(".brantor-", 0) == 0;
    return n;
}

void SaveUnderSizeLimit(const std::string& path) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim;
    lim.rlim_cur = lim.rlim_max = 1000;
    setrlimit(RLIMIT_FSIZE, &lim);
    Image big(300, 300, 900, 300, nullptr, 0);
    bool ok = SaveAs(0, path.c_str(), &big);
    _exit(!ok && ErrorPair() == "SaveAs(): Couldn't write file" ? 0 : 1);
}

std::string Text(const std::string& path) {
    V f = ReadFileBytes(path);
    return std::string(f.begin(), f.end());
}

}  // namespace

TEST(SaveAsPosix, FailedWriteOrFlushLeavesTheOldFile) {
    std::string dir = TempPath("full");
    fs::create_directories(dir);
    std::string path = dir + "/old.bmp";
    WriteFileBytes(path, {'o', 'l', 'd'});
    int before = FilesIn(dir);
    // In a child whose file size limit is 1000 bytes, a 300 x 300 picture cannot be written.
    EXPECT_EXIT(SaveUnderSizeLimit(path), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Text(path), "old");
    EXPECT_EQ(FilesIn(dir), before) << "temporary file left behind";

    Image small(2, 2, 6, 2, nullptr, 0);
    g_failFlush = true;
    bool ok = SaveAs(0, path.c_str(), &small);
    g_failFlush = false;
    EXPECT_FALSE(ok);
    EXPECT_EQ(ErrorPair(), "SaveAs(): Couldn't write file");
    EXPECT_EQ(Text(path), "old");
    EXPECT_EQ(FilesIn(dir), before);
}

TEST(SaveAsPosix, ReplacedFileKeepsItsModeAndLinksStay) {
    Image img(2, 1, 6, 1, nullptr, 0);
    std::string dir = TempPath("links");
    fs::create_directories(dir + "/real");
    std::string file = dir + "/real/pic.bmp";
    WriteFileBytes(file, {'o', 'l', 'd'});
    chmod(file.c_str(), 0640);
    ASSERT_TRUE(SaveAs(0, file.c_str(), &img)) << ErrorPair();
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Saving through a relative link, and a link to that link, writes the file they name.
    std::string link = dir + "/link.bmp", link2 = dir + "/link2.bmp";
    fs::create_symlink("real/pic.bmp", link);
    fs::create_symlink(link, link2);
    WriteFileBytes(file, {'o', 'l', 'd'});
    ASSERT_TRUE(SaveAs(0, link2.c_str(), &img)) << ErrorPair();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(link2));
    EXPECT_EQ(ReadFileBytes(file).size(), 54u + 8);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A dangling link: the file it names is made.
    std::string dangling = dir + "/dangling.bmp";
    fs::create_symlink("real/new.bmp", dangling);
    ASSERT_TRUE(SaveAs(0, dangling.c_str(), &img)) << ErrorPair();
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(ReadFileBytes(dir + "/real/new.bmp").size(), 54u + 8);
    // A loop of links cannot be saved through.
    fs::create_symlink(dir + "/loop_b.bmp", dir + "/loop_a.bmp");
    fs::create_symlink(dir + "/loop_a.bmp", dir + "/loop_b.bmp");
    EXPECT_FALSE(SaveAs(0, (dir + "/loop_a.bmp").c_str(), &img));
    EXPECT_EQ(ErrorPair(), "SaveAs(): Couldn't create file");
}

TEST(SaveAsPosix, LongDirectoryIsRefusedNotCut) {
    // The first 519 characters of the directory part name a real directory: cut there,
    // the temporary would land in it.
    std::string base = TempPath("long");
    std::string dir = base;
    while (dir.size() < 519) dir += "/" + std::string(std::min<size_t>(100, 519 - dir.size() - 1), 'a');
    ASSERT_EQ(dir.size(), 519u);
    fs::create_directories(dir + "b/c");
    Image img(1, 1, 3, 1, nullptr, 0);
    std::string target = dir + "b/c/x.bmp";
    EXPECT_FALSE(SaveAs(0, target.c_str(), &img));
    EXPECT_EQ(ErrorPair(), "SaveAs(): Couldn't create file");
    EXPECT_FALSE(fs::exists(target));
    fs::path cut = fs::path(dir).parent_path();
    for (auto& e : fs::directory_iterator(cut)) EXPECT_EQ(e.path().filename().string().find(".brantor-"), std::string::npos);
}

namespace {

// Reads a FIFO to its end on a thread of its own, as a program at the other end of a pipe
// would. After the save, `Finish` opens the FIFO through a second link until the reader
// is done, so that a reader still waiting for a writer that never came ends too.
struct FifoReader {
    std::string path, spare;
    V got;
    size_t keep = SIZE_MAX;  // bytes read before the reader closes its end
    std::atomic<bool> done{false};
    std::thread thread;

    FifoReader(std::string p, size_t keepBytes = SIZE_MAX) : path(std::move(p)), spare(path + ".link"), keep(keepBytes) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        EXPECT_EQ(link(path.c_str(), spare.c_str()), 0);
        thread = std::thread([this] {
            int fd = open(path.c_str(), O_RDONLY);
            uint8_t buf[4096];
            ssize_t n;
            while (fd >= 0 && got.size() < keep && (n = read(fd, buf, sizeof buf)) > 0) got.insert(got.end(), buf, buf + n);
            if (fd >= 0) close(fd);
            done = true;
        });
    }
    void Finish() {
        while (!done) {
            int w = open(spare.c_str(), O_WRONLY | O_NONBLOCK);
            if (w >= 0) close(w);
            std::this_thread::yield();
        }
        thread.join();
    }
};

bool IsFifo(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace

TEST(SaveAsPosix, DevicesAndPipesAreWrittenIntoNotReplaced) {
    // More than a pipe holds, so the save waits for its reader.
    Image img(300, 200, 900, 200, nullptr, 0);
    for (size_t i = 0; i < 900 * 200; ++i) img.pixels[i] = (uint8_t)(i * 7 + i / 900);
    std::string dir = TempPath("special");
    fs::create_directories(dir);
    ASSERT_TRUE(SaveAs(0, (dir + "/plain.bmp").c_str(), &img)) << ErrorPair();
    const V expected = ReadFileBytes(dir + "/plain.bmp");
    ASSERT_EQ(expected.size(), 54u + 180000);

    {
        FifoReader reader(dir + "/pipe.bmp");
        int before = FilesIn(dir);
        bool ok = SaveAs(0, reader.path.c_str(), &img);
        reader.Finish();
        EXPECT_TRUE(ok) << ErrorPair();
        EXPECT_TRUE(reader.got == expected) << reader.got.size() << " bytes read";
        EXPECT_TRUE(IsFifo(reader.path));
        EXPECT_EQ(FilesIn(dir), before);
    }
    {
        // A reader that goes away early: the save fails, and the FIFO stays.
        signal(SIGPIPE, SIG_IGN);
        FifoReader reader(dir + "/short.bmp", 1);
        bool ok = SaveAs(0, reader.path.c_str(), &img);
        reader.Finish();
        signal(SIGPIPE, SIG_DFL);
        EXPECT_FALSE(ok);
        EXPECT_EQ(ErrorPair(), "SaveAs(): Couldn't write file");
        EXPECT_TRUE(IsFifo(reader.path));
    }

    struct stat before, after;
    ASSERT_EQ(stat("/dev/null", &before), 0);
    EXPECT_TRUE(SaveAs(0, "/dev/null", &img)) << ErrorPair();
    ASSERT_EQ(lstat("/dev/null", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(ImageImpFilePosix, OnlyRegularFilesOpen) {
    std::string fifo = TempPath("pipe.gif");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (std::string path : {fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
        std::unique_ptr<ImageHeaderInfo> ihi(ImageImpFile(path.c_str(), nullptr, true));
        EXPECT_FALSE(ihi->recognised);
        EXPECT_EQ(ErrorPair(), "ImageImpFile(): Couldn't open file: '" + path + "'");
    }
}
