#!/usr/bin/env bash
# Makes the committed arithmetic-coded and four-component JPEG fixtures; run once, the
# files are committed. cjpeg -arithmetic from the same synthetic picture as
# make_fixtures.sh; CMYK by Pillow (Adobe APP14, transform 0, inverted inks) and
# ImageMagick; YCCK (transform 2) cropped by jpegtran from Pillow's sample YCCK file in
# the shared corpus; jpegtran -arithmetic turns those into arithmetic-coded ones.
set -euo pipefail
cd "$(dirname "$0")"
corpus=${BRANTOR_CORPUS:-../../../shared/corpus}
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
im.convert("CMYK").save("cmyk_pillow.jpg", quality=85)
PY
cjpeg -arithmetic -quality 85 -sample 1x1 "$src" > arith444.jpg
cjpeg -arithmetic -quality 85 -sample 2x2 "$src" > arith420.jpg
cjpeg -arithmetic -quality 85 -sample 2x1 "$src" > arith422.jpg
cjpeg -arithmetic -quality 85 -grayscale "$src" > arithgrey.jpg
cjpeg -arithmetic -quality 75 -sample 2x2 -restart 1B "$src" > arithrestart.jpg
cjpeg -arithmetic -quality 100 -sample 1x1 "$src" > arithq100.jpg
# Red, green, blue components as they stand (Adobe APP14, transform 0).
cjpeg -rgb -quality 85 -sample 1x1 "$src" > rgb_adobe.jpg
/usr/bin/convert "$src" -colorspace CMYK -quality 85 cmyk_magick.jpg
jpegtran -copy none -crop 40x24+16+8 "$corpus/pillow/misc/pil_sample_cmyk.jpg" > ycck.jpg
jpegtran -copy none -arithmetic ycck.jpg > ycck_arith.jpg
jpegtran -copy none -arithmetic cmyk_pillow.jpg > cmyk_arith.jpg
# Progressive arithmetic forms of the baseline fixtures (jpegtran keeps every
# coefficient): each decodes to its baseline file's pixels; scans.txt splits the bands
# and refines one bit at a time.
for f in s444 s422 s420 grey; do jpegtran -arithmetic -progressive $f.jpg > arithprog_$f.jpg; done
jpegtran -arithmetic -scans scans.txt s420.jpg > arithprog_scans.jpg
jpegtran -arithmetic -progressive -restart 1 s422.jpg > arithprog_restart.jpg
jpegtran -arithmetic -progressive cmyk_pillow.jpg > arithprog_cmyk.jpg
jpegtran -arithmetic -progressive ycck.jpg > arithprog_ycck.jpg
# and Huffman-coded progressive four-component ones
jpegtran -progressive cmyk_pillow.jpg > prog_cmyk.jpg
jpegtran -progressive ycck.jpg > prog_ycck.jpg
rm -f "$src"
