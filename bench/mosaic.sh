#!/usr/bin/env bash
# The bench photograph: a 4000x3000 mosaic of 256x160 tiles cut 1:1 from several corpus
# photographs, written as a binary PPM on standard output. Tiles are never scaled, so the
# picture keeps the detail of real photographs (an enlarged small photo is mostly smooth
# and leaves the entropy decoder little to do). Only the detailed parts are used: the
# heavily compressed and blurred ones are left out. Tile edges fall on multiples of 16,
# the MCU grid, so no block straddles two tiles.
#   bench/mosaic.sh [CORPUS] > mosaic.ppm
set -euo pipefail
corpus=${1:-${BRANTOR_CORPUS:-$(dirname "$0")/../../shared/corpus}}
m=$corpus/pillow/misc

# file:x:y of each 256x160 crop.
tiles=(
  sugarshack_bad_mpo_header.jpg:0:0 sugarshack_bad_mpo_header.jpg:128:0 sugarshack_bad_mpo_header.jpg:256:0
  sugarshack_bad_mpo_header.jpg:384:0 sugarshack_bad_mpo_header.jpg:0:80 sugarshack_bad_mpo_header.jpg:128:80
  sugarshack_bad_mpo_header.jpg:256:80 sugarshack_bad_mpo_header.jpg:128:160 sugarshack_bad_mpo_header.jpg:0:240
  sugarshack_bad_mpo_header.jpg:128:240 sugarshack_bad_mpo_header.jpg:256:240 sugarshack_bad_mpo_header.jpg:384:240
  flower.jpg:0:0 flower.jpg:128:0 flower.jpg:0:80 flower.jpg:128:80 flower.jpg:0:160 flower.jpg:128:160
  flower.jpg:224:100
  icc_profile_big.jpg:0:80 icc_profile_big.jpg:128:80 icc_profile_big.jpg:169:90
  xmp_tags_orientation.png:0:0 xmp_tags_orientation.png:0:80 xmp_tags_orientation.png:70:108
  tiff_strip_ycbcr_jpeg_1x1_sampling.tif:0:0 tiff_strip_ycbcr_jpeg_1x1_sampling.tif:44:65
  app13-multiple.jpg:0:0
)
for t in "${tiles[@]}"; do
  [ -r "$m/${t%%:*}" ] || { echo "mosaic: $m/${t%%:*} missing" >&2; exit 1; }
done

# 16 x 19 tiles cover 4096x3040; neighbours come from different crops, and each pass over
# the list turns the tiles differently (as they are, mirrored, upside down, both).
n=${#tiles[@]}
turns=("" "-flop" "-flip" "-rotate 180")
args=()
for ((r = 0; r < 19; ++r)); do
  args+=("(")
  for ((c = 0; c < 16; ++c)); do
    i=$((r * 16 + c))
    IFS=: read -r file x y <<<"${tiles[$(((i * 5 + r) % n))]}"
    # shellcheck disable=SC2206
    turn=(${turns[$(((i / n + r) % 4))]})
    args+=("(" "$m/$file[256x160+$x+$y]" "${turn[@]}" ")")
  done
  args+=("+append" ")")
done
exec /usr/bin/convert "${args[@]}" -append -crop 4000x3000+0+0 +repage -depth 8 ppm:- 2>/dev/null
