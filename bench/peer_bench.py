#!/usr/bin/env python3
"""kistel-pack against tar, 7-Zip, bsdtar, Info-ZIP zip and dd, all in one run.

Generates the corpora (once; they are kept in the work folder), then times every program
on every corpus in interleaved rounds: each round runs each program once, in an order
shuffled anew, each run after its output is removed and the disk synced, so that no
program pays for what another left to be written. The first round only warms the caches.
Printed per corpus: each program's median, kistel-pack's ratio to it (the median of the
ratios within each round, with their minimum and maximum), and each program's peak
memory; with --strace also kistel-pack's system calls per file. A corpus named with
--one-cpu runs once more with every program pinned to one processor (taskset). Machines
are shared and noisy, so only the ratios of one run mean something; no number ends the
run with a failure (--goals only judges them, in its table).

    python3 bench/peer_bench.py [--kistel build/kistel-pack] [--work /tmp/kistel-bench]
                                [--runs 7] [--corpora addon,big,tiny60k,...]
                                [--other another/build/kistel-pack]... [--strace]
                                [--one-cpu tiny100k] [--cpu 0] [--compressed]
                                [--baseline old/kistel-pack | --baseline-commit COMMIT]
                                [--goals]

Then kistel-pack --compress against zip -r -6 and 7z -tzip -mx5 on the addon corpus, this
repository's own files and the system's headers: size and time ratios (--compressed: only
that).

kistel-pack syncs its archive before it names it; the peers do not sync, except dd,
which stands for what the disk takes to store the same bytes (conv=fsync). Its standard
error goes nowhere, as from a script: it shows no progress. Where kistel-pack takes
--compress, the compressed run is timed too, against zip -r -6 and 7z -tzip -mx5.
The peak memory comes from GNU time (/usr/bin/time).

--baseline (or --baseline-commit, built once in the work folder) times an older build as
one more peer. --goals runs only what the performance goals need, against that baseline,
and ends with their table: per goal what is measured, the value, the limit and "met" or
"MISSED" (see peer_goals.py).
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
from pathlib import Path

from peer_corpora import COMPRESSED_CORPORA, CORPORA, ensure_corpus
from peer_goals import run_goals
from peer_runs import (built_baseline, calls_per_file, commands, compressed_rounds, files_in,
                       interleaved_rounds, peak_memory_kib, pinned, takes_compress)


def compressed_run(kistel, work, runs):
    """kistel-pack --compress against zip -r -6 and 7z -tzip -mx5: size and time ratios.

    The ratios are of the medians, with the smallest and largest ratio of one round beside
    them."""
    print(f"\ncompressed archive ({runs} interleaved rounds): kistel-pack --compress against "
          "each peer")
    print(f"{'corpus':<11} {'peer':<11} {'size ratio':>10} {'time ratio':>10} "
          f"{'min':>6} {'max':>6} {'kistel s':>9} {'peer s':>8}")
    for name in COMPRESSED_CORPORA:
        times, sizes = compressed_rounds(kistel, work, name, runs)
        kistel_times = times["kistel-pack"]
        for label in times:
            if label == "kistel-pack":
                continue
            per_round = [k / p for k, p in zip(kistel_times, times[label])]
            print(f"{name:<11} {label:<11} {sizes['kistel-pack'] / sizes[label]:10.3f} "
                  f"{statistics.median(kistel_times) / statistics.median(times[label]):10.2f} "
                  f"{min(per_round):6.2f} {max(per_round):6.2f} "
                  f"{statistics.median(kistel_times):9.3f} {statistics.median(times[label]):8.3f}")
        sys.stdout.flush()


def report(name, programs, times, peaks, calls):
    kistel = programs[0][0]
    for label, _ in programs:
        seconds = statistics.median(times[label])
        ratio = ""
        if label != kistel:
            ratios = [k / p for k, p in zip(times[kistel], times[label])]
            ratio = (f"{statistics.median(ratios):6.2f} [{min(ratios):.2f}-{max(ratios):.2f}]")
        extra = f" {calls[label]:9.2f}" if label in calls else ""
        print(f"{name:<16} {label:<13} {seconds:9.3f} {ratio:>19} {peaks[label]:9.1f}{extra}")
    sys.stdout.flush()


# --- the run --------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kistel", default="build/kistel-pack")
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "kistel-bench"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--corpora", default=",".join(CORPORA))
    parser.add_argument("--compressed", action="store_true",
                        help="only the compressed archive against zip -r -6 and 7z -mx5")
    parser.add_argument("--other", action="append", default=[],
                        help="another kistel-pack build, timed as one more peer (to see what "
                             "a change buys); may be given more than once")
    parser.add_argument("--one-cpu", default="tiny100k",
                        help="corpora timed once more on one processor; empty for none")
    parser.add_argument("--cpu", type=int, default=0, help="the processor of --one-cpu")
    parser.add_argument("--strace", action="store_true",
                        help="count the system calls per file of each kistel-pack build")
    parser.add_argument("--baseline", help="kistel-pack of the older build, timed as one more "
                                           "peer and the measure of the goals")
    parser.add_argument("--baseline-commit",
                        help="the older build's commit: its kistel-pack is built once in the "
                             "work folder and taken as --baseline")
    parser.add_argument("--goals", action="store_true",
                        help="only what the table of the performance goals needs, then the "
                             "table (needs a baseline)")
    args = parser.parse_args()
    kistel = Path(args.kistel).resolve()
    work = Path(args.work)
    baseline = None
    if args.baseline_commit:
        baseline = built_baseline(args.baseline_commit, work)
    elif args.baseline:
        baseline = Path(args.baseline).resolve()
    for program in [kistel, baseline] + [Path(other) for other in args.other]:
        if program is not None and not os.access(program, os.X_OK):
            raise SystemExit(f"no program at {program}")
    others = [("baseline", baseline)] if baseline else []
    others += [(f"other {n + 1}", Path(other).resolve()) for n, other in enumerate(args.other)]
    if args.goals:
        if baseline is None:
            raise SystemExit("--goals needs --baseline or --baseline-commit")
        run_goals(kistel, baseline, work, args.runs)
        return
    if args.compressed:
        compressed_run(kistel, work, args.runs)
        return
    out = work / "ausgabe"
    names = [n for n in args.corpora.split(",") if n]
    one_cpu = [n for n in args.one_cpu.split(",") if n]
    for name in names + one_cpu:
        if name not in CORPORA:
            raise SystemExit(f"unknown corpus {name}; known: {', '.join(CORPORA)}")
    if args.strace and not shutil.which("strace"):
        raise SystemExit("--strace needs strace (apt-get install strace)")
    if one_cpu and not shutil.which("taskset"):
        print("no taskset: no run on one processor", file=sys.stderr)
        one_cpu = []
    compress = takes_compress(kistel)

    print(f"{'corpus':<16} {'program':<13} {'median s':>9} {'kistel/peer [min-max]':>19} "
          f"{'peak MiB':>9}{' calls/file' if args.strace else ''}")
    runs = [(name, None, False) for name in names]
    runs += [(name, args.cpu, False) for name in one_cpu]
    per_file = {}
    for name, cpu, compressed in runs:
        source = ensure_corpus(work, name)
        programs = commands(kistel, name, source, out, others, compressed)
        times = interleaved_rounds(programs, out, args.runs, cpu)
        peaks = {label: peak_memory_kib(pinned(command, cpu), out) / 1024
                 for label, command in programs}
        calls = {}
        if args.strace and cpu is None and not compressed:
            files = files_in(source)
            calls = {label: calls_per_file(command, out, files)
                     for label, command in programs
                     if label == "kistel-pack" or label in dict(others)}
        label = name + (f"@cpu{cpu}" if cpu is not None else "") + (" -z" if compressed else "")
        report(label, programs, times, peaks, calls)
        if name.startswith("tiny") and cpu is None and not compressed:
            per_file[int(name[4:-1]) * 1000] = (statistics.median(times["kistel-pack"]),
                                                peaks["kistel-pack"])
    if not compress:
        print("\ncompressed run skipped: this kistel-pack has no --compress")
    if len(per_file) > 1:
        print("\nkistel-pack against the number of files (linear: the same per 1000 files)")
        for count, (seconds, peak) in sorted(per_file.items()):
            print(f"{count:>7} files: {seconds * 1000 / count * 1000:7.2f} ms per 1000 files, "
                  f"peak {peak:6.1f} MiB")
    shutil.rmtree(out, ignore_errors=True)
    # The compressed archives: kistel-pack --compress against zip -6 and 7z -mx5, where
    # this build takes that switch.
    if compress:
        compressed_run(kistel, work, args.runs)


if __name__ == "__main__":
    main()
