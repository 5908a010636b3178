# The build's Debian packages, each with what shows it is there: a command on
# PATH (whatever installed it) or a file the package holds (a glob may stand
# for a version). Sourced by sim.sh, install.sh and test.sh; test.sh adds the
# tests' own rows in the same form. PROG48_SETUP_PRETEND_MISSING="pkg ..." makes packages
# look missing (for the tests of these scripts).
BUILD_PACKAGES=(
  "g++ command:g++"
  "cmake command:cmake"
  "ninja-build command:ninja"
  "pkg-config command:pkg-config"
  "libcli11-dev file:/usr/include/CLI/CLI.hpp"
  "libboost-dev file:/usr/include/boost/version.hpp"
  "libsrecord-dev file:/usr/include/srecord/srecord.h"
  "zlib1g-dev file:/usr/include/zlib.h"
  "nettle-dev file:/usr/include/nettle/sha1.h"
  "libexpat1-dev file:/usr/include/expat.h"
  "libzip-dev file:/usr/include/zip.h"
  "libsqlite3-dev file:/usr/include/sqlite3.h"
  "nlohmann-json3-dev file:/usr/include/nlohmann/json.hpp"
)
# The bridge firmware's compiler and C library: the package carries the
# firmware, so install.sh and test.sh install them; sim.sh does without.
FIRMWARE_PACKAGES=(
  "gcc-avr command:avr-gcc"
  "avr-libc file:/usr/lib/avr/include/avr/io.h"
)

# Whether the package of one row ("package probe") is there.
package_present() {
  local package=${1%% *} probe=${1#* }
  [[ " ${PROG48_SETUP_PRETEND_MISSING:-} " == *" $package "* ]] && return 1
  case $probe in
    command:*) command -v "${probe#command:}" >/dev/null 2>&1 ;;
    file:*) compgen -G "${probe#file:}" >/dev/null ;;
    *) return 1 ;;
  esac
}

# Sorts the packages of the rows given into the arrays present and missing.
sort_packages() {
  present=()
  missing=()
  local row
  for row in "$@"; do
    if package_present "$row"; then present+=("${row%% *}"); else missing+=("${row%% *}"); fi
  done
}

# The row of the fuzzing runtime that matches the clang installed (none without clang).
clang_runtime_row() {
  command -v clang++ >/dev/null 2>&1 || return 0
  local major
  major=$(clang++ -dumpversion | cut -d. -f1)
  echo "libclang-rt-$major-dev file:/usr/lib/llvm-$major/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a"
}

# For sim.sh and install.sh, which define say (a line on standard error).
have() { command -v "$1" >/dev/null 2>&1; }

# CMake 3.20 is the oldest that builds the project.
cmake_new_enough() {
  have cmake || return 1
  local v
  v=$(cmake --version | sed -n '1s/[^0-9]*\([0-9]*\)\.\([0-9]*\).*/\1 \2/p')
  set -- $v
  [ "${1:-0}" -gt 3 ] || { [ "${1:-0}" -eq 3 ] && [ "${2:-0}" -ge 20 ]; }
}

# The build's packages, and the rows given, into present and need; a CMake too
# old counts as needed, since apt-get may have a newer one.
sort_build_packages() {
  sort_packages "${BUILD_PACKAGES[@]}" "$@"
  need=("${missing[@]}")
  if [[ " ${present[*]} " == *" cmake "* ]] && ! cmake_new_enough; then
    local newer=() package
    for package in "${present[@]}"; do [ "$package" = cmake ] || newer+=("$package"); done
    present=("${newer[@]}")
    need+=(cmake)
  fi
}

# apt-get as root, or through sudo, into the array apt; 1 when neither can be had.
root_apt_get() {
  if [ "$(id -u)" -eq 0 ]; then
    apt=(apt-get)
  elif have sudo; then
    apt=(sudo apt-get)
  else
    return 1
  fi
}

# Installs the packages of need (sort_build_packages) with apt-get; 1, with
# what to do said, when it cannot.
install_build_packages() {
  [ ${#need[@]} -gt 0 ] || return 0
  local what="a C++20 g++, CMake 3.20 or later, Ninja, pkg-config and the headers of CLI11, Boost, libsrecord, zlib, nettle, expat, libzip and SQLite"
  if ! have apt-get; then
    say "this is not a Debian or Ubuntu system: install $what, then run this again"
    return 1
  fi
  if ! root_apt_get; then
    say "install them first, as root: apt-get install ${need[*]}"
    return 1
  fi
  say "installing the build's packages: ${apt[*]} install -y --no-install-recommends ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  local apt_log
  apt_log=$(mktemp)
  if ! { "${apt[@]}" update -qq && "${apt[@]}" install -y -qq --no-install-recommends "${need[@]}"; } >"$apt_log" 2>&1; then
    cat "$apt_log" >&2
    rm -f "$apt_log"
    say "apt-get could not install them: run 'apt-get install ${need[*]}' as root, then run this again"
    return 1
  fi
  rm -f "$apt_log"
  if ! cmake_new_enough; then
    say "this system's CMake is older than 3.20: install a newer one (Debian 12 or Ubuntu 22.04 have it), then run this again"
    return 1
  fi
}
