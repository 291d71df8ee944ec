// The VP8 decoder: its header routine, the committed fixtures against the hashes of the
// reference decoder's output, every row written on damage, and (where cwebp and dwebp are
// installed, natively) frames made at test time over the encoder's settings compared with
// dwebp's decode pixel by pixel, counting that they reach every mode, filter and segment map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "error/import_error.h"
#include "formats/webp/vp8.h"
#include "formats/webp/vp8_stats.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The payload of the "VP8 " chunk of a simple lossy file (what cwebp makes of an opaque
// picture), as offset and size within the file.
bool FindPayload(const Bytes& file, size_t* offset, uint32_t* size) {
    if (file.size() < 20 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(&file[8], "WEBP", 4) != 0)
        return false;
    size_t pos = 12;
    while (pos + 8 <= file.size()) {
        const uint32_t len = file[pos + 4] | (file[pos + 5] << 8) | (file[pos + 6] << 16) | ((uint32_t)file[pos + 7] << 24);
        if (std::memcmp(&file[pos], "VP8 ", 4) == 0) {
            if (len > file.size() - pos - 8) return false;
            *offset = pos + 8;
            *size = len;
            return true;
        }
        pos += 8 + (size_t)len + (len & 1);
    }
    return false;
}

Bytes Payload(const Bytes& file) {
    size_t offset = 0;
    uint32_t size = 0;
    if (!FindPayload(file, &offset, &size)) return {};
    return Bytes(file.begin() + (ptrdiff_t)offset, file.begin() + (ptrdiff_t)(offset + size));
}

Bytes Fixture(const std::string& name) { return ReadFileBytes(std::string(BRANTOR_TEST_DATA) + "/webp/" + name); }

struct Frame {
    bool ok = false;
    int32_t width = 0, height = 0;
    Bytes bgr;  // width * 3 bytes a row, no padding
    Vp8Stats stats{};
};

constexpr int32_t kPad = 5;  // bytes after each row that the decoder must leave alone

// Decodes into rows of 3 * width + kPad bytes, every byte `fill` beforehand; checks the pads.
Frame DecodePayload(const Bytes& payload, uint8_t fill = 0xA5) {
    Frame f;
    Vp8Info info{};
    if (!Vp8ReadHeader(payload.data(), (uint32_t)payload.size(), &info)) return f;
    f.width = info.width;
    f.height = info.height;
    const int32_t stride = 3 * info.width + kPad;
    Bytes rows((size_t)stride * info.height, fill);
    f.ok = Vp8DecodeCounting(payload.data(), (uint32_t)payload.size(), rows.data(), stride, nullptr, &f.stats);
    for (int32_t y = 0; y < info.height; ++y) {
        const uint8_t* row = rows.data() + (size_t)y * stride;
        for (int32_t i = 3 * info.width; i < stride; ++i) EXPECT_EQ(row[i], fill) << "pad of row " << y;
        f.bgr.insert(f.bgr.end(), row, row + 3 * info.width);
    }
    return f;
}

uint64_t Fnv(const Bytes& b) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t c : b) h = (h ^ c) * 1099511628211ull;
    return h;
}

// A valid header to vary: the fixture's first ten bytes.
Bytes HeaderOf(const std::string& fixture) {
    const Bytes p = Payload(Fixture(fixture));
    return Bytes(p.begin(), p.begin() + (p.size() >= 10 ? 10 : (ptrdiff_t)p.size()));
}

