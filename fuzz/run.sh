#!/usr/bin/env bash
# fuzz/run.sh BUILD_DIR SECONDS: runs every fuzz target for SECONDS on its seeds (the
# reader fixtures, and tests/jpeg for JPEG), its kept regressions and the matching files of the shared corpus
# when it is there; fails on the first crash, leaving it in BUILD_DIR/crash-FAMILY-*.
set -uo pipefail
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
corpus=${BRANTOR_CORPUS:-$here/../../shared/corpus}
"$build/fuzz/brantor-fixtures" "$build/seeds" || exit 1
# The JPEG tests' committed files (every sampling, restarts, optimised tables) too.
cp -f "$here"/../tests/jpeg/*.jpg "$build/seeds/jpeg/"
# The VP8 payload target starts from the committed WebP fixtures (it takes whole files too).
mkdir -p "$build/seeds/vp8"
cp -f "$here"/../tests/webp/*.webp "$build/seeds/vp8/"
mkdir -p "$build/seeds/probe"
cp -f "$build"/seeds/bmp/* "$build"/seeds/gif/* "$build"/seeds/jpeg/* "$build"/seeds/png/* "$build/seeds/probe/"
cp -f "$build"/seeds/bmp/* "$build"/seeds/gif/* "$build"/seeds/jpeg/* "$build"/seeds/tiff/* "$build/seeds/probe/"
cp -f "$build"/seeds/iff/* "$build"/seeds/mac/* "$build"/seeds/neo/* "$build/seeds/probe/"
cp -f "$build"/seeds/pnm/* "$build"/seeds/ras/* "$build/seeds/probe/"
cp -f "$build"/seeds/pcx/* "$build"/seeds/pic/* "$build"/seeds/tga/* "$build/seeds/probe/"
cp -f "$build"/seeds/script/* "$build/seeds/probe/"
cp -f "$build"/seeds/webp/* "$build/seeds/probe/"
status=0
for target in "$build"/fuzz/fuzz_*; do
  family=${target##*/fuzz_}
  work="$build/work/$family"
  mkdir -p "$work" "$build/seeds/$family"
  extra=()
  if [ -d "$corpus" ]; then
    mkdir -p "$build/corpus/$family"
    case $family in
      bmp) find "$corpus" -type f \( -iname '*.bmp' -o -iname '*.ico' -o -iname '*.cur' -o -iname '*.dib' -o -iname '*.rle' \) -size -200k -exec cp -f {} "$build/corpus/$family/" \; ;;
      gif) find "$corpus" -type f -iname '*.gif' -size -200k -exec cp -f {} "$build/corpus/$family/" \; ;;
      jpeg) find "$corpus" -type f \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.jif' \) -size -200k -exec cp -f {} "$build/corpus/$family/" \; ;;
      png) find "$corpus" -type f -iname '*.png' -size -200k -exec cp -f {} "$build/corpus/$family/" \; ;;
      tiff) find "$corpus" -type f \( -iname '*.tif' -o -iname '*.tiff' \) -size -200k -exec cp -f {} "$build/corpus/$family/" \; ;;
      pnm) find "$corpus" -type f \( -iname '*.pbm' -o -iname '*.pgm' -o -iname '*.ppm' -o -iname '*.pnm' \) -size -200k -exec cp -f {} "$build/corpus/$family/" \; ;;
      ras) find "$corpus" -type f \( -iname '*.ras' -o -iname '*.sun' \) -size -200k -exec cp -f {} "$build/corpus/$family/" \; ;;
      pcx) find "$corpus" -type f -iname '*.pcx' -size -200k -exec cp -f {} "$build/corpus/$family/" \; ;;
      tga) find "$corpus" -type f -iname '*.tga' -size -200k -exec cp -f {} "$build/corpus/$family/" \; ;;
      webp) find "$corpus" -type f -iname '*.webp' -size -200k -exec cp -f {} "$build/corpus/$family/" \; ;;
      probe) find "$corpus" -type f ! -name '*.md' -size -200k -exec cp -f {} "$build/corpus/$family/" \; ;;
    esac
    extra=("$build/corpus/$family")
  fi
  if [ "$family" = probe ]; then
    find "$here/regressions" -type f -exec cp -f {} "$work/" \;
  else
    cp -f "$here"/regressions/"$family"/* "$work"/ 2>/dev/null
  fi
  echo "fuzz_$family: $seconds s"
  if ! "$target" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$build/crash-$family-" "$work" "$build/seeds/$family" "${extra[@]}" >"$build/fuzz_$family.log" 2>&1; then
    echo "fuzz_$family FAILED:"; tail -40 "$build/fuzz_$family.log"; status=1
  else
    grep -E 'stat::number_of_executed_units|cov:' "$build/fuzz_$family.log" | tail -2
  fi
done
exit $status
