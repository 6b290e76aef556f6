"""Cycles per 64 input bytes of the kernel sets' hot loops, modelled by
llvm-mca on CPUs this machine may not have.

Each set's source file (codec/<set>/<set>.cpp) is compiled to assembly by
the build's own command for it (compile_commands.json: same compiler, same
flags) with KVZ_LOOP_MARKS defined, so that the drivers' hot loops carry
their marks (codec/loop_marks.h); one pass of each marked loop is read from
it (marked_loops.py). Each row of the table names the marks of the loops
that run its workload. The run stops, saying which, where a loop is lost:
a set with no marked loop at all, a mark a row needs missing from a set's
assembly or with no loop after it, a loop a row names that no set has.

llvm-mca runs each loop for many passes on each CPU model that runs the
set; its cycles per pass, divided by the input bytes of a pass, give
cycles per 64 input bytes (input: the raw bytes for encoding, the text for
decoding). The model assumes every load hits the first-level cache and
every branch goes the usual way: the figures are the loops' own speed in
the caches.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from marked_loops import Loop, marked_loops  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
# The sets, worst first, by family, from the codec's one list of them.
FAMILIES = {s: f for f, s in re.findall(r"^KVZ_KERNEL_SET\((\w+), *(\w+) *[,)]",
                                        (ROOT / "codec" / "sets.def").read_text(), re.M)}
X86 = [s for s, f in FAMILIES.items() if f == "x86"]


def processors() -> dict[str, str]:
    """The CPU models llvm-mca models, oldest first, each with the set it
    gets (tests/cpus/processors.txt, shared with the emulated processors'
    tests)."""
    rows = {}
    for line in (ROOT / "tests" / "cpus" / "processors.txt").read_text().splitlines():
        fields = line.split("#", 1)[0].split()
        if not fields:
            continue
        if len(fields) != 4 or fields[3] not in FAMILIES:
            sys.exit(f"model.py: tests/cpus/processors.txt: cannot read the row '{line}'")
        if fields[1] != "-":
            rows[fields[1]] = fields[3]
    return rows


CPUS = processors()
# The x86 sets each CPU runs: every one up to the set it gets.
RUNS = {s: {c for c, best in CPUS.items() if best in X86 and X86.index(s) <= X86.index(best)} for s in X86}

# Gathered characters per character of the garbage workload (10% garbage).
ALPHABET_SHARE = 0.9
LINE_TEXT = 78  # the text of a 76-column line with CR LF


@dataclass
class Part:
    """A loop of a row: its name, what its mark must say, and its passes
    per input byte against the step its mark gives."""
    name: str
    keys: dict[str, int]
    weight: float = 1.0

    def pick(self, loops: list[Loop]) -> Loop | None:
        """Of the copies of the loop the compiler made (one where each
        caller inlines it), the pass with the fewest jumps, then the fewest
        instructions: the copy that has the registers to itself (a copy
        inlined where more values stay live reloads its constants)."""
        found = [l for l in loops if l.name == self.name and self.keys.items() <= l.keys.items()]
        readable = [l for l in found if not l.lost]
        if not readable:
            return found[0] if found else None
        return min(readable, key=lambda l: (l.jumps, len(l.instructions())))

    def __str__(self) -> str:
        return " ".join([self.name] + [f"{k}={v}" for k, v in self.keys.items()])


@dataclass
class Row:
    key: str
    title: str
    # Ways the driver runs the workload, in turn: the first whose marks the
    # set has all of is the set's.
    ways: list[list[Part]]
    # Rows of streaming runs: only for sets whose loops of that kind
    # ("encode-", "decode-") are compiled for them at all.
    streaming: str | None = None


PLAIN = {"streaming": 0}
ROWS = [
    # Steps of several blocks where the set has them, else two blocks a pass.
    Row("D1", "clean decode", [[Part("decode-clean-steps", PLAIN)], [Part("decode-clean", PLAIN)]]),
    # Two lines a pass where the set decodes half blocks, else one.
    Row("D2", "line decode (76 columns, CR LF)",
        [[Part("decode-line-pairs", {"step": 2 * LINE_TEXT, **PLAIN, "observed": 0})],
         [Part("decode-lines", {"step": LINE_TEXT, **PLAIN, "observed": 0})]]),
    Row("D3", "scan with 10% garbage (gather + flush)",
        [[Part("decode-scan", PLAIN), Part("decode-flush", PLAIN, weight=ALPHABET_SHARE)]]),
    Row("E1", "plain encode", [[Part("encode-groups", {**PLAIN, "stream": 0})]]),
    Row("E2", "line encode (76 columns, CR LF)", [[Part("encode-lines", {"step": 57, **PLAIN})]]),
    # A one-group line and CR LF are 6 output bytes, 24 for four groups: two
    # 16-byte stores a quarter block.
    Row("E3", "spread encode (CR LF after every group)", [[Part("encode-spread", {**PLAIN, "stores": 2})]]),
    Row("D1s", "clean decode, streaming stores", [[Part("decode-clean-steps", {"streaming": 1})]], "decode-"),
    Row("E1s", "plain encode, streaming stores", [[Part("encode-groups", {"streaming": 1, "stream": 1})]], "encode-"),
]


class LostLoop(Exception):
    pass


def compile_command(build: Path, source: Path) -> tuple[list[str], str]:
    for entry in json.loads((build / "compile_commands.json").read_text()):
        if Path(entry["file"]).resolve() == source.resolve():
            args = shlex.split(entry["command"])
            # The object's own command, its output made assembly.
            k = args.index("-o")
            del args[k : k + 2]
            return [a for a in args if a != "-c"], entry["directory"]
    raise LostLoop(f"{source} is not in {build}/compile_commands.json")


def assemble(build: Path, kernel_set: str, out: Path) -> list[Loop]:
    """The set's marked loops, from its assembly with the marks."""
    args, directory = compile_command(build, ROOT / "codec" / kernel_set / f"{kernel_set}.cpp")
    path = out / f"{kernel_set}.s"
    subprocess.run(args + ["-DKVZ_LOOP_MARKS", "-S", "-o", str(path)], cwd=directory, check=True)
    loops = marked_loops(path.read_text())
    if not loops:
        raise LostLoop(f"{kernel_set}: no marked loop in its assembly (codec/loop_marks.h)")
    return loops


