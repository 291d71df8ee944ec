#!/usr/bin/env bash
# Every test: native (unit, CLI, conformance), Win32 under Wine, and a short fuzz run.
set -uo pipefail
cd "$(dirname "$0")"
top=$(pwd)
jobs=$(nproc)

bash scripts/setup.sh || exit 1
source scripts/configure_win32.sh
source scripts/wine_prefix.sh

failed=()
step() { echo; echo "== $*"; }

step "native build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build build -j"$jobs" || exit 1
step "native tests (and the checked.* suites under AddressSanitizer and UBSan)"
(cd build && ctest -j"$jobs" --output-on-failure) || failed+=(native)

step "win32 build"
configure_win32 >/dev/null &&
  cmake --build build-win32 -j"$jobs" || exit 1
step "win32 tests under Wine"
prepare_prefix "$top/build-win32/wineprefix"
(cd build-win32 && xvfb-run -a -s "-screen 0 1024x768x24" ctest -j"$jobs" -LE screen --output-on-failure) ||
  failed+=(win32)
wineserver -k 2>/dev/null
# The display paths once more on a high-colour and on a palette screen.
for depth in 16 8; do
  (cd build-win32 && xvfb-run -a -s "-screen 0 1024x768x$depth" ctest -L "screen$depth" --output-on-failure) ||
    failed+=(win32-screen$depth)
  wineserver -k 2>/dev/null
done

if command -v clang++ >/dev/null; then
  step "fuzz (${BRANTOR_FUZZ_SECONDS:-20} s a target)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DBRANTOR_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
    cmake --build build-fuzz -j"$jobs" || exit 1
  bash fuzz/run.sh build-fuzz "${BRANTOR_FUZZ_SECONDS:-20}" || failed+=(fuzz)
fi

echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: FAILED: ${failed[*]}"
  exit 1
fi
echo "test.sh: all passed"
