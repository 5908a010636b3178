#!/usr/bin/env bash
# The first command, scripts/sim.sh: --check says which of the build's packages
# are present and which are missing and installs nothing; a user who can neither
# be root nor use sudo is told what to install; on a checkout already built (a
# copy whose build holds a stand-in prog48-sim and whose cmake is a stand-in on
# PATH) the simulator starts in the caller's folder with the arguments as given,
# also for a user who may not write the checkout, who leaves nothing in it.
set -uo pipefail
source_dir="$1"
script="$source_dir/scripts/sim.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

check() {  # name, expected status, expected stderr (a regular expression over all its lines), command...
  local name=$1 status=$2 want=$3
  shift 3
  local err rc
  err=$("$@" 2>&1 >/dev/null)
  rc=$?
  [ "$rc" -eq "$status" ] || fail "$name: status $rc, not $status ($err)"
  if [ -z "$want" ]; then
    [ -z "$err" ] || fail "$name: said '$err', expected nothing"
  else
    [[ "$err" =~ ^$want$ ]] || fail "$name: said '$err'"
  fi
  [[ "$err" != *installing* ]] || fail "$name: said it is installing"
}

# Every package of the build's list, in its order, with those named taken out.
packages_but() {
  local row out=()
  source "$source_dir/scripts/packages.sh"
  for row in "${BUILD_PACKAGES[@]}"; do
    [[ " $* " == *" ${row%% *} "* ]] || out+=("${row%% *}")
  done
  echo "${out[*]}" | sed 's/+/\\+/g'
}
nl=$'\n'
present="prog48 setup: present:"
apt="apt-get install -y --no-install-recommends"
check "nothing missing" 0 "$present $(packages_but)" bash "$script" --check
check "one library missing" 1 \
  "$present $(packages_but libsrecord-dev)${nl}prog48 setup: missing: libsrecord-dev \(.*$apt libsrecord-dev\)" \
  env PROG48_SETUP_PRETEND_MISSING=libsrecord-dev bash "$script" --check
check "compiler and CMake missing" 1 \
  "$present $(packages_but g++ cmake)${nl}prog48 setup: missing: g\+\+ cmake \(.*$apt g\+\+ cmake\)" \
  env PROG48_SETUP_PRETEND_MISSING="cmake g++" bash "$script" --check

as_nobody=0
if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null; then as_nobody=1; fi

# A built checkout: the scripts, a build whose prog48-sim says where it runs and
# with what, and a cmake that builds nothing.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
checkout=$work/checkout
mkdir -p "$checkout/scripts" "$checkout/build/sim" "$work/bin" "$work/caller"
cp "$source_dir/scripts/sim.sh" "$source_dir/scripts/packages.sh" "$checkout/scripts/"
touch "$checkout/build/sim/CMakeCache.txt"
printf '#!/bin/sh\npwd\nfor a in "$@"; do echo "[$a]"; done\n' >"$checkout/build/sim/prog48-sim"
printf '#!/bin/sh\n[ "$1" = --version ] && echo "cmake version 3.25.1"\nexit 0\n' >"$work/bin/cmake"
chmod 755 "$checkout/build/sim/prog48-sim" "$work/bin/cmake"
chmod -R a+rX "$work"

starts() {  # name, command prefix (empty or a runuser line); runs sim.sh from the caller's folder
  local name=$1
  shift
  local out
  out=$(cd "$work/caller" && "$@" env PATH="$work/bin:$PATH" bash "$checkout/scripts/sim.sh" \
    --chip-file chip.bin "two words" 2>&1)
  local want="$work/caller${nl}[--chip-file]${nl}[chip.bin]${nl}[two words]"
  [ "$out" = "$want" ] || fail "$name: started with '$out', not '$want'"
}
starts "the owner's built checkout"
if [ $as_nobody -eq 1 ] && runuser -u nobody -- test -x "$checkout/scripts"; then
  chmod 777 "$work/caller"
  rm -f "$checkout/build/sim/build.log"
  before=$(find "$checkout" | sort)
  starts "another user's built checkout" runuser -u nobody --
  [ "$(find "$checkout" | sort)" = "$before" ] || fail "another user's run left files in the checkout"
else
  echo "skipped the checkout another user may not write (needs root, runuser, and a temporary folder nobody may reach)"
fi

# A checkout of nobody's own, not built yet, and a package missing.
if [ $as_nobody -eq 1 ] && ! command -v sudo >/dev/null && runuser -u nobody -- test -x "$checkout/scripts"; then
  fresh=$work/fresh
  mkdir -p "$fresh/scripts"
  cp "$checkout/scripts/"* "$fresh/scripts/"
  chown -R nobody "$fresh"
  check "neither root nor sudo" 1 "prog48 setup: install them first, as root: apt-get install libcli11-dev" \
    runuser -u nobody -- env PROG48_SETUP_PRETEND_MISSING=libcli11-dev bash "$fresh/scripts/sim.sh"
else
  echo "skipped the case without root or sudo (needs root, runuser, no sudo, and a temporary folder nobody may reach)"
fi

[ $failures -eq 0 ] && echo "sim setup: all cases passed"
exit $((failures > 0))
