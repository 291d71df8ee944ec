#!/usr/bin/env bash
# The JPEG pairs as 32-bit programs: the core and brantor-bench-jpeg built with -m32 and
# SSE2 (as Brantor.exe is built) against Debian's i386 libjpeg-turbo, in build-bench32.
# Needs g++-multilib and the :i386 development packages scripts/setup.sh installs.
#   bench/bench32.sh [benchmark options...]   e.g. --benchmark_filter='jpeg_12MP_420/'
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$src/build-bench32
flags="-m32 -msse2 -mfpmath=sse"

# The shipped program's code generation: SSE2 on, x87 maths off.
macros=$(g++ $flags -dM -E - </dev/null)
grep -qw '__SSE2__' <<<"$macros" || { echo "bench32: $flags does not give __SSE2__" >&2; exit 1; }
grep -qw '__SSE2_MATH__' <<<"$macros" || { echo "bench32: no SSE maths with $flags" >&2; exit 1; }
grep -qw '__i386__' <<<"$macros" || { echo "bench32: $flags does not make 32-bit code" >&2; exit 1; }

cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-m32 -DCMAKE_LIBRARY_ARCHITECTURE=i386-linux-gnu -DCMAKE_SYSTEM_PROCESSOR=i686 \
  -DCMAKE_IGNORE_PATH=/usr/lib/x86_64-linux-gnu >/dev/null
cmake --build "$build" -j3 --target brantor-bench-jpeg >/dev/null
exe=$build/bench/brantor-bench-jpeg
kind=$(file -L "$exe")
libs=$(ldd "$exe")
grep -q 'ELF 32-bit' <<<"$kind" || { echo "bench32: $exe is not a 32-bit program" >&2; exit 1; }
grep -q 'i386-linux-gnu/libjpeg' <<<"$libs" || { echo "bench32: $exe is not linked to the i386 libjpeg-turbo" >&2; exit 1; }
echo "bench32: $exe, 32-bit ($flags), against $(grep -o '/[^ ]*i386-linux-gnu/libjpeg[^ ]*' <<<"$libs")"
exec "$exe" "$@"
