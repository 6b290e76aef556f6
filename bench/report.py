#!/usr/bin/env python3
"""Turns the JSON output of the benchmarks into the results table (markdown),
the data for the chart, and a summary of the targets.

Every figure is MB/s of the raw-byte side (10^6 bytes per second), the
median over repetitions, and its ratio to memcpy of the same amount measured
in the same run."""
import argparse
import collections
import datetime
import json
import os
import platform
import statistics
import subprocess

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
# Ratio to memcpy each workload should reach (64 MiB), and the in-cache ones.
TARGETS = {"E1": 0.95, "E2": 0.95, "E3": 0.35, "D1": 0.95, "D2": 0.90, "D3": 0.50}
IN_CACHE_TARGETS = {"E1": 0.45, "D1": 0.45}
END_TO_END_TARGET = 0.25
OBSERVED_LIMIT = 0.02


def load(paths):
    """name -> list of (bytes_per_second, real_time_ns) over repetitions."""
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
            runs[name].append((b.get("bytes_per_second", 0.0), b["real_time"] * scale))
    return runs, context


def median_rate(runs, name):
    if name not in runs:
        return None
    return statistics.median(r for r, _ in runs[name]) / 1e6


def median_time(runs, name):
    if name not in runs:
        return None
    return statistics.median(t for _, t in runs[name])


def fmt(x, digits=0):
    return "–" if x is None else f"{x:,.{digits}f}"


def ratio(x, base):
    return None if x is None or not base else x / base


def machine():
    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    try:
        compiler = subprocess.run(["c++", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        compiler = "unknown compiler"
    return model, f"{platform.system()} {platform.release()}", compiler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--results", required=True, help="folder for results.md and chart.dat")
    parser.add_argument("json", nargs="+")
    args = parser.parse_args()
    runs, context = load([p for p in args.json if os.path.exists(p)])

    model, system, compiler = machine()
    kernels = context.get("kernels", "?")
    lines = []
    add = lines.append
    add("# Benchmark results")
    add("")
    add(f"Machine: {model}, {context.get('num_cpus', '?')} CPUs, {system}; {compiler}; "
        f"kernel set chosen: `{kernels}`; one core (taskset). "
        f"Run {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC.")
    add("")
    add("MB/s of the raw-byte side (10^6 bytes/s), median of the repetitions; ×memcpy is the ratio to memcpy "
        "of the same number of raw bytes in the same run.")
    add("")

    checks = []
    for size in (LARGE, SMALL):
        memcpy = median_rate(runs, f"memcpy/libc/{size}")
        # The plug-in program measures its own memcpy.
        memcpyPlugin = median_rate(runs, f"memcpy/plugin-run/{size}") or memcpy
        add(f"## {size} of raw bytes (memcpy: {fmt(memcpy)} MB/s; in the plug-in run {fmt(memcpyPlugin)} MB/s)")
        add("")
        add("| workload | kvz MB/s | ×memcpy | observed MB/s | observed cost | portable | ssse3 | modp | openssl | glib | plug-in MB/s | plug-in ×memcpy | plug-in ×memcpy, one host copy | no codec ×memcpy |")
        add("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for w in WORKLOADS:
            kvz = median_rate(runs, f"{w}/kvz/{size}")
            observed = median_rate(runs, f"{w}/kvz-observed/{size}")
            cost = None if kvz is None or observed is None else kvz / observed - 1
            plugin = median_rate(runs, f"{w}/plugin/{size}")
            # The stand-in's own handling of the result string taken out and
            # one memcpy (the host's copy of the result) put back in.
            t_plugin = median_time(runs, f"{w}/plugin/{size}")
            t_string = median_time(runs, f"{w}/standin-string/{size}")
            t_memcpy = median_time(runs, f"memcpy/plugin-run/{size}") or median_time(runs, f"memcpy/libc/{size}")
            adjusted = None
            if None not in (t_plugin, t_string, t_memcpy, plugin):
                out_ratio = {"E1": 4 / 3, "E2": 78 / 57, "E3": 2.0}.get(w, 1.0)
                t_adjusted = t_plugin - t_string + t_memcpy * out_ratio
                if t_adjusted > 0:
                    adjusted = plugin * t_plugin / t_adjusted
            cells = [f"{w} ({DESCRIPTIONS[w]})", fmt(kvz), fmt(ratio(kvz, memcpy), 2), fmt(observed),
                     "–" if cost is None else f"{cost * 100:+.1f}%"]
            for variant in ("kvz-portable", "kvz-ssse3", "modp", "openssl", "glib"):
                cells.append(fmt(median_rate(runs, f"{w}/{variant}/{size}")))
            # A call with no codec at all: scratch, one write, the host's copy.
            floor = median_rate(runs, f"{w}/plugin-floor/{size}")
            cells += [fmt(plugin), fmt(ratio(plugin, memcpyPlugin), 2), fmt(ratio(adjusted, memcpyPlugin), 2),
                      fmt(ratio(floor, memcpyPlugin), 2)]
            add("| " + " | ".join(cells) + " |")
            if size == LARGE and w in TARGETS:
                checks.append((f"{w} 64 MiB ≥ {TARGETS[w]}× memcpy", ratio(kvz, memcpy), TARGETS[w]))
            if size == SMALL and w in IN_CACHE_TARGETS:
                checks.append((f"{w} 48 KiB ≥ {IN_CACHE_TARGETS[w]}× memcpy", ratio(kvz, memcpy), IN_CACHE_TARGETS[w]))
            if cost is not None:
                checks.append((f"{w} {size} observed within 2%", -cost, -OBSERVED_LIMIT))
            if size == LARGE and plugin is not None:
                bound = "" if floor is None else f" (no codec at all: {ratio(floor, memcpyPlugin):.2f})"
                checks.append((f"{w} 64 MiB through the plug-in ≥ 0.25×{bound}", ratio(plugin, memcpyPlugin),
                               END_TO_END_TARGET))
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
        shown = f"{-value * 100:+.1f}%" if "observed" in label else f"{value:.2f}"
        add(f"| {label} | {shown} | {'yes' if value >= limit else 'no'} |")
    add("")

    os.makedirs(args.results, exist_ok=True)
    with open(os.path.join(args.results, "results.md"), "w") as f:
        f.write("\n".join(lines))
    memcpy = median_rate(runs, f"memcpy/libc/{LARGE}")
    with open(os.path.join(args.results, "chart.dat"), "w") as f:
        f.write(f"# ratio to memcpy, {LARGE}; machine: {model}\n")
        f.write("workload kvz portable ssse3 modp openssl glib plugin\n")
        for w in WORKLOADS:
            values = [ratio(median_rate(runs, f"{w}/{v}/{LARGE}"), memcpy)
                      for v in ("kvz", "kvz-portable", "kvz-ssse3", "modp", "openssl", "glib", "plugin")]
            f.write(w + " " + " ".join("NaN" if v is None else f"{v:.3f}" for v in values) + "\n")
    with open(os.path.join(args.results, "machine.txt"), "w") as f:
        f.write(f"{model}\n{system}\n{compiler}\nkernel set: {kernels}\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
