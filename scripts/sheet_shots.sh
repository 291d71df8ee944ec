#!/usr/bin/env bash
# scripts/sheet_shots.sh DEPTH OUTDIR: screenshots of the property sheet's pages (Viewer,
# Program, Options) over a viewer on a DEPTH-bit Xvfb screen.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
depth=${1:-24}
out=${2:-$top/build-win32/shots}
mkdir -p "$out"
source scripts/wine_prefix.sh
prepare_prefix "$top/build-win32/wineprefix"
wine reg add 'HKCU\Software\Korvane\Brantor' /v VersionNumber /d 3.0 /f >/dev/null 2>&1
wineserver -w
bin="$top/build-win32/bin"
xvfb-run -a -s "-screen 0 1024x768x$depth" bash -c '
  bin=$1; out=$2; d=$3; pic=$4
  shot() { sleep 1.5; import -window root "$out/$d-$1.png"; }
  wine "$bin/Brantor.exe" "$pic" & sleep 8
  wine "$bin/poke.exe" command 101; sleep 2; shot sheet-viewer
  wine "$bin/poke.exe" page 1; shot sheet-program
  wine "$bin/poke.exe" page 2; shot sheet-options
  wineserver -k' _ "$bin" "$out" "$depth" "Z:${top//\//\\}\\samples\\sunset.bmp" 2>/dev/null
ls "$out"/"$depth"-sheet-*.png
