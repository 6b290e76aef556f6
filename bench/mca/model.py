"""Cycles per 64 input bytes of the kernel sets' hot loops, modelled by
llvm-mca on CPUs this machine may not have.

Each set's source file (codec/<set>/<set>.cpp) is compiled to assembly by
the build's own command for it (compile_commands.json: same compiler, same
flags), once more with -g so that every instruction names its source line,
and the two are checked to be the same code. The loops of the drivers are
then found in it by what they do, not by a copy of them: the driver
function their lines come from (codec/decode_driver.h,
codec/encode_driver.h) and the bytes each pass reads and writes (a decoding
loop writes 3 bytes for every 4 characters it reads, a 76-column line is 78
characters of text or 57 bytes of input, ...). A loop that is not found
stops the run with the reason: the drivers changed, and so must the rules
below.

llvm-mca runs each loop for many passes on each CPU model; its cycles per
pass, divided by the input bytes of a pass, give cycles per 64 input bytes
(input: the raw bytes for encoding, the text for decoding). The model
assumes every load hits the first-level cache and every branch goes the
usual way: the figures are the loops' own speed in the caches.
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
import asm_loops  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
# The drivers, whose loops are modelled: every header of the encoder's and
# the decoder's (codec/encode_*.h, codec/decode_*.h).
DRIVERS = tuple(sorted(str(p.relative_to(ROOT)) for pattern in ("encode_*.h", "decode_*.h")
                       for p in (ROOT / "codec").glob(pattern)))

# The CPU models, oldest first, and those that run each set (llvm-mca
# models any instruction on any of them, so this is said here).
CPUS = ["nehalem", "haswell", "znver3", "icelake-server", "sapphirerapids", "znver4", "znver5"]
RUNS = {
    "avx512": {"icelake-server", "sapphirerapids", "znver4", "znver5"},
    "avx2": {"haswell", "znver3", "icelake-server", "sapphirerapids", "znver4", "znver5"},
    "ssse3": set(CPUS),
}
# The x86 sets, best first, from the codec's one list of them.
SETS = re.findall(r"^KVZ_KERNEL_SET\(x86, *(\w+) *[,)]", (ROOT / "codec" / "sets.def").read_text(), re.M)[::-1]
if not SETS:
    sys.exit("model.py: no x86 set found in codec/sets.def: its lines are not read as they are written")

# Gathered characters per character of the garbage workload (10% garbage).
ALPHABET_SHARE = 0.9


class NotFound(Exception):
    pass


@dataclass
class Part:
    loop: asm_loops.Loop
    input_bytes: float  # input bytes one pass stands for
    weight: float = 1.0  # passes of it per input byte, relative to input_bytes


def _ratio(loop: asm_loops.Loop, reads: int, writes: int) -> bool:
    i, o = loop.load_stride(), loop.store_stride()
    return i is not None and o is not None and i * writes == o * reads


def _fewest_observed(loops: list[asm_loops.Loop]) -> asm_loops.Loop:
    """Of the same loop in several instantiations, the plain run's: its
    template arguments (streaming, observed) are all false, and it is not
    the copy inlined into the short-line encoder (which writes a local
    block)."""
    return min(loops, key=lambda l: (l.function.count("true"), "ShortLines" in l.function))


def _widest(loops: list[asm_loops.Loop], what: str) -> asm_loops.Loop:
    if not loops:
        raise NotFound(what)
    best = max(l.load_stride() for l in loops)
    return _fewest_observed([l for l in loops if l.load_stride() == best])


def _from(loops, functions):
    return [l for l in loops if l.source in functions]


def clean_decode(loops, streaming=False):
    """Clean text: of the driver's clean loops (Clean, and the steps of
    several blocks it runs first where the set has them), the widest one
    with streaming stores or without."""
    c = [l for l in loops if l.source.startswith("Clean") and _ratio(l, 4, 3) and l.nontemporal() == streaming]
    kind = "with" if streaming else "without"
    loop = _widest(c, f"a clean loop of the decoder (Clean...) {kind} streaming stores writing 3 bytes per 4 characters")
    return [Part(loop, loop.load_stride())]


def line_decode(loops):
    c = [l for l in _from(loops, {"TwoLinesAtATime", "LineRun"})
         if (i := l.load_stride()) and i % 78 == 0 and l.store_stride() == i // 78 * 57]
    loop = _widest(c, "a line loop reading 78 characters (76 and CR LF) per 57 bytes written")
    return [Part(loop, loop.load_stride())]


def scan(loops):
    c = [l for l in _from(loops, {"GatherStep", "ScanTo"})
         if l.load_stride() and (l.stores or l.stack_stores) and l.store_stride() is None]
    gather = _widest(c, "a scan loop that reads blocks and stores what it gathers at a moving count")
    f = [l for l in _from(loops, {"Flush"}) if _ratio(l, 4, 3)]
    flush = _widest(f, "a loop of Decoder::Flush writing 3 bytes per 4 characters")
    return [Part(gather, gather.load_stride()), Part(flush, flush.load_stride(), ALPHABET_SHARE)]


def plain_encode(loops, streaming=False):
    c = [l for l in _from(loops, {"Groups"}) if _ratio(l, 3, 4) and l.nontemporal() == streaming]
    loop = _widest(c, "a loop of Encoder::Groups writing 4 characters per 3 bytes")
    return [Part(loop, loop.load_stride())]


def line_encode(loops):
    c = [l for l in _from(loops, {"LineLoop"}) if (i := l.load_stride()) and i % 57 == 0]
    loop = _widest(c, "a line loop reading 57 bytes (a 76-column line) per pass")
    return [Part(loop, loop.load_stride())]


def spread_encode(loops):
    """CR LF after every group. Sets that spread lines by a byte pattern
    run SpreadLines, compiled for several counts of stores a block: the
    one that runs writes 6 bytes per group of 3 read, so its stores cover
    twice the bytes a pass reads, and it is the instantiation with the
    fewest stores that do. Other sets encode into a block and copy the
    lines out (ShortLines): the plain loop, then the copy of one group and
    its break per line."""
    spread = [l for l in _from(loops, {"SpreadLines"}) if l.load_stride()]
    if spread:
        width = {"x": 16, "y": 32, "z": 64}
        covered = {id(l): sum(width[w] for w, _, _ in l.stores) for l in spread}
        c = [l for l in spread if covered[id(l)] >= 2 * l.load_stride()]
        if not c:
            raise NotFound("a SpreadLines loop whose stores cover twice the bytes it reads")
        fewest = min(covered[id(l)] for l in c)
        loop = _widest([l for l in c if covered[id(l)] == fewest], "")
        return [Part(loop, loop.load_stride())]
    # The plain loop as ShortLines runs it (into its block), where the
    # compiler kept that copy apart.
    groups = [l for l in _from(loops, {"Groups"}) if _ratio(l, 3, 4) and not l.nontemporal()]
    own = [l for l in groups if "ShortLines" in l.function]
    block = plain_encode(loops)[0]
    if own:
        widest = _widest(own, "")
        block = Part(widest, widest.load_stride())
    c = [l for l in _from(loops, {"ShortLineCopies"}) if l.load_stride()]
    copy = _widest(c, "the ShortLineCopies loop of one-group lines (a constant step through the block)")
    # The copy reads characters: 4 per group of 3 input bytes.
    return [block, Part(copy, copy.load_stride() * 3 / 4)]


ROWS = [
    ("D1", "clean decode", clean_decode),
    ("D2", "line decode (76 columns, CR LF)", line_decode),
    ("D3", "scan with 10% garbage (gather + flush)", scan),
    ("E1", "plain encode", plain_encode),
    ("E2", "line encode (76 columns, CR LF)", line_encode),
    ("E3", "spread encode (CR LF after every group)", spread_encode),
    ("D1s", "clean decode, streaming stores", lambda l: clean_decode(l, True)),
    ("E1s", "plain encode, streaming stores", lambda l: plain_encode(l, True)),
]
# Rows only sets with these primitives have (codec/primitives.h): the
# others leave them empty.
NEEDS = {"D1s": "DecodeStreamStep"}


def compile_command(build: Path, source: Path) -> list[str]:
    for entry in json.loads((build / "compile_commands.json").read_text()):
        if Path(entry["file"]).resolve() == source.resolve():
            args = shlex.split(entry["command"])
            # The object's own command, its output made assembly.
            k = args.index("-o")
            del args[k : k + 2]
            args = [a for a in args if a != "-c"]
            return args, entry["directory"]
    raise NotFound(f"{source} in {build}/compile_commands.json")


def _code(assembly: str) -> list[str]:
    """The instructions alone, the labels they name numbered in the order
    they are first named (debug information adds labels of its own)."""
    names: dict[str, str] = {}
    pattern = re.compile(r"\.?L\w+")
    out = []
    for line in assembly.splitlines():
        s = line.split("#", 1)[0].strip()
        if not s or s.startswith(".") or s.endswith(":"):
            continue
        out.append(pattern.sub(lambda m: names.setdefault(m.group(0), f"L{len(names)}"), s))
    return out


def assemble(build: Path, kernel_set: str, out: Path) -> str:
    source = ROOT / "codec" / kernel_set / f"{kernel_set}.cpp"
    args, directory = compile_command(build, source)
    plain, debug = out / f"{kernel_set}.s", out / f"{kernel_set}.g.s"
    for path, extra in ((plain, []), (debug, ["-g"])):
        subprocess.run(args + extra + ["-S", "-o", str(path)], cwd=directory, check=True)
    code, debug_text = _code(plain.read_text()), debug.read_text()
    if code != _code(debug_text):
        raise NotFound(f"{kernel_set}: the code compiled with -g differs from the object's own")
    return debug_text


def mca(mca_path: str, triple: str, cpu: str, body: list[str], iterations: int) -> float:
    text = "\n".join(body) + "\n"
    r = subprocess.run([mca_path, f"-mtriple={triple}", f"-mcpu={cpu}", f"-iterations={iterations}",
                        "-all-views=false", "-summary-view"], input=text, capture_output=True, text=True)
    m = re.search(r"Total Cycles:\s+(\d+)", r.stdout)
    if r.returncode != 0 or not m:
        raise NotFound(f"llvm-mca -mcpu={cpu} failed: {r.stderr.strip()[:500]}")
    return int(m.group(1)) / iterations


def driver_loops(assembly: str) -> list[asm_loops.Loop]:
    loops = asm_loops.loops_of(assembly)
    drivers = {d: asm_loops.source_functions(str(ROOT / d)) for d in DRIVERS}
    for l in loops:
        l.source = asm_loops.source_function_of(l, drivers)
    return [l for l in loops if l.source]


def describe(loop: asm_loops.Loop) -> str:
    return (f"{loop.source} in {loop.function} at {loop.label}: {len(loop.instructions)} instructions, "
            f"reads {loop.load_stride()} and writes {loop.store_stride()} bytes a pass, "
            f"{len(loop.loads)} vector loads, {len(loop.stores)} vector stores "
            f"({'non-temporal, ' if loop.nontemporal() else ''}{loop.stack_stores} to the stack)")


def find_rows(assembly: str, name: str, kernel_set: str, partial: bool = False):
    loops = driver_loops(assembly)
    primitives = (ROOT / "codec" / kernel_set / "primitives.h").read_text()
    rows = {}
    for key, _, pick in ROWS:
        if key in NEEDS and NEEDS[key] not in primitives:
            continue
        try:
            rows[key] = pick(loops)
        except NotFound as e:
            if not partial:
                raise NotFound(f"{name}: found no {e}") from None
            print(f"model.py: {name} {key}: found no {e}", file=sys.stderr)
            rows[key] = None
    return rows


def model(build: Path, triple: str, label: str, out: Path, mca_path: str, iterations: int, partial: bool):
    """{(set, row): {cpu: cycles per 64 input bytes}} and the loops used."""
    out = out.resolve()
    out.mkdir(parents=True, exist_ok=True)
    if missing := [s for s in SETS if s not in RUNS]:
        raise NotFound(f"no CPU models name the set(s) {', '.join(missing)} (RUNS in bench/mca/model.py)")
    figures, used = {}, {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=int(os.environ.get("KVZ_MCA_JOBS", "6"))) as pool:
        assemblies = dict(zip(SETS, pool.map(lambda s: assemble(build, s, out), SETS)))
        jobs = {}
        for s in SETS:
            rows = find_rows(assemblies[s], f"{label} {s}", s, partial)
            for key, parts in rows.items():
                used[(s, key)] = parts
                if parts is None:
                    continue
                for k, part in enumerate(parts):
                    (out / f"{s}-{key}-{k}.s").write_text("\n".join(part.loop.body) + "\n")
                    for cpu in CPUS:
                        if cpu in RUNS[s]:
                            jobs[(s, key, k, cpu)] = pool.submit(mca, mca_path, triple, cpu, part.loop.body, iterations)
        for (s, key, k, cpu), job in jobs.items():
            part = used[(s, key)][k]
            per64 = job.result() * 64 / part.input_bytes * part.weight
            figures.setdefault((s, key), {}).setdefault(cpu, 0.0)
            figures[(s, key)][cpu] += per64
    return figures, used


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
    for s in SETS:
        for key, name, _ in ROWS:
            if (s, key) not in used:
                continue
            parts = used[(s, key)]
            if parts is None:
                lines.append(f"| {s} | {key} {name} | loop not found |" + " |" * (len(head) - 3))
                continue
            bytes_pass = " + ".join(f"{p.input_bytes:g}" for p in parts)
            cells = [f"{figures[(s, key)][c]:.1f}" if c in figures[(s, key)] else "" for c in CPUS]
            row = [s, f"{key} {name}", bytes_pass] + cells
            if measured:
                m = measured.get((s, key))
                row.append(f"{m:.1f}" if m is not None else "")
            lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines) + "\n"


def loops_used(used) -> str:
    out = []
    for (s, key), parts in used.items():
        for p in parts or []:
            out.append(f"{s} {key}: {describe(p.loop)}")
    return "\n".join(out) + "\n"


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", type=Path, required=True, help="a configured build directory (compile_commands.json)")
    ap.add_argument("--triple", default="x86_64-unknown-linux-gnu")
    ap.add_argument("--label", default="64-bit")
    ap.add_argument("--out", type=Path, required=True, help="where the assembly, the loops and the table go")
    ap.add_argument("--mca", default="llvm-mca-19")
    ap.add_argument("--iterations", type=int, default=1000)
    ap.add_argument("--measured", type=Path, help="lines 'set row cycles' from measure")
    ap.add_argument("--measured-cpu", default="this CPU")
    ap.add_argument("--partial", action="store_true", help="a loop not found leaves its row empty instead of stopping")
    ap.add_argument("--list", metavar="SET", help="only list the driver loops found in SET's assembly")
    a = ap.parse_args()
    if a.list:
        a.out = a.out.resolve()
        a.out.mkdir(parents=True, exist_ok=True)
        for loop in driver_loops(assemble(a.build, a.list, a.out)):
            print(describe(loop))
        return 0
    try:
        figures, used = model(a.build, a.triple, a.label, a.out, a.mca, a.iterations, a.partial)
    except NotFound as e:
        print(f"model.py: cannot model the loops: {e}", file=sys.stderr)
        return 1
    text = table(figures, used, read_measured(a.measured), a.measured_cpu)
    (a.out / "table.md").write_text(text)
    (a.out / "loops.txt").write_text(loops_used(used))
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
