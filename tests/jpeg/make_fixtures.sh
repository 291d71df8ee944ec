#!/usr/bin/env bash
# Makes the committed JPEG fixtures with libjpeg-turbo's cjpeg (Debian's
# libjpeg-turbo-progs) from a synthetic picture; run once, the files are committed.
set -euo pipefail
cd "$(dirname "$0")"
src=$(mktemp --suffix=.ppm)
/usr/bin/python3 - "$src" <<'PY'
import math, sys
from PIL import Image
w, h = 53, 37
im = Image.new("RGB", (w, h))
px = im.load()
for y in range(h):
    for x in range(w):
        px[x, y] = (int(127 + 120 * math.sin(x / 5.0)), int(127 + 120 * math.cos(y / 4.0 + x / 9.0)),
                    (x * 5 + y * 3) % 256 if (x // 6 + y // 6) % 2 else 40)
im.save(sys.argv[1])
PY
cjpeg -quality 85 -sample 1x1 "$src" > s444.jpg
cjpeg -quality 85 -sample 2x1 "$src" > s422.jpg
cjpeg -quality 85 -sample 2x2 "$src" > s420.jpg
cjpeg -quality 85 -sample 1x2 "$src" > s440.jpg
cjpeg -quality 85 -sample 4x1 "$src" > s411.jpg
cjpeg -quality 85 -grayscale "$src" > grey.jpg
cjpeg -quality 10 -sample 2x2 "$src" > q10.jpg
cjpeg -quality 100 -sample 1x1 "$src" > q100.jpg
cjpeg -quality 75 -sample 2x2 -restart 1B "$src" > restart1.jpg
cjpeg -quality 75 -optimize -sample 2x2 "$src" > optimized.jpg
cjpeg -quality 75 -dct fast -sample 2x1 "$src" > fastenc.jpg
# Progressive forms of the same coefficients (jpegtran is lossless): each decodes to its
# baseline file's pixels. scans.txt splits the bands and refines one bit at a time.
for f in s444 s422 s420 s440 s411 grey; do jpegtran -progressive $f.jpg > prog_$f.jpg; done
jpegtran -scans scans.txt s420.jpg > prog_scans.jpg
jpegtran -progressive -restart 1 s422.jpg > prog_restart.jpg
rm -f "$src"
