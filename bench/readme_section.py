"""Rewrites the part of a Markdown file between two marker lines, the
figures a benchmark script writes into bench/README.md (bench/report.py,
bench/mca/readme.py): everything between the markers is replaced, the
markers stay."""

from pathlib import Path


def write_section(path: Path | str, begin: str, end: str, text: str) -> None:
    """Puts text between the lines begin and end of the file; stops with the
    reason where the file lacks either, or has end before begin."""
    path = Path(path)
    whole = path.read_text()
    first, last = whole.find(begin), whole.find(end)
    if first < 0 or last < first:
        raise SystemExit(f"{path}: no section between '{begin}' and '{end}' to write into")
    body = text if text.endswith("\n") else text + "\n"
    path.write_text(whole[: first + len(begin)] + "\n" + body + whole[last:])
