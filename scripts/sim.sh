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

dir=$root/build/sim
program=$dir/prog48-sim
if [ $check_only -eq 0 ] && ! { mkdir -p "$dir" 2>/dev/null && [ -w "$dir" ]; }; then
  [ -x "$program" ] && exec "$program" "$@"
  say "cannot build in $dir (not writable) and nothing is built there: run this as the checkout's owner, or in a copy of your own"
  exit 1
fi

sort_build_packages
apt_line="apt-get install -y --no-install-recommends ${need[*]}"

if [ $check_only -eq 1 ]; then
  [ ${#present[@]} -gt 0 ] && say "present: ${present[*]}"
  [ ${#need[@]} -eq 0 ] && exit 0
  say "missing: ${need[*]} (without --check this script runs: $apt_line)"
  exit 1
fi

install_build_packages || exit 1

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
