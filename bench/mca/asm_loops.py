"""The loops of a compiler's assembly output (GCC, AT&T syntax, ELF or PE).

An object's assembly is read into functions; a function's loops are the
stretches of code, in the order the compiler laid them out, from a label to
a jump back to it, with no other way through them than straight on: every
other jump in a loop leaves it (or skips forward inside it), and it holds
no call and no return. That is the shape GCC gives a hot loop, its rare
paths moved out of line, and the shape llvm-mca simulates: the instructions
once after another, again and again.

For each loop it records what tells one loop of the codec from another
without its name: the vector loads and stores and the registers their
addresses are built from, and how far each such register moves on every
pass (so the bytes read and written per pass).
"""

from __future__ import annotations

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
    body: list[str]  # the loop's lines: its label, its instructions, the inner labels
    instructions: list[Instruction]
    moves: dict[str, int] = field(default_factory=dict)  # register -> bytes moved per pass
    written: set[str] = field(default_factory=set)  # registers written in the loop
    # (width, address registers with their scales); stores also whether non-temporal
    loads: list[tuple[str, dict[str, int]]] = field(default_factory=list)
    stores: list[tuple[str, dict[str, int], bool]] = field(default_factory=list)

    def vector_mnemonics(self) -> list[str]:
        return [i.mnemonic for i in self.instructions if any(_VECTOR_REG.search(o) for o in i.operands)]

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


def _is_unconditional_exit(ins: Instruction) -> bool:
    m = ins.mnemonic
    return m == "jmp" or m.startswith("ret") or m.startswith("call") or m in ("ud2", "hlt")


def read_functions(assembly: str) -> dict[str, list[str]]:
    """Each function's lines (labels and instructions, directives dropped),
    by its mangled name."""
    functions: dict[str, list[str]] = {}
    function_names = set(re.findall(r"^\s*\.type\s+([^,\s]+),\s*@function", assembly, re.M))
    function_names |= set(re.findall(r"^\s*\.def\s+([^;\s]+);.*\.type\s+32;", assembly, re.M))
    current: list[str] | None = None
    for raw in assembly.splitlines():
        line = raw.split("#", 1)[0].rstrip() if not raw.lstrip().startswith("#") else ""
        if not line.strip():
            continue
        m = _LABEL.match(line)
        if m and m.group(1) in function_names:
            current = functions.setdefault(m.group(1), [])
            continue
        if current is None:
            continue
        stripped = line.strip()
        if stripped in (".cfi_endproc", ".seh_endproc") or stripped.startswith(".size"):
            current = None
            continue
        if m:
            current.append(m.group(1) + ":")
        elif not stripped.startswith("."):
            current.append("\t" + stripped)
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
            if not regs or set(regs) & _STACK_REGS or "%rip" in regs:
                continue  # constants and the stack
            width = max(vectors, key=lambda v: v[1])[1]
            if k == len(ins.operands) - 1:
                loop.stores.append((width, regs, ins.mnemonic.startswith(_NONTEMPORAL)))
            else:
                loop.loads.append((width, regs))


def find_loops(function: str, lines: list[str]) -> list[Loop]:
    """The function's loops, as the module's docstring describes them."""
    labels = {line[:-1]: k for k, line in enumerate(lines) if line.endswith(":")}
    loops = []
    for end, line in enumerate(lines):
        if line.endswith(":"):
            continue
        ins = _parse_instruction(line)
        target = _jump_target(ins)
        if target is None or target not in labels or labels[target] >= end:
            continue
        start = labels[target]
        body = lines[start : end + 1]
        parsed = [_parse_instruction(l) for l in body[1:] if not l.endswith(":")]
        # Straight through: nothing in between that does not come back.
        if any(_is_unconditional_exit(i) for i in parsed[:-1]):
            continue
        loop = Loop(function, target, body, parsed)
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
