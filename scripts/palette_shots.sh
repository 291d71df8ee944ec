#!/usr/bin/env bash
# scripts/palette_shots.sh [--check] [OUTDIR] [PICTURE]: what reaches an 8-bit X screen.
# Screenshots of the palette probe (256 squares of its realised 256-entry palette) and of
# the viewer showing a photograph, drawn first Wine's default way and then as
# palette_screen (scripts/wine_prefix.sh) sets it for a palette screen, with the colours
# counted in each client area. --check fails unless the palette screen's shots show at
# least 200 colours. Runs on $DISPLAY when BRANTOR_SCREEN_DEPTH=8 says it is a palette
# screen (as in test.sh), else on an 8-bit Xvfb screen of its own.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
out=${1:-$top/build-win32/palette-shots}
picture=${2:-}
if [ -z "${DISPLAY:-}" ] || [ "${BRANTOR_SCREEN_DEPTH:-}" != 8 ]; then
  args=("$out")
  [ -n "$picture" ] && args+=("$picture")
  [ $check = 1 ] && args=(--check "${args[@]}")
  BRANTOR_SCREEN_DEPTH=8 exec xvfb-run -a -s "-screen 0 1024x768x8" bash "$0" "${args[@]}"
fi
mkdir -p "$out"
source scripts/wine_prefix.sh
prepare_prefix "${WINEPREFIX:-$top/build-win32/wineprefix}"
bin="$top/build-win32/bin"
# A photograph: the corpus's flower when it is there, else ImageMagick's rose enlarged.
if [ -z "$picture" ]; then
  picture="$top/../shared/corpus/pillow/misc/flower.jpg"
  if [ ! -f "$picture" ]; then
    picture="$out/rose.bmp"
    convert rose: -resize 420x BMP3:"$picture" || exit 1
  fi
fi
picture=$(cd "$(dirname "$picture")" && pwd)/$(basename "$picture")
read -r pw ph < <(identify -format '%w %h\n' "$picture")
name=$(basename "$picture")

# Brantor's options back to their defaults (earlier runs and tests change them), installed.
key='HKCU\Software\Korvane\Brantor'
wine reg add "$key" /v VersionNumber /d 3.0 /f >/dev/null 2>&1
for v in disp.bTitleRes disp.bRunMaximized disp.bAutoSize disp.bUseMaxColors disp.bFixedPalette disp.bDither \
  disp.bDither15; do
  wine reg delete "$key" /v "$v" /f >/dev/null 2>&1
done
trap 'wineserver -k 2>/dev/null; palette_screen 24' EXIT

# shot NAME TITLE W H: the window TITLE once two captures half a second apart agree, as
# NAME.png, and the colours of its W x H client area (the frame is as wide on the left as
# on the right and the bottom, the rest of it is on top).
shot() {
  local file="$out/$1.png" last="" now i
  for ((i = 0; i < 120; ++i)); do
    sleep 0.5
    xwd -silent -name "$2" -out "$out/$1.xwd" 2>/dev/null || continue
    now=$(md5sum <"$out/$1.xwd")
    [ "$now" = "$last" ] && break
    last=$now
  done
  if [ "$now" != "$last" ]; then
    echo "palette_shots: no steady window \"$2\"" >&2
    echo 0
    return
  fi
  local depth
  depth=$(od -An -j12 -N4 -tu4 --endian=big "$out/$1.xwd" | tr -d ' ')
  if [ "$depth" != 8 ]; then
    echo "palette_shots: \"$2\" is on a $depth-bit screen, not an 8-bit one" >&2
    echo 0
    return
  fi
  convert xwd:"$out/$1.xwd" "$file"
  rm -f "$out/$1.xwd"
  local ww wh
  read -r ww wh < <(identify -format '%w %h\n' "$file")
  local left=$(((ww - $3) / 2))
  convert "$file" -crop "$3x$4+$left+$((wh - $4 - left))" +repage -format '%k\n' info:
}

declare -A colours
for way in wine-default palette-screen; do
  if [ $way = palette-screen ]; then palette_screen 8; else palette_screen 24; fi
  wine "$bin/palette_probe.exe" 120 >"$out/probe-$way.txt" &
  colours[probe-$way]=$(shot "probe-$way" PaletteProbe 384 384)
  for ((i = 0; i < 40; ++i)); do
    [ -s "$out/probe-$way.txt" ] && break
    sleep 0.5
  done
  wineserver -k 2>/dev/null
  wineserver -w
  wine "$bin/Brantor.exe" "$(winepath -w "$picture")" &
  colours[viewer-$way]=$(shot "viewer-$way" "$name - Brantor v3.0" "$pw" "$ph")
  wineserver -k 2>/dev/null
  wineserver -w
done

status=0
for s in probe-wine-default viewer-wine-default probe-palette-screen viewer-palette-screen; do
  printf '%-22s %4s colours  %s\n' "$s" "${colours[$s]}" "$out/$s.png"
  if [ $check = 1 ] && [[ $s = *palette-screen ]] && [ "${colours[$s]}" -lt 200 ]; then
    echo "palette_shots: $s shows fewer than 200 colours" >&2
    status=1
  fi
done
for way in wine-default palette-screen; do
  echo "probe ($way): $(sed -n '1s/^palette_probe: //p' "$out/probe-$way.txt")"
done
exit $status
