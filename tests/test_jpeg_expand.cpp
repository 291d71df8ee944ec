// The JPEG output stage's row kernels held to their plain forms, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "colour/colour.h"
#include "jpeg/expand.h"

namespace {

// A row of exactly `size` bytes at the end of a heap block, `offset` bytes in (so it may
// start unaligned): the sanitizers see any access beyond it.
struct Row {
    // The offset only adds bytes in front, so the row's last byte is always the vector's last. The
    // vector starts zeroed, so a byte that a kernel fails to write compares as 0.
    Row(size_t size, int offset) : bytes(size + (size_t)offset), at(offset) {}
    uint8_t* data() { return bytes.data() + at; }
    // Copies the row without its leading offset bytes, so two rows that start at different offsets
    // can be compared directly.
    std::vector<uint8_t> Tail() const { return std::vector<uint8_t>(bytes.begin() + at, bytes.end()); }
    std::vector<uint8_t> bytes;
    // Kept as an index rather than a pointer, so a Row returned by value still finds its own
    // bytes.
    int at;
};

Row RandomRow(std::mt19937& rng, size_t size, int offset) {
    Row r(size, offset);
    // A third of the rows keep to the ends of the range, where the clamps act.
    const bool ends = rng() % 3 == 0;
    for (size_t i = 0; i < size; ++i) {
        // At the ends the values are 0 to 23 or 232 to 255; otherwise any byte.
        r.data()[i] = (uint8_t)(ends ? (rng() % 2 ? rng() % 24 : 255 - rng() % 24) : rng());
    }
    return r;
}

std::vector<int32_t> Lengths() {
    std::vector<int32_t> n;
    // For steps of 16 or 32 bytes this gives every nonzero remainder, both alone and after a whole
    // step: 5 and 37 each leave 5 of 32.
    for (int32_t i = 1; i <= 70; ++i) n.push_back(i);
    for (int32_t i : {255, 256, 257, 1023, 4000}) n.push_back(i);
    return n;
}

// Runs `check` with each instruction set the machine has, then goes back to the best.
template <class F>
void ForEachKernelSet(F check) {
    for (JpegKernelSet set : {JpegKernelSet::kPlain, JpegKernelSet::kSse2, JpegKernelSet::kAvx2}) {
        if (!JpegUseKernelSet(set)) continue;
        SCOPED_TRACE("kernel set " + std::to_string((int)set));
        // A fatal assertion inside `check` returns from the lambda only, so the remaining sets
        // still run and the selection below is still put back.
        check();
    }
    // The selection outlasts this call; without this, a test that picks no set itself would run
    // with whichever came last.
    JpegUseKernelSet(JpegBestKernelSet());
}

}  // namespace

TEST(JpegExpand, ColourConversionMatchesTablesForEveryPixel) {
    // Every (Y, Cb, Cr): one row per Y over all 65536 chroma pairs.
    std::vector<uint8_t> y(65536), cb(65536), cr(65536), want(3 * 65536), got(3 * 65536);
    for (int i = 0; i < 65536; ++i) {
        // The low byte of the index is Cb and the high byte Cr: 4660 (0x1234) gives Cb 52 and Cr
        // 18.
        cb[i] = (uint8_t)i;
        cr[i] = (uint8_t)(i >> 8);
    }
    ForEachKernelSet([&] {
        for (int luma = 0; luma < 256; ++luma) {
            std::fill(y.begin(), y.end(), (uint8_t)luma);
            clr_YCbCrRowToBGR(y.data(), cb.data(), cr.data(), 65536, want.data());
            JpegYccToBgr(y.data(), cb.data(), cr.data(), 65536, got.data());
            // Compared byte by byte so that a failure can name its pixel: byte 1540 is byte 1 of
            // pixel 513, which is Cb 1, Cr 2.
            for (int i = 0; i < 3 * 65536; ++i) {
                if (got[i] != want[i]) {
                    FAIL() << "Y " << luma << " Cb " << (i / 3 & 255) << " Cr " << (i / 3 >> 8) << " byte " << i % 3
                           << ": " << (int)got[i] << ", tables give " << (int)want[i];
                }
            }
        }
    });
}

