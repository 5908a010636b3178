#!/usr/bin/env python3
"""Every relative link of the README and the guides under docs/ leads to a file
that exists and, with a #fragment, to a heading of that file; and every guide
is linked from another page. The links are relative, so they hold in the
checkout and in the installed copy alike.

Argument: the source folder."""
import pathlib
import re
import sys

source = pathlib.Path(sys.argv[1]).resolve()
pages = [source / "README.md"] + sorted((source / "docs").glob("*.md"))
failures = []

LINK = re.compile(r"(?<!!)\[[^\]]*\]\(([^)\s]+)\)")
CODE = re.compile(r"`[^`]*`")


def slug(heading):
    """The anchor a Markdown renderer gives a heading: lower case, punctuation
    dropped but for hyphens, spaces turned into hyphens."""
    text = CODE.sub(lambda m: m.group(0).strip("`"), heading).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(page):
    found, fenced = set(), False
    for line in page.read_text(encoding="utf-8").splitlines():
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and re.match(r"#{1,6} ", line):
            found.add(slug(line.lstrip("#")))
    return found


def links(page):
    text, fenced, indented = [], False, False
    for line in page.read_text(encoding="utf-8").splitlines():
        if line.startswith("```"):
            fenced = not fenced
            continue
        # Code blocks (fenced, or indented by four spaces) hold commands, not links.
        if fenced or line.startswith("    "):
            continue
        text.append(CODE.sub("", line))
    return LINK.findall("\n".join(text))


reached = set()
for page in pages:
    for target in links(page):
        if re.match(r"[a-z]+:", target):
            continue  # an address outside the tree
        path, _, fragment = target.partition("#")
        where = (page.parent / path).resolve() if path else page
        shown = f"{page.relative_to(source)}: [{target}]"
        if not where.exists():
            failures.append(f"{shown} leads to no file")
            continue
        if not str(where).startswith(str(source)):
            failures.append(f"{shown} leads out of the tree")
            continue
        if where != page:
            reached.add(where)
        if fragment and where.suffix == ".md" and fragment not in anchors(where):
            failures.append(f"{shown}: {where.relative_to(source)} has no heading #{fragment}")
for guide in pages[1:]:
    if guide not in reached:
        failures.append(f"no page links {guide.relative_to(source)}")

for failure in failures:
    print("FAIL:", failure)
if not failures:
    print(f"links: every link of {len(pages)} pages leads to a file and heading that exist")
sys.exit(1 if failures else 0)
