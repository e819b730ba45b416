"""The performance goals of kistel-pack, each measured in one run and judged in one table.

Every time is of interleaved rounds (each round runs each program once in a newly shuffled
order, after a sync; the first round only warms the caches) and every time ratio is the
median of the ratios within each round, [smallest-largest] beside it."""

import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib
from pathlib import Path

from peer_corpora import (LIBRARY_REPOSITORIES, QUIET_GIT, ensure, ensure_corpus, make_externals,
                          make_release)
from peer_runs import (calls_per_file, clean, commands, compressed_rounds, files_in,
                       interleaved_rounds, peak_memory_kib, q)

# The corpora the baseline is timed on: none may be slower than there.
BASELINE_CORPORA = ["addon", "tiny10k", "tiny100k", "deep", "node_modules", "big"]
# Threads kistel-pack needs on tiny10k whatever the processors: with one usable processor
# the read-ahead starts no reader and the walk no helper; the corpus has no XML file for the
# load checks to follow and no package file, so nothing is fetched.
ONE_CPU_THREADS = 0
# What the wrapper of git waits before a remote check (ls-remote), in seconds.
CHECK_DELAY = 0.1


class Table:
    """One line per goal: what is measured, the value, the limit and the verdict."""

    def __init__(self):
        self.rows = []

    def add(self, what, measured, limit, met):
        self.rows.append((what, measured, limit, "met" if met else "MISSED"))

    def print(self):
        print("\ngoals")
        widths = [max(len(row[n]) for row in self.rows + [self.head()]) for n in range(3)]
        for row in [self.head()] + self.rows:
            print(f"{row[0]:<{widths[0]}}  {row[1]:<{widths[1]}}  {row[2]:<{widths[2]}}  "
                  f"{row[3]}")
        missed = sum(row[3] == "MISSED" for row in self.rows)
        print(f"{len(self.rows) - missed} of {len(self.rows)} met")

    @staticmethod
    def head():
        return ("goal", "measured", "limit", "verdict")


def ratios(kistel_times, peer_times):
    """The median of the per-round ratios and the text "median [min-max]"."""
    per_round = [k / p for k, p in zip(kistel_times, peer_times)]
    median = statistics.median(per_round)
    return median, f"{median:.3f} [{min(per_round):.2f}-{max(per_round):.2f}]"


def shown(text):
    print(text)
    sys.stdout.flush()


# --- against the baseline and tar, system calls and memory on 100,000 tiny files ------------

def corpus_goals(kistel, baseline, work, runs, table):
    out = work / "ausgabe"
    shown(f"\nkistel-pack against the baseline ({runs} rounds; on tiny100k also tar -cf)")
    for name in BASELINE_CORPORA:
        source = ensure_corpus(work, name)
        wanted = {"kistel-pack", "baseline"} | ({"tar -cf"} if name == "tiny100k" else set())
        programs = [p for p in commands(kistel, name, source, out, [("baseline", baseline)])
                    if p[0] in wanted]
        times = interleaved_rounds(programs, out, runs, None)
        median, text = ratios(times["kistel-pack"], times["baseline"])
        shown(f"  {name:<13} kistel {statistics.median(times['kistel-pack']):7.3f} s, "
              f"baseline {statistics.median(times['baseline']):7.3f} s: {text}")
        if name == "tiny100k":
            kistel_command = dict(programs)["kistel-pack"]
            files = files_in(source)
            traced = [calls_per_file(kistel_command, out, files) for _ in range(3)]
            calls = statistics.median(traced)
            table.add("tiny100k: system calls per file (strace -c -f, median of 3)",
                      f"{calls:.2f} [{min(traced):.2f}-{max(traced):.2f}]", "<= 5.2", calls <= 5.2)
            table.add(f"tiny100k: time / baseline ({runs} rounds)", text, "<= 1.0",
                      median <= 1.0)
            tar_median, tar_text = ratios(times["kistel-pack"], times["tar -cf"])
            table.add(f"tiny100k: time / tar -cf ({runs} rounds)", tar_text, "<= 0.5",
                      tar_median <= 0.5)
            peak = statistics.median(peak_memory_kib(kistel_command, out) / 1024
                                     for _ in range(3))
            table.add("tiny100k: peak memory (GNU time %M, median of 3)", f"{peak:.1f} MiB",
                      "<= 16 MiB", peak <= 16)
        else:
            table.add(f"{name}: time / baseline ({runs} rounds)", text, "<= 1.0", median <= 1.0)
    shutil.rmtree(out, ignore_errors=True)


# --- threads from the allowed processors ----------------------------------------------------

