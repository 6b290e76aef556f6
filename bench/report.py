#!/usr/bin/env python3
"""Turns the JSON output of the benchmarks into the results table (markdown),
the data for the chart, and a summary of the targets.

Every figure is MB/s of the raw-byte side (10^6 bytes per second), the
median over repetitions, and its ratio to memcpy of the same amount measured
in the same run (the codec's and the plug-in's programs each measure their
own), beside its ratio to a streaming-store copy, the memory's own limit."""
import argparse
import collections
import datetime
import json
import os
import platform
import statistics

from readme_section import write_section

WORKLOADS = ["E1", "E2", "E3", "D1", "D2", "D3"]
DESCRIPTIONS = {
    "E1": "encode, no breaks",
    "E2": "encode, CR LF every 76",
    "E3": "encode, CR LF every 4",
    "D1": "decode clean padded text",
    "D2": "decode 76-column CR LF text",
    "D3": "decode with 10% garbage",
}
LARGE, SMALL = "64MiB", "48KiB"
# Ratio to memcpy each workload should reach on a CPU with AVX-512 (64 MiB).
TARGETS = {"E1": 1.25, "E2": 1.05, "D1": 1.1, "D2": 1.0, "D3": 0.65}
# Through the plug-in, against the same call with no codec, 64 MiB.
END_TO_END_FLOOR_ALL = 0.9
END_TO_END_FLOOR = {"D3": 0.6}
# Through the plug-in, against the one-pass floor (bench/one_pass_floor.h):
# the ratio each call is held to, by size (garbage text: 0.75 at both).
ONE_PASS_WORKLOADS = ["E1", "E2", "D1", "D2", "D3"]
ONE_PASS_TARGETS = {LARGE: {"D3": 0.75}, SMALL: {"D3": 0.75}}
ONE_PASS_TARGET_ALL = {LARGE: 0.95, SMALL: 0.9}
OBSERVED_LIMIT = 0.03
# In cache (48 KiB) the AVX-512 kernels are held to these ratios to memcpy,
# by the state memcpy runs in (near 70 or near 118 GB/s on the Zen 5 they
# were set on; the state is taken from memcpy's 48 KiB figure in the same
# run): the README's goal column and the report's targets.
IN_CACHE_GOALS = {"slow": {"E1": 0.72, "E2": 0.42, "D1": 0.64, "D2": 0.36, "D3": 0.24},
                  "fast": {"E1": 0.58, "E2": 0.36, "D1": 0.55, "D2": 0.35, "D3": 0.25}}
FAST_MEMCPY_MBPS = 94_000
# The 32-bit DLL's kernels against the native build's, both sizes.
WIN32_KERNEL_GOAL = 0.85
README_BEGIN, README_END = "<!-- perf-table-begin -->", "<!-- perf-table-end -->"


def load(paths):
    """name -> list of (bytes_per_second, real_time_ns, page faults or None) over repetitions."""
    runs = collections.defaultdict(list)
    context = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        context.update(data.get("context", {}))
        for b in data["benchmarks"]:
            if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
                continue
            name = b.get("run_name", b["name"])
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            runs[name].append((b.get("bytes_per_second", 0.0), b["real_time"] * scale, b.get("faults")))
    return runs, context


def load_win32(folder):
    """The raw lines of bench/win32.sh ("name MB/s ..."), by file stem
    (native-codec, win32-codec, native-export, win32-export), each
    name -> its numbers; empty where the 32-bit run was not made."""
    lines = {}
    for stem in ("native-codec", "win32-codec", "native-export", "win32-export"):
        table = {}
        try:
            with open(os.path.join(folder, f"{stem}.txt")) as f:
                for line in f:
                    fields = line.split()
                    if len(fields) >= 2 and fields[0] != "kernels":
                        try:
                            table[fields[0]] = [float(x) for x in fields[1:]]
                        except ValueError:
                            pass
        except OSError:
            pass
        lines[stem] = table
    return lines


