#!/usr/bin/env bash
# Installs what the tests need, builds twice (release, and AddressSanitizer with
# UndefinedBehaviorSanitizer) and runs every test on each build.
set -euo pipefail
cd "$(dirname "$0")/.."

# The build's packages (scripts/packages.sh) and the tests' own, in the same rows.
source scripts/packages.sh
TEST_PACKAGES=(
  "clang command:clang++"
  "libgtest-dev file:/usr/include/gtest/gtest.h"
  "libgmock-dev file:/usr/include/gmock/gmock.h"
  "libvterm-dev file:/usr/include/vterm.h"
  "libbenchmark-dev file:/usr/include/benchmark/benchmark.h"
  "libfuse3-dev file:/usr/include/fuse3/fuse.h"
  "fuse3 command:fusermount3"
  # Independent judges of the image files the commands write, and the completion's own library.
  "srecord command:srec_cat"
  "binutils command:objcopy"
  # The checksums' judges: Python's zlib and hashlib; the --json report's, Python's jsonschema.
  "python3 command:python3"
  "python3-jsonschema file:/usr/lib/python3/dist-packages/jsonschema/__init__.py"
  # The chip map's judges (an SVG renderer and an XML checker); xmllint judges ROM lists too.
  "librsvg2-bin command:rsvg-convert"
  "libxml2-utils command:xmllint"
  "bash-completion file:/usr/share/bash-completion/bash_completion"
  # The zsh completion's judge: zsh itself, its zpty module driving it.
  "zsh command:zsh"
  "dpkg-dev command:dpkg-shlibdeps"
  # The Debian package's judge.
  "lintian command:lintian"
  # The code's style, checked before anything is built.
  "clang-format command:clang-format"
  # The bridge firmware, run on a simulated ATmega328P.
  "${FIRMWARE_PACKAGES[@]}"
  "simavr command:simavr"
  "libsimavr-dev file:/usr/include/simavr/sim_avr.h"
  "libelf-dev file:/usr/include/libelf.h"
)
# The virtual-machine tests: QEMU without its recommends, a static busybox and
# cpio for the guest's initramfs (the guest kernel itself is fetched by the tests).
VM_PACKAGES=(
  "qemu-system-x86 command:qemu-system-x86_64"
  "cpio command:cpio"
)
sort_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
need=("${missing[@]}")
sort_packages "${VM_PACKAGES[@]}"
vm_need=("${missing[@]}")
# The guest has no libraries of its own: its busybox must be the static one.
if [ ! -x /bin/busybox ] || ldd /bin/busybox >/dev/null 2>&1; then vm_need+=(busybox-static); fi

install_needed() {
  [ ${#need[@]} -gt 0 ] || [ ${#vm_need[@]} -gt 0 ] || return 0
  echo "Installing: ${need[*]} ${vm_need[*]}"
  if [ "$(id -u)" -ne 0 ] || ! have apt-get; then
    echo "Cannot install packages here. Install them first: sudo apt-get install ${need[*]} ${vm_need[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if ! { apt-get update -qq &&
         { [ ${#need[@]} -eq 0 ] || apt-get install -y -qq "${need[@]}" >/dev/null; } &&
         { [ ${#vm_need[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${vm_need[@]}" >/dev/null; }; }; then
    echo "apt-get could not install: ${need[*]} ${vm_need[*]}. Install them by hand and run this again." >&2
    exit 1
  fi
}
install_needed
# The fuzzers' runtime is the one of the clang installed, known only once it is.
runtime=$(clang_runtime_row)
need=()
vm_need=()
if [ -n "$runtime" ] && ! package_present "$runtime"; then need=("${runtime%% *}"); fi
install_needed

jobs=$(nproc)

build_and_test() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DPROG48_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== formatting (clang-format, .clang-format)"
find src app tests bench fuzz docs/tools firmware \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 |
  xargs -0 clang-format --dry-run --Werror
echo "== release build"
build_and_test build/release -DCMAKE_BUILD_TYPE=Release
echo "== Debian package"
(cd build/release && rm -f prog48_*.deb && cpack -G DEB >/dev/null && ls prog48_*.deb)
echo "== AddressSanitizer and UndefinedBehaviorSanitizer build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build_and_test build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPROG48_SANITIZE=ON

if [ -f fuzz/run.sh ]; then
  echo "== fuzzing, briefly"
  bash fuzz/run.sh --brief
fi
