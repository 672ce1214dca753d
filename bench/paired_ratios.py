#!/usr/bin/env python3
"""Paired ratios of a Google Benchmark program's rows: ours over the fastest
peer on the same row, per repetition, then the median.

  bench/paired_ratios.py [--core N] [--repetitions R] [--min-time S]
                         [--filter REGEX] PROGRAM

The repetitions run interleaved at random in one process pinned to one
core, so that ours and the peers share every slow and fast stretch of the
machine. Rows are told apart by name: "<row>/<implementation>" (bench_gost,
bench_engine), where vdgost and evp-vdengine are ours, or
"<our|gcrypt|gnutls><Operation>[Bench]/<curve>" (bench_gost_ec). Rates are
bytes per second where the program reports them, else operations per second.
"""
import argparse
import json
import re
import statistics
import subprocess
import sys
from collections import defaultdict

OURS = {"vdgost", "evp-vdengine"}
EC_NAME = re.compile(r"^(our|gcrypt|gnutls)([A-Za-z]+?)(Bench)?/(\d+)$")


def split_name(name):
    """(row, implementation, is ours) of a benchmark's name."""
    ec = EC_NAME.match(name)
    if ec:
        who, operation, _, curve = ec.groups()
        return f"{operation}/{curve}", who, who == "our"
    row, _, implementation = name.rpartition("/")
    return row, implementation, implementation in OURS


def rate(entry):
    """MB per second, or operations per second."""
    if "bytes_per_second" in entry:
        return entry["bytes_per_second"] / 1e6
    seconds = entry["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry["time_unit"]]
    return 1.0 / seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--core", default="3")
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--min-time", default="0.2")
    parser.add_argument("--filter", default="")
    args = parser.parse_args()
    command = ["taskset", "-c", args.core, args.program, "--benchmark_format=json",
               f"--benchmark_repetitions={args.repetitions}", "--benchmark_enable_random_interleaving=true",
               f"--benchmark_min_time={args.min_time}"]
    if args.filter:
        command.append(f"--benchmark_filter={args.filter}")
    report = json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)

    # rates[row][implementation][repetition]
    rates = defaultdict(lambda: defaultdict(dict))
    ours_of = {}
    for entry in report["benchmarks"]:
        if entry.get("run_type") != "iteration" or entry.get("error_occurred"):
            continue
        row, implementation, ours = split_name(entry["run_name"])
        rates[row][implementation][entry.get("repetition_index", 0)] = rate(entry)
        if ours:
            ours_of.setdefault(row, set()).add(implementation)

    print(f"{'row':<52} {'ours':>10} {'best peer':>22} {'median':>7} {'min':>6} {'max':>6}")
    for row in sorted(rates):
        peers = [name for name in rates[row] if name not in ours_of.get(row, ())]
        for ours in sorted(ours_of.get(row, ())):
            ratios = []
            for repetition, value in rates[row][ours].items():
                best = max((rates[row][p][repetition] for p in peers if repetition in rates[row][p]), default=None)
                if best:
                    ratios.append(value / best)
            if not ratios:
                continue
            best_peer = max(peers, key=lambda p: statistics.median(rates[row][p].values()))
            ours_rate = statistics.median(rates[row][ours].values())
            peer = f"{best_peer} {statistics.median(rates[row][best_peer].values()):.1f}"
            print(f"{row + ' [' + ours + ']':<52} {ours_rate:>10.1f} {peer:>22} "
                  f"{statistics.median(ratios):>7.2f} {min(ratios):>6.2f} {max(ratios):>6.2f}")
    print("rates: MB/s for byte rows, operations per second otherwise; ratios: ours over the fastest peer of the"
          " same repetition", file=sys.stderr)


if __name__ == "__main__":
    main()
