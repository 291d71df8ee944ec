#!/usr/bin/env bash
# Index thumbnails, whole processes, one run each, on the 50 photographs of about 12
# megapixels that make_thumb_set.py makes from the corpus (into build/thumb_photos):
#   1. brantor-cli convert FILE OUT.bmp --thumb 88x66, one process a file, against
#      vipsthumbnail FILE -s 88x66, one process a file;
#   2. Brantor.exe's index of the folder under Wine on a virtual screen, from the process
#      start until its thumbnails are made (bench/win32/index_bench.exe), against one
#      vipsthumbnail over the folder's files.
# Prints each time and ours / theirs.   bench/thumbs.sh [--no-wine]
# BRANTOR_CORPUS: the corpus folder (default ../shared/corpus beside the source tree).
set -uo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
corpus=${BRANTOR_CORPUS:-$top/../shared/corpus}
photos=$top/build/thumb_photos
vips=/usr/bin/vipsthumbnail
[ -x "$vips" ] || { echo "thumbs.sh: $vips missing (Debian's libvips-tools)" >&2; exit 1; }

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build build --target brantor-cli -j6 >/dev/null ||
  exit 1
cli=$top/build/cli/brantor-cli
/usr/bin/python3 -W ignore bench/make_thumb_set.py "$corpus" "$photos" || exit 1
files=("$photos"/photo*.jpg)
[ ${#files[@]} -eq 50 ] || { echo "thumbs.sh: ${#files[@]} photographs, not 50" >&2; exit 1; }
cat "${files[@]}" >/dev/null  # in the page cache for both sides
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

echo "thumbs.sh: ${#files[@]} files, $(du -ck "${files[@]}" | tail -1 | cut -f1) KB, box 88x66, one run each"

t=$(date +%s%N)
for f in "${files[@]}"; do
  "$cli" convert "$f" "$out/$(basename "$f" .jpg).bmp" --thumb 88x66 || echo "brantor-cli failed on $f" >&2
done
ours=$(ms "$t")
t=$(date +%s%N)
for f in "${files[@]}"; do
  "$vips" "$f" -s 88x66 -o "$out/%s_vips.jpg" || echo "vipsthumbnail failed on $f" >&2
done
theirs=$(ms "$t")
echo "per file, whole process: brantor-cli $ours ms ($(ratio "$ours" 50) a file), vipsthumbnail $theirs ms" \
  "($(ratio "$theirs" 50) a file): ours/theirs $(ratio "$ours" "$theirs")"

[ "${1:-}" = "--no-wine" ] && exit 0

source scripts/configure_win32.sh
source scripts/wine_prefix.sh
configure_win32 >/dev/null && cmake --build build-win32 --target Brantor index_bench add_printer -j6 >/dev/null || exit 1
# A prefix of its own, so that no test's settings (box size, options) reach the index.
prepare_prefix "$top/build-win32/wineprefix-bench"
# Nobody can answer the first-run greeting on a virtual screen: take it as given.
wine reg add 'HKCU\Software\Korvane\Brantor' /v VersionNumber /d 3.0 /f >/dev/null 2>&1
wineserver -w
shot=$top/build-win32/index_bench.png
line=$(xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  wine "$1" "$2" 3000 >"$4" & helper=$!
  for _ in $(seq 1300); do grep -q "index complete" "$4" && break; kill -0 $helper 2>/dev/null || break; sleep 0.1; done
  grep -q "index complete" "$4" && xwd -root -silent | convert xwd:- "$3" 2>/dev/null
  wait $helper; rc=$?
  cat "$4"
  WINEPREFIX="$WINEPREFIX" wineserver -k
  exit $rc' _ "$top/build-win32/bin/index_bench.exe" "Z:${photos//\//\\}" "$shot" "$out/index_bench.txt" 2>/dev/null) ||
  { echo "thumbs.sh: the index did not complete ($line)" >&2; exit 1; }
ours=$(echo "$line" | sed -n 's/.*index complete \([0-9.]*\) ms.*/\1/p')
t=$(date +%s%N)
"$vips" "${files[@]}" -s 88x66 -o "$out/%s_all.jpg" || echo "vipsthumbnail failed" >&2
theirs=$(ms "$t")
echo "whole index under Wine: Brantor.exe $line; vipsthumbnail over the folder $theirs ms:" \
  "ours/theirs $(ratio "$ours" "$theirs")"
echo "screenshot of the index at its end: $shot"
