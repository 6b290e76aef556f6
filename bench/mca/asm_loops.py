"""The hot loops of a compiler's assembly output (GCC, AT&T syntax, ELF or
PE/COFF), as llvm-mca simulates them: the instructions of one pass, one
after another, again and again.

An object's assembly is read into functions and their basic blocks. For
every jump back to a block laid out before it, the loop is the way round
from that block to the jump with the fewest jumps taken (the compiler lays
the path it expects straight on and moves rare paths out of line), through
no call, return or indirect jump, and holding no shorter loop of its own.

For each loop it records what tells one loop of the codec from another
without its name: the source lines of its instructions (assembly made with
-g), the vector loads and stores and the registers their addresses are
built from, and how far each such register moves on every pass (so the
bytes read and written per pass).
"""

from __future__ import annotations

import heapq
import re
import subprocess
from dataclasses import dataclass, field

_LABEL = re.compile(r"^([A-Za-z_.$][\w.$@]*):")
_VECTOR_REG = re.compile(r"%[xyz]mm\d+")
_MEM = re.compile(r"(-?(?:0x)?[\w.$@+-]*)?\((%\w+)?(?:,(%\w+)(?:,(\d))?)?\)")
_STACK_REGS = {"%rsp", "%rbp", "%esp", "%ebp"}
_NONTEMPORAL = ("movnt", "vmovnt")
# Instructions that name a register last without writing it.
_READ_ONLY = ("cmp", "test", "bt", "vptest", "ptest", "kortest", "ktest", "vucomi", "vcomi", "ucomi", "comi")


@dataclass
class Instruction:
    text: str  # the line as the compiler wrote it, without its indentation
    mnemonic: str
    operands: list[str]


@dataclass
class Loop:
    function: str  # demangled
    label: str
    body: list[str]  # the loop's lines in the order of a pass: labels and instructions
    instructions: list[Instruction]
    sources: list[tuple[str, int]]  # the source lines of its instructions (with -g)
    source: str | None = None  # the driver function most of them lie in
    moves: dict[str, int] = field(default_factory=dict)  # register -> bytes moved per pass
    written: set[str] = field(default_factory=set)  # registers written in the loop
    stack_stores: int = 0  # vector stores to the stack (spills, local buffers)
    # (width, address registers with their scales); stores also whether non-temporal
    loads: list[tuple[str, dict[str, int]]] = field(default_factory=list)
    stores: list[tuple[str, dict[str, int], bool]] = field(default_factory=list)

    def stride(self, registers: dict[str, int]) -> int | None:
        """How far an address built from these registers (with their
        scales) moves per pass: None unless every one of them that is
        written in the loop moves by a constant, and one does."""
        if any(r in self.written and r not in self.moves for r in registers):
            return None
        moved = [self.moves[r] * scale for r, scale in registers.items() if r in self.moves]
        return sum(moved) if moved else None

    def load_stride(self) -> int | None:
        steps = {s for _, regs in self.loads if (s := self.stride(regs)) is not None}
        return max(steps) if steps else None

    def store_stride(self) -> int | None:
        steps = {s for _, regs, _ in self.stores if (s := self.stride(regs)) is not None}
        return max(steps) if steps else None

    def nontemporal(self) -> bool:
        return any(nt for _, _, nt in self.stores)


def _split_operands(text: str) -> list[str]:
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += ch
    if current.strip():
        parts.append(current.strip())
    return parts


def _parse_instruction(line: str) -> Instruction:
    text = line.strip()
    head, _, rest = text.partition("\t") if "\t" in text else text.partition(" ")
    return Instruction(text, head.strip(), _split_operands(rest.strip()))


def _jump_target(ins: Instruction) -> str | None:
    if not ins.mnemonic.startswith("j") or len(ins.operands) != 1:
        return None
    target = ins.operands[0]
    return None if target.startswith("*") else target


