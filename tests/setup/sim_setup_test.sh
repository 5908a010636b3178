#!/usr/bin/env bash
# The first command's package check: with one package made to look missing it
# names exactly that package in its one install line; with nothing missing it
# says nothing; a user who can neither be root nor use sudo is told what to install.
set -uo pipefail
script="$1/scripts/sim.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

check() {  # name, expected status, expected stderr (a regular expression, whole), command...
  local name=$1 status=$2 want=$3
  shift 3
  local err rc
  err=$("$@" 2>&1 >/dev/null)
  rc=$?
  [ "$rc" -eq "$status" ] || fail "$name: status $rc, not $status ($err)"
  if [ -z "$want" ]; then
    [ -z "$err" ] || fail "$name: said '$err', expected nothing"
  else
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "$name: more than one line: $err"
    [[ "$err" =~ ^$want$ ]] || fail "$name: said '$err'"
  fi
}

line="prog48 setup: installing the build's packages: (sudo )?apt-get install -y --no-install-recommends"
check "nothing missing" 0 "" bash "$script" --check
check "one library missing" 0 "$line libsrecord-dev" env PROG48_SETUP_PRETEND_MISSING=libsrecord-dev bash "$script" --check
check "compiler and CMake missing" 0 "$line g\+\+ cmake" env PROG48_SETUP_PRETEND_MISSING="cmake g++" bash "$script" --check

if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null && ! command -v sudo >/dev/null &&
   runuser -u nobody -- test -r "$script"; then
  check "neither root nor sudo" 1 "prog48 setup: install them first, as root: apt-get install libcli11-dev" \
    runuser -u nobody -- env PROG48_SETUP_PRETEND_MISSING=libcli11-dev bash "$script" --check
else
  echo "skipped the case without root or sudo (needs root, runuser, no sudo, and the tree readable by nobody)"
fi

[ $failures -eq 0 ] && echo "sim setup: all cases passed"
exit $((failures > 0))
