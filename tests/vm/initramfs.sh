#!/usr/bin/env bash
# Builds the guest's initramfs: busybox-static with its applets, prog48 and
# flock (a program other than prog48 holding a lock) with the shared libraries
# ldd names for them, the parallel-port modules, the init
# script, users for the permission tests and the images the scenarios program.
#   initramfs.sh OUTPUT PROG48 MODULES-DIR INIT IMAGES-DIR
set -euo pipefail
out=$1 prog48=$2 modules=$3 init=$4 images=$5

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,sbin,etc,proc,sys,dev,tmp,m,img}
cp /bin/busybox "$root/bin/busybox"
for applet in $(/bin/busybox --list); do
  [ "$applet" = busybox ] || ln -s busybox "$root/bin/$applet"
done
cp "$prog48" "$root/bin/prog48"
cp "$(command -v flock)" "$root/bin/flock"
for lib in $( (ldd "$prog48"; ldd "$(command -v flock)") | grep -o '/[^ ]*' | sort -u); do
  mkdir -p "$root$(dirname "$lib")"
  cp -L "$lib" "$root$lib"
done
cp "$modules"/*.ko "$root/m/"
cp "$init" "$root/init"
chmod 0755 "$root/init"
cp -r "$images"/. "$root/img/"
cat >"$root/etc/passwd" <<'USERS'
root:x:0:0:root:/:/bin/sh
op:x:1000:1000:operator:/tmp:/bin/sh
guest:x:1001:1001:without lp:/tmp:/bin/sh
USERS
cat >"$root/etc/group" <<'GROUPS'
root:x:0:
lp:x:7:op
op:x:1000:
guest:x:1001:
GROUPS
chmod 0755 "$root"  # mktemp made it 0700: the guest's / must be open to ordinary users
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$out"
