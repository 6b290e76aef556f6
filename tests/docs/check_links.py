#!/usr/bin/env python3
"""Checks every relative link of the project's Markdown documents: the file
it names exists, and the anchor after a "#", if any, is a heading of that
file (GitHub's anchors: lower case, punctuation dropped, spaces as "-").

usage: check_links.py SOURCE_DIR
Every *.md file tracked under SOURCE_DIR is read, build trees excepted.
"""
import os
import re
import sys

LINK = re.compile(r"(?<!!)\[[^\]]*\]\(([^)\s]+)\)|!\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*```")


def anchors(path):
    """The anchors of a Markdown file's headings, as GitHub makes them."""
    seen, result = {}, set()
    fenced = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if FENCE.match(line):
                fenced = not fenced
                continue
            m = None if fenced else HEADING.match(line)
            if not m:
                continue
            slug = re.sub(r"[^\w\- ]", "", m.group(1).strip().lower()).replace(" ", "-")
            count = seen.get(slug, 0)
            seen[slug] = count + 1
            result.add(slug if count == 0 else f"{slug}-{count}")
    return result


def documents(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and d != "build"]
        for name in files:
            if name.endswith(".md"):
                yield os.path.join(folder, name)


def main():
    root = os.path.realpath(sys.argv[1])
    broken, checked = [], 0
    for doc in sorted(documents(root)):
        with open(doc, encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r"```.*?```", "", text, flags=re.S)  # code blocks hold no links
        for m in LINK.finditer(text):
            target = m.group(1) or m.group(2)
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):  # http:, mailto: and the like
                continue
            checked += 1
            path, _, anchor = target.partition("#")
            file = os.path.normpath(os.path.join(os.path.dirname(doc), path)) if path else doc
            where = os.path.relpath(doc, root)
            if not os.path.exists(file):
                broken.append(f"{where}: {target}: no such file")
            elif anchor and (not file.endswith(".md") or anchor not in anchors(file)):
                broken.append(f"{where}: {target}: no such heading")
    for b in broken:
        print(b)
    print(f"{checked} links checked, {len(broken)} broken")
    return 1 if broken or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