TEST(JpegExpand, DoublingAcrossMatchesPlainForm) {
    ForEachKernelSet([&] {
        // Seeded inside the lambda, so each kernel set gets the same rows.
        std::mt19937 rng(41);
        for (int32_t n : Lengths()) {
            for (int offset : {0, 1, 7}) {
                Row in = RandomRow(rng, (size_t)n, offset);
                // The output offsets are 3, 15 and 9 for input offsets 0, 1 and 7, so source and
                // destination never share an offset.
                Row want(2 * (size_t)n, 0), got(2 * (size_t)n, offset ? 16 - offset : 3);
                JpegDoubleRowPlain(in.data(), n, want.data());
                JpegDoubleRow(in.data(), n, got.data());
                ASSERT_EQ(got.Tail(), want.Tail()) << "n " << n << " offset " << offset;
            }
        }
    });
}

TEST(JpegExpand, DoublingDownMatchesPlainForm) {
    std::mt19937 rng(42);
    for (int32_t n : Lengths()) {
        for (int round : {1, 2}) {
            for (bool hasFar : {true, false}) {
                const int offset = (int)(rng() % 16);
                // The two offsets add up to 15, so they always differ: 4 goes with 11. The far row
                // is drawn even when it goes unused.
                Row near = RandomRow(rng, (size_t)n, offset), far = RandomRow(rng, (size_t)n, 15 - offset);
                Row want(n, 0), got(n, (offset + 5) % 16);
                const uint8_t* f = hasFar ? far.data() : nullptr;
                JpegBlendRowsPlain(near.data(), f, round, n, want.data());
                JpegBlendRows(near.data(), f, round, n, got.data());
                ASSERT_EQ(got.Tail(), want.Tail()) << "n " << n << " round " << round << " far " << hasFar;
                // In place over the near row.
                JpegBlendRows(near.data(), f, round, n, near.data());
                // The in-place call destroys the near row, so it has to come after both other
                // results are made. It would expose a kernel that overwrites input it has yet to
                // read.
                ASSERT_EQ(near.Tail(), want.Tail()) << "in place, n " << n << " round " << round << " far " << hasFar;
            }
        }
    }
}

// The blending conversion is held to its own plain twin, not to a separate blend followed by a
// conversion.
TEST(JpegExpand, ConversionRowsMatchPlainForms) {
    ForEachKernelSet([&] {
        std::mt19937 rng(43);
        for (int32_t n : Lengths()) {
            const int offset = (int)(rng() % 16);
            // With the output at offset + 1, all four rows start at different places modulo 16:
            // offset 10 gives 10, 13, 3 and 11.
            Row y = RandomRow(rng, (size_t)n, offset), cb = RandomRow(rng, (size_t)n, (offset + 3) % 16),
                cr = RandomRow(rng, (size_t)n, (offset + 9) % 16);
            Row want(3 * (size_t)n, 0), got(3 * (size_t)n, (offset + 1) % 16);
            clr_YCbCrRowToBGR(y.data(), cb.data(), cr.data(), n, want.data());
            JpegYccToBgr(y.data(), cb.data(), cr.data(), n, got.data());
            ASSERT_EQ(got.Tail(), want.Tail()) << "n " << n;

            Row cbFar = RandomRow(rng, (size_t)n, offset % 5), crFar = RandomRow(rng, (size_t)n, offset % 7);
            for (int round : {1, 2}) {
                for (bool hasFar : {true, false}) {
                    // The far chroma rows are given or left out together; one without the other is
                    // not tried.
                    const uint8_t* cbf = hasFar ? cbFar.data() : nullptr;
                    const uint8_t* crf = hasFar ? crFar.data() : nullptr;
                    JpegBlendYccToBgrPlain(y.data(), cb.data(), cbf, cr.data(), crf, round, n, want.data());
                    JpegBlendYccToBgr(y.data(), cb.data(), cbf, cr.data(), crf, round, n, got.data());
                    ASSERT_EQ(got.Tail(), want.Tail()) << "blended, n " << n << " round " << round << " far " << hasFar;
                }
            }
        }
    });
}
