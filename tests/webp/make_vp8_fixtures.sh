#!/usr/bin/env bash
# Makes the committed VP8 fixtures (simple lossy WebP files) from a synthetic picture with
# Debian's cwebp, and with libwebp's encoder called directly;
# records the FNV-1a hash of dwebp's decode as blue, green, red rows in vp8_hashes.txt.
# Run once; the files are committed.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 - "$tmp" <<'PY'
import math, random, sys
def picture(path, w, h, seed):
    random.seed(seed)
    out = bytearray()
    for y in range(h):
        for x in range(w):
            r = 128 + 100 * math.sin(x / 5.0 + seed) * math.cos(y / 7.0)
            g = (x * 255 // max(1, w - 1) + y * 255 // max(1, h - 1)) // 2
            b = 230 if (x // 8 + y // 6) % 3 == 0 else 40
            if (x - w / 2) ** 2 + (y - h / 2) ** 2 < (min(w, h) / 4) ** 2:
                r, g = 250 - g / 2, 30
            if x < w // 4 and y < h // 3:
                r = g = b = 90  # flat: skipped macroblocks
            n = random.randint(-12, 12)
            out += bytes([max(0, min(255, int(v))) for v in (r + n, g + n // 2, b - n)])
    open(path, 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + out)
picture(sys.argv[1] + '/a.ppm', 48, 40, 1)
picture(sys.argv[1] + '/b.ppm', 33, 19, 2)
picture(sys.argv[1] + '/c.ppm', 40, 72, 3)
PY
cat > "$tmp/enc.c" <<'C'
#include <webp/encode.h>
#include <stdio.h>
#include <stdlib.h>
static int out(const uint8_t* d, size_t n, const WebPPicture* p) { return fwrite(d, 1, n, (FILE*)p->custom_ptr) == n; }
int main(int argc, char** argv) {  /* enc in.ppm out.webp quality log2-partitions (ignored by libwebp 1.2) */
    FILE* f = fopen(argv[1], "rb"); int w, h;
    if (!f || fscanf(f, "P6 %d %d 255", &w, &h) != 2) return 1;
    fgetc(f);
    uint8_t* rgb = malloc((size_t)w * h * 3);
    if (fread(rgb, 1, (size_t)w * h * 3, f) != (size_t)w * h * 3) return 1;
    WebPConfig c; WebPConfigInit(&c); c.quality = atof(argv[3]); c.partitions = atoi(argv[4]);
    WebPPicture p; WebPPictureInit(&p); p.width = w; p.height = h; WebPPictureImportRGB(&p, rgb, w * 3);
    FILE* o = fopen(argv[2], "wb"); p.writer = out; p.custom_ptr = o;
    return WebPEncode(&c, &p) && fclose(o) == 0 ? 0 : 1;
}
C
gcc -O1 "$tmp/enc.c" -o "$tmp/enc" -lwebp
cwebp -quiet -q 60 -m 6 "$tmp/a.ppm" -o bpred.webp
cwebp -quiet -q 35 -m 2 -nostrong -f 50 -sharpness 5 "$tmp/a.ppm" -o simple.webp
cwebp -quiet -q 70 -strong -f 80 -sharpness 7 -segments 4 -sns 100 "$tmp/b.ppm" -o sharp.webp
cwebp -quiet -q 90 -f 0 -segments 1 "$tmp/b.ppm" -o nofilter.webp
"$tmp/enc" "$tmp/c.ppm" enc30.webp 30 0
"$tmp/enc" "$tmp/c.ppm" enc50.webp 50 0
: > vp8_hashes.txt
for f in bpred simple sharp nofilter enc30 enc50; do
  dwebp -quiet "$f.webp" -ppm -o "$tmp/$f.ppm"
  /usr/bin/python3 - "$tmp/$f.ppm" "$f.webp" >> vp8_hashes.txt <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
parts = d.split(b'\n', 3)
w, h = map(int, parts[1].split())
px = d[len(b'\n'.join(parts[:3])) + 1:]
hsh = 1469598103934665603
for i in range(0, len(px), 3):
    for c in (px[i + 2], px[i + 1], px[i]):
        hsh = ((hsh ^ c) * 1099511628211) & 0xffffffffffffffff
print('%s %d %d %016x' % (sys.argv[2], w, h, hsh))
PY
done