def parts_of(row: Row, loops: list[Loop]) -> list[tuple[Part, Loop]] | None:
    """The loops of the row's first way the set has, or None where the row
    is not the set's (a streaming row of a set without streaming runs)."""
    if row.streaming and not any(l.name.startswith(row.streaming) and l.keys.get("streaming") for l in loops):
        return None
    for way in row.ways:
        picked = [(p, p.pick(loops)) for p in way]
        if all(l is not None for _, l in picked):
            for p, l in picked:
                if l.lost:
                    raise LostLoop(f"the loop '{p}' of {row.key}: {l.lost}")
            return picked
    wanted = " or ".join(" and ".join(f"'{p}'" for p in way) for way in row.ways)
    raise LostLoop(f"no marked loop {wanted} for {row.key}")


def mca(mca_path: str, triple: str, cpu: str, loop: Loop, iterations: int) -> float:
    r = subprocess.run([mca_path, f"-mtriple={triple}", f"-mcpu={cpu}", f"-iterations={iterations}",
                        "-all-views=false", "-summary-view"], input="\n".join(loop.body) + "\n",
                       capture_output=True, text=True)
    m = re.search(r"Total Cycles:\s+(\d+)", r.stdout)
    if r.returncode != 0 or not m:
        raise LostLoop(f"llvm-mca -mcpu={cpu} failed on '{loop.mark}': {r.stderr.strip()[:500]}")
    return int(m.group(1)) / iterations


