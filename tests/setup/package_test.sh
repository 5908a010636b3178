#!/usr/bin/env bash
# The Debian package that scripts/install.sh installs, made by CPack from this
# build: its files as dpkg-deb lists them (both programs, the compressed manual
# page and its second name, the completions, the copyright file and changelog,
# the group lp's real-time limit as a conffile, nothing of the tests, nothing
# set-user-ID), its control fields, lintian's judgement (no error but the
# overridden placeholder address), and the programs it holds running from it.
# As root, where prog48 is not installed already, it is installed with apt-get,
# the limit tried through a login of the user lp, then removed and purged,
# leaving no file behind.
set -uo pipefail
source_dir=$1
build_dir=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
if ! (cd "$build_dir" && cpack -G DEB -B "$work/cpack") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack made no package"
  exit 1
fi
deb=$(ls "$work"/cpack/prog48_*.deb)

listing=$(dpkg-deb -c "$deb")
entry() {  # path, then the start of its mode column (a regular expression)
  grep -Eq "^$2[^ ]* root/root +[0-9]+ [-0-9]+ [:0-9]+ \./$1( -> .*)?$" <<<"$listing" || fail "no $1 ($2) in the package"
}
entry usr/bin/prog48 -rwxr-xr-x
entry usr/bin/prog48-sim -rwxr-xr-x
entry usr/share/man/man1/prog48.1.gz -rw-r--r--
entry "usr/share/man/man1/prog48-sim.1.gz -> prog48.1.gz" l
entry usr/share/bash-completion/completions/prog48 -rw-r--r--
entry "usr/share/bash-completion/completions/prog48-sim -> prog48" l
entry usr/share/zsh/vendor-completions/_prog48 -rw-r--r--
# The README and its guides, laid out as in the checkout so their relative links hold.
for doc in README.md docs/user-guide.md docs/dumpers-guide.md docs/adapter.md docs/bridge-protocol.md docs/benchmarks.md docs/design.md \
  docs/report.schema.json docs/images/adapter-waveforms.vcd; do
  entry "usr/share/doc/prog48/$doc" -rw-r--r--
done
entry usr/share/doc/prog48/copyright -rw-r--r--
entry usr/share/doc/prog48/changelog.gz -rw-r--r--
entry etc/security/limits.d/prog48.conf -rw-r--r--
# The bridge firmware, wherever the build had avr-gcc to make it.
[ ! -f "$build_dir/firmware/prog48-bridge.hex" ] || entry usr/share/prog48/prog48-bridge.hex -rw-r--r--
others=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" |
  grep -Ev '^\./(usr/(bin|share/(man|bash-completion|zsh|doc|lintian/overrides))(/|$)|usr/share/prog48/prog48-bridge\.hex$|etc/security/limits\.d/prog48\.conf$)' || true)