def read_functions(assembly: str) -> dict[str, list[tuple[str, tuple[str, int] | None]]]:
    """Each function's lines (labels and instructions, directives dropped),
    by its mangled name, each instruction with the source file and line
    the compiler gave it (with -g), else None."""
    functions: dict[str, list[tuple[str, tuple[str, int] | None]]] = {}
    function_names = set(re.findall(r"^\s*\.type\s+([^,\s]+),\s*@function", assembly, re.M))
    function_names |= set(re.findall(r"^\s*\.def\s+([^;\s]+);.*\.type\s+32;", assembly, re.M))
    files: dict[str, str] = {}
    for number, *parts in re.findall(r'^\s*\.file\s+(\d+)\s+"([^"]*)"(?:\s+"([^"]*)")?', assembly, re.M):
        files[number] = parts[1] if parts[1] else parts[0]
    current = None
    source = None
    for raw in assembly.splitlines():
        stripped = raw.strip()
        if stripped.startswith(".loc"):
            fields = stripped.split()
            source = (files.get(fields[1], fields[1]), int(fields[2]))
            continue
        line = stripped.split("#", 1)[0].rstrip() if not stripped.startswith("#") else ""
        # Where inline assembly begins and ends ("#APP" on ELF, "/APP" on
        # 32-bit Windows).
        if not line or line in ("/APP", "/NO_APP"):
            continue
        m = _LABEL.match(line)
        if m and m.group(1) in function_names:
            current = functions.setdefault(m.group(1), [])
            continue
        if current is None:
            continue
        if line in (".cfi_endproc", ".seh_endproc") or line.startswith(".size"):
            current = None
            continue
        if m:
            current.append((m.group(1) + ":", None))
        elif not line.startswith("."):
            current.append(("\t" + line, source))
    return functions


def demangle(names: list[str]) -> dict[str, str]:
    """Demangled names, with the leading underscore of 32-bit Windows
    symbols taken off first."""
    plain = [n[1:] if n.startswith("__Z") else n for n in names]
    out = subprocess.run(["c++filt"], input="\n".join(plain), capture_output=True, text=True, check=True).stdout
    return dict(zip(names, out.splitlines()))


def _written(instructions: list[Instruction]) -> set[str]:
    return {i.operands[-1] for i in instructions
            if i.operands and i.operands[-1].startswith("%") and not i.mnemonic.startswith(_READ_ONLY)}


def _moves(instructions: list[Instruction]) -> dict[str, int]:
    """Registers that move by a constant on every pass, and by how much:
    added to once (add, sub, lea of the register itself plus a constant),
    written no other way in the loop."""
    adds: dict[str, int] = {}
    written: dict[str, int] = {}
    for ins in instructions:
        ops = ins.operands
        if not ops:
            continue
        dest = ops[-1]
        if not dest.startswith("%") or ins.mnemonic.startswith(_READ_ONLY):
            continue
        written[dest] = written.get(dest, 0) + 1
        base = ins.mnemonic.rstrip("lq")
        if base in ("add", "sub") and len(ops) == 2 and ops[0].startswith("$"):
            try:
                n = int(ops[0][1:], 0)
            except ValueError:
                continue
            adds[dest] = adds.get(dest, 0) + (n if base == "add" else -n)
        elif base == "lea" and len(ops) == 2:
            m = _MEM.fullmatch(ops[0])
            if m and m.group(2) == dest and m.group(3) is None:
                try:
                    adds[dest] = adds.get(dest, 0) + int(m.group(1) or "0", 0)
                except ValueError:
                    pass
    add_counts: dict[str, int] = {}
    for ins in instructions:
        ops = ins.operands
        if len(ops) == 2 and ops[-1] in adds:
            base = ins.mnemonic.rstrip("lq")
            if (base in ("add", "sub") and ops[0].startswith("$")) or (base == "lea" and ops[0].endswith("(" + ops[-1] + ")")):
                add_counts[ops[-1]] = add_counts.get(ops[-1], 0) + 1
    return {r: n for r, n in adds.items() if n != 0 and written.get(r) == add_counts.get(r)}