def model(build: Path, triple: str, out: Path, mca_path: str, iterations: int):
    """{(set, row): {cpu: cycles per 64 input bytes}}, the loops used and
    every set's marked loops."""
    if missing := [s for s in X86 if not RUNS[s]]:
        raise LostLoop(f"no CPU model of tests/cpus/processors.txt runs the set(s) {', '.join(missing)}")
    figures, used = {}, {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=int(os.environ.get("KVZ_MCA_JOBS", "6"))) as pool:
        marked = dict(zip(X86, pool.map(lambda s: assemble(build, s, out), X86)))
        # A loop the rows name that no set has: its marks are gone, or no
        # longer stand around it (a row's other way would stand in for it).
        names = {p.name for row in ROWS for way in row.ways for p in way}
        if missing := sorted(names - {l.name for loops in marked.values() for l in loops}):
            raise LostLoop(f"no set has a marked loop {', '.join(missing)}")
        jobs = {}
        for s in X86:
            for row in ROWS:
                try:
                    parts = parts_of(row, marked[s])
                except LostLoop as e:
                    raise LostLoop(f"{s}: {e}") from None
                if parts is None:
                    continue
                used[(s, row.key)] = parts
                for k, (_, loop) in enumerate(parts):
                    (out / f"{s}-{row.key}-{k}.s").write_text("\n".join(loop.body) + "\n")
                    for cpu in RUNS[s]:
                        jobs[(s, row.key, k, cpu)] = pool.submit(mca, mca_path, triple, cpu, loop, iterations)
        for (s, key, k, cpu), job in jobs.items():
            part, loop = used[(s, key)][k]
            cells = figures.setdefault((s, key), {})
            cells[cpu] = cells.get(cpu, 0.0) + job.result() * 64 / loop.keys["step"] * part.weight
    return figures, used, marked


def read_measured(path: Path | None) -> dict[tuple[str, str], float]:
    measured = {}
    if path and path.exists():
        for line in path.read_text().splitlines():
            f = line.split()
            if len(f) == 3 and not line.startswith("#"):
                measured[(f[0], f[1])] = float(f[2])
    return measured


def table(figures, used, measured, measured_cpu: str) -> str:
    head = ["set", "loop", "input bytes a pass"] + [f"{c} (modelled)" for c in CPUS]
    if measured:
        head.append(f"{measured_cpu} (measured, whole call, 48 KiB)")
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * 2 + "---:|" * (len(head) - 2)]
    for s in X86[::-1]:
        for row in ROWS:
            if (s, row.key) not in used:
                continue
            parts = used[(s, row.key)]
            cells = [f"{figures[(s, row.key)][c]:.1f}" if c in RUNS[s] else "" for c in CPUS]
            cells.insert(0, " + ".join(str(l.keys["step"]) for _, l in parts))
            if measured:
                m = measured.get((s, row.key))
                cells.append(f"{m:.1f}" if m is not None else "")
            lines.append("| " + " | ".join([s, f"{row.key} {row.title}"] + cells) + " |")
    return "\n".join(lines) + "\n"


def describe(loop: Loop) -> str:
    if loop.lost:
        return f"{loop.mark}: not read: {loop.lost}"
    return f"{loop.mark}: {len(loop.instructions())} instructions, {loop.jumps} jump(s) taken a pass"


def loops_used(used, marked) -> str:
    out = [f"{s} {key}: {describe(l)}" for (s, key), parts in used.items() for _, l in parts]
    out += ["", "Every marked loop, copies and all:"]
    out += [f"{s} {describe(l)}" for s, loops in marked.items() for l in loops]
    return "\n".join(out) + "\n"


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", type=Path, required=True, help="a configured build directory (compile_commands.json)")
    ap.add_argument("--triple", default="x86_64-unknown-linux-gnu")
    ap.add_argument("--out", type=Path, required=True, help="where the assembly, the loops and the table go")
    ap.add_argument("--mca", default="llvm-mca-19")
    ap.add_argument("--iterations", type=int, default=1000)
    ap.add_argument("--measured", type=Path, help="lines 'set row cycles' from measure")
    ap.add_argument("--measured-cpu", default="this CPU")
    a = ap.parse_args()
    a.out = a.out.resolve()
    a.out.mkdir(parents=True, exist_ok=True)
    try:
        figures, used, marked = model(a.build, a.triple, a.out, a.mca, a.iterations)
    except LostLoop as e:
        print(f"model.py: cannot model the loops: {e}", file=sys.stderr)
        return 1
    text = table(figures, used, read_measured(a.measured), a.measured_cpu)
    (a.out / "table.md").write_text(text)
    (a.out / "loops.txt").write_text(loops_used(used, marked))
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