def median_rate(runs, name):
    if name not in runs:
        return None
    return statistics.median(r for r, _, _ in runs[name]) / 1e6


def median_time(runs, name):
    if name not in runs:
        return None
    return statistics.median(t for _, t, _ in runs[name])


def difference_us(runs, name, base):
    """How much longer a call of `name` takes than one of `base`, in µs."""
    t, t0 = median_time(runs, name), median_time(runs, base)
    return None if t is None or t0 is None else (t - t0) / 1e3


def median_counter(runs, name, counter):
    values = [c for _, _, c in runs.get(name, []) if c is not None]
    return statistics.median(values) if values else None


def fmt(x, digits=0):
    return "–" if x is None else f"{x:,.{digits}f}"


def ratio(x, base):
    return None if x is None or not base else x / base


def machine(results):
    """The CPU line and the compiler from machine.txt (written by run.sh)."""
    model, compiler = platform.machine(), "unknown compiler"
    try:
        with open(os.path.join(results, "machine.txt")) as f:
            lines = f.read().splitlines()
        model = lines[0] if lines else model
        compiler = next((l.split(":", 1)[1].strip() for l in lines if l.startswith("compiler:")), compiler)
    except OSError:
        pass
    return model, f"{platform.system()} {platform.release()}", compiler


def kernel_sets(runs):
    """The kernel sets measured on their own ("kvz-<set>"), as found."""
    sets = sorted({n.split("/")[1] for n in runs if n.split("/")[1].startswith("kvz-")} - {"kvz-observed"})
    return sets


PEERS = ["modp", "openssl", "glib"]


CHART_LABELS = {
    "E1": ("E1 encode,", "no breaks"),
    "E2": ("E2 encode,", "CR LF every 76"),
    "E3": ("E3 encode,", "CR LF every 4"),
    "D1": ("D1 decode,", "clean text"),
    "D2": ("D2 decode,", "76-column lines"),
    "D3": ("D3 decode,", "10% garbage"),
}


def write_chart_data(path, runs, sets, model):
    """Ratios at 64 MiB, each series divided by memcpy of its own run; "n/a"
    where a series was not measured. The last column is the streaming copy
    of the codec's run, the memory's limit for a copy."""
    memcpy = median_rate(runs, f"memcpy/libc/{LARGE}")
    memcpyPlugin = median_rate(runs, f"memcpy/plugin-run/{LARGE}")
    stream = ratio(median_rate(runs, f"memcpy/stream/{LARGE}"), memcpy)
    series = [("kvz", "kvz (chosen set)", memcpy)]
    series += [(s_, s_, memcpy) for s_ in sets]
    series += [(p, p, memcpy) for p in PEERS]
    series += [("plugin", "kvz through the plug-in", memcpyPlugin)]
    with open(path, "w") as f:
        f.write(f"# ratio to memcpy of the same run, {LARGE}; machine: {model}\n")
        f.write(f"# series {len(series)}\n")
        f.write("workload what how " + " ".join(f'"{title}"' for _, title, _ in series) + ' "streaming-store copy (memory limit)"\n')
        for w in WORKLOADS:
            values = [ratio(median_rate(runs, f"{w}/{variant}/{LARGE}"), base) for variant, _, base in series]
            values.append(stream)
            what, how = CHART_LABELS[w]
            f.write(f'{w} "{what}" "{how}" ' + " ".join("n/a" if v is None else f"{v:.3f}" for v in values) + "\n")


def memcpy_state(runs):
    """The state memcpy ran in this run, in cache ("fast" or "slow"), by
    which IN_CACHE_GOALS hold."""
    small_memcpy = median_rate(runs, f"memcpy/libc/{SMALL}")
    return "fast" if small_memcpy and small_memcpy >= FAST_MEMCPY_MBPS else "slow"