def _memory_accesses(loop: Loop) -> None:
    for ins in loop.instructions:
        if ins.mnemonic.startswith(("lea", "prefetch", "j", "call")):
            continue
        vectors = [o for o in ins.operands if _VECTOR_REG.fullmatch(o.split("{")[0])]
        if not vectors:
            continue
        for k, op in enumerate(ins.operands):
            m = _MEM.fullmatch(op.split("{")[0])
            if not m:
                continue
            regs = {r: 1 for r in (m.group(2),) if r}
            if m.group(3):
                regs[m.group(3)] = regs.get(m.group(3), 0) + int(m.group(4) or "1")
            if not regs or "%rip" in regs:
                continue  # constants
            if set(regs) & _STACK_REGS:
                if k == len(ins.operands) - 1:
                    loop.stack_stores += 1
                continue
            width = max(vectors, key=lambda v: v[1])[1]
            if k == len(ins.operands) - 1:
                loop.stores.append((width, regs, ins.mnemonic.startswith(_NONTEMPORAL)))
            else:
                loop.loads.append((width, regs))


@dataclass
class _Block:
    label: str | None
    entries: list  # (line, source) of its instructions, the label first if any
    instructions: list[Instruction]
    targets: list[int] = field(default_factory=list)  # blocks it jumps to
    falls_to: int | None = None  # the block it runs on into
    closed: bool = False  # holds a call, a return or an indirect jump: no hot loop goes through it


def _blocks(entries) -> list[_Block]:
    blocks: list[_Block] = []
    current = None
    for text, source in entries:
        if text.endswith(":"):
            current = _Block(text[:-1], [(text, source)], [])
            blocks.append(current)
            continue
        if current is None:
            current = _Block(None, [], [])
            blocks.append(current)
        ins = _parse_instruction(text)
        current.entries.append((text, source))
        current.instructions.append(ins)
        if ins.mnemonic.startswith(("j", "ret", "call", "ud2")):
            current = None
    index = {b.label: k for k, b in enumerate(blocks) if b.label}
    for k, b in enumerate(blocks):
        last = b.instructions[-1] if b.instructions else None
        ends = last is not None and (last.mnemonic == "jmp" or last.mnemonic.startswith(("ret", "ud2")))
        if not ends and k + 1 < len(blocks):
            b.falls_to = k + 1
        for ins in b.instructions:
            target = _jump_target(ins)
            if target in index:
                b.targets.append(index[target])
            elif ins.mnemonic.startswith(("j", "call", "ret")) and target is None:
                b.closed = True
            if ins.mnemonic.startswith(("call", "ret")):
                b.closed = True
    return blocks


def _shortest_path(blocks: list[_Block], start: int, goal: int, limit: int = 64) -> list[int] | None:
    """The way from start to goal with the fewest jumps taken, then the
    fewest blocks: the compiler lays the path it expects straight on, so a
    jump over part of a loop (a rare case skipping its stores) is the way
    not taken."""
    best = {start: (0, 0)}
    previous = {start: None}
    queue = [(0, 0, start)]
    while queue:
        jumps, length, k = heapq.heappop(queue)
        if (jumps, length) != best[k]:
            continue
        if k == goal:
            path = []
            while k is not None:
                path.append(k)
                k = previous[k]
            return path[::-1]
        if length >= limit:
            continue
        b = blocks[k]
        steps = ([(b.falls_to, 0)] if b.falls_to is not None else []) + [(t, 1) for t in b.targets]
        for n, taken in steps:
            if blocks[n].closed:
                continue
            cost = (jumps + taken, length + 1)
            if n not in best or cost < best[n]:
                best[n] = cost
                previous[n] = k
                heapq.heappush(queue, (cost[0], cost[1], n))
    return None


