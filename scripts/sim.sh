#!/usr/bin/env bash
# Builds prog48-sim and starts it: the first thing a new user runs. Installs
# only what the build lacks (with apt-get, as root or through sudo); a second
# run installs nothing and starts at once. Arguments go to prog48-sim.
#   --check   say what would be installed, then stop (nothing installed or built)
# PROG48_SETUP_PRETEND_MISSING="pkg ..." makes packages look missing (for tests).
set -euo pipefail
cd "$(dirname "$0")/.."

check_only=0
if [ "${1:-}" = "--check" ]; then
  check_only=1
  shift
fi

say() { echo "prog48 setup: $*" >&2; }
have() { command -v "$1" >/dev/null 2>&1; }
pretend_missing() { [[ " ${PROG48_SETUP_PRETEND_MISSING:-} " == *" $1 "* ]]; }
installed() {
  ! pretend_missing "$1" && have dpkg-query &&
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}
# CMake 3.20 is the oldest that builds the project.
cmake_new_enough() {
  have cmake || return 1
  local v
  v=$(cmake --version | sed -n '1s/[^0-9]*\([0-9]*\)\.\([0-9]*\).*/\1 \2/p')
  set -- $v
  [ "${1:-0}" -gt 3 ] || { [ "${1:-0}" -eq 3 ] && [ "${2:-0}" -ge 20 ]; }
}

# The build's packages and nothing of the tests'. Tools count when on PATH
# (whatever installed them); libraries by their Debian package.
need=()
{ have g++ && ! pretend_missing g++; } || need+=(g++)
{ cmake_new_enough && ! pretend_missing cmake; } || need+=(cmake)
have ninja || { have make && ! pretend_missing make; } || need+=(make)
{ have pkg-config && ! pretend_missing pkg-config; } || need+=(pkg-config)
for pkg in libcli11-dev libboost-dev libsrecord-dev zlib1g-dev nettle-dev; do
  installed "$pkg" || need+=("$pkg")
done

what="a C++20 g++, CMake 3.20 or later, make, pkg-config and the headers of CLI11, Boost, libsrecord, zlib and nettle"
if [ ${#need[@]} -gt 0 ]; then
  if ! have apt-get; then
    say "this is not a Debian or Ubuntu system: install $what, then run this again"
    exit 1
  fi
  if [ "$(id -u)" -eq 0 ]; then
    install=(apt-get)
  elif have sudo; then
    install=(sudo apt-get)
  else
    say "install them first, as root: apt-get install ${need[*]}"
    exit 1
  fi
  say "installing the build's packages: ${install[*]} install -y --no-install-recommends ${need[*]}"
  [ $check_only -eq 1 ] && exit 0
  export DEBIAN_FRONTEND=noninteractive
  mkdir -p build
  if ! { "${install[@]}" update -qq && "${install[@]}" install -y -qq --no-install-recommends "${need[@]}"; } >build/apt.log 2>&1; then
    cat build/apt.log >&2
    say "apt-get could not install them: run 'apt-get install ${need[*]}' as root, then run this again"
    exit 1
  fi
  if ! cmake_new_enough; then
    say "this system's CMake is older than 3.20: install a newer one (Debian 12 or Ubuntu 22.04 have it), then run this again"
    exit 1
  fi
fi
[ $check_only -eq 1 ] && exit 0

dir=build/sim
log=$dir/build.log
if [ ! -f "$dir/CMakeCache.txt" ]; then
  generator=()
  have ninja && generator=(-G Ninja)
  mkdir -p "$dir"
  say "building prog48-sim in $dir (the first build takes a minute or two)"
  if ! cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DPROG48_TESTS=OFF -DPROG48_BENCH=OFF >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$dir/CMakeCache.txt"
    say "configuring failed (above; also in $log)"
    exit 1
  fi
fi
if ! cmake --build "$dir" --target prog48-sim -j "$(nproc 2>/dev/null || echo 2)" >"$log" 2>&1; then
  cat "$log" >&2
  say "the build failed (above; also in $log)"
  exit 1
fi
exec "$dir/prog48-sim" "$@"
