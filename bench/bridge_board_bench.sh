#!/usr/bin/env bash
# The bridge benchmark: prog48 through --port serial: on the simulated board,
# each answer reaching the host 1 ms of board time after the board sent it (a
# USB round trip as modelled), the board running as fast as simavr can. All
# figures are board time, from the board's own cycle count. Goals: a read pass
# of a whole 8749 in at most 2.5 s; a whole-chip write in at most 1.02 times
# its pulse floor (the pulses' nominal 25 ms each); every pulse within 10 us of
# the board-timed 25.125 ms; accesses as close to their 1 us spacing as
# the protocol allows, never closer. Not part of the tests or CI.
#   bash bench/bridge_bench.sh [BUILD]   (BUILD: a release build folder, default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
board=$build/tests/bridge/prog48-bridge-board
elf=$build/firmware/prog48-bridge.elf
prog48=$build/prog48
for f in "$board" "$elf" "$prog48"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "bridge benchmark: no $f (a build with gcc-avr and libsimavr-dev)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

coproc BOARD { exec "$board" --elf "$elf" --answer-delay-us 1000 --free-running; }
exec 3<&"${BOARD[0]}" 4>&"${BOARD[1]}"  # the coprocess's pipes, where subshells see them
read -r _ pty <&3
ask() {
  local answer
  echo "$1" >&4
  read -r answer <&3
  echo "$answer"
}
board_us() { ask state | awk '{print $NF}'; }
run() {  # prints the board time the command took, in us
  local t0 t1
  t0=$(board_us)
  "$prog48" --port "serial:$pty" "$@" >"$work/out" 2>&1 || { cat "$work/out" >&2; exit 1; }
  t1=$(board_us)
  echo $((t1 - t0))
}

opening=$(run ports)
read_us=$(run read "$work/read.bin" --passes 1)
head -c 2048 /dev/urandom | tr '\000' '\001' >"$work/image.bin"
write_us=$(run write "$work/image.bin")
read -r _ pulses _ shortest _ longest <<<"$(ask pulsestats)"
read -r _ gaps _ closest _ median <<<"$(ask accessstats)"
ask quit >/dev/null || true

awk -v o="$opening" -v r="$read_us" -v w="$write_us" -v n="$pulses" -v s="$shortest" -v l="$longest" -v g="$gaps" -v c="$closest" -v m="$median" 'BEGIN {
  floor = n * 25000
  printf "opening the port (greeting): %.3f s of board time, counted in each run below\n", o / 1e6
  printf "one read pass of an 8749 (2,048 locations): %.3f s (%.3f s without the opening; goal 2.5 s)\n", r / 1e6, (r - o) / 1e6
  printf "whole-chip write (its read passes before and after included): %.3f s for %d pulses, %.4f x the pulse floor of %.3f s (goal 1.02; %.4f without the opening)\n", w / 1e6, n, w / floor, floor / 1e6, (w - o) / floor
  printf "pulses as the chip timed them: %.3f to %.3f ms (board-timed 25.125 ms; goal within 10 us)\n", s / 1e6, l / 1e6
  printf "accesses within a frame (%d gaps between the adapter writes): median %.3f us apart, closest %.3f us (at least 1 us)\n", g, m / 1e3, c / 1e3
}'
