#!/usr/bin/env python3
"""Checks every link of the project's Markdown documents: the file it names
exists, and so does the heading its anchor names (as GitHub makes anchors
of headings: lower case, punctuation dropped, blanks as hyphens).

usage: check_links.py SOURCE_DIR
"""
import os
import re
import sys

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
SKIPPED_FOLDERS = {".git", "build"}


def documents(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [s for s in subfolders if s not in SKIPPED_FOLDERS]
        for name in files:
            if name.endswith(".md"):
                yield os.path.join(folder, name)


def anchors(path):
    found, fence = set(), False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("```"):
                fence = not fence
            m = re.match(r"^#+ (.*)$", line)
            if m and not fence:
                slug = re.sub(r"[^\w\- ]", "", m.group(1).strip().lower()).replace(" ", "-")
                found.add(slug)
    return found


def main():
    root = os.path.realpath(sys.argv[1])
    errors, checked = [], 0
    for doc in documents(root):
        with open(doc, encoding="utf-8") as f:
            text = re.sub(r"```.*?```", "", f.read(), flags=re.S)
        for target in LINK.findall(text):
            if re.match(r"^[a-z]+:", target):
                continue  # a web address or mail
            checked += 1
            path, _, anchor = target.partition("#")
            file = os.path.normpath(os.path.join(os.path.dirname(doc), path)) if path else doc
            where = os.path.relpath(doc, root)
            if not os.path.exists(file):
                errors.append(f"{where}: {target}: no file {os.path.relpath(file, root)}")
            elif anchor and (not file.endswith(".md") or anchor not in anchors(file)):
                errors.append(f"{where}: {target}: no heading #{anchor} in {os.path.relpath(file, root)}")
    for e in errors:
        print(e)
    print(f"{checked} links checked, {len(errors)} broken")
    if checked == 0:
        return "no links found: the documents are not where they were looked for"
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