def threads_started(kistel, source, out, prefix=""):
    """The threads one run of kistel-pack starts, as strace sees them cloned."""
    clean(out)
    with tempfile.NamedTemporaryFile(mode="r", suffix=".txt") as trace:
        subprocess.run(f"{prefix}strace -f -qq -e trace=clone,clone3 -o {q(trace.name)} "
                       f"{q(kistel)} --root {q(out / 'root')} {q(source)} Bench "
                       ">/dev/null 2>&1", shell=True, check=True)
        lines = trace.read().splitlines()
    return sum("CLONE_THREAD" in line and "resumed" not in line for line in lines)


def thread_goals(kistel, work, table):
    out = work / "ausgabe"
    source = ensure_corpus(work, "tiny10k")
    processors = len(os.sched_getaffinity(0))
    free = threads_started(kistel, source, out)
    one = threads_started(kistel, source, out, "taskset -c 0 ")
    shown(f"\nthreads started on tiny10k: {free} on {processors} processors, {one} under "
          "taskset -c 0")
    # Unpinned, the readers must show: else the trace does not see threads being started.
    table.add("tiny10k under taskset -c 0: threads started",
              f"{one} (unpinned, {processors} CPUs: {free})", f"<= {ONE_CPU_THREADS}",
              free > ONE_CPU_THREADS and one <= ONE_CPU_THREADS)
    shutil.rmtree(out, ignore_errors=True)


# --- externals from local repositories ------------------------------------------------------

def repositories(top):
    """(folder of the bare repository, the ref kistel-pack clones) for each repository."""
    found = []
    for name, _, tags, newest in LIBRARY_REPOSITORIES:
        found.append((top / "repos" / f"{name}.git", tags[-1] if newest else ""))
    return found


def write_git_wrapper(folder, log, delay):
    """A git that notes each call's subcommand in `log` and, before a remote check
    (ls-remote), waits `delay` seconds, noting when the wait began and ended."""
    folder.mkdir(parents=True, exist_ok=True)
    wrapper = folder / "git"
    wrapper.write_text(f"""#!/bin/sh
skip=0
for arg in "$@"; do
    if [ $skip = 1 ]; then skip=0; continue; fi
    case "$arg" in
        -c|-C) skip=1 ;;
        -*) ;;
        *) command=$arg; break ;;
    esac
done
if [ "$command" = ls-remote ]; then
    began=$(date +%s.%N)
    sleep {delay}
    echo "ls-remote $began $(date +%s.%N)" >> {q(log)}
else
    echo "$command" >> {q(log)}
fi
exec {q(shutil.which("git"))} "$@"
""")
    wrapper.chmod(0o755)


def most_at_once(intervals):
    return max((sum(b <= start < e for b, e in intervals) for start, _ in intervals), default=0)


def timed(command, env=None):
    start = time.perf_counter()
    subprocess.run(command, shell=True, check=True, env=env)
    return time.perf_counter() - start


