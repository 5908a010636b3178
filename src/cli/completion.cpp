// bashCompletion: each program's commands and options as case arms;
// zshCompletion: the same as _arguments specs.
#include "cli/completion.h"

#include <algorithm>

namespace prog48 {

namespace {

// The separator goes in only once text is non-empty, so {"-a", "--all"} with " | " gives "-a |
// --all" and an empty list gives an empty string. Callers that build a case pattern from the
// result check for an empty list first.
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
  // The "_words" ending keeps these names apart from the dispatcher, which both scripts call
  // _prog48: prog48 becomes _prog48_words and prog48-sim becomes _prog48_sim_words. Without it
  // prog48's own function would be replaced by the dispatcher, which would then call itself.
  std::string name = "_" + program;
  std::replace(name.begin(), name.end(), '-', '_');
  return name + "_words";
}

// The function made here declares only i, command and options. It reads cur, prev, words, cword
// and split from the locals of the _prog48 that calls it, through bash's dynamic scoping, so it
// cannot run alone.
std::string programFunction(const std::string& program, const CommandLineOutline& outline) {
  std::vector<std::string> commands, fileCommands;
  for (const OutlineCommand& c : outline.commands) {
    commands.push_back(c.word);
    if (c.file) fileCommands.push_back(c.word);
  }
  std::string text = "# " + program + "\n" + functionOf(program) + "() {\n";
  text += "  local i command=\"\"\n";
  text += "  for ((i = 1; i < cword; i++)); do\n";
  // The scan stops before cword, so a command still being typed is completed as a command. It does
  // not break at a match: the last matching word wins.
  text += "    case ${words[i]} in " + joined(commands, " | ") + ") command=${words[i]} ;; esac\n";
  text += "  done\n\n";
  text += "  # A value after an option (also after --option=, which -s splits off).\n";
  text += "  case $prev in\n";
  std::vector<std::string> files, free;
  // Options without a value get no arm, so the word after them is completed normally. A file
  // option is sorted out first, even if it has words too.
  for (const OutlineOption& o : outline.options) {
    if (!o.takesValue) continue;
    const std::string names = joined(o.names, " | ");
    if (o.file) {
      files.push_back(names);
    } else if (!o.words.empty()) {
      // The words land inside double quotes in the script, so a $(...) among them runs when the
      // user completes, not while this text is built.
      text += "    " + names + ") COMPREPLY=($(compgen -W \"" + o.words + "\" -- \"$cur\")); return ;;\n";
    } else {
      free.push_back(names);
    }
  }
  // With no names the arm would have an empty pattern, a syntax error that would spoil the whole
  // script; the same holds for the file arm.
  if (!free.empty()) text += "    " + joined(free, " | ") + ") return ;;\n";
  if (!files.empty()) text += "    " + joined(files, " | ") + ") _filedir; return ;;\n";
  text += "  esac\n";
  // After --option=value with no arm above matching, cur holds the value, so neither options nor
  // commands may be offered for it.
  text += "  $split && return\n\n";
  text += "  local options\n";
  text += "  case $command in\n";
  for (const OutlineCommand& c : outline.commands) {
    text += "    " + c.word + ") options=\"" + joined(c.options, " ") + "\" ;;\n";
  }
  text += "    # Before the command every command's options are taken.\n";
  // This arm must stay last, since bash takes the first pattern that matches.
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

// text as one zsh word in single quotes.
std::string quoted(const std::string& text) {
  std::string word = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
      // quote added and the word reopened: it's becomes 'it'\''s'.
      word.append("'\\''");
    } else {
      word.push_back(c);
    }
  }
  word.push_back('\'');
  return word;
}