TEST(Vp8, HeaderGivesTheSizeAndRefusesWhatIsNoKeyFrame) {
    const Bytes good = HeaderOf("sharp.webp");
    ASSERT_EQ(good.size(), 10u);
    Vp8Info info{};
    ASSERT_TRUE(Vp8ReadHeader(good.data(), 10, &info));
    EXPECT_EQ(info.width, 33);
    EXPECT_EQ(info.height, 19);
    struct Case {
        const char* what;
        int at;
        uint8_t value;  // replaces byte `at`, or with `at` -1 the header is cut to `value` bytes
        bool ok;
        int32_t width, height;
    };
    const Case cases[] = {
        {"an interframe", 0, (uint8_t)(good[0] | 1), false, 0, 0},
        {"version 4", 0, (uint8_t)((good[0] & ~0x0e) | (4 << 1)), false, 0, 0},
        {"version 3", 0, (uint8_t)((good[0] & ~0x0e) | (3 << 1)), true, 33, 19},
        {"start code 1", 3, 0x9c, false, 0, 0},
        {"start code 2", 4, 0x00, false, 0, 0},
        {"start code 3", 5, 0x2b, false, 0, 0},
        {"zero width", 6, 0x00, false, 0, 0},
        {"scale bits above the width", 7, 0xc0, true, 33, 19},
        {"the largest height", 8, 0xff, true, 33, 0x3fff},
        {"nine bytes", -1, 9, false, 0, 0},
        {"no bytes", -1, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        Bytes h = good;
        if (c.at == 8) h[9] = 0x3f;
        if (c.at >= 0)
            h[c.at] = c.value;
        else
            h.resize(c.value);
        ImportErrorSource[0] = ImportErrorMessage[0] = 0;
        Vp8Info got{};
        EXPECT_EQ(Vp8ReadHeader(h.empty() ? nullptr : h.data(), (uint32_t)h.size(), &got), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(got.width, c.width) << c.what;
            EXPECT_EQ(got.height, c.height) << c.what;
        } else {
            EXPECT_EQ(ErrorPair(), "bti_WEBP: Corrupt VP8 frame") << c.what;
        }
    }
}

// The committed fixtures (tests/webp/make_vp8_fixtures.sh) decode to the hash of dwebp's
// decode, and between them reach both filters, no filter, sharpness, segment maps, two and
// eight partitions, skipped macroblocks and 4x4 prediction.
TEST(Vp8, FixturesDecodeAsTheReferenceDecoderDid) {
    std::ifstream in(std::string(BRANTOR_TEST_DATA) + "/webp/vp8_hashes.txt");
    std::string name;
    int32_t w = 0, h = 0;
    uint64_t hash = 0;
    int files = 0;
    Vp8Stats seen{};
    bool simple = false, normal = false, unfiltered = false, sharp = false, map = false, parts2 = false, parts8 = false;
    while (in >> name >> w >> h >> std::hex >> hash >> std::dec) {
        ++files;
        const Frame f = DecodePayload(Payload(Fixture(name)));
        ASSERT_TRUE(f.ok) << name << " " << ErrorPair();
        EXPECT_EQ(f.width, w) << name;
        EXPECT_EQ(f.height, h) << name;
        EXPECT_EQ(Fnv(f.bgr), hash) << name;
        simple |= f.stats.filterLevel > 0 && f.stats.simpleFilter;
        normal |= f.stats.filterLevel > 0 && !f.stats.simpleFilter;
        unfiltered |= f.stats.filterLevel == 0;
        sharp |= f.stats.filterLevel > 0 && f.stats.sharpness > 0;
        map |= f.stats.segmentMap != 0;
        parts2 |= f.stats.partitions == 2;
        parts8 |= f.stats.partitions == 8;
        seen.skipped += f.stats.skipped;
        seen.ymodes[4] += f.stats.ymodes[4];
    }
    EXPECT_EQ(files, 6);
    EXPECT_TRUE(simple && normal && unfiltered && sharp && map && parts2 && parts8);
    EXPECT_GT(seen.skipped, 0u);
    EXPECT_GT(seen.ymodes[4], 0u);
}

TEST(Vp8, EveryByteOfEveryRowIsWritten) {
    for (const char* name : {"bpred.webp", "sharp.webp"}) {
        const Bytes p = Payload(Fixture(name));
        const Frame a = DecodePayload(p, 0x00), b = DecodePayload(p, 0xff);
        ASSERT_TRUE(a.ok && b.ok) << name;
        EXPECT_EQ(a.bgr, b.bgr) << name;
    }
}

// A cut or a damaged partition table: false with the error pair, every byte written (two
// fills agree), the rows of the macroblock rows before the damage as in the whole decode
// and the last row cleared.
TEST(Vp8, DamageGivesTheRowsBeforeItAndClearsTheRest) {
    const Bytes whole = Payload(Fixture("parts8.webp"));
    ASSERT_GT(whole.size(), 100u);
    const Frame full = DecodePayload(whole);
    ASSERT_TRUE(full.ok);
    const uint32_t firstSize = (whole[0] | (whole[1] << 8) | (whole[2] << 16)) >> 5;
    const size_t tokens = 10 + firstSize + 3 * 7;  // the first token partition
    ASSERT_LT(tokens + 8, whole.size());
    struct Case {
        const char* what;
        size_t keep;          // bytes kept
        int sizeEntry;        // partition size entry raised past the end, or -1
        int32_t matchingRows; // rows that must equal the whole decode
    };
    const Case cases[] = {
        {"cut after the frame header", 10, -1, 0},
        {"cut in the first partition", 10 + firstSize / 2, -1, 0},
        {"cut in the partition sizes", 10 + firstSize + 4, -1, 0},
        {"cut in the first token partition", tokens + 4, -1, 0},
        {"cut in the last token partition", whole.size() - 8, -1, 16},
        {"a partition longer than the frame", whole.size(), 2, 0},
    };
    for (const Case& c : cases) {
        Bytes p(whole.begin(), whole.begin() + (ptrdiff_t)c.keep);
        if (c.sizeEntry >= 0) {
            uint8_t* e = &p[10 + firstSize + 3 * c.sizeEntry];
            e[0] = e[1] = 0xff;
            e[2] = 0x0f;
        }
        ImportErrorSource[0] = ImportErrorMessage[0] = 0;
        const Frame a = DecodePayload(p, 0x11), b = DecodePayload(p, 0xee);
        EXPECT_FALSE(a.ok) << c.what;
        EXPECT_EQ(ErrorPair(), "bti_WEBP: Corrupt VP8 frame") << c.what;
        ASSERT_EQ(a.bgr.size(), full.bgr.size()) << c.what;
        EXPECT_EQ(a.bgr, b.bgr) << c.what;
        const size_t rowBytes = 3 * (size_t)full.width;
        const Bytes last(a.bgr.end() - (ptrdiff_t)rowBytes, a.bgr.end());
        EXPECT_EQ(last, Bytes(rowBytes, 0)) << c.what;
        for (int32_t y = 0; y < c.matchingRows; ++y)
            EXPECT_TRUE(std::equal(a.bgr.begin() + (ptrdiff_t)(y * rowBytes), a.bgr.begin() + (ptrdiff_t)((y + 1) * rowBytes),
                                   full.bgr.begin() + (ptrdiff_t)(y * rowBytes)))
                << c.what << " row " << y;
    }
}

// Everything that is not the payload's first ten bytes may be anything: the decode still
// keeps to its rows and stops.
TEST(Vp8, NoiseAfterAValidHeaderDecodesWithinItsRows) {
    const Bytes header = HeaderOf("bpred.webp");
    uint32_t seed = 12345;
    for (int n : {0, 1, 7, 64, 700}) {
        Bytes p = header;
        for (int i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            p.push_back((uint8_t)(seed >> 16));
        }
        const Frame a = DecodePayload(p, 0x00), b = DecodePayload(p, 0xff);
        EXPECT_EQ(a.bgr, b.bgr) << n << " bytes of noise";
        EXPECT_EQ(a.bgr.size(), 48u * 40u * 3u);
    }
}

#ifndef _WIN32
// A picture with smooth and sharp parts, noise, flat areas and a disc.
Bytes TestPicturePpm(int w, int h, int seed) {
    std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes out(head.begin(), head.end());
    uint32_t rnd = (uint32_t)seed * 2654435761u;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            rnd = rnd * 1664525u + 1013904223u;
            const int n = (int)(rnd >> 27) - 16;
            double r = 128 + 100 * std::sin(x / 9.0 + seed) * std::cos(y / 13.0);
            double g = (x * 255.0 / w + y * 255.0 / h) / 2;
            double b = ((x / 12 + y / 8) % 3 == 0) ? 230 : 40;
            if ((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < (w / 5) * (w / 5)) {
                r = 250 - g / 2;
                g = 30;
            }
            if (x < w / 4 && y < h / 4) r = g = b = 100;  // flat: skipped macroblocks
            if (x > 3 * w / 4 && y > 3 * h / 4) {
                // Fine stripes in every direction for the subblock modes.
                const int k = (x * (1 + (y / 8) % 3) + y * ((x / 8) % 4)) % 7;
                r = g = b = k < 3 ? 20 : 235;
            }
            const double v[3] = {r + n, g + n / 2, b - n};
            for (double c : v) out.push_back((uint8_t)(c < 0 ? 0 : c > 255 ? 255 : c));
        }
    return out;
}

bool HaveTools() { return std::system("command -v cwebp >/dev/null 2>&1 && command -v dwebp >/dev/null 2>&1") == 0; }

// dwebp's decode of a file as blue, green, red rows.
Bytes Reference(const std::string& webp, int32_t w, int32_t h) {
    const std::string ppm = webp + ".ppm";
    if (std::system(("dwebp -quiet '" + webp + "' -ppm -o '" + ppm + "'").c_str()) != 0) return {};
    const Bytes f = ReadFileBytes(ppm);
    const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    if (f.size() != head.size() + 3 * (size_t)w * h || !std::equal(head.begin(), head.end(), f.begin())) return {};
    Bytes bgr(f.begin() + (ptrdiff_t)head.size(), f.end());
    for (size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
    return bgr;
}

TEST(Vp8, MatchesTheReferenceDecoderAcrossEncoderSettings) {
    if (!HaveTools()) GTEST_SKIP() << "cwebp or dwebp missing";
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{211, 157}, {1, 1}, {17, 9}, {64, 48}};
    const char* const options[] = {
        "-q 75",
        "-q 5 -m 0",
        "-q 100 -m 6",
        "-q 50 -sns 0 -segments 1",
        "-q 50 -sns 100 -segments 4",
        "-q 60 -f 0",
        "-q 60 -f 100 -sharpness 7 -strong",
        "-q 60 -f 40 -sharpness 3 -nostrong",
        "-q 40 -f 70 -nostrong",
        "-q 30 -partition_limit 100",
        "-q 80 -af",
        "-q 90 -m 6 -segments 2",
    };
    Vp8Stats all{};
    bool simple = false, normal = false, unfiltered = false, sharp = false;
    int frames = 0;
    for (const Size& s : sizes) {
        const std::string src = TempPath("vp8_src_" + std::to_string(s.w) + ".ppm");
        WriteFileBytes(src, TestPicturePpm(s.w, s.h, s.w));
        for (const char* opt : options) {
            const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + " " + opt;
            const std::string webp = TempPath("vp8_t.webp");
            ASSERT_EQ(std::system(("cwebp -quiet " + std::string(opt) + " '" + src + "' -o '" + webp + "'").c_str()), 0)
                << what;
            const Frame ours = DecodePayload(Payload(ReadFileBytes(webp)));
            ASSERT_TRUE(ours.ok) << what << " " << ErrorPair();
            const Bytes ref = Reference(webp, ours.width, ours.height);
            ASSERT_EQ(ref.size(), ours.bgr.size()) << what;
            double se = 0;
            int worst = 0;
            for (size_t i = 0; i < ref.size(); ++i) {
                const int d = std::abs((int)ref[i] - (int)ours.bgr[i]);
                se += (double)d * d;
                if (d > worst) worst = d;
            }
            const double psnr = se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * (double)ref.size() / se);
            EXPECT_GE(psnr, 45.0) << what;
            EXPECT_LE(worst, 4) << what;
            // libwebp's arithmetic is matched throughout, upsampling and colour included.
            EXPECT_EQ(worst, 0) << what;
            ++frames;
            const Vp8Stats& st = ours.stats;
            for (int i = 0; i < 5; ++i) all.ymodes[i] += st.ymodes[i];
            for (int i = 0; i < 10; ++i) all.bmodes[i] += st.bmodes[i];
            for (int i = 0; i < 4; ++i) all.uvmodes[i] += st.uvmodes[i];
            for (int i = 0; i < 4; ++i) all.segments[i] += st.segments[i];
            all.skipped += st.skipped;
            all.probUpdates += st.probUpdates;
            simple |= st.filterLevel > 0 && st.simpleFilter;
            normal |= st.filterLevel > 0 && !st.simpleFilter;
            unfiltered |= st.filterLevel == 0;
            sharp |= st.filterLevel > 0 && st.sharpness > 0;
        }
    }
    EXPECT_EQ(frames, 48);
    // The frames compared reach every mode, segment and filter.
    const char* const ynames[] = {"DC", "V", "H", "TM", "B"};
    for (int i = 0; i < 5; ++i) EXPECT_GT(all.ymodes[i], 0u) << "16x16 mode " << ynames[i];
    const char* const bnames[] = {"DC", "TM", "VE", "HE", "LD", "RD", "VR", "VL", "HD", "HU"};
    for (int i = 0; i < 10; ++i) EXPECT_GT(all.bmodes[i], 0u) << "4x4 mode " << bnames[i];
    for (int i = 0; i < 4; ++i) EXPECT_GT(all.uvmodes[i], 0u) << "chroma mode " << ynames[i];
    for (int i = 0; i < 4; ++i) EXPECT_GT(all.segments[i], 0u) << "segment " << i;
    EXPECT_GT(all.skipped, 0u);
    EXPECT_GT(all.probUpdates, 0u);
    EXPECT_TRUE(simple && normal && unfiltered && sharp);
}
#endif

}  // namespace
