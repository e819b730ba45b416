#!/usr/bin/env python3
"""How long kistel-pack takes to stop when a signal comes in the middle of a large file.

    python3 bench/cancel_bench.py [KISTEL_PACK] [--size GIB] [--rounds N]

Packs a sparse file of a few GiB (quick to read, so the copy runs at the disk's pace) and,
once the part file holds 64 MiB, sends SIGINT, SIGTERM or SIGHUP; prints for each signal
the median and the longest time from the signal to the end of the process, and checks that
only the lock file is left in the project folder. Not a test: the times depend on the
machine.
"""

import argparse
import shutil
import signal
import statistics
import subprocess
import tempfile
import time
from pathlib import Path


def wait_for_part(project, run, at_least):
    while run.poll() is None:
        for part in project.glob("*.part") if project.is_dir() else []:
            try:
                if part.stat().st_size >= at_least:
                    return True
            except FileNotFoundError:
                pass
        time.sleep(0.001)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?", default="build/kistel-pack")
    parser.add_argument("--size", type=float, default=3.0, help="GiB")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    work = Path(tempfile.mkdtemp(prefix="kistel-cancel-"))
    try:
        source = work / "Gross"
        source.mkdir()
        with open(source / "gross.bin", "wb") as out:
            out.truncate(int(args.size * 1024 ** 3))
        root = work / "Archiv"
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            times = []
            for _ in range(args.rounds):
                run = subprocess.Popen([args.program, "--root", str(root), str(source), "Gross"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if not wait_for_part(root / "Gross", run, 64 * 1024 * 1024):
                    raise SystemExit("the run ended before the signal")
                sent = time.monotonic()
                run.send_signal(number)
                run.wait()
                times.append(time.monotonic() - sent)
                left = sorted(p.name for p in (root / "Gross").iterdir())
                if run.returncode != 128 + number or left != [".kistel.lock"]:
                    raise SystemExit(f"{number.name}: exit {run.returncode}, left {left}")
            print(f"{number.name}: {args.size:g} GiB file, median "
                  f"{statistics.median(times) * 1000:.1f} ms, longest {max(times) * 1000:.1f} ms "
                  f"from the signal to the end ({args.rounds} rounds)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
