#!/usr/bin/env python3
"""The exit statuses each program's --help lists are the README's commands table
and the manual page's EXIT STATUS entries, word for word.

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


def readme_statuses():
    lines = open(f"{source}/README.md", encoding="utf-8").read().splitlines()
    start = lines.index("| status | meaning (commands) |")
    rows = {}
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        number, meaning = [cell.strip() for cell in line.strip("|").split("|")]
        rows[int(number)] = meaning.replace("`", "")
    return rows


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

for failure in failures:
    print("FAIL:", failure)
if not failures:
    print("exit statuses: --help, the README and the manual page agree")
sys.exit(1 if failures else 0)
