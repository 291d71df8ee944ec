# Sourced by test.sh and run.sh: prepare_prefix DIR makes a private Wine prefix once and
# exports WINEPREFIX and WINEDEBUG for it.
prepare_prefix() {
  export WINEPREFIX="$1" WINEDEBUG=-all
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # Make the prefix once, before anything races to make it.
    wineboot -i >/dev/null 2>&1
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
