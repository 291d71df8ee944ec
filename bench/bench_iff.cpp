// IFF, MacPaint and Neochrome decoding next to a plain memcpy of the picture's pixel bytes
// (into a fresh buffer each time, as every decode fills a fresh Image). The files are
// built here from a corpus photograph scaled by ImageMagick: ILBM with 8 and 24 planes and
// PBM, ByteRun1 and raw, 4000 x 3000; MacPaint at its fixed 576 x 720; Neochrome at 320 x
// 200 and 4000 x 3000. Before timing, each decode is compared with the pixels it was made of.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "image/image.h"
#include "import/import.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Be16(Bytes& b, uint32_t x) {
    // High byte first, the order of IFF numbers; MakeNeo uses it for its plane words too.
    b.push_back((uint8_t)(x >> 8));
    b.push_back((uint8_t)x);
}
void Be32(Bytes& b, uint32_t x) {
    Be16(b, x >> 16);
    Be16(b, x & 0xFFFF);
}
void Append(Bytes& b, const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); }

// PackBits of one row: replicate runs of three or more, literal runs between.
void PackRow(Bytes& out, const uint8_t* in, size_t n) {
    size_t i = 0;
    while (i < n) {
        // Counts equal bytes from i, at most 128, the longest run one control byte can express.
        size_t run = 1;
        while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
        if (run >= 3) {
            // A run of 3 is written as 254 and one of 128 as 129, so the control byte 128, which
            // PackBits leaves without meaning, never appears.
            out.push_back((uint8_t)(257 - run));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        // Literals stop where three equal bytes begin. Since the run at i was shorter than three,
        // k ends at 1 or more, so k - 1 cannot wrap and the loop always moves on. The bytes 7 7 9
        // 9 9 become 1, 7, 7 and then 254, 9.
        size_t k = 0;
        while (i + k < n && k < 128 && !(i + k + 2 < n && in[i + k] == in[i + k + 1] && in[i + k] == in[i + k + 2])) ++k;
        out.push_back((uint8_t)(k - 1));
        out.insert(out.end(), in + i, in + i + k);
        i += k;
    }
}

// Planes 0..planes-1 of one row of values, each padded to `planeBytes`.
void PlanarRow(Bytes& out, const uint32_t* values, uint32_t width, uint32_t planes, uint32_t planeBytes) {
    // Bit p of each value goes to plane p, the leftmost pixel in the highest bit. The values 1, 0,
    // 3 give 0xA0 in plane 0 and 0x20 in plane 1; columns past the width stay 0.
    for (uint32_t p = 0; p < planes; ++p)
        for (uint32_t k = 0; k < planeBytes; ++k) {
            uint8_t byte = 0;
            for (uint32_t b = 0; b < 8; ++b) {
                uint32_t x = 8 * k + b;
                if (x < width && ((values[x] >> p) & 1)) byte |= (uint8_t)(0x80 >> b);
            }
            out.push_back(byte);
        }
}

// One built file with the pixels it should decode to. The file name goes to the importer together
// with the data, and pixelBytes is 1 for indexes and 3 for colour.
struct Case {
    std::string name;
    std::string fileName;
    Bytes data;
    Bytes expected;  // the pixels as an Image holds them, rows packed
    uint32_t width, height, pixelBytes;
};

// An IFF file of `w` x `h` values (indexes, or red | green << 8 | blue << 16 for 24 planes).
Bytes MakeIff(bool pbm, const std::vector<uint32_t>& v, uint32_t w, uint32_t h, uint32_t planes, bool packed) {
    Bytes body, row;
    // Each plane row is rounded up to whole 16-bit words: 4000 pixels take 500 bytes, 17 pixels
    // take 4.
    const uint32_t planeBytes = (w + 15) / 16 * 2;
    for (uint32_t y = 0; y < h; ++y) {
        row.clear();
        const uint32_t* values = v.data() + (size_t)y * w;
        if (pbm) {
            for (uint32_t x = 0; x < w; ++x) row.push_back((uint8_t)values[x]);
            // PBM rows hold one byte per pixel and are padded to an even length.
            if (w & 1) row.push_back(0);
        } else {
            PlanarRow(row, values, w, planes, planeBytes);
        }
        // Rows are packed one at a time, so no run reaches from one row into the next.
        if (packed)
            PackRow(body, row.data(), row.size());
        else
            Append(body, row);
    }
    Bytes chunks;
    // The 20 bytes are the size (4), the origin (4), eight single bytes beginning with the plane
    // count, and the page size (4). The third of the single bytes tells the decoder whether the
    // body is packed.
    chunks.insert(chunks.end(), {'B', 'M', 'H', 'D', 0, 0, 0, 20});
    Be16(chunks, w);
    Be16(chunks, h);
    Be32(chunks, 0);
    chunks.insert(chunks.end(), {(uint8_t)planes, 0, (uint8_t)(packed ? 1 : 0), 0, 0, 0, 10, 11});
    Be16(chunks, w);
    Be16(chunks, h);
    // Up to 8 planes the values are indexes and need a colour map, 3 * 256 = 768 bytes for 8
    // planes. With 24 planes the value is the colour itself and no map is written.
    if (planes <= 8) {
        chunks.insert(chunks.end(), {'C', 'M', 'A', 'P'});
        Be32(chunks, 3u << planes);
        for (uint32_t i = 0; i < (1u << planes); ++i) chunks.insert(chunks.end(), {(uint8_t)i, (uint8_t)(i * 3), (uint8_t)(255 - i)});
    }
    chunks.insert(chunks.end(), {'B', 'O', 'D', 'Y'});
    Be32(chunks, (uint32_t)body.size());
    Append(chunks, body);
    // IFF chunks start at even offsets; the pad byte is not counted in the BODY length but does
    // count in the FORM length below.
    if (body.size() & 1) chunks.push_back(0);
    Bytes f = {'F', 'O', 'R', 'M'};
    // The FORM length includes the four letters of the form type as well as the chunks.
    Be32(f, (uint32_t)chunks.size() + 4);
    const char* form = pbm ? "PBM " : "ILBM";
    f.insert(f.end(), form, form + 4);
    Append(f, chunks);
    return f;
}

Bytes MakeNeo(const std::vector<uint32_t>& v, uint32_t w, uint32_t h) {
    Bytes f(128, 0);
    // Sixteen palette words from byte 4 on, high byte first; entry 15 is 0x07FF.
    for (int i = 0; i < 16; ++i) {
        f[4 + 2 * i] = (uint8_t)(i >> 1);
        f[5 + 2 * i] = (uint8_t)(i * 0x11);
    }
    f[53] = 4;
    // Width and height, high byte first: 4000 is stored as 15, 160.
    f[58] = (uint8_t)(w >> 8);
    f[59] = (uint8_t)w;
    f[60] = (uint8_t)(h >> 8);
    f[61] = (uint8_t)h;
    // Every 16 pixels become four words, plane 0 first, with the leftmost pixel in the top bit. At
    // 320 pixels a row has 20 groups, or 160 bytes, and 200 rows with the header make 32128 bytes.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t g = 0; g < (w + 15) / 16; ++g)
            for (uint32_t p = 0; p < 4; ++p) {
                uint32_t word = 0;
                for (uint32_t i = 0; i < 16; ++i) {
                    uint32_t x = 16 * g + i;
                    if (x < w && ((v[(size_t)y * w + x] >> p) & 1)) word |= 0x8000u >> i;
                }
                Be16(f, word);
            }
    return f;
}

std::vector<Case>& Cases() {
    static std::vector<Case> c;
    return c;
}

// The photograph at w x h, red, green, blue.
Bytes Photo(uint32_t w, uint32_t h) {
    return CommandOutput("/usr/bin/convert '" + BenchPhotoPath() + "' -resize " + std::to_string(w) + "x" +
                         std::to_string(h) + "! -depth 8 rgb:-");
}

void AddCases() {
    const uint32_t w = 4000, h = 3000;
    const Bytes rgb = Photo(w, h);
    // A missing tool or photo shows as a wrong length. Returning here leaves Cases empty, which
    // AddIffPairs reports as a note.
    if (rgb.size() != (size_t)3 * w * h) return;
    const size_t n = (size_t)w * h;
    std::vector<uint32_t> index(n), colour(n), nibble(n);
    Bytes index8(n), bgr(3 * n), nibble8(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        // Top three bits of red and green, top two of blue: 200, 100, 50 gives 192 + 12 + 0 = 204.
        index[i] = index8[i] = (uint8_t)((r & 0xE0) | ((g >> 3) & 0x1C) | (b >> 6));  // 3-3-2
        // Red takes the low byte, so MakeIff puts it in planes 0 to 7, then green, then blue. The
        // expected bytes are in the opposite order, blue first, as the Image holds them.
        colour[i] = r | (uint32_t)g << 8 | (uint32_t)b << 16;
        bgr[3 * i] = b;
        bgr[3 * i + 1] = g;
        bgr[3 * i + 2] = r;
        // The weights add up to 256, so a shift of 8 would give a grey of 0 to 255; the further 4
        // bits leave 0 to 15, which fits four planes.
        nibble[i] = nibble8[i] = (uint8_t)((r * 77 + g * 150 + b * 29) >> 12);
    }
    auto add = [](const char* name, const char* file, Bytes data, Bytes expected, uint32_t cw, uint32_t ch, uint32_t bytes) {
        Cases().push_back({name, file, std::move(data), std::move(expected), cw, ch, bytes});
    };
    add("ilbm8_rle_4000x3000", "x.lbm", MakeIff(false, index, w, h, 8, true), index8, w, h, 1);
    add("ilbm8_raw_4000x3000", "x.lbm", MakeIff(false, index, w, h, 8, false), index8, w, h, 1);
    add("ilbm24_rle_4000x3000", "x.iff", MakeIff(false, colour, w, h, 24, true), bgr, w, h, 3);
    add("ilbm24_raw_4000x3000", "x.iff", MakeIff(false, colour, w, h, 24, false), bgr, w, h, 3);
    add("pbm8_rle_4000x3000", "x.lbm", MakeIff(true, index, w, h, 8, true), index8, w, h, 1);
    add("pbm8_raw_4000x3000", "x.lbm", MakeIff(true, index, w, h, 8, false), index8, w, h, 1);
    add("neo4_4000x3000", "x.neo", MakeNeo(nibble, w, h), nibble8, w, h, 1);

    // The fixed sizes: Neochrome's 320 x 200 and MacPaint's 576 x 720 (a threshold of the photo).
    const Bytes small = Photo(320, 200), page = Photo(576, 720);
    if (small.size() == 3 * 320 * 200) {
        std::vector<uint32_t> v(320 * 200);
        Bytes e(320 * 200);
        for (size_t i = 0; i < v.size(); ++i) v[i] = e[i] = (uint8_t)((small[3 * i] * 77 + small[3 * i + 1] * 150 + small[3 * i + 2] * 29) >> 12);
        add("neo4_320x200", "x.neo", MakeNeo(v, 320, 200), e, 320, 200, 1);
    }
    if (page.size() == 3 * 576 * 720) {
        // 576 pixels are exactly 72 bytes, so the running pixel number i finds its bit without any
        // row padding. Pixels darker than 128 become 1, both in the file and in the expected
        // indexes.
        Bytes bits(72 * 720, 0), e(576 * 720);
        for (size_t i = 0; i < e.size(); ++i) {
            e[i] = (page[3 * i] * 77 + page[3 * i + 1] * 150 + page[3 * i + 2] * 29) >> 8 < 128;
            if (e[i]) bits[i / 8] |= (uint8_t)(0x80 >> (i % 8));
        }
        Bytes f(512, 0);
        f[3] = 2;
        for (size_t y = 0; y < 720; ++y) PackRow(f, bits.data() + 72 * y, 72);
        add("macpaint_576x720", "x.mac", f, e, 576, 720, 1);
    }
}

bool SameOutput(const Case& c) {
    // Takes the same steps as a real import: recognise the file, make an Image to suit it, load.
    // Failure at either check counts as different output.
    std::unique_ptr<ImageHeaderInfo> ihi(ImageImpMemory(c.data.data(), (uint32_t)c.data.size(), c.fileName.c_str(), nullptr, false));
    if (!ihi->recognised) return false;
    std::unique_ptr<Image> img(NewImageFor(ihi.get()));
    if (!Load(ihi.get(), img.get(), nullptr, false)) return false;
    const size_t row = (size_t)c.width * c.pixelBytes;
    // Compared row by row because the Image's rows may be longer than their pixels, while the
    // expected rows are packed.
    for (uint32_t y = 0; y < c.height; ++y)
        if (std::memcmp(img->pixels + (size_t)y * img->rowStride, c.expected.data() + y * row, row) != 0) return false;
    return true;
}

void Memcpy(benchmark::State& state, const Case* c) {
    for (auto _ : state) {
        // Allocated inside the loop, so the cost of fresh memory is counted here as it is for a
        // decode.
        uint8_t* out = static_cast<uint8_t*>(std::malloc(c->expected.size()));
        std::memcpy(out, c->expected.data(), c->expected.size());
        benchmark::DoNotOptimize(out[c->expected.size() - 1]);
        std::free(out);
    }
}

}  // namespace

void AddIffPairs(std::vector<BenchPair>& pairs, std::vector<std::string>& notes) {
    AddCases();
    if (Cases().empty()) {
        notes.push_back("iff/mac/neo: no photograph (ImageMagick's convert missing?); no pairs");
        return;
    }
    // AddCases has finished, so the vector no longer grows and the pointers kept by the lambdas
    // stay valid. The size passed with each pair is that of the encoded file, not of the decoded
    // pixels.
    for (const Case& c : Cases()) {
        const Case* cp = &c;
        notes.push_back(c.name + ": our output " + (SameOutput(c) ? "equals" : "DIFFERS FROM") + " the source pixels");
        pairs.push_back({c.name, "memcpy", [cp](benchmark::State& s) { DecodeWithBrantor(s, cp->data, cp->fileName.c_str()); },
                         [cp](benchmark::State& s) { Memcpy(s, cp); }, c.data.size()});
    }
}