def externals_goals(kistel, work, runs, table):
    top = ensure(work, "externals", "Externe", make_externals)
    out = work / "ausgabe"
    cache = work / "externals-cache"
    pack = (f"{q(kistel)} --allow-local-externals --root {q(out / 'root')} "
            f"{q(top / 'ExternAddon')} ExternAddon >/dev/null 2>&1")
    env = {**os.environ, "XDG_CACHE_HOME": str(cache)}
    quiet = {**os.environ, **QUIET_GIT}  # no settings of this user, as kistel-pack's git
    # The clone kistel-pack makes: shallow, one branch or tag, no other tags. Only the
    # clones: kistel-pack's tag listings for "latest" and its rev-parse come on top.
    clones = " && ".join(
        f"git -c advice.detachedHead=false clone -q --depth 1 --single-branch --no-tags"
        f"{f' --branch {ref}' if ref else ''} -- {q(folder.as_uri())} {q(out / folder.stem)}"
        for folder, ref in repositories(top))
    distinct = len(LIBRARY_REPOSITORIES)
    libraries = sum(len(folders) or 1 for _, folders, _, _ in LIBRARY_REPOSITORIES)
    # One run that says what it fetched: every library, or the goals measure nothing.
    shutil.rmtree(cache, ignore_errors=True)
    clean(out)
    check = subprocess.run(f"{q(kistel)} --json --allow-local-externals --root "
                           f"{q(out / 'root')} {q(top / 'ExternAddon')} ExternAddon",
                           shell=True, env=env, capture_output=True, text=True)
    try:
        fetched = sum(bool(e.get("revision")) for e in json.loads(check.stdout)["externals"])
    except (ValueError, KeyError):
        fetched = 0
    if check.returncode != 0 or fetched != libraries:
        shown(f"\nexternals: kistel-pack took {fetched} of {libraries} libraries; no externals "
              "goals")
        table.add("externals: libraries fetched", f"{fetched}", f"{libraries}", False)
        return
    # Cold: an empty cache each time, against cloning each repository once, in turn.
    cold, sequential = [], []
    rng = random.Random(distinct)
    for round_number in range(runs + 1):
        order = ["kistel", "clones"]
        rng.shuffle(order)
        for which in order:
            shutil.rmtree(cache, ignore_errors=True)
            clean(out)
            seconds = timed(pack, env) if which == "kistel" else timed(clones, quiet)
            if round_number > 0:
                (cold if which == "kistel" else sequential).append(seconds)
    median, text = ratios(cold, sequential)
    shown(f"\nexternals, cold cache: kistel {statistics.median(cold):.3f} s, {distinct} clones "
          f"in turn {statistics.median(sequential):.3f} s: {text}")
    table.add(f"externals cold: time / {distinct} clones in turn ({runs} rounds)", text,
              "<= 1.2", median <= 1.2)
    # Warm: the cache filled; git through a wrapper in PATH that waits before each check.
    wrappers = work / "git-wrapper"
    log = wrappers / "calls.txt"
    timed(pack, env)
    checks, overlaps, calls, waits = [], [], set(), []
    for round_number in range(runs + 1):
        order = [CHECK_DELAY, 0]
        rng.shuffle(order)
        seconds = {}
        for delay in order:
            write_git_wrapper(wrappers, log, delay)
            log.unlink(missing_ok=True)
            clean(out)
            path = {**env, "PATH": f"{wrappers}:{os.environ['PATH']}"}
            seconds[delay] = timed(pack, path)
            lines = log.read_text().splitlines() if log.exists() else []
            intervals = [(float(line.split()[1]), float(line.split()[2]))
                         for line in lines if line.startswith("ls-remote")]
            calls.update(line.split()[0] for line in lines)
            if delay and round_number > 0:
                checks.append(len(intervals))
                overlaps.append(most_at_once(intervals))
        if round_number > 0:
            waits.append((seconds[CHECK_DELAY] - seconds[0]) / CHECK_DELAY)
    shown(f"externals, warm cache: git calls {', '.join(sorted(calls))}; checks per run "
          f"{min(checks)}-{max(checks)}, at most {max(overlaps)} at once; a wait of "
          f"{CHECK_DELAY * 1000:.0f} ms per check adds {statistics.median(waits):.2f} waits")
    table.add("externals warm: remote checks (git ls-remote) per run",
              f"{statistics.median(checks):g} [{min(checks)}-{max(checks)}]",
              f"== {distinct} repositories", min(checks) == max(checks) == distinct)
    table.add("externals warm: checks under way at once (most)",
              f"{statistics.median(overlaps):g} [{min(overlaps)}-{max(overlaps)}]",
              f"== {distinct} (all)", min(overlaps) == distinct)
    table.add(f"externals warm: added time in {CHECK_DELAY * 1000:.0f} ms waits (median)",
              f"{statistics.median(waits):.2f} [{min(waits):.2f}-{max(waits):.2f}]", "<= 1.5",
              statistics.median(waits) <= 1.5)
    shutil.rmtree(out, ignore_errors=True)


# --- a release build reads each file once ---------------------------------------------------

def bytes_read():
    """Bytes this process and its reaped children read (rchar): the kernel adds a child's
    counts to its parent's when the parent reaps it."""
    with open("/proc/self/io") as io:
        for line in io:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    raise RuntimeError("no rchar in /proc/self/io")


def read_by(command):
    before = bytes_read()
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return bytes_read() - before


