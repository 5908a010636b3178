#!/usr/bin/env bash
# The bash completion, driven by bash and bash-completion themselves: each
# command is offered exactly the options its help lists, and option values
# after a space or an equals sign. Arguments: the completion file, prog48, prog48-sim.
set -uo pipefail
source /usr/share/bash-completion/bash_completion || { echo "FAIL: bash-completion is not installed"; exit 1; }
source "$1"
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

# Each program's own help is the list of options it takes: before a command
# (where every command's options are taken) and after each one.
listed() {  # program and arguments: the options its help lists, sorted
  "$@" | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n' | sort | tr '\n' ' ' | sed 's/ $//'
}
commands() {  # program: the commands its help lists
  "$1" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][^ ]*\).*/\1/p'
}
for program in "$2" "$3"; do
  name=${program##*/}
  expect "$name " "$(commands "$program" | sort | tr '\n' ' ' | sed 's/ $//')"
  expect "$name -" "$(listed "$program" --help)"
  for command in $(commands "$program"); do
    # A command whose usage names FILE is completed after one.
    file=""
    "$program" "$command" --help | grep -q "^usage: $name $command FILE" && file="x "
    expect "$name $command $file-" "$(listed "$program" "$command" --help)"
  done
done
# The chips and formats, as the help lists them: "--chip 8748|8749", "--format F  raw, ihex or srec (...".
chips=$("$2" read --help | sed -n 's/^  --chip \([^ ]*\) .*/\1/p' | tr '|' '\n' | sort | tr '\n' ' ' | sed 's/ $//')
formats=$("$2" read --help | sed -n 's/^  --format F *\([^(]*\) (.*/\1/p' | sed 's/, / /g; s/ or / /; s/ *$//' | tr ' ' '\n' |
  sort | tr '\n' ' ' | sed 's/ $//')
[ -n "$chips" ] && [ -n "$formats" ] || { echo "FAIL: no chips or formats in the help"; failures=$((failures + 1)); }
expect "prog48 read x --passes " ""
expect "prog48 read x --chip " "$chips"
expect "prog48 read x --chip=" "$chips"
expect "prog48 read x --format=i" "ihex"
expect "prog48 write x --format " "$formats"
expect "prog48 blank --start " ""

[ $failures -eq 0 ] && echo "completion: all cases passed"
exit $((failures > 0))
