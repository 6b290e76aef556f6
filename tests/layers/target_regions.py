#!/usr/bin/env python3
"""Checks that no header outside codec/ is first included inside a kernel
set's target region (codec/target_begin.h ... codec/target_end.h).

A header first included there has its inline functions and templates
compiled for the set's wider instructions; the linker keeps one copy of
each for the whole program, maybe that one, and a processor without those
instructions then runs them. Each set's source file (every source given
that includes codec/target_begin.h) is preprocessed with the compiler's -H,
which names each header as it is first entered; any header entered between
the two that is not the project's own codec code is an error. A source
opens a region when codec/target_begin.h is among the headers it enters
(a set's source does so through codec/set_entry.h). The baseline
headers of codec/ stop the build themselves (KVZ_IN_TARGET_REGION).

usage: target_regions.py SOURCE_DIR BASE_DIR COMPILER [FLAG...] -- SOURCE[=FLAGS]...
(a relative SOURCE is taken from BASE_DIR; FLAGS, the source's own, are
split as a shell would)
"""
import os
import re
import shlex
import subprocess
import sys


def entered_headers(compiler, flags, source):
    """The headers the compiler enters, in order, as (depth, path)."""
    run = subprocess.run([compiler, *flags, "-H", "-fsyntax-only", source],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        sys.exit(f"{source}: does not compile:\n{run.stderr}")
    entered = []
    for line in run.stderr.splitlines():
        m = re.match(r"^(\.+) (.*)$", line)
        if m:
            entered.append((len(m.group(1)), os.path.realpath(m.group(2))))
    return entered


def main():
    source_dir, base_dir, compiler = sys.argv[1], sys.argv[2], sys.argv[3]
    rest = sys.argv[4:]
    split = rest.index("--")
    flags = [flag for flag in rest[:split] if flag]
    sources = []
    for entry in rest[split + 1:]:
        source, _, own = entry.partition("=")
        sources.append((os.path.join(base_dir, source), shlex.split(own)))
    codec = os.path.join(os.path.realpath(source_dir), "codec") + os.sep
    begin, end = codec + "target_begin.h", codec + "target_end.h"
    checked, errors = 0, []
    for source, own in sources:
        entered = entered_headers(compiler, flags + own, source)
        if not any(path == begin for _, path in entered):
            continue
        checked += 1
        inside = False
        for _, path in entered:
            if path == begin:
                inside = True
            elif path == end:
                inside = False
            elif inside and not path.startswith(codec):
                errors.append(f"{os.path.relpath(source, source_dir)}: {path} is first included inside the target region")
    if not sources:
        sys.exit("no sources given: the list of sources is wrong")
    # A build whose sets are all in its baseline (AArch64: portable and
    # NEON) has no region to check.
    for e in errors:
        print(e)
    print(f"{checked} sources with a target region checked, {len(errors)} headers first included inside one")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
