// Run-length data read as one stream of packets, a packet carrying over from one row into
// the next: PCX's and Targa's. A packet is a run (one unit repeated) or, where the format
// has them, raw (units stored one after another); a unit is a PCX byte or a Targa pixel.
//
// The format's packets come from a Codec:
//   kUnit: the bytes of one unit; kRaw: whether the format has raw packets.
//   Head(d, size, pos, count, run, value): reads the head at `pos` (which is before
//     `size`); false, with `pos` at `size`, when the data ends before the head does.
//   Fast(d, size, pos, dst, done, n): decodes whole packets unchecked while they fit both
//     the `n` units of output and the data; stores past a packet's end are allowed within
//     the output, since later packets or the final clear overwrite them.
#pragma once
#include <cstdint>
#include <cstring>

#include "import/bytereader.h"

template <class Codec>
struct RunStream {
    static constexpr uint32_t kUnit = Codec::kUnit;

    ByteReader r;
    uint32_t left = 0;  // units of the current packet still to come
    bool run = false;
    uint8_t value[kUnit] = {};  // the unit a run repeats

    RunStream(const uint8_t* data, uint32_t size) : r(data, size) {}

    // Fills n units; once the data ends the rest are 0. The stream's state lives in locals
    // so that the byte stores, which may alias anything, do not force it back to memory.
    void Fill(uint8_t* dst, uint32_t n) {
        const uint8_t* const d = r.data;
        const uint32_t size = r.size;
        uint32_t pos = r.pos, rest = left, done = 0;
        bool isRun = run;
        uint8_t unit[kUnit];
        std::memcpy(unit, value, kUnit);
        if (rest) Carry(d, size, pos, rest, isRun, unit, dst, done, n);
        if (!rest) Codec::Fast(d, size, pos, dst, done, n);
        while (done < n) {
            if (!rest) {
                if (pos == size) break;
                if (!Codec::Head(d, size, pos, rest, isRun, unit)) {
                    rest = 0;
                    break;
                }
            }
            if (!Carry(d, size, pos, rest, isRun, unit, dst, done, n)) break;
        }
        r.pos = pos;
        left = rest;
        run = isRun;
        std::memcpy(value, unit, kUnit);
        if (done < n) std::memset(dst + (size_t)done * kUnit, 0, (size_t)(n - done) * kUnit);
    }

    // Passes over n units of output (of runs only: PCX's plane line ends).
    void Skip(uint32_t n) {
        static_assert(!Codec::kRaw, "skipping raw packets would need their data skipped");
        while (n) {
            if (left) {
                const uint32_t k = left < n ? left : n;
                left -= k;
                n -= k;
                continue;
            }
            if (r.pos == r.size || !Codec::Head(r.data, r.size, r.pos, left, run, value)) {
                left = 0;
                return;
            }
        }
    }

private:
    // Writes what the current packet has for the output, at most n - done units; false when
    // the data ended inside a raw packet.
    static bool Carry(const uint8_t* d, uint32_t size, uint32_t& pos, uint32_t& rest, bool isRun,
                      const uint8_t* unit, uint8_t* dst, uint32_t& done, uint32_t n) {
        const uint32_t k = rest < n - done ? rest : n - done;
        uint8_t* out = dst + (size_t)done * kUnit;
        if (!Codec::kRaw || isRun) {
            if (kUnit == 1 && k > 16) {
                std::memset(out, unit[0], k);
            } else {
                for (uint32_t i = 0; i < k; ++i, out += kUnit)
                    for (uint32_t b = 0; b < kUnit; ++b) out[b] = unit[b];
            }
        } else {
            const uint32_t have = (size - pos) / kUnit;
            if (have < k) {
                std::memcpy(out, d + pos, (size_t)have * kUnit);
                done += have;
                pos = size;
                rest = 0;
                return false;
            }
            std::memcpy(out, d + pos, (size_t)k * kUnit);
            pos += k * kUnit;
        }
        rest -= k;
        done += k;
        return true;
    }
};
