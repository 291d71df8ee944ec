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
}
