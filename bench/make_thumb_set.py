#!/usr/bin/python3
# Makes the thumbnail benchmarks' folder: 50 JPEGs of about 12 megapixels (quality 90,
# 4:2:0, a few 4:2:2), each a different crop of one of seven corpus photographs enlarged
# to a camera's size, landscape and portrait. Files already there are kept.
#   make_thumb_set.py CORPUS DIR
import os
import sys
from multiprocessing import Pool

import warnings

from PIL import Image

warnings.simplefilter("ignore")  # the sugarshack photo's broken MPO header

PHOTOS = [
    "pillow/misc/sugarshack_bad_mpo_header.jpg",
    "pillow/misc/flower.jpg",
    "pillow/misc/iptc.jpg",
    "pillow/misc/icc_profile_big.jpg",
    "pillow/misc/app13-multiple.jpg",
    "pillow/misc/xmp_tags_orientation.png",
    "pillow/misc/hopper.png",
]
# Sizes cameras of about 12 megapixels write.
SIZES = [(4000, 3000), (4032, 3024), (3000, 4000), (4288, 2848), (3968, 2976),
         (4096, 3072), (2848, 4288), (4000, 2664), (3024, 4032), (4224, 2816)]
COUNT = 50


def make(job):
    corpus, out_dir, i = job
    out = os.path.join(out_dir, "photo%02d.jpg" % i)
    if os.path.exists(out):
        return
    src = Image.open(os.path.join(corpus, PHOTOS[i % len(PHOTOS)])).convert("RGB")
    tw, th = SIZES[i % len(SIZES)]
    # The largest crop of the target's proportions, shrunk by 0 to 30 % and moved along.
    sw, sh = src.size
    cw, ch = sw, sw * th // tw
    if ch > sh:
        cw, ch = sh * tw // th, sh
    shrink = 1.0 - 0.3 * ((i * 7) % 10) / 10.0
    cw, ch = max(16, int(cw * shrink)), max(16, int(ch * shrink))
    fx, fy = ((i * 3) % 5) / 4.0, ((i * 2) % 5) / 4.0
    x, y = int((sw - cw) * fx), int((sh - ch) * fy)
    big = src.crop((x, y, x + cw, y + ch)).resize((tw, th), Image.LANCZOS)
    sub = 1 if i % 5 == 4 else 2  # Pillow: 1 is 4:2:2, 2 is 4:2:0
    tmp = out + ".part"
    big.save(tmp, "JPEG", quality=90, subsampling=sub)
    os.replace(tmp, out)


def main():
    corpus, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    with Pool(6) as pool:
        pool.map(make, [(corpus, out_dir, i) for i in range(COUNT)])


if __name__ == "__main__":
    main()
