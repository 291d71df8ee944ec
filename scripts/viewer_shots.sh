#!/usr/bin/env bash
# scripts/viewer_shots.sh DEPTH OUTDIR: screenshots of the viewer on a DEPTH-bit Xvfb
# screen: a small picture centred, a large one at its bottom-right corner, maximised,
# the property sheet's pages, the pop-up menu and the Open dialog. They are drawn Wine's
# default way, which shows the dialogs but only about twenty colours on an 8-bit screen
# (scripts/palette_shots.sh shows a palette's colours there).
set -uo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
depth=${1:-24}
out=${2:-$top/build-win32/shots}
mkdir -p "$out"
source scripts/wine_prefix.sh
prepare_prefix "$top/build-win32/wineprefix"
wine reg add 'HKCU\Software\Korvane\Brantor' /v VersionNumber /d 3.0 /f >/dev/null 2>&1
sunset=$(winepath -w "$top/samples/sunset.bmp")
wineserver -w
bin="$top/build-win32/bin"
xvfb-run -a -s "-screen 0 1024x768x$depth" bash -c '
  bin=$1; out=$2; d=$3; sunset=$4
  shot() { sleep 1.5; import -window root "$out/$d-$1.png"; }
  wine "$bin/Brantor.exe" "$sunset" & sleep 8
  wine "$bin/poke.exe" command 115; wine "$bin/poke.exe" key 35; shot small
  wine "$bin/poke.exe" command 101; sleep 2; shot sheet-viewer
  wine "$bin/poke.exe" page 1; shot sheet-program
  wine "$bin/poke.exe" page 2; shot sheet-options
  wine "$bin/poke.exe" page -1; sleep 1
  wine "$bin/poke.exe" menu 60 60; shot menu
  wineserver -k; sleep 1
  wine "$bin/Brantor.exe" "Z:\\tmp\\photo12.bmp" & sleep 4
  wine "$bin/poke.exe" key 34; shot large-corner
  wine "$bin/poke.exe" maximize; shot maximised
  wine "$bin/poke.exe" command 110; sleep 1; shot open-dialog
  wineserver -k' _ "$bin" "$out" "$depth" "$sunset" 2>/dev/null
ls "$out"/"$depth"-*.png
