#!/usr/bin/env python3
"""The exit statuses each program's --help lists are the README's commands table
and the manual page's EXIT STATUS entries, word for word; and so are the
meanings of their own that each command's --help gives, in the README's table
of them and the manual page's entries named by command and status.

Arguments: the source folder, then prog48 and prog48-sim."""
import re
import subprocess
import sys

source, programs = sys.argv[1], sys.argv[2:]
failures = []


def help_statuses(program):
    text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    found = re.search(r"^Exit status: (.*)\.$", text, re.M)
    if not found:
        failures.append(f"{program} --help has no 'Exit status:' line")
        return {}
    statuses = {}
    for item in found.group(1).split("; "):
        number, _, meaning = item.partition(" ")
        statuses[int(number)] = meaning
    return statuses


def readme_table(header):
    """The README's table under that header line: each row's cells, code marks dropped."""
    lines = open(f"{source}/README.md", encoding="utf-8").read().splitlines()
    start = lines.index(header)
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip().replace("`", "") for cell in line.strip("|").split("|")])
    return rows


def readme_statuses():
    return {int(number): meaning for number, meaning in readme_table("| status | meaning (commands) |")}


def roff_text(lines):
    """The words of roff lines as the page shows them, fonts dropped."""
    words = []
    for line in lines:
        line = line.replace("\\-", "-").replace("\\&", "")
        if line.startswith("."):
            macro, _, rest = line.partition(" ")
            args = [quoted or word for quoted, word in re.findall(r'"([^"]*)"|(\S+)', rest)]
            if macro in (".B", ".I"):
                words.append(" ".join(args))
            elif len(macro) == 3 and set(macro[1:]) <= set("BIR"):
                words.append("".join(args))
        else:
            words.append(line)
    return re.sub(r"\s+", " ", " ".join(words)).strip()


def manual_statuses():
    page = open(f"{source}/docs/prog48.1", encoding="utf-8").read().splitlines()
    section = page[page.index(".SH EXIT STATUS") + 1:]
    section = section[:next(i for i, l in enumerate(section) if l.startswith(".SH"))]
    entries, current = {}, None
    for i, line in enumerate(section):
        if line == ".TP":
            current = None
            tag = section[i + 1] if i + 1 < len(section) else ""
            if re.fullmatch(r"\.B \d+", tag):
                current = int(tag.split()[1])
                entries[current] = []
        elif current is not None and not re.fullmatch(r"\.B \d+", line):
            entries[current].append(line)
    return {status: roff_text(lines) for status, lines in entries.items()}


COMMAND_HELP = re.compile(r"^Exit status: (.*); any other as \S+ --help lists it\.$", re.M)


def command_statuses(program):
    """{(command, status): meaning} from each command's --help."""
    text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    commands = re.findall(r"^  (\w+) {2,}\S", text[text.index("Subcommands:"):], re.M)
    meanings = {}
    for command in commands:
        found = COMMAND_HELP.search(
            subprocess.run([program, command, "--help"], capture_output=True, text=True, check=True).stdout)
        if not found:
            failures.append(f"{program} {command} --help has no 'Exit status:' line")
            continue
        for item in found.group(1).split("; "):
            number, _, meaning = item.partition(" ")
            meanings[(command, int(number))] = meaning
    return meanings


def readme_command_statuses():
    rows = readme_table("| command | status | meaning |")
    return {(command, int(number)): meaning for command, number, meaning in rows}


def manual_command_statuses():
    page = open(f"{source}/docs/prog48.1", encoding="utf-8").read().splitlines()
    section = page[page.index(".SH EXIT STATUS") + 1:]
    entries = {}
    for i, line in enumerate(section):
        tag = re.fullmatch(r'\.B "(\w+) (\d+)"', line)
        if tag and section[i - 1] == ".TP":
            entries[(tag.group(1), int(tag.group(2)))] = roff_text([section[i + 1]])
    return entries


readme = readme_statuses()
manual = manual_statuses()
shown = {}
for program in programs:
    shown.update(help_statuses(program))
for status, meaning in shown.items():
    if readme.get(status) != meaning:
        failures.append(f"README's {status}: {readme.get(status)!r}, --help: {meaning!r}")
    if not manual.get(status, "").startswith(meaning):
        failures.append(f"the manual page's {status}: {manual.get(status)!r}, --help: {meaning!r}")
for status in readme.keys() - shown.keys():
    failures.append(f"README lists {status}, which no program's --help does")

readme_own, manual_own, shown_own = readme_command_statuses(), manual_command_statuses(), {}
for program in programs:
    shown_own.update(command_statuses(program))
if not shown_own:
    failures.append("no command's --help gives a meaning of its own")
for key, meaning in shown_own.items():
    if readme_own.get(key) != meaning:
        failures.append(f"README's {key}: {readme_own.get(key)!r}, --help: {meaning!r}")
    if manual_own.get(key) != meaning + ".":
        failures.append(f"the manual page's {key}: {manual_own.get(key)!r}, --help: {meaning!r}")
for key in (readme_own.keys() | manual_own.keys()) - shown_own.keys():
    failures.append(f"the documents give {key}, which no command's --help does")

for failure in failures:
    print("FAIL:", failure)
if not failures:
    print("exit statuses: --help, the README and the manual page agree")
sys.exit(1 if failures else 0)
