"""Writes the tables of bench/mca/model.sh into bench/README.md, between
the two marker lines of its section (everything between them is
replaced)."""

import sys
from pathlib import Path

BEGIN = "<!-- bench/mca/model.sh --readme: begin -->"
END = "<!-- bench/mca/model.sh --readme: end -->"
TITLES = {"x86-64": "64-bit build (native, x86-64)", "i686": "32-bit DLL (MinGW-w64 i686, -msse2)"}


def main() -> int:
    readme = Path(sys.argv[1])
    text = readme.read_text()
    if BEGIN not in text or END not in text:
        print(f"readme.py: {readme} has no section between '{BEGIN}' and '{END}'", file=sys.stderr)
        return 1
    parts = []
    for table in map(Path, sys.argv[2:]):
        parts.append(f"{TITLES.get(table.parent.name, table.parent.name)}:\n\n{table.read_text()}")
    head, rest = text.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    readme.write_text(head + BEGIN + "\n" + "\n".join(parts) + END + tail)
    return 0


if __name__ == "__main__":
    sys.exit(main())