def find_loops(function: str, entries: list[tuple[str, tuple[str, int] | None]]) -> list[Loop]:
    """The function's innermost loops: for every jump back (to a block
    laid out before it), the likeliest way round from its target to it
    (_shortest_path), through no call or return, if that way holds no
    shorter loop."""
    # Only the labels jumps name begin blocks (debug information adds many).
    named = {t for text, _ in entries if not text.endswith(":") and (t := _jump_target(_parse_instruction(text)))}
    blocks = _blocks([(text, src) for text, src in entries if not text.endswith(":") or text[:-1] in named])
    loops = []
    seen = set()
    for u, block in enumerate(blocks):
        if block.closed:
            continue
        for h in block.targets:
            if h > u or blocks[h].closed:
                continue
            path = _shortest_path(blocks, h, u)
            if path is None or tuple(path) in seen:
                continue
            seen.add(tuple(path))
            position = {k: n for n, k in enumerate(path)}
            # A jump from inside the way back to a block before it there: a
            # shorter loop, found on its own.
            inner = any(t in position and position[t] <= n and not (k == u and t == h)
                        for n, k in enumerate(path) for t in blocks[k].targets)
            if inner:
                continue
            trace = [e for k in path for e in blocks[k].entries]
            body = [text for text, _ in trace]
            parsed = [ins for k in path for ins in blocks[k].instructions]
            sources = [src for text, src in trace if src is not None and not text.endswith(":")]
            loop = Loop(function, blocks[h].label or "?", body, parsed, sources)
            loop.moves = _moves(parsed)
            loop.written = _written(parsed)
            _memory_accesses(loop)
            loops.append(loop)
    return loops


def loops_of(assembly: str) -> list[Loop]:
    functions = read_functions(assembly)
    names = demangle(list(functions))
    found = []
    for mangled, lines in functions.items():
        found.extend(find_loops(names[mangled], lines))
    return found


def source_functions(path: str) -> list[tuple[str, int, int]]:
    """The functions defined in a C++ source file, innermost last: name,
    first and last line. A light reading, enough for the drivers: a brace
    opened after "name(...)" (and qualifiers) that is no control
    statement."""
    text = open(path, encoding="utf-8").read()
    # Comments, strings and characters blanked, lines kept.
    text = re.sub(r"//[^\n]*|/\*.*?\*/|'(?:\\.|[^'\\])'|\"(?:\\.|[^\"\\])*\"",
                  lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)
    keywords = {"constexpr", "if", "for", "while", "switch", "catch", "return", "sizeof", "alignas", "decltype", "requires"}
    found = []
    stack = []  # (name or None, line)
    line = 1
    pending = 0  # where the text since the last statement began
    for k, ch in enumerate(text):
        if ch == "\n":
            line += 1
        elif ch == "{":
            head = text[pending:k]
            m = re.search(r"(\w+)\s*(?:<[^<>]*>)?\s*\([^{};]*\)\s*(?:const)?\s*(?:noexcept)?\s*(?:requires[^{]*)?(?:->[^{]*)?$",
                          head.replace("\n", " "))
            balanced = head.count("(") == head.count(")")
            name = m.group(1) if m and balanced and m.group(1) not in keywords and "=" not in head.split("(")[0] else None
            stack.append((name, line))
            pending = k + 1
        elif ch == "}":
            if stack:
                name, first = stack.pop()
                if name:
                    found.append((name, first, line))
            pending = k + 1
        elif ch == ";":
            pending = k + 1
    return found


def enclosing_function(functions: list[tuple[str, int, int]], line: int) -> str | None:
    best = None
    for name, first, last in functions:
        if first <= line <= last and (best is None or first >= best[1]):
            best = (name, first, last)
    return best[0] if best else None


def source_function_of(loop: Loop, drivers: dict[str, list[tuple[str, int, int]]]) -> str | None:
    """The driver function most of the loop's driver lines lie in."""
    votes: dict[str, int] = {}
    for path, line in loop.sources:
        for driver, functions in drivers.items():
            if path.endswith(driver):
                name = enclosing_function(functions, line)
                if name:
                    votes[name] = votes.get(name, 0) + 1
    return max(votes, key=votes.get) if votes else None
