"""The marked loops of a compiler's assembly (GCC, AT&T syntax, ELF or
PE/COFF): one pass of each loop the drivers mark (codec/loop_marks.h), as
llvm-mca is to simulate it, again and again.

The mark "# LLVM-MCA-BEGIN <name> key=value ..." stands before a loop and
"# LLVM-MCA-END" after it, on every way out. The compiler lays the loop
out as it likes between them: it may rotate it, leave the code of a rare
way out (a break, the end of the run) inside it, or copy it. A pass is
therefore read along the jumps, not the lines: of the ways round that a run
can take between the two marks, through no call, return or indirect jump,
the one with the fewest jumps taken (the compiler lays the way it expects
straight on), then the fewest blocks.
"""

from __future__ import annotations

import heapq
import re
from dataclasses import dataclass

BEGIN, END = "# LLVM-MCA-BEGIN", "# LLVM-MCA-END"
_LABEL = re.compile(r"^([A-Za-z_.$][\w.$@]*):")


@dataclass
class Loop:
    name: str
    keys: dict[str, int]  # what the mark says: step, streaming, ...
    body: list[str]  # one pass: its labels and instructions, from its first block as laid out
    jumps: int = 0  # the jumps a pass takes
    lost: str | None = None  # why no pass could be read

    @property
    def mark(self) -> str:
        return " ".join([self.name] + [f"{k}={v}" for k, v in self.keys.items()])

    def instructions(self) -> list[str]:
        return [line for line in self.body if not line.endswith(":")]


@dataclass
class _Block:
    lines: list[str]  # its label (if any) and instructions
    mark: str | None = None  # the mark it begins with
    targets: tuple[str, ...] = ()  # the label it jumps to
    falls_on: bool = True  # runs on into the next block
    closed: bool = False  # a call, return or indirect jump: no pass goes through it


_PREFIXES = ("rep", "repz", "notrack", "bnd")


def _blocks(assembly: str) -> tuple[list[_Block], dict[str, int]]:
    """The assembly cut into blocks at labels, marks and jumps."""
    blocks = [_Block([])]
    labels = {}
    for raw in assembly.splitlines():
        text = raw.strip()
        if text.startswith((BEGIN, END)):
            blocks.append(_Block([], mark=text))
            continue
        code = text.split("#", 1)[0].strip()
        # Directives, and where inline assembly begins and ends ("/APP" on
        # 32-bit Windows), are no code.
        if not code or code.startswith(".") and not _LABEL.match(code) or code in ("/APP", "/NO_APP"):
            continue
        if m := _LABEL.match(code):
            blocks.append(_Block([code]))
            labels[m.group(1)] = len(blocks) - 1
            continue
        words = code.split()
        op, operand = (words[1], words[2:]) if words[0] in _PREFIXES and len(words) > 1 else (words[0], words[1:])
        block = blocks[-1]
        block.lines.append("\t" + code)
        if op.startswith(("call", "ret", "ud2")) or (op.startswith("j") and operand and operand[0].startswith("*")):
            block.closed = True
        if op.startswith(("j", "ret", "ud2")):
            block.targets = tuple(operand[:1]) if op.startswith("j") else ()
            block.falls_on = op.startswith("j") and op != "jmp"
            blocks.append(_Block([]))
    return blocks, labels


def _successors(blocks: list[_Block], labels: dict[str, int], k: int) -> list[tuple[int, int]]:
    """The blocks a block goes on to, each with 1 where it jumps there."""
    b = blocks[k]
    steps = [(k + 1, 0)] if b.falls_on and k + 1 < len(blocks) else []
    return steps + [(labels[t], 1) for t in b.targets if t in labels]


def _region(blocks: list[_Block], labels: dict[str, int], begin: int) -> set[int]:
    """The blocks a run reaches from the mark before the loop without
    passing another mark (the one after the loop, on every way out) or a
    call, return or indirect jump."""
    region, todo = set(), [begin]
    while todo:
        k = todo.pop()
        for n, _ in _successors(blocks, labels, k):
            if n not in region and not blocks[n].mark and not blocks[n].closed:
                region.add(n)
                todo.append(n)
    return region


def _round(blocks: list[_Block], labels: dict[str, int], head: int, region: set[int]) -> tuple | None:
    """From block head round to it again inside the region: the way with
    the fewest jumps taken, then the fewest blocks, as (jumps, blocks, the
    blocks from head on)."""
    queue = [(taken, 1, n, (head,)) for n, taken in _successors(blocks, labels, head) if n in region]
    heapq.heapify(queue)
    seen = set()
    while queue:
        jumps, length, k, way = heapq.heappop(queue)
        if k == head:
            return jumps, length, list(way)
        if k in seen:
            continue
        seen.add(k)
        for n, taken in _successors(blocks, labels, k):
            if n in region and n not in seen:
                heapq.heappush(queue, (jumps + taken, length + 1, n, way + (k,)))
    return None


def marked_loops(assembly: str) -> list[Loop]:
    """Every marked loop's pass, in the order of the assembly: of the ways
    round that a run can take between the two marks, the one with the
    fewest jumps taken. Where there is none (the compiler put a copy of the
    mark where no loop follows, or the loop has a call), the reason
    instead."""
    blocks, labels = _blocks(assembly)
    loops = []
    for k, b in enumerate(blocks):
        if not b.mark or b.mark == END:
            continue
        region = _region(blocks, labels, k)
        if not any(line.startswith("\t") for n in region for line in blocks[n].lines):
            continue  # the marks of a loop this instance does not compile
        name, *pairs = b.mark[len(BEGIN):].split()
        loop = Loop(name, {key: int(value) for key, _, value in (p.partition("=") for p in pairs)}, [])
        loops.append(loop)
        if not any(blocks[n].mark == END for r in region | {k} for n, _ in _successors(blocks, labels, r)):
            loop.lost = f"no {END} after it"
            continue
        rounds = [r for h in sorted(region) if (r := _round(blocks, labels, h, region))]
        if not rounds:
            loop.lost = "no loop between it and the mark after it, but through a call, return or indirect jump"
            continue
        loop.jumps, _, way = min(rounds)
        loop.body = [line for n in way for line in blocks[n].lines]
    return loops
