# Sourced by test.sh and run.sh: configures build-win32. The toolchain file counts only
# when the tree is first made; passing it again would only draw CMake's warning about
# an unused variable.
configure_win32() {
  local toolchain=()
  [ -f build-win32/CMakeCache.txt ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake)
  cmake -S . -B build-win32 "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release
}
