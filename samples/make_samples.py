"""Draws the project's sample pictures (run with Debian's python3; the files are committed)."""
import math
import os

from PIL import Image

here = os.path.dirname(os.path.abspath(__file__))


def landscape(w, h):
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            t = y / h
            r, g, b = int(250 - 120 * t), int(170 - 90 * t), int(90 + 110 * t)  # evening sky
            sun = math.hypot(x - w * 0.7, y - h * 0.42)
            if sun < h * 0.12:
                r, g, b = 255, 230, 120
            elif sun < h * 0.2:
                k = (sun - h * 0.12) / (h * 0.08)
                r, g, b = int(255 * (1 - k) + r * k), int(230 * (1 - k) + g * k), int(120 * (1 - k) + b * k)
            hill1 = h * 0.62 + math.sin(x / w * 5.0) * h * 0.06
            hill2 = h * 0.75 + math.sin(x / w * 9.0 + 1.3) * h * 0.04
            if y > hill1:
                r, g, b = 60 + (x * 7 % 13), 110 + int(30 * math.sin(y / 7.0)), 60
            if y > hill2:
                r, g, b = 30 + (x * 5 % 11), 70 + (y % 9), 35
            px[x, y] = (r, g, b)
    return im


if __name__ == "__main__":
    land = landscape(320, 240)
    land.quantize(256, dither=Image.Dither.FLOYDSTEINBERG).save(os.path.join(here, "brantor.gif"), interlace=False)
    land.quantize(256).save(os.path.join(here, "interlaced.gif"), interlace=True)
    landscape(200, 150).save(os.path.join(here, "sunset.bmp"))
    landscape(64, 48).quantize(16).save(os.path.join(here, "small16.bmp"))
