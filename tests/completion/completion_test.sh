#!/usr/bin/env bash
# The bash completion, driven by bash and bash-completion themselves: each
# command is offered exactly the options it takes, and option values after
# a space or an equals sign.
set -uo pipefail
source /usr/share/bash-completion/bash_completion || { echo "FAIL: bash-completion is not installed"; exit 1; }
source "$1/docs/completion/prog48"
failures=0

# The words as bash splits a command line (COMP_WORDBREAKS makes "=" a word).
offered() {
  local line=$1
  COMP_LINE=$line
  COMP_POINT=${#line}
  read -ra COMP_WORDS <<<"${line//=/ = }"
  [[ $line == *" " || $line == *"=" ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _prog48 "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {  # line, what must be offered (sorted, space-separated)
  local got
  got=$(offered "$1")
  [ "$got" = "$2" ] || { echo "FAIL: '$1' offered '$got', not '$2'"; failures=$((failures + 1)); }
}

expect "prog48 " "blank ports read verify write"
expect "prog48 write --" "--chip --format --help --no-skip --offset --port --quiet --start --trace"
expect "prog48 blank --" "--chip --count --help --port --quiet --start --trace"
expect "prog48 read x --" "--chip --count --format --help --passes --port --quiet --start --trace"
expect "prog48-sim verify x --" "--chip --chip-file --flaky --format --help --offset --passes --quiet --seed --start --trace --wait --weak"
expect "prog48-sim --" "--chip-file --flaky --help --seed --trace --version --wait --weak"
expect "prog48 read x --passes " ""
expect "prog48-sim ports --" "--chip-file --help"
expect "prog48 ports --" "--help --port"
expect "prog48 blank --chip " "8748 8749"
expect "prog48 blank --chip=" "8748 8749"
expect "prog48 read x --format=i" "ihex"
expect "prog48 write x --format " "ihex raw srec"
expect "prog48 blank --start " ""

[ $failures -eq 0 ] && echo "completion: all cases passed"
exit $((failures > 0))
