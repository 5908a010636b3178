# The build's Debian packages, each with what shows it is there: a command on
# PATH (whatever installed it) or a file the package holds (a glob may stand
# for a version). Sourced by sim.sh and test.sh; test.sh adds the tests' own
# rows in the same form. PROG48_SETUP_PRETEND_MISSING="pkg ..." makes packages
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
