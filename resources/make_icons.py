"""Draws the program's three icons as 8-bit bitmap icons (32x32 and 16x16 images each).

20: the program (a framed landscape), 21: the index (a grid of thumbnails),
22: a picture document. Run with Debian's python3; the .ico files are committed.
"""
import struct


def palette():
    cols = [(0, 0, 0), (255, 255, 255), (40, 40, 48), (250, 210, 60), (70, 150, 220),
            (60, 140, 70), (35, 95, 45), (200, 200, 205), (150, 150, 160), (230, 120, 50),
            (245, 245, 235), (120, 80, 40)]
    return cols + [(0, 0, 0)] * (256 - len(cols))


T, K, W, F, SUN, SKY, HILL, DARK, LIGHT, MID, ORANGE, PAPER, WOOD = -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11


def landscape(g, x0, y0, w, h):
    for y in range(h):
        for x in range(w):
            g[y0 + y][x0 + x] = SKY
    for x in range(w):
        top1 = int(h * 0.55 + (abs(x - w * 0.3) * 0.6))
        top2 = int(h * 0.75 - (x - w * 0.6) * 0.3 if x > w * 0.6 else h * 0.8)
        for y in range(h):
            if y >= min(top1, h):
                g[y0 + y][x0 + x] = HILL
            if y >= top2:
                g[y0 + y][x0 + x] = DARK
    r = max(1, w // 7)
    cx, cy = x0 + w - r - 2, y0 + r + 1
    for y in range(-r, r + 1):
        for x in range(-r, r + 1):
            if x * x + y * y <= r * r:
                g[cy + y][cx + x] = SUN


def program(n):
    g = [[T] * n for _ in range(n)]
    m = 1 if n == 16 else 2
    for y in range(m, n - m):
        for x in range(m, n - m):
            g[y][x] = WOOD
    b = m + (1 if n == 16 else 3)
    landscape(g, b, b, n - 2 * b, n - 2 * b)
    return g


def index(n):
    g = [[T] * n for _ in range(n)]
    for y in range(n):
        for x in range(n):
            g[y][x] = LIGHT
    cells = 2 if n == 16 else 3
    gap = 1 if n == 16 else 2
    size = (n - gap * (cells + 1)) // cells
    for cy in range(cells):
        for cx in range(cells):
            x0 = gap + cx * (size + gap)
            y0 = gap + cy * (size + gap)
            landscape(g, x0, y0, size, size)
    return g


def document(n):
    g = [[T] * n for _ in range(n)]
    x0, x1 = n // 8, n - n // 8
    for y in range(n):
        for x in range(x0, x1):
            g[y][x] = PAPER
    fold = n // 4
    for y in range(fold):
        for x in range(x1 - fold + y, x1):
            g[y][x] = T
        g[y][x1 - fold + y - 1] = MID
    for y in range(n):
        g[y][x0] = MID
    for x in range(x0, x1 - fold):
        g[0][x] = MID
    for x in range(x0, x1):
        g[n - 1][x] = MID
    for y in range(fold, n):
        g[y][x1 - 1] = MID
    landscape(g, x0 + 2, n // 3, x1 - x0 - 4, n // 2)
    return g


def entry(grid):
    n = len(grid)
    head = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 8, 0, 0, 0, 0, 256, 0)
    pal = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in palette())
    xor = b"".join(bytes(0 if v == T else v for v in row) for row in reversed(grid))
    stride = ((n + 31) // 32) * 4
    rows = []
    for row in reversed(grid):
        bits = 0
        out = bytearray(stride)
        for x, v in enumerate(row):
            if v == T:
                out[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(out))
    return head + pal + xor + b"".join(rows)


def icon(path, draw):
    images = [entry(draw(32)), entry(draw(16))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for im, n in zip(images, (32, 16)):
        out += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 8, len(im), offset)
        offset += len(im)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    import os
    here = os.path.dirname(os.path.abspath(__file__))
    icon(os.path.join(here, "brantor.ico"), program)
    icon(os.path.join(here, "index.ico"), index)
    icon(os.path.join(here, "picture.ico"), document)
