"""Writes small seed files for the fuzz targets into DIR/bmp and DIR/gif."""
import os
import struct
import sys


def bmp(w, h, bits, compression=0, pixels=b"", core=False):
    entries = 1 << bits if bits <= 8 else 0
    esize = 3 if core else 4
    off = 14 + (12 if core else 40) + entries * esize
    head = b"BM" + struct.pack("<IHHI", off + len(pixels), 0, 0, off)
    if core:
        head += struct.pack("<IHHHH", 12, w, h, 1, bits)
    else:
        head += struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, compression, 0, 0, 0, 0, 0)
    pal = b"".join(bytes([i, 255 - i, i // 2] + ([] if core else [0])) for i in range(entries))
    return head + pal + pixels


def ico(bits):
    n = 8
    img = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, bits, 0, 0, 0, 0, 0, 0)
    img += b"".join(bytes([i, i, i, 0]) for i in range(1 << bits))
    img += bytes(range(((n * bits + 31) // 32) * 4 * n)) + bytes(4 * n)
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", n, n, 0, 0, 1, bits, len(img), 22) + img


def gif(w, h, interlaced, codes, bits=2, comment=b""):
    acc, n, out = 0, 0, bytearray()
    for code, width in codes:
        acc |= code << n
        n += width
        while n >= 8:
            out.append(acc & 255)
            acc >>= 8
            n -= 8
    if n:
        out.append(acc)
    g = b"GIF89a" + struct.pack("<HHBBB", w, h, 0x80 | (bits - 1), 0, 0)
    g += bytes(i & 255 for i in range(3 * (1 << bits)))
    if comment:
        g += b"\x21\xfe" + bytes([len(comment)]) + comment + b"\x00"
    g += b"\x21\xf9\x04\x01\x00\x00\x00\x00"
    g += b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0x40 if interlaced else 0)
    g += bytes([bits, len(out)]) + bytes(out) + b"\x00\x3b"
    return g


def main(d):
    seeds = {
        "bmp": {
            "pal1.bmp": bmp(9, 3, 1, 0, bytes([0xAA, 0x80, 0, 0] * 3)),
            "pal4.bmp": bmp(5, 2, 4, 0, bytes([0x12, 0x34, 0x50, 0] * 2)),
            "pal8.bmp": bmp(3, 2, 8, 0, bytes([1, 2, 3, 0, 4, 5, 6, 0])),
            "rgb24.bmp": bmp(2, 2, 24, 0, bytes(range(16))),
            "core.bmp": bmp(2, 2, 8, 0, bytes([1, 2, 0, 0, 3, 4, 0, 0]), core=True),
            "rle8.bmp": bmp(4, 3, 8, 1, bytes([3, 7, 0, 0, 0, 3, 1, 2, 3, 0, 0, 2, 1, 1, 2, 9, 0, 1])),
            "rle4.bmp": bmp(5, 2, 4, 2, bytes([5, 0x12, 0, 0, 0, 5, 0xAB, 0xCD, 0xE0, 0, 0, 1])),
            "icon.ico": ico(4),
            "icon8.ico": ico(8),
        },
        "gif": {
            "plain.gif": gif(2, 2, False, [(4, 3), (0, 3), (1, 3), (1, 3), (0, 4), (5, 4)]),
            "interlaced.gif": gif(1, 4, True, [(4, 3), (0, 3), (1, 3), (2, 3), (3, 4), (5, 4)], comment=b"hi"),
            "kwk.gif": gif(3, 1, False, [(256, 9), (65, 9), (258, 9), (257, 9)], bits=8),
        },
    }
    for family, files in seeds.items():
        os.makedirs(os.path.join(d, family), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(d, family, name), "wb") as f:
                f.write(data)


main(sys.argv[1])
