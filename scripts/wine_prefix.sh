# Sourced by test.sh and run.sh: prepare_prefix DIR makes a private Wine prefix once and
# exports WINEPREFIX and WINEDEBUG for it.
prepare_prefix() {
  export WINEPREFIX="$1" WINEDEBUG=-all
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # Make the prefix once, before anything races to make it.
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  # Programs of the prefix run in Wine's virtual desktop of the screen's size: windows get
  # frames as on a real desktop, and hiding one does not wait two seconds for a window
  # manager that Xvfb does not have.
  if ! grep -q '"Desktop"="Default"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
    # A crash ends the program instead of waiting for someone to close Wine's dialog.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    wineserver -w
  fi
  # Debian's 32-bit Wine does not look in /usr/share/wine/fonts, so a new prefix has none
  # of Wine's own fonts: frame buttons (Marlett) draw as letters, dialogs lack MS Sans
  # Serif. The prefix's Fonts folder is searched: put them there.
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  if [ -d /usr/share/wine/fonts ] && [ ! -f "$fonts/marlett.ttf" ]; then
    mkdir -p "$fonts"
    cp -f /usr/share/wine/fonts/* "$fonts/"
  fi
  add_test_printer
}

# A file printer, once per prefix: the project's PPD (A4, 300 dpi) with Wine's PostScript
# driver on LPT1:, and LPT1: written to printed.ps in the prefix (Wine has no printer
# without CUPS). add_printer.exe comes with the win32 build.
add_test_printer() {
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  grep -q 'Brantor Test Printer' "$WINEPREFIX/system.reg" 2>/dev/null && return 0
  wine "$root/build-win32/bin/add_printer.exe" "$(winepath -w "$root/tests/win32/test_printer.ppd")" \
    "$WINEPREFIX/printed.ps" || { echo "wine_prefix: could not add the test printer" >&2; return 1; }
  wineserver -w
}

# palette_screen DEPTH: how Brantor.exe and the palette probe draw on a DEPTH-bit screen.
# On an 8-bit screen Wine's own drawing (client-side graphics) maps every pixel to about
# twenty fixed colours, whatever palette a program realises; drawn by the X server, the
# realised palette reaches the screen. Xvfb's default colormap has 183 free cells, 172
# once Wine has its static colours, so each program gets a private colormap too, with 236
# entries for a palette: right wherever that colormap is installed (a window manager
# installs the active window's), and what xwd shows of the program's own window (xwd -root
# reads every pixel through the root's colormap). Drawn so, Debian 12's Wine shows no
# child windows: message boxes, dialogs and the property sheet come out blank, the viewer
# and the index do not. Deeper screens keep Wine's defaults.
palette_screen() {
  local app key
  for app in Brantor.exe palette_probe.exe; do
    key="HKCU\\Software\\Wine\\AppDefaults\\$app\\X11 Driver"
    if [ "${1:-24}" -le 8 ]; then
      wine reg add "$key" /v ClientSideGraphics /d N /f >/dev/null 2>&1
      wine reg add "$key" /v PrivateColorMap /d Y /f >/dev/null 2>&1
    else
      wine reg delete "$key" /f >/dev/null 2>&1
    fi
  done
  wineserver -w
}
