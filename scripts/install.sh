#!/usr/bin/env bash
# Builds the release and its Debian package (no tests) and installs the
# package with apt-get, so that "apt-get remove prog48" undoes it: prog48,
# prog48-sim, the manual page and the completion. Installs what the build
# lacks first, as sim.sh does (as root or through sudo).
#   --package-only   build the package and say where it is; install nothing
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=packages.sh
source "$root/scripts/packages.sh"

package_only=0
if [ "${1:-}" = "--package-only" ]; then
  package_only=1
  shift
fi
if [ $# -gt 0 ]; then
  echo "usage: bash scripts/install.sh [--package-only]" >&2
  exit 64
fi

say() { echo "prog48 install: $*" >&2; }

dir=$root/build/install
if ! { mkdir -p "$dir" 2>/dev/null && [ -w "$dir" ]; }; then
  say "cannot build in $dir (not writable): run this as the checkout's owner, or in a copy of your own"
  exit 1
fi
sort_build_packages "${FIRMWARE_PACKAGES[@]}"
install_build_packages || exit 1

log=$dir/build.log
say "building the release and its Debian package in $dir"
if ! { cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPROG48_TESTS=OFF -DPROG48_BENCH=OFF &&
       cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" &&
       (cd "$dir" && rm -f prog48_*.deb && cpack -G DEB); } >"$log" 2>&1; then
  cat "$log" >&2
  say "the build failed (above; also in $log)"
  exit 1
fi
deb=$(ls "$dir"/prog48_*.deb)
if [ $package_only -eq 1 ]; then
  echo "$deb"
  exit 0
fi

if ! root_apt_get; then
  say "the package is $deb: install it as root with apt-get install $deb"
  exit 1
fi
say "installing it: ${apt[*]} install -y $deb"
# apt-get reads a local package as the user _apt where it can; a copy it may
# read spares its note about reading it as root instead.
staged=$(mktemp -d)
trap 'rm -rf "$staged"' EXIT
chmod 755 "$staged"
cp "$deb" "$staged/"
chmod 644 "$staged/$(basename "$deb")"
apt_log=$dir/apt.log
if ! DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -q "$staged/$(basename "$deb")" >"$apt_log" 2>&1; then
  cat "$apt_log" >&2
  say "apt-get could not install it (above; also in $apt_log)"
  exit 1
fi
cat >&2 <<TEXT
prog48 install: installed prog48 and prog48-sim in /usr/bin, their manual
page (man prog48) and the completion; apt-get remove prog48 takes them away
(apt-get purge prog48 takes /etc/security/limits.d/prog48.conf too).

Try it without hardware: prog48-sim (the menu), or prog48-sim blank.

The parallel port without root: with the drivers loaded (sudo modprobe
parport_pc ppdev), /dev/parport0 belongs to the group lp. Join it with
  sudo adduser \$USER lp
and log in again; prog48 ports then says which port it drives. The same new
login gives the group lp the real-time priority prog48 times its pulses with
(/etc/security/limits.d/prog48.conf), so a busy machine does not stretch them;
until then prog48 write says it runs without it.

A set-user-ID install is only for a machine without ppdev, where the port is
reached directly: every user who may run prog48 then drives the port as root
(the standard bases 0x378, 0x278 and 0x3BC alone). It opens files with the
rights of the user who ran it and gives up root once the port is reached, but
any of them can put the programming voltage on whatever is in the socket.
Prefer the group lp where ppdev is there. To make it so, and keep it across
upgrades:
  sudo dpkg-statoverride --update --add root root 4755 /usr/bin/prog48
(sudo dpkg-statoverride --remove /usr/bin/prog48 and a reinstall undo it).
TEXT
