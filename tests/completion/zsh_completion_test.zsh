#!/usr/bin/env zsh
# The zsh completion, driven by zsh's own completion system in a terminal
# (zpty): each command is offered exactly the options its help lists, option
# values after a space or an equals sign, and files where a command takes one.
# Arguments: the completion file (_prog48), prog48, prog48-sim.
emulate -R zsh
setopt pipefail
zmodload zsh/zpty zsh/datetime || { print "FAIL: zsh has no zpty module"; exit 1 }
completion=$1 prog48=$2 prog48_sim=$3
failures=0

work=$(mktemp -d) || exit 1
trap 'zpty -d shell 2>/dev/null; rm -rf -- $work' EXIT
mkdir $work/functions $work/files $work/files/images
cp -- $completion $work/functions/_prog48
: >$work/files/dump.hex

# A zsh with compinit over the file alone, whose compadd prints each match it
# is handed (after zsh's own matching against the word) and whose Tab ends
# every completion with a line of its own.
zpty shell zsh -f -i
zpty -w shell "PS1=''; unsetopt zle_bracketed_paste 2>/dev/null; cd ${(q)work}/files"
zpty -w shell "fpath=(${(q)work}/functions \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a hits; builtin compadd -A hits "$@"
  (( $#hits )) && print -rn -- "<m>"${^hits}"</m>"
  builtin compadd "$@"
}'
zpty -w shell 'complete-then-say() { zle complete-word; print -rn -- "<done>" }; zle -N complete-then-say'
zpty -w shell "zstyle ':completion:*' list-prompt ''; zstyle ':completion:*' menu no; bindkey '^I' complete-then-say"
# The marker is split on the command line, so the terminal's echo of the line
# cannot be taken for it: the read ends at the shell's own answer, after every
# echo before it.
zpty -w shell 'print -r -- "<rea""dy>"'
zpty -r shell line '*<ready>*' || { print "FAIL: zsh did not start"; exit 1 }

# What Tab offers after the line, sorted and space-separated, into REPLY (not
# printed: the pty's reader must stay in this shell, not in a subshell).
offered() {
  local output chunk
  local -F deadline=$(( EPOCHREALTIME + 20 ))
  zpty -w -n shell "$1"$'\t'
  while [[ $output != *'<done>'* ]] && (( EPOCHREALTIME < deadline )); do
    if zpty -r -t shell chunk 2>/dev/null; then output+=$chunk; else sleep 0.02; fi
  done
  # Clear the line for the next one.
  zpty -w -n shell $'\x15'
  local -a pieces=(${(s:</m>:)output}) matches=()
  local piece
  for piece in $pieces; do [[ $piece == *'<m>'* ]] && matches+=(${piece##*<m>}); done
  REPLY=${(j: :)${(ou)matches}}
}

expect() {  # line, what must be offered (sorted, space-separated)
  offered "$1"
  [[ $REPLY == "$2" ]] || { print -r -- "FAIL: '$1' offered '$REPLY', not '$2'"; (( failures++ )) }
}

# Each program's own help is the list of options it takes: before a command
# (where every command's options are taken) and after each one.
listed() {  # program and arguments: the options its help lists, sorted
  "$@" | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n' | sort | tr '\n' ' ' | sed 's/ $//'
}
commands() {  # program: the commands its help lists
  "$@" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' | sort | tr '\n' ' ' | sed 's/ $//'
}
for program in $prog48 $prog48_sim; do
  name=${program:t}
  expect "$name " "$(commands $program)"
  expect "$name -" "$(listed $program --help)"
  for command in ${=$(commands $program)}; do
    case $command in read | write | verify) file="x " ;; *) file="" ;; esac
    expect "$name $command $file-" "$(listed $program $command --help)"
  done
  # Option values, after a space and after an equals sign.
  chips=$($program --help | sed -n 's/^  --chip \([^ ]*\).*/\1/p' | tr '|' '\n' | sort | tr '\n' ' ' | sed 's/ $//')
  expect "$name read x --chip " "$chips"
  expect "$name read x --chip=" "$chips"
  expect "$name read x --format=i" "ihex"
  expect "$name write x --format " "ihex raw srec"
  expect "$name read x --passes " ""
  # Files where a command takes one, or an option names one.
  expect "$name verify " "dump.hex images"
  expect "$name read d" "dump.hex"
  expect "$name write --trace " "dump.hex images"
  # With nothing else due, zsh offers the command's options.
  expect "$name blank " "$(listed $program blank --help)"
done
expect "prog48 ports --port 0x3" "0x378 0x3bc"
expect "prog48-sim read --chip-file=" "dump.hex images"

(( failures == 0 )) && print "zsh completion: all cases passed"
exit $(( failures > 0 ))
