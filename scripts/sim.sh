#!/usr/bin/env bash
# Builds prog48-sim and starts it: the first thing a new user runs. Installs
# only what the build lacks (with apt-get, as root or through sudo); a second
# run installs nothing and starts at once. Arguments go to prog48-sim and name
# files from the folder it was run in. A checkout this user may not write
# (another user's, a read-only mount) starts what is built there.
#   --check   say which of the build's packages are present and which are
#             missing, then stop (nothing installed or built); status 1 when
#             some are missing
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=packages.sh
source "$root/scripts/packages.sh"

check_only=0
if [ "${1:-}" = "--check" ]; then
  check_only=1
  shift
fi

say() { echo "prog48 setup: $*" >&2; }
have() { command -v "$1" >/dev/null 2>&1; }

dir=$root/build/sim
program=$dir/prog48-sim
if [ $check_only -eq 0 ] && ! { mkdir -p "$dir" 2>/dev/null && [ -w "$dir" ]; }; then
  [ -x "$program" ] && exec "$program" "$@"
  say "cannot build in $dir (not writable) and nothing is built there: run this as the checkout's owner, or in a copy of your own"
  exit 1
fi

# CMake 3.20 is the oldest that builds the project.
cmake_new_enough() {
  have cmake || return 1
  local v
  v=$(cmake --version | sed -n '1s/[^0-9]*\([0-9]*\)\.\([0-9]*\).*/\1 \2/p')
  set -- $v
  [ "${1:-0}" -gt 3 ] || { [ "${1:-0}" -eq 3 ] && [ "${2:-0}" -ge 20 ]; }
}

sort_packages "${BUILD_PACKAGES[@]}"
need=("${missing[@]}")
# A CMake too old counts as missing: apt-get may have a newer one.
if [[ " ${present[*]} " == *" cmake "* ]] && ! cmake_new_enough; then
  newer=()
  for package in "${present[@]}"; do [ "$package" = cmake ] || newer+=("$package"); done
  present=("${newer[@]}")
  need+=(cmake)
fi
apt_line="apt-get install -y --no-install-recommends ${need[*]}"

if [ $check_only -eq 1 ]; then
  [ ${#present[@]} -gt 0 ] && say "present: ${present[*]}"
  [ ${#need[@]} -eq 0 ] && exit 0
  say "missing: ${need[*]} (without --check this script runs: $apt_line)"
  exit 1
fi

what="a C++20 g++, CMake 3.20 or later, Ninja, pkg-config and the headers of CLI11, Boost, libsrecord, zlib, nettle and expat"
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
  export DEBIAN_FRONTEND=noninteractive
  apt_log=$(mktemp)
  if ! { "${install[@]}" update -qq && "${install[@]}" install -y -qq --no-install-recommends "${need[@]}"; } >"$apt_log" 2>&1; then
    cat "$apt_log" >&2
    rm -f "$apt_log"
    say "apt-get could not install them: run 'apt-get install ${need[*]}' as root, then run this again"
    exit 1
  fi
  rm -f "$apt_log"
  if ! cmake_new_enough; then
    say "this system's CMake is older than 3.20: install a newer one (Debian 12 or Ubuntu 22.04 have it), then run this again"
    exit 1
  fi
fi

log=$dir/build.log
if [ ! -f "$dir/CMakeCache.txt" ]; then
  say "building prog48-sim in $dir (the first build takes a minute or two)"
  if ! cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPROG48_TESTS=OFF -DPROG48_BENCH=OFF >"$log" 2>&1; then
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
exec "$program" "$@"
