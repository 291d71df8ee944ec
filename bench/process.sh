#!/usr/bin/env bash
# The whole process: brantor-cli convert of the 12-megapixel 4:2:0 mosaic JPEG to a BMP
# against djpeg -bmp (accurate integer IDCT, fancy upsampling), each started afresh
# several times, taking turns. Prints the median wall times, the ratio, and the peak resident
# memory of each against the budget (the picture, the file and 1 MB): as measured, and above
# the resident size of the same program that only prints its usage (the shared libraries
# and the program's code, some 3 MB that no decoder can do without).
#   bench/process.sh [BUILD_DIR] [RUNS]     CORES=13 pins both to those cores (taskset -c)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
runs=${2:-7}
cli=$build/cli/brantor-cli
[ -x "$cli" ] || { echo "process: $cli missing (cmake --build $build --target brantor-cli)" >&2; exit 1; }
for tool in /usr/bin/djpeg /usr/bin/cjpeg /usr/bin/time; do
  [ -x $tool ] || { echo "process: $tool missing (scripts/setup.sh)" >&2; exit 1; }
done
pin=()
[ -n "${CORES:-}" ] && pin=(taskset -c "$CORES")

# In memory where there is a tmpfs, so that disk write-back does not time the runs.
tmp=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && tmp=/dev/shm
work=$(mktemp -d $tmp/brantor-process-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$src/bench/mosaic.sh" ${BRANTOR_CORPUS:+"$BRANTOR_CORPUS"} >"$work/mosaic.ppm"
/usr/bin/cjpeg -quality 90 -sample 2x2 -outfile "$work/in.jpg" "$work/mosaic.ppm"
rm "$work/mosaic.ppm"
size=$(stat -c %s "$work/in.jpg")

# One run: wall time in ms and peak RSS in kB, appended to $1.
run() {
  local log=$1
  shift
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/rss" "${pin[@]}" "$@"
  t1=$(date +%s%N)
  echo "$(((t1 - t0) / 1000)) $(cat "$work/rss")" >>"$log"
}
for ((i = 0; i < runs; ++i)); do
  run "$work/ours" "$cli" convert "$work/in.jpg" "$work/ours.bmp" 2>/dev/null
  run "$work/theirs" /usr/bin/djpeg -bmp -dct int -outfile "$work/theirs.bmp" "$work/in.jpg"
done

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ours_us=$(awk '{print $1}' "$work/ours" | median)
theirs_us=$(awk '{print $1}' "$work/theirs" | median)
ours_kb=$(awk '{print $2}' "$work/ours" | sort -n | tail -1)
theirs_kb=$(awk '{print $2}' "$work/theirs" | sort -n | tail -1)
budget=$((4000 * 3000 * 3 + size + 1048576))
/usr/bin/time -f %M -o "$work/rss" "$cli" >/dev/null 2>&1 || true
ours_idle=$(tail -1 "$work/rss")
/usr/bin/time -f %M -o "$work/rss" /usr/bin/djpeg -version >/dev/null 2>&1 || true
theirs_idle=$(tail -1 "$work/rss")

echo "process: 4000x3000 4:2:0, $size bytes, $runs runs each, load $(cut -d' ' -f1-3 /proc/loadavg)${CORES:+, cores $CORES}"
awk -v o="$ours_us" -v t="$theirs_us" 'BEGIN {printf "  time   brantor-cli convert %8.1f ms   djpeg -bmp %8.1f ms   ours / theirs %.3f\n", o / 1000, t / 1000, o / t}'
awk -v o="$ours_kb" -v t="$theirs_kb" -v b="$budget" -v oi="$ours_idle" -v ti="$theirs_idle" 'BEGIN {
  printf "  peak   brantor-cli convert %8.1f MB   djpeg -bmp %8.1f MB   budget %.1f MB   ours / budget %.3f\n", o * 1024 / 1e6, t * 1024 / 1e6, b / 1e6, o * 1024 / b
  printf "  above idle (%.1f, %.1f MB)  %8.1f MB              %8.1f MB                    ours / budget %.3f\n", oi * 1024 / 1e6, ti * 1024 / 1e6, (o - oi) * 1024 / 1e6, (t - ti) * 1024 / 1e6, (o - oi) * 1024 / b}'
