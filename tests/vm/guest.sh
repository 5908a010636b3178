#!/usr/bin/env bash
# Prepares the guest kernel for the virtual-machine tests: Debian's current
# kernel package (the one linux-image-amd64 depends on), downloaded and
# unpacked, never installed, and cached outside the work tree by its version.
# Writes KERNEL= and MODULES= lines to the file named by the second argument.
# One line on standard error and a non-zero status when it cannot.
set -euo pipefail
cache_root=$1
env_out=$2

fail() { echo "vm guest: $*" >&2; exit 1; }

command -v qemu-system-x86_64 >/dev/null || fail "qemu-system-x86_64 is not installed (apt-get install --no-install-recommends qemu-system-x86)"
{ [ -x /bin/busybox ] && ! ldd /bin/busybox >/dev/null 2>&1; } || fail "busybox-static is not installed (the guest needs a static busybox)"
command -v cpio >/dev/null || fail "cpio is not installed"

package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}')
if [ -z "$package" ]; then
  apt-get update -qq >/dev/null 2>&1 || true
  package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}')
fi
[ -n "$package" ] || fail "apt-cache does not know linux-image-amd64"
version=$(apt-cache policy "$package" | awk '/Candidate:/ {print $2}')
dir="$cache_root/$package-$version"
release=${package#linux-image-}

if [ ! -f "$dir/ready" ]; then
  work=$(mktemp -d "$cache_root/.unpack-XXXXXX" 2>/dev/null || { mkdir -p "$cache_root" && mktemp -d "$cache_root/.unpack-XXXXXX"; })
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get download "$package" >/dev/null 2>&1) || fail "apt-get download $package failed"
  dpkg-deb -x "$work"/*.deb "$work/root" || fail "dpkg-deb could not unpack $package"
  mkdir -p "$work/keep/modules"
  cp "$work/root/boot/vmlinuz-$release" "$work/keep/vmlinuz"
  for m in drivers/parport/parport drivers/parport/parport_pc drivers/char/ppdev drivers/char/lp; do
    found=$(find "$work/root/lib/modules/$release/kernel/$(dirname $m)" -name "$(basename $m).ko*" | head -n 1)
    [ -n "$found" ] || fail "$package has no $(basename $m) module"
    case $found in
      *.ko.xz) xz -dc "$found" >"$work/keep/modules/$(basename $m).ko" ;;
      *.ko.zst) zstd -qdc "$found" >"$work/keep/modules/$(basename $m).ko" ;;
      *) cp "$found" "$work/keep/modules/$(basename $m).ko" ;;
    esac
  done
  rm -rf "$dir"
  mv "$work/keep" "$dir"
  touch "$dir/ready"
fi
printf 'KERNEL=%s\nMODULES=%s\n' "$dir/vmlinuz" "$dir/modules" >"$env_out"