// Help text inside an _arguments spec, where brackets and colons delimit.
std::string specText(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The _arguments specs of option o, one a name; names given together exclude each other.
std::string zshSpecs(const OutlineOption& o, const std::string& indent) {
  // The order of the tests matters: words holding $(...) must be caught before the plain list,
  // which would offer their text literally. An option with a free value gets a blank action, so
  // zsh expects a value but suggests none.
  std::string action;
  if (o.file) {
    action = ":FILE:_files";
  } else if (o.words.find("$(") != std::string::npos) {
    // The row's words are sh words, $(...) included: sh says them as bash would.
    action = ":value:{compadd -- ${=\"$(sh -c " + quoted("echo " + o.words) + " 2>/dev/null)\"}}";
  } else if (!o.words.empty()) {
    action = ":value:(" + o.words + ")";
  } else if (o.takesValue) {
    action = ":value: ";
  }
  std::string excluded;
  if (o.names.size() > 1) excluded.append("(").append(joined(o.names, " ")).append(")");
  std::string specs;
  for (const std::string& name : o.names) {
    // A long option's value follows = or a space; a short one's follows it or a space.
    const char* form = !o.takesValue ? "" : name.starts_with("--") ? "=" : "+";
    // For names -a and --all, a value and the words "x y", the second spec is (-a
    // --all)--all=[help]:value:(x y). Quoting the whole keeps its brackets and spaces from the
    // shell, and quotes already inside the action are escaped again.
    std::string spec = excluded;
    spec.append(name).append(form).append("[").append(specText(o.help)).append("]").append(action);
    // Each spec begins by continuing the line before it, so the caller must leave its _arguments
    // line open.
    specs.append(" \\\n").append(indent).append(quoted(spec));
  }
  return specs;
}

// Completion runs in two stages: the first _arguments takes the options before the command and
// sets state, the second takes the options of the command found.
std::string zshProgramFunction(const std::string& program, const CommandLineOutline& outline) {
  const std::string function = functionOf(program);
  std::string text = "# " + program + "\n" + function + "() {\n";
  text += "  local curcontext=$curcontext state state_descr line\n";
  text += "  typeset -A opt_args\n";
  text += "  # Before the command every command's options are taken.\n";
  text += "  _arguments -C";
  for (const OutlineOption& o : outline.options) text += zshSpecs(o, "    ");
  // The double colon in '*:: cuts words down to the arguments from the command on, which is why
  // $words[1] below is the command and not the program.
  text += " \\\n    ': :->command' \\\n    '*:: :->argument' && return\n";
  text += "  case $state in\n";
  text += "    command)\n";
  text += "      local -a commands=(";
  // _describe splits an entry at its colon, so a command word must not contain one.
  for (const OutlineCommand& c : outline.commands) text += "\n        " + quoted(c.word + ":" + c.help);
  text += "\n      )\n";
  text += "      _describe -t commands command commands ;;\n";
  text += "    argument)\n";
  text += "      curcontext=${curcontext%:*:*}:" + program + "-$words[1]:\n";
  text += "      case $words[1] in\n";
  for (const OutlineCommand& c : outline.commands) {
    text += "        " + c.word + ")\n          _arguments";
    for (const OutlineOption& o : outline.options) {
      // One name listed by the command is enough to bring in the option with all its names.
      const bool taken = std::any_of(o.names.begin(), o.names.end(), [&](const std::string& n) {
        return std::find(c.options.begin(), c.options.end(), n) != c.options.end();
      });
      if (taken) text += zshSpecs(o, "            ");
    }
    if (c.file) text += " \\\n            '*:FILE:_files'";
    text += " ;;\n";
  }
  text += "      esac ;;\n";
  text += "  esac\n";
  text += "}\n\n";
  return text;
}

}  // namespace

// Each program's function is written ahead of the one _prog48 that picks among them; names keeps
// the order of programs for its arms and for the complete line.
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
  // The directory is stripped, so a program started as ./prog48-sim still finds its arm.
  text += "  case ${words[0]##*/} in\n";
  for (const std::string& program : names) text += "    " + program + ") " + functionOf(program) + " ;;\n";
  text += "  esac\n";
  text += "}\n";
  text += "complete -F _prog48 " + joined(names, " ") + "\n";
  return text;
}

// #compdef and the program names must form the very first line, because zsh's compinit reads it to
// learn which commands the file serves.
std::string zshCompletion(const std::vector<std::pair<std::string, CommandLineOutline>>& programs) {
  std::string text = "#compdef";
  for (const auto& program : programs) text += " " + program.first;
  text +=
      "\n# zsh completion for prog48 and prog48-sim: each command's own options, with their values and help.\n"
      "# Made by the build from the programs' command, option, chip, format and port rows.\n\n";
  for (const auto& [program, outline] : programs) text += zshProgramFunction(program, outline);
  text += "_prog48() {\n";
  text += "  case $service in\n";
  for (const auto& program : programs) text += "    " + program.first + ") " + functionOf(program.first) + " ;;\n";
  text += "  esac\n";
  text += "}\n\n";
  // zsh loads the file on the first completion and runs its body, which otherwise only defines
  // functions; this call makes that first completion give matches too.
  text += "_prog48 \"$@\"\n";
  return text;
}

}  // namespace prog48
