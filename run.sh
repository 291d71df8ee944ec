#!/usr/bin/env bash
# Shows a picture in Brantor.exe under Wine. With no X display it runs on a virtual one
# and leaves a screenshot.   ./run.sh [FILE|DIR]
# BRANTOR_SHOT_DELAY: seconds before the screenshot; BRANTOR_SCREEN_DEPTH: 8, 16 or 24.
set -uo pipefail
cd "$(dirname "$0")"
top=$(pwd)
bash scripts/setup.sh || exit 1
source scripts/configure_win32.sh
source scripts/wine_prefix.sh
configure_win32 >/dev/null &&
  cmake --build build-win32 -j"$(nproc)" >/dev/null || exit 1

target=${1:-}
if [ -z "$target" ]; then
  target="$top/samples/brantor.gif"
elif [ -d "$target" ]; then
  target="${target%/}/index.bti"
fi
case "$target" in /*) ;; *) target="$(pwd)/$target" ;; esac
winpath="Z:${target//\//\\}"

prepare_prefix "${WINEPREFIX:-$HOME/.wine-brantor}"
# A picture on a palette screen needs the X server's drawing and a colormap of its own
# (dialogs and message boxes then come out blank: README.md).
palette_screen "${BRANTOR_SCREEN_DEPTH:-24}"
exe="$top/build-win32/bin/Brantor.exe"

if [ -n "${DISPLAY:-}" ]; then
  exec wine explorer /desktop=brantor,1024x768 "$exe" "$winpath"
fi
shot="$top/build-win32/screenshot.png"
# Nobody can answer the first-run greeting on a virtual screen: take it as given.
wine reg add 'HKCU\Software\Korvane\Brantor' /v VersionNumber /d 3.0 /f >/dev/null 2>&1
wineserver -w
# The desktop's window, read with the colormaps of the windows in it: on a palette screen
# (BRANTOR_SCREEN_DEPTH=8) xwd -root would read Brantor's pixels through the root's.
xvfb-run -a -s "-screen 0 1024x768x${BRANTOR_SCREEN_DEPTH:-24}" bash -c '
  wine explorer /desktop=brantor,1024x768 "$1" "$2" &
  sleep "${BRANTOR_SHOT_DELAY:-6}"
  xwd -silent -name "brantor - Wine desktop" | convert xwd:- "$3"
  wineserver -k' _ "$exe" "$winpath" "$shot" 2>/dev/null
echo "run.sh: no display; screenshot in $shot"
