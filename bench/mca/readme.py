"""Writes the tables of bench/mca/model.sh into bench/README.md, between
the two marker lines of its section."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from readme_section import write_section  # noqa: E402

BEGIN = "<!-- bench/mca/model.sh --readme: begin -->"
END = "<!-- bench/mca/model.sh --readme: end -->"
TITLES = {"x86-64": "64-bit build (native, x86-64)", "i686": "32-bit DLL (MinGW-w64 i686, -msse2)"}


def main() -> int:
    parts = [f"{TITLES.get(t.parent.name, t.parent.name)}:\n\n{t.read_text()}" for t in map(Path, sys.argv[2:])]
    write_section(sys.argv[1], BEGIN, END, "\n".join(parts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