def readme_block(runs, context, sets, model, win32, when):
    """The table of figures in bench/README.md: every figure from this one run."""
    kernels = context.get("kernels", "?")
    out = []
    add = out.append
    small_memcpy = median_rate(runs, f"memcpy/libc/{SMALL}")
    large_memcpy = median_rate(runs, f"memcpy/libc/{LARGE}")
    state = memcpy_state(runs)
    add(f"Measured on: {model}; kernel set chosen: `{kernels}`; one core (taskset); run {when} UTC by "
        "`bash bench/run.sh`. Every figure below is from that one run; the full tables are in "
        "[`results/results.md`](results/results.md) and "
        "[`results/win32-run.md`](results/win32-run.md).")
    add("")
    add(f"The kernels: MB/s of the raw-byte side as a ratio to memcpy of the same size in the same run "
        f"(memcpy {fmt(large_memcpy)} MB/s at 64 MiB, {fmt(small_memcpy)} MB/s at 48 KiB). The goal in cache is "
        f"for the AVX-512 set, in memcpy's {'faster (near 118 GB/s)' if state == 'fast' else 'slower (near 70 GB/s)'} "
        "state; it applies only where that set is chosen.")
    add("")
    # The chosen set first, then the others measured on their own.
    columns = [("kvz", kernels)] + [(s_, s_[4:]) for s_ in sets if s_[4:] != kernels]
    head = ["workload"] + [f"{name} {size}" for size in (LARGE, SMALL) for _, name in columns]
    head += [f"best peer {LARGE}", f"best peer {SMALL}", "goal 48KiB (avx512)"]
    add("| " + " | ".join(head) + " |")
    add("|---|" + "---:|" * (len(head) - 1))
    for w in WORKLOADS:
        cells = [f"{w} ({DESCRIPTIONS[w]})"]
        for size in (LARGE, SMALL):
            memcpy = median_rate(runs, f"memcpy/libc/{size}")
            for variant, _ in columns:
                cells.append(fmt(ratio(median_rate(runs, f"{w}/{variant}/{size}"), memcpy), 2))
        for size in (LARGE, SMALL):
            memcpy = median_rate(runs, f"memcpy/libc/{size}")
            peers = [(median_rate(runs, f"{w}/{p}/{size}"), p) for p in PEERS]
            peers = [(r, p) for r, p in peers if r is not None]
            best = max(peers) if peers else None
            cells.append("–" if best is None else f"{ratio(best[0], memcpy):.2f} ({best[1]})")
        goal = IN_CACHE_GOALS[state].get(w)
        cells.append("–" if goal is None else f"{goal:.2f}")
        add("| " + " | ".join(cells) + " |")
    add("")
    add("Through the export: the global methods called by the stand-in host, as a ratio to the one-pass floor "
        "(the same call with no codec that reads its input and writes its result once, into scratch taken as "
        "the plug-in takes it, then REALBuildString: the least any codec's call can cost). Native from the "
        "plug-in benchmark; the 32-bit DLL under wine, and the native .so beside it, from `bench/win32.sh` in "
        "the same run.")
    add("")
    add("| workload | native 64MiB | native 48KiB | win32 run: native 64MiB | win32 run: native 48KiB "
        "| 32-bit DLL 64MiB | 32-bit DLL 48KiB | goal 64MiB | goal 48KiB |")
    add("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for w in ONE_PASS_WORKLOADS + ["E3"]:
        cells = [f"{w} ({DESCRIPTIONS[w]})"]
        for size in (LARGE, SMALL):
            cells.append(fmt(ratio(median_rate(runs, f"{w}/plugin/{size}"),
                                   median_rate(runs, f"{w}/plugin-one-pass-floor/{size}")), 2))
        for stem in ("native-export", "win32-export"):
            for size in (LARGE, SMALL):
                figures = win32[stem].get(f"{w}/{size}")
                cells.append("–" if not figures or len(figures) < 3 else f"{figures[2]:.2f}")
        for size in (LARGE, SMALL):
            cells.append(f"{ONE_PASS_TARGETS[size].get(w, ONE_PASS_TARGET_ALL[size])}" if w in ONE_PASS_WORKLOADS
                         else "–")
        add("| " + " | ".join(cells) + " |")
    add("")
    if win32["win32-codec"]:
        add(f"The 32-bit DLL's kernels under wine against the native build's (`bench/win32.sh`, same sources, "
            f"same core; goal {WIN32_KERNEL_GOAL} each):")
        add("")
        add("| workload | 32-bit ÷ native 64MiB | 32-bit ÷ native 48KiB |")
        add("|---|---:|---:|")
        for w in ["memcpy"] + WORKLOADS:
            cells = [w if w == "memcpy" else f"{w} ({DESCRIPTIONS[w]})"]
            for size in (LARGE, SMALL):
                native = win32["native-codec"].get(f"{w}/{size}")
                bit32 = win32["win32-codec"].get(f"{w}/{size}")
                cells.append(fmt(ratio(bit32[0], native[0]), 2) if native and bit32 else "–")
            add("| " + " | ".join(cells) + " |")
        add("")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--results", required=True, help="folder for results.md and chart.dat")
    parser.add_argument("--win32", help="folder of bench/win32.sh's raw lines from the same run")
    parser.add_argument("--readme", help="the Markdown file (bench/README.md) whose table of figures is rewritten from this run")
    parser.add_argument("json", nargs="+")
    args = parser.parse_args()
    when = f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M}"
    runs, context = load([p for p in args.json if os.path.exists(p)])

    model, system, compiler = machine(args.results)
    kernels = context.get("kernels", "?")
    lines = []
    add = lines.append
    add("# Benchmark results")
    add("")
    add(f"Machine: {model}; {system}; {compiler}; "
        f"kernel set chosen: `{kernels}`; one core (taskset). "
        f"Run {when} UTC.")
    add("")
    add("MB/s of the raw-byte side (10^6 bytes/s), median of the repetitions; ×memcpy is the ratio to memcpy "
        "of the same number of raw bytes in the same run, ×stream the ratio to a copy with streaming stores "
        f"(`{context.get('streaming_copy', '?')}` stores, bench/streaming_copy.cpp), the memory's own limit for a copy. "
        "Figures through the plug-in are divided by the yardsticks measured in the plug-in's own run. "
        "– : not measured (the library has no such mode).")
    add("")

    checks = []
    sets = kernel_sets(runs)
    state = memcpy_state(runs)
    for size in (LARGE, SMALL):
        memcpy = median_rate(runs, f"memcpy/libc/{size}")
        stream = median_rate(runs, f"memcpy/stream/{size}")
        # The plug-in program measures its own yardsticks.
        memcpyPlugin = median_rate(runs, f"memcpy/plugin-run/{size}")
        streamPlugin = median_rate(runs, f"memcpy/plugin-run-stream/{size}")
        add(f"## {size} of raw bytes")
        add("")
        add(f"memcpy {fmt(memcpy)} MB/s, streaming-store copy {fmt(stream)} MB/s "
            f"(memcpy = {fmt(ratio(memcpy, stream), 2)} × stream); in the plug-in's run "
            f"{fmt(memcpyPlugin)} and {fmt(streamPlugin)} MB/s.")
        add("")
        head = ["workload", "kvz MB/s", "×memcpy", "×stream", "observed MB/s", "observed cost"]
        head += [f"{s_} MB/s" for s_ in sets] + [f"{p} MB/s" for p in PEERS]
        add("| " + " | ".join(head) + " |")
        add("|---|" + "---:|" * (len(head) - 1))
        for w in WORKLOADS:
            kvz = median_rate(runs, f"{w}/kvz/{size}")
            observed = median_rate(runs, f"{w}/kvz-observed/{size}")
            cost = None if kvz is None or observed is None else kvz / observed - 1
            cells = [f"{w} ({DESCRIPTIONS[w]})", fmt(kvz), fmt(ratio(kvz, memcpy), 2), fmt(ratio(kvz, stream), 2),
                     fmt(observed), "–" if cost is None else f"{cost * 100:+.1f}%"]
            for variant in sets + PEERS:
                cells.append(fmt(median_rate(runs, f"{w}/{variant}/{size}")))
            add("| " + " | ".join(cells) + " |")
            if size == LARGE and w in TARGETS:
                checks.append((f"{w} 64 MiB ≥ {TARGETS[w]}× memcpy", ratio(kvz, memcpy), TARGETS[w]))
            if size == SMALL and w in IN_CACHE_GOALS[state]:
                goal = IN_CACHE_GOALS[state][w]
                checks.append((f"{w} 48 KiB ≥ {goal}× memcpy (AVX-512 goal, memcpy {state})", ratio(kvz, memcpy), goal))
            if cost is not None:
                checks.append((f"{w} {size} observed within {OBSERVED_LIMIT * 100:.0f}%", -cost, -OBSERVED_LIMIT))
        add("")
        add(f"Through the plug-in ({size}): the global methods called by the stand-in host; "
            "\"no codec\" is the same call with no codec at all (fresh scratch from the OS, the result written once, "
            "the host's copy of it), \"no codec, input read\" the same with the input read once as well, as any codec "
            "must read it; ratios to this run's memcpy and streaming copy.")
        add("")
        add("| workload | plug-in MB/s | ×memcpy | ×stream | ×memcpy, one host copy | no codec MB/s | no codec ×memcpy "
            "| plug-in ÷ no codec | no codec, input read MB/s | plug-in ÷ that | page faults per call (no codec) |")
        add("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for w in WORKLOADS:
            plugin = median_rate(runs, f"{w}/plugin/{size}")
            # The stand-in's own handling of the result string taken out and
            # one memcpy (the host's copy of the result) put back in.
            t_plugin = median_time(runs, f"{w}/plugin/{size}")
            t_string = median_time(runs, f"{w}/standin-string/{size}")
            t_memcpy = median_time(runs, f"memcpy/plugin-run/{size}")
            adjusted = None
            if None not in (t_plugin, t_string, t_memcpy, plugin):
                out_ratio = {"E1": 4 / 3, "E2": 78 / 57, "E3": 2.0}.get(w, 1.0)
                t_adjusted = t_plugin - t_string + t_memcpy * out_ratio
                if t_adjusted > 0:
                    adjusted = plugin * t_plugin / t_adjusted
            floor = median_rate(runs, f"{w}/plugin-floor/{size}")
            floor_read = median_rate(runs, f"{w}/plugin-floor-read/{size}")
            faults = median_counter(runs, f"{w}/plugin/{size}", "faults")
            floor_faults = median_counter(runs, f"{w}/plugin-floor/{size}", "faults")
            cells = [f"{w} ({DESCRIPTIONS[w]})", fmt(plugin), fmt(ratio(plugin, memcpyPlugin), 2),
                     fmt(ratio(plugin, streamPlugin), 2), fmt(ratio(adjusted, memcpyPlugin), 2), fmt(floor),
                     fmt(ratio(floor, memcpyPlugin), 2), fmt(ratio(plugin, floor), 2), fmt(floor_read),
                     fmt(ratio(plugin, floor_read), 2), f"{fmt(faults)} ({fmt(floor_faults)})"]
            add("| " + " | ".join(cells) + " |")
            if size == LARGE and plugin is not None and floor is not None:
                limit = END_TO_END_FLOOR.get(w, END_TO_END_FLOOR_ALL)
                checks.append((f"{w} 64 MiB through the plug-in ≥ {limit}× the call with no codec",
                               ratio(plugin, floor), limit))
        add("")
        add(f"Against the one-pass floor ({size}): the same call with no codec that reads its input once and "
            "writes its result once in one pass (a copy as far as both go, the rest read or written; streaming "
            "stores for results of 8 MiB and more, as the codec's), into fresh scratch of the plug-in's size, "
            "handed to REALBuildString (bench/one_pass_floor.h). The least any codec's call can cost.")
        add("")
        add("Where a call's time goes beyond the floor: \"call − floor\" is the plug-in's call less the floor's "
            "call, \"kernel − memcpy\" the chosen kernel alone (the codec benchmark) less memcpy of as many raw "
            "bytes, both in µs per call. Where the two agree, all that the call loses to the floor is the kernel's "
            "own pace against a copy.")
        add("")
        add("| workload | plug-in MB/s | one-pass floor MB/s | floor ×memcpy | plug-in ÷ one-pass floor | target "
            "| call − floor µs | kernel − memcpy µs | page faults per call (floor) |")
        add("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
        for w in WORKLOADS:
            plugin = median_rate(runs, f"{w}/plugin/{size}")
            one_pass = median_rate(runs, f"{w}/plugin-one-pass-floor/{size}")
            limit = ONE_PASS_TARGETS[size].get(w, ONE_PASS_TARGET_ALL[size]) if w in ONE_PASS_WORKLOADS else None
            faults = median_counter(runs, f"{w}/plugin/{size}", "faults")
            floor_faults = median_counter(runs, f"{w}/plugin-one-pass-floor/{size}", "faults")
            add(f"| {w} ({DESCRIPTIONS[w]}) | {fmt(plugin)} | {fmt(one_pass)} | {fmt(ratio(one_pass, memcpyPlugin), 2)} "
                f"| {fmt(ratio(plugin, one_pass), 2)} | {'–' if limit is None else limit} "
                f"| {fmt(difference_us(runs, f'{w}/plugin/{size}', f'{w}/plugin-one-pass-floor/{size}'), 2)} "
                f"| {fmt(difference_us(runs, f'{w}/kvz/{size}', f'memcpy/libc/{size}'), 2)} "
                f"| {fmt(faults)} ({fmt(floor_faults)}) |")
            if limit is not None and plugin is not None and one_pass is not None:
                checks.append((f"{w} {size} through the plug-in ≥ {limit}× the one-pass floor",
                               ratio(plugin, one_pass), limit))
        add("")

    add("## Tiny inputs (ns per call; plain = one character at a time, not inlined)")
    add("")
    add("| bytes | encode kvz | encode plain | text chars | decode kvz | decode plain |")
    add("|---:|---:|---:|---:|---:|---:|")
    enc = sorted({int(n.rsplit("/", 1)[1]) for n in runs if n.startswith("small-encode/kvz/")})
    dec = sorted({int(n.rsplit("/", 1)[1]) for n in runs if n.startswith("small-decode/kvz/")})
    for k in range(max(len(enc), len(dec))):
        row = []
        for kind, sizes in (("encode", enc), ("decode", dec)):
            if k < len(sizes):
                n = sizes[k]
                ours = median_time(runs, f"small-{kind}/kvz/{n}")
                plain = median_time(runs, f"small-{kind}/plain/{n}")
                row += [str(n), fmt(ours, 1), fmt(plain, 1)]
                if ours is not None and plain is not None:
                    checks.append((f"{kind} of {n} {'bytes' if kind == 'encode' else 'chars'} no slower than plain",
                                   plain / ours, 1.0))
            else:
                row += ["", "", ""]
        add("| " + " | ".join(row) + " |")
    add("")

    add("## Targets")
    add("")
    add("| target | measured | met |")
    add("|---|---:|:-:|")
    for label, value, limit in checks:
        if value is None:
            continue
        shown = f"{-value * 100:+.1f}%" if "observed within" in label else f"{value:.2f}"
        add(f"| {label} | {shown} | {'yes' if value >= limit else 'no'} |")
    add("")

    os.makedirs(args.results, exist_ok=True)
    with open(os.path.join(args.results, "results.md"), "w") as f:
        f.write("\n".join(lines))
    write_chart_data(os.path.join(args.results, "chart.dat"), runs, sets, model)
    print("\n".join(lines))
    if args.readme:
        win32 = load_win32(args.win32) if args.win32 else load_win32("")
        write_section(args.readme, README_BEGIN, README_END, readme_block(runs, context, sets, model, win32, when))


if __name__ == "__main__":
    main()