def release_goals(kistel, work, runs, table):
    source = ensure(work, "release", "Gewichtig", make_release)
    out = work / "ausgabe"
    files = [p for p in source.rglob("*") if p.is_file() and ".git" not in p.parts]
    size = sum(p.stat().st_size for p in files)
    # The count holds: a child that reads a file is counted with its bytes once it is reaped.
    largest = max(files, key=lambda p: p.stat().st_size)
    counted = read_by(f"cat {q(largest)} > /dev/null") / largest.stat().st_size
    pack = f"{q(kistel)} --root {q(out / 'root')} {q(source)} Gewichtig"
    clean(out)
    made = subprocess.run(f"{pack} --release --json", shell=True, capture_output=True,
                          text=True)
    builds = {"plain": f"{pack} >/dev/null 2>&1", "release": f"{pack} --release >/dev/null 2>&1"}
    release = json.loads(made.stdout) if made.stdout.strip() else {}
    read = {label: [] for label in builds}
    rng = random.Random(len(files))
    for round_number in range(runs + 1):
        order = list(builds)
        rng.shuffle(order)
        for label in order:
            clean(out)
            count = read_by(builds[label])
            if round_number > 0:
                read[label].append(count)
    peaks = {label: statistics.median(peak_memory_kib(command, out) / 1024 for _ in range(3))
             for label, command in builds.items()}
    plain, rel = statistics.median(read["plain"]), statistics.median(read["release"])
    shown(f"\nrelease build: {len(files)} files, {size / 1e6:.1f} MB; the release "
          f"{release.get('release_version')} ({release.get('release_type')}), "
          f"{len(release.get('rewritten_files', []))} files rewritten; read: plain "
          f"{plain / 1e6:.1f} MB, "
          f"release {rel / 1e6:.1f} MB (a cat of {largest.stat().st_size / 1e6:.1f} MB counted "
          f"{counted:.3f} x); peak: plain {peaks['plain']:.1f} MiB, release "
          f"{peaks['release']:.1f} MiB")
    if not release.get("release_version") or abs(counted - 1) > 0.01:
        table.add("release: a release build that rchar can count",
                  f"version {release.get('release_version')}, cat counted {counted:.3f} x",
                  "a version, 1.000 x", False)
        return
    table.add(f"release: bytes read / plain (rchar, median of {runs})",
              f"{rel / plain:.3f} ({rel / 1e6:.1f} / {plain / 1e6:.1f} MB)", "<= 1.1",
              rel / plain <= 1.1)
    table.add("release: peak memory / plain (median of 3)",
              f"{peaks['release'] / peaks['plain']:.2f} ({peaks['release']:.1f} / "
              f"{peaks['plain']:.1f} MiB)", "<= 1.3", peaks["release"] / peaks["plain"] <= 1.3)
    shutil.rmtree(out, ignore_errors=True)


# --- the compressed archive -----------------------------------------------------------------

def reader_verdicts(archive, extract_to):
    """Each reader's verdict on the archive: True when it reads it without complaint."""
    def passes(command):
        return subprocess.run(command, shell=True, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    shutil.rmtree(extract_to, ignore_errors=True)
    extract_to.mkdir(parents=True)
    verdicts = {
        "unzip -t": passes(f"unzip -tq {q(archive)}"),
        "7z t": passes(f"7z t -bd {q(archive)}"),
        "bsdtar -tf, -xf": passes(f"bsdtar -tf {q(archive)}")
        and passes(f"bsdtar -xf {q(archive)} -C {q(extract_to)}"),
    }
    try:
        with zipfile.ZipFile(archive) as opened:
            verdicts["zipfile.testzip()"] = opened.testzip() is None
    except (zipfile.BadZipFile, OSError, zlib.error):
        verdicts["zipfile.testzip()"] = False
    shutil.rmtree(extract_to, ignore_errors=True)
    return verdicts


def compressed_goals(kistel, work, runs, table):
    shown(f"\nkistel-pack --compress against zip -r -6 ({runs} rounds)")
    verdicts = {}
    for name in ("addon", "repository"):
        archive = work / f"kistel-{name}.zip"
        times, sizes = compressed_rounds(kistel, work, name, runs, peers=("zip -6",),
                                         keep=archive)
        size = sizes["kistel-pack"] / sizes["zip -6"]
        median, text = ratios(times["kistel-pack"], times["zip -6"])
        shown(f"  {name:<11} size {sizes['kistel-pack']:,} / {sizes['zip -6']:,} bytes, "
              f"time {statistics.median(times['kistel-pack']):.3f} / "
              f"{statistics.median(times['zip -6']):.3f} s")
        table.add(f"compressed {name}: size / zip -6", f"{size:.3f}", "<= 1.01", size <= 1.01)
        table.add(f"compressed {name}: time / zip -6 ({runs} rounds)", text, "<= 0.5",
                  median <= 0.5)
        for reader, passed in reader_verdicts(archive, work / "entpackt").items():
            verdicts.setdefault(reader, []).append(passed)
        archive.unlink()
    for reader, passed in verdicts.items():
        table.add(f"compressed addon, repository: {reader}",
                  ", ".join("passes" if p else "fails" for p in passed), "passes",
                  all(passed))


def run_goals(kistel, baseline, work, runs):
    """Every goal in turn, then the table."""
    started = time.perf_counter()
    table = Table()
    missing = [t for t in ("strace", "taskset", "zip", "unzip", "7z", "bsdtar", "tar", "git",
                           "/usr/bin/time")
               if not shutil.which(t)]
    if missing:
        raise SystemExit(f"--goals needs {', '.join(missing)}")
    corpus_goals(kistel, baseline, work, runs, table)
    thread_goals(kistel, work, table)
    externals_goals(kistel, work, runs, table)
    release_goals(kistel, work, runs, table)
    compressed_goals(kistel, work, runs, table)
    table.print()
    print(f"(kistel-pack {kistel}, baseline {baseline}; {runs} rounds; "
          f"{time.perf_counter() - started:.0f} s)")
