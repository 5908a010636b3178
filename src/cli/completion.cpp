// bashCompletion: each program's commands and options as case arms.
#include "cli/completion.h"

#include <algorithm>

namespace prog48 {

namespace {

std::string joined(const std::vector<std::string>& words, const char* between) {
  std::string text;
  for (const std::string& w : words) {
    if (!text.empty()) text += between;
    text += w;
  }
  return text;
}

// "_prog48_sim" for prog48-sim.
std::string functionOf(const std::string& program) {
  std::string name = "_" + program;
  std::replace(name.begin(), name.end(), '-', '_');
  return name + "_words";
}

std::string programFunction(const std::string& program, const CommandLineOutline& outline) {
  std::vector<std::string> commands, fileCommands;
  for (const OutlineCommand& c : outline.commands) {
    commands.push_back(c.word);
    if (c.file) fileCommands.push_back(c.word);
  }
  std::string text = "# " + program + "\n" + functionOf(program) + "() {\n";
  text += "  local i command=\"\"\n";
  text += "  for ((i = 1; i < cword; i++)); do\n";
  text += "    case ${words[i]} in " + joined(commands, " | ") + ") command=${words[i]} ;; esac\n";
  text += "  done\n\n";
  text += "  # A value after an option (also after --option=, which -s splits off).\n";
  text += "  case $prev in\n";
  std::vector<std::string> files, free;
  for (const OutlineOption& o : outline.options) {
    if (!o.takesValue) continue;
    const std::string names = joined(o.names, " | ");
    if (o.file) {
      files.push_back(names);
    } else if (!o.words.empty()) {
      text += "    " + names + ") COMPREPLY=($(compgen -W \"" + o.words + "\" -- \"$cur\")); return ;;\n";
    } else {
      free.push_back(names);
    }
  }
  if (!free.empty()) text += "    " + joined(free, " | ") + ") return ;;\n";
  if (!files.empty()) text += "    " + joined(files, " | ") + ") _filedir; return ;;\n";
  text += "  esac\n";
  text += "  $split && return\n\n";
  text += "  local options\n";
  text += "  case $command in\n";
  for (const OutlineCommand& c : outline.commands) {
    text += "    " + c.word + ") options=\"" + joined(c.options, " ") + "\" ;;\n";
  }
  text += "    # Before the command every command's options are taken.\n";
  text += "    *) options=\"" + joined(outline.first, " ") + "\" ;;\n";
  text += "  esac\n";
  text += "  if [[ $cur == -* ]]; then\n";
  text += "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n";
  text += "  elif [[ -z $command ]]; then\n";
  text += "    COMPREPLY=($(compgen -W \"" + joined(commands, " ") + "\" -- \"$cur\"))\n";
  if (!fileCommands.empty()) {
    text += "  else\n";
    text += "    case $command in " + joined(fileCommands, " | ") + ") _filedir ;; esac\n";
  }
  text += "  fi\n";
  text += "}\n\n";
  return text;
}

}  // namespace

std::string bashCompletion(const std::vector<std::pair<std::string, CommandLineOutline>>& programs) {
  std::vector<std::string> names;
  std::string text =
      "# bash completion for prog48 and prog48-sim: each command's own options, with their values.\n"
      "# Made by the build from the programs' command, option, chip, format and port rows.\n\n";
  for (const auto& [program, outline] : programs) {
    text += programFunction(program, outline);
    names.push_back(program);
  }
  text += "_prog48() {\n";
  text += "  local cur prev words cword split\n";
  text += "  _init_completion -s || return\n";
  text += "  case ${words[0]##*/} in\n";
  for (const std::string& program : names) text += "    " + program + ") " + functionOf(program) + " ;;\n";
  text += "  esac\n";
  text += "}\n";
  text += "complete -F _prog48 " + joined(names, " ") + "\n";
  return text;
}

}  // namespace prog48