[ -z "$others" ] || fail "files outside the programs, pages, completions, documents and the limit: $others"
grep -Eq 'test|fake|bench|fuzz' <<<"$(awk '{print $6}' <<<"$listing" | grep -v '^\./usr/share/doc/')" && fail "the tests' programs are in the package"
grep -Eq '^[-rwx]{3}[sS]|^[-rwx]{6}[sS]' <<<"$listing" && fail "a set-user-ID or set-group-ID file in the package"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = prog48 ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$(sed -n 's/^project(prog48 VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")" ] ||
  fail "Version: $(field Version)"
for library in libc6 libstdc++6 libsrecord zlib1g libnettle libexpat1; do
  [[ "$(field Depends)" == *"$library"* ]] || fail "Depends lacks $library: $(field Depends)"
done
# ROM lists rely on expat's entity expansion guard, which came with 2.4.
[[ "$(field Depends)" =~ libexpat1\ \(\>=\ 2\.([4-9]|[1-9][0-9]) ]] || fail "Depends allows an expat before 2.4: $(field Depends)"
twice=$(field Depends | tr ',' '\n' | awk '{print $1}' | sort | uniq -d)
[ -z "$twice" ] || fail "Depends names $twice more than once: $(field Depends)"
# The description names every command either program has (the help's list).
for program in prog48 prog48-sim; do
  for command in $("$build_dir/$program" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'); do
    grep -qw -- "$command" <<<"$(field Description)" || fail "the description does not name $program's $command"
  done
done

# lintian finds no error but the placeholder address, which the package overrides.
if ! command -v lintian >/dev/null; then
  fail "no lintian to judge the package (scripts/test.sh installs it)"
else
  lintian --no-cfg --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian: $(grep -v '^running with root' "$work/lintian.log")"
fi
dpkg-deb -e "$deb" "$work/control"
[ "$(cat "$work/control/conffiles" 2>/dev/null)" = /etc/security/limits.d/prog48.conf ] ||
  fail "the limits file is not the package's one conffile"

# What the package holds runs and says the same as the build's.
dpkg-deb -x "$deb" "$work/root"
[ "$("$work/root/usr/bin/prog48-sim" --version)" = "$("$build_dir/prog48-sim" --version)" ] || fail "prog48-sim --version differs"
"$work/root/usr/bin/prog48" --help >/dev/null || fail "prog48 --help fails from the package"
zcat "$work/root/usr/share/man/man1/prog48.1.gz" | cmp -s - "$build_dir/prog48.1" || fail "the manual page is not the build's"
zcat "$work/root/usr/share/doc/prog48/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$(field Version)" ] ||
  fail "the changelog's last entry is not version $(field Version)"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Maintainer)" = "$(field Maintainer)" ] ||
  fail "the changelog is signed by another than the Maintainer"
# The priority the group lp may take is the one the program asks for.
asked=$(sed -n 's/.*REALTIME_PRIORITY = \([0-9]*\);.*/\1/p' "$source_dir/src/system/realtime_scheduling.h")
[ "$(grep -v '^#' "$work/root/etc/security/limits.d/prog48.conf")" = "@lp - rtprio $asked" ] ||
  fail "the limits file does not give the group lp rtprio $asked: $(cat "$work/root/etc/security/limits.d/prog48.conf")"
bash -n "$work/root/usr/share/bash-completion/completions/prog48" || fail "the completion is not bash"
cmp -s "$work/root/usr/share/zsh/vendor-completions/_prog48" "$build_dir/completion/_prog48" ||
  fail "the zsh completion is not the build's"

# Installed and removed as install.sh and apt-get remove do, one run at a time
# on this machine, and only where nothing of prog48 is installed already.
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null && command -v flock >/dev/null; then
  exec 9>/run/lock/prog48-package-test.lock
  flock 9
  if dpkg-query -W -f '${Status}' prog48 2>/dev/null | grep -q installed || [ -e /usr/bin/prog48 ]; then
    echo "prog48 is installed on this machine: the install and removal are not tried"
  else
    apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 -y -q)
    if ! "${apt[@]}" install "$deb" >"$work/apt.log" 2>&1; then
      fail "apt-get install: $(cat "$work/apt.log")"
    else
      [ "$(dpkg-query -W -f '${Status}' prog48)" = "install ok installed" ] || fail "not installed by apt-get"
      [ "$(/usr/bin/prog48-sim --version)" = "$("$build_dir/prog48-sim" --version)" ] || fail "the installed prog48-sim"
      [ -L /usr/share/man/man1/prog48-sim.1.gz ] || fail "no manual page for prog48-sim once installed"
      # A login of the user lp (group lp) takes the priority; one outside the group does not.
      # (Only where root may raise a hard limit: a container without CAP_SYS_RESOURCE cannot.)
      if ! (ulimit -H -r "$asked") 2>/dev/null; then
        echo "root cannot raise RLIMIT_RTPRIO here: the login's priority is not tried"
      elif command -v runuser >/dev/null && id lp >/dev/null 2>&1; then
        rtprio() { runuser -l "$1" -s /bin/sh -c 'ulimit -r' 2>/dev/null; }
        [ "$(rtprio lp)" = "$asked" ] || fail "a login of the user lp does not get rtprio $asked: $(rtprio lp)"
        [ "$(rtprio nobody)" = 0 ] || fail "a user outside lp gets a real-time priority: $(rtprio nobody)"
      fi
      "${apt[@]}" remove prog48 >"$work/apt.log" 2>&1 || fail "apt-get remove: $(cat "$work/apt.log")"
      ! dpkg-query -W -f '${Status}' prog48 2>/dev/null | grep -q installed || fail "still installed after the removal"
      # A removal keeps the conffile, as it keeps every administrator's edit; a purge takes it too.
      [ -e /etc/security/limits.d/prog48.conf ] || fail "the removal took the conffile, which only a purge takes"
      "${apt[@]}" purge prog48 >"$work/apt.log" 2>&1 || fail "apt-get purge: $(cat "$work/apt.log")"
      while read -r path; do
        [ -e "/$path" ] || [ -L "/$path" ] || continue
        [ -d "/$path" ] || fail "/$path left after the purge"
      done < <(awk '{print $6}' <<<"$listing" | sed 's|^\./||')
    fi
  fi
fi

if [ "$failures" -eq 0 ]; then echo "the Debian package holds what it should"; fi
exit $((failures > 0))
