#!/usr/bin/env python3
r"""Runs one benchmark command several times (rounds) and prints, for each pair of a measured
benchmark and its baseline, the ratio of their figures within each round (same run), then
the median and range of those ratios over the rounds, with the load average at each round.

    bench/rounds.py [--rounds N] [--values V1,V2] --pair LABEL SUBJECT BASELINE [--pair ...] \
        [--cost LABEL WITH WITHOUT COUNT BASELINE ...] -- build/bin/PROGRAM [ARGS...]

SUBJECT and BASELINE are regular expressions searched in the benchmark names of the run
(Google Benchmark's JSON output); where several entries match (repetitions), their median
within the round is taken. A value is `real_time`, `cpu_time` or a counter's name
(default: real_time); REGEX::VALUE names the value for that benchmark alone (for a
benchmark that reports its baseline's figure as a counter of its own). --cost takes as the
measured figure what COUNT things add to a run: (WITH - WITHOUT) / COUNT, over BASELINE (for
example one corrected view's cost per picture over plain decoding). A round in which a
benchmark reported an error, or a value is missing, is listed and left out of the medians;
so is a round in which a benchmark of a pair has a value below the minimum that --require
VALUE:MIN sets (for example min_fps:24.5: a wall that did not play on every tile).
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def entries(report, pattern):
    return [b for b in report.get("benchmarks", [])
            if b.get("run_type", "iteration") == "iteration" and re.search(pattern, b["name"])]


def measured(report, pattern, value):
    """The figure of the benchmarks matching `pattern` (REGEX or REGEX::VALUE) in a report."""
    pattern, _, own = pattern.partition("::")
    return figure(entries(report, pattern), own or value)


def figure(found, value):
    if not found or any(b.get("error_occurred") for b in found):
        return None
    values = [b[value] for b in found if value in b]
    return statistics.median(values) if values else None


def run_round(command):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        path = out.name
    try:
        before = load_average()
        done = subprocess.run(command + [f"--benchmark_out={path}", "--benchmark_out_format=json"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
        if done.returncode:
            sys.stdout.write("".join(done.stderr.splitlines(keepends=True)[-20:]))
        after = load_average()
        try:
            with open(path) as f:
                report = json.load(f)
        except (OSError, ValueError):
            report = {}
        return report, done.returncode, (before, after)
    finally:
        os.unlink(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--values", default="real_time")
    parser.add_argument("--pair", nargs=3, action="append", default=[],
                        metavar=("LABEL", "SUBJECT", "BASELINE"))
    parser.add_argument("--cost", nargs=5, action="append", default=[],
                        metavar=("LABEL", "WITH", "WITHOUT", "COUNT", "BASELINE"))
    parser.add_argument("--require", action="append", default=[], metavar="VALUE:MIN")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command after --")
    values = args.values.split(",")
    required = [(v, float(m)) for v, _, m in (r.rpartition(":") for r in args.require)]
    # Each row: its label, how to get the measured figure from a run's report, its baseline.
    rows = [(label, lambda r, v, s=subject: measured(r, s, v), baseline)
            for label, subject, baseline in args.pair]
    for label, with_, without, count, baseline in args.cost:
        def cost(r, v, w=with_, wo=without, n=float(count)):
            a, b = measured(r, w, v), measured(r, wo, v)
            return None if a is None or b is None else (a - b) / n
        rows.append((label, cost, baseline))
    if not rows:
        parser.error("no --pair or --cost")

    ratios = {(label, v): [] for label, _, _ in rows for v in values}
    loads = []
    for n in range(1, args.rounds + 1):
        report, status, load = run_round(command)
        loads.extend(load)
        print(f"round {n}: load {load[0]:.1f} -> {load[1]:.1f}" + (f", exit {status}" if status else ""))
        short = [f"{p} {v} {x:.4g}" for _, subject, baseline in args.pair for p in (subject, baseline)
                 for v, least in required for x in [measured(report, p, v)] if x is not None and x < least]
        if short:
            print("  left out: " + ", ".join(short))
        for label, measure, baseline in rows:
            for v in values:
                s, b = measure(report, v), measured(report, baseline, v)
                if s is None or b is None or b == 0:
                    print(f"  {label} {v}: not measured (error or missing)")
                    continue
                if not short:
                    ratios[(label, v)].append(s / b)
                print(f"  {label} {v}: {s:.4g} / {b:.4g} = {s / b:.3f}x (difference {s - b:+.4g})")
        sys.stdout.flush()
    print(f"\nload average {min(loads):.1f}-{max(loads):.1f} over {args.rounds} rounds")
    for (label, v), found in ratios.items():
        if not found:
            print(f"{label} {v}: no round measured")
            continue
        print(f"{label} {v}: median {statistics.median(found):.2f}x, range {min(found):.2f}-{max(found):.2f}x "
              f"({len(found)} of {args.rounds} rounds)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
