#!/usr/bin/env bash
# Installs what the tests need, builds twice (release, and AddressSanitizer with
# UndefinedBehaviorSanitizer) and runs every test on each build.
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian packages the build and the tests use, with a command each that shows it is there.
need=()
vm_need=()
have() { command -v "$1" >/dev/null 2>&1; }
hdr() { [ -e "$1" ]; }
have cmake || need+=(cmake)
have ninja || need+=(ninja-build)
have g++ || need+=(g++)
have clang++ || need+=(clang)
hdr /usr/include/gtest/gtest.h || need+=(libgtest-dev)
hdr /usr/include/gmock/gmock.h || need+=(libgmock-dev)
hdr /usr/include/vterm.h || need+=(libvterm-dev)
hdr /usr/include/benchmark/benchmark.h || need+=(libbenchmark-dev)
hdr /usr/include/fuse3/fuse.h || need+=(libfuse3-dev)
hdr /usr/include/srecord/srecord.h || need+=(libsrecord-dev)
hdr /usr/include/boost/version.hpp || need+=(libboost-dev)
hdr /usr/include/CLI/CLI.hpp || need+=(libcli11-dev)
hdr /usr/include/zlib.h || need+=(zlib1g-dev)
hdr /usr/include/nettle/sha1.h || need+=(nettle-dev)
have fusermount3 || need+=(fuse3)
# Independent judges of the image files the commands write, and the completion's own library.
have srec_cat || need+=(srecord)
have objcopy || need+=(binutils)
# The checksums' judges: Python's zlib and hashlib.
have python3 || need+=(python3)
# The chip map's judges: an SVG renderer and an XML checker.
have rsvg-convert || need+=(librsvg2-bin)
have xmllint || need+=(libxml2-utils)
[ -f /usr/share/bash-completion/bash_completion ] || need+=(bash-completion)
have pkg-config || need+=(pkg-config)
have dpkg-shlibdeps || need+=(dpkg-dev)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
# The virtual-machine tests: QEMU without its recommends, a static busybox and
# cpio for the guest's initramfs (the guest kernel itself is fetched by the tests).
have qemu-system-x86_64 || vm_need+=(qemu-system-x86)
# The guest has no libraries of its own: its busybox must be the static one.
if [ ! -x /bin/busybox ] || ldd /bin/busybox >/dev/null 2>&1; then vm_need+=(busybox-static); fi
have cpio || vm_need+=(cpio)

if [ ${#need[@]} -gt 0 ] || [ ${#vm_need[@]} -gt 0 ]; then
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
fi

jobs=$(nproc)

build_and_test() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DPROG48_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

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
