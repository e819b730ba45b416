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
are shared and noisy, so only the ratios of one run mean something; nothing here is a
pass or fail.

    python3 bench/peer_bench.py [--kistel build/kistel-pack] [--work /tmp/kistel-bench]
                                [--runs 7] [--corpora addon,big,tiny60k,...]
                                [--other another/build/kistel-pack]... [--strace]
                                [--one-cpu tiny100k] [--cpu 0] [--compressed]

Then kistel-pack --compress against zip -r -6 and 7z -tzip -mx5 on the addon corpus, this
repository's own files and the system's headers: size and time ratios (--compressed: only
that).

kistel-pack syncs its archive before it names it; the peers do not sync, except dd,
which stands for what the disk takes to store the same bytes (conv=fsync). Its standard
error goes nowhere, as from a script: it shows no progress. Where kistel-pack takes
--compress, the compressed run is timed too, against zip -r -6 and 7z -tzip -mx5.
The peak memory comes from GNU time (/usr/bin/time).
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

MIB = 1024 * 1024


# --- corpora --------------------------------------------------------------------------------

def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def make_addon(root):
    """An addon-like tree: 3,000 files in 281 folders, 58 MB, mostly small files."""
    rng = random.Random(3000)
    top = root / "BenchAddon"
    folders = [top]
    while len(folders) < 281:
        parent = rng.choice(folders[: max(1, len(folders) // 2 + 1)])
        folders.append(parent / f"Ordner{len(folders):03}")
    for folder in folders:
        folder.mkdir(parents=True, exist_ok=True)
    write(top / "BenchAddon.toc", b"## Interface: 110002\n## Title: BenchAddon\nCore.lua\n")
    write(top / "Core.lua", b"print('bench')\n")
    sizes = [int(rng.lognormvariate(8.3, 1.6)) for _ in range(2998)]
    scale = (58_000_000 - 64) / sum(sizes)
    for i, size in enumerate(sizes):
        folder = rng.choice(folders)
        write(folder / f"datei{i:04}.{rng.choice(['lua', 'xml', 'tga', 'blp', 'ogg'])}",
              rng.randbytes(max(0, int(size * scale))))


def make_big(root):
    """Four files of 256 MiB, plus the same bytes as one file for dd."""
    rng = random.Random(256)
    block = rng.randbytes(MIB)
    folder = root / "Gross"
    folder.mkdir(parents=True, exist_ok=True)
    with open(root / "gross-am-stueck.bin", "wb") as whole:
        for n in range(4):
            with open(folder / f"teil{n}.bin", "wb") as part:
                for i in range(256):
                    chunk = bytes([n, i % 256]) + block[2:]
                    part.write(chunk)
                    whole.write(chunk)


def make_tiny(count):
    def make(root):
        rng = random.Random(count)
        top = root / f"Winzig{count}"
        for i in range(count):
            folder = top / f"d{i // 1000:03}"
            if i % 1000 == 0:
                folder.mkdir(parents=True, exist_ok=True)
            (folder / f"f{i:06}.txt").write_bytes(rng.randbytes(rng.randint(0, 200)))
    return make


def make_deep(root):
    """A chain of 60 folders, 20 small files in each."""
    rng = random.Random(60)
    folder = root / "Tief"
    for depth in range(60):
        folder = folder / f"ebene{depth:02}"
        folder.mkdir(parents=True, exist_ok=True)
        for i in range(20):
            (folder / f"f{i:02}.lua").write_bytes(rng.randbytes(rng.randint(100, 2000)))


def make_node_modules(root):
    """A small project beside a node_modules folder of 100,000 files that is left out."""
    rng = random.Random(100_000)
    top = root / "MitModulen"
    for i in range(200):
        write(top / "src" / f"m{i // 50}" / f"f{i:03}.js", rng.randbytes(rng.randint(100, 4000)))
    for i in range(100_000):
        folder = top / "node_modules" / f"paket{i // 1000:03}"
        if i % 1000 == 0:
            folder.mkdir(parents=True, exist_ok=True)
        (folder / f"i{i:06}.js").write_bytes(b"module.exports = 1;\n")


# name, folder inside the work folder, maker, whether peers must leave out node_modules
CORPORA = {
    "addon": ("BenchAddon", make_addon, False),
    "big": ("Gross", make_big, False),
    "tiny10k": ("Winzig10000", make_tiny(10_000), False),
    "tiny60k": ("Winzig60000", make_tiny(60_000), False),
    "tiny100k": ("Winzig100000", make_tiny(100_000), False),
    "deep": ("Tief", make_deep, False),
    "node_modules": ("MitModulen", make_node_modules, True),
}


def ensure_corpus(work, name):
    folder, maker, _ = CORPORA[name]
    done = work / "corpora" / f".{name}.fertig"
    if not done.exists():
        print(f"creating corpus {name} ...", file=sys.stderr)
        shutil.rmtree(work / "corpora" / folder, ignore_errors=True)
        maker(work / "corpora")
        done.write_text("")
    return work / "corpora" / folder


# --- programs -------------------------------------------------------------------------------

def q(path):
    return "'" + str(path).replace("'", "'\\''") + "'"


def takes_compress(kistel):
    """Whether this kistel-pack build makes compressed archives (--compress)."""
    shown = subprocess.run([str(kistel), "--help"], capture_output=True, text=True)
    return "--compress" in shown.stdout + shown.stderr


def commands(kistel, corpus_name, source, out, others=(), compressed=False):
    """(label, command) for every program that can pack this corpus; kistel-pack first."""
    parent, name = source.parent, source.name
    skip_modules = CORPORA[corpus_name][2]
    archive = out / "peer.out"
    tar_x = " --exclude=node_modules" if skip_modules else ""
    seven_x = " -xr!node_modules" if skip_modules else ""
    zip_x = f" -x '{name}/node_modules/*'" if skip_modules else ""
    pack = f"--root {q(out / 'root')} {q(source)} Bench >/dev/null 2>&1"
    if compressed:
        found = [("kistel-pack", f"{q(kistel)} --compress {pack}")]
        found += [(f"other {n + 1}", f"{q(other)} --compress {pack}")
                  for n, other in enumerate(others)]
        found += [
            ("zip -6", f"cd {q(parent)} && zip -6 -r -q {q(archive)} {q(name)}{zip_x}"),
            ("7z -mx5", f"cd {q(parent)} && 7z a -tzip -mx5 -bd -bso0 {q(archive)}.zip{seven_x} "
                        f"{q(name)}"),
        ]
        tools = {"zip -6": "zip", "7z -mx5": "7z"}
        return [c for c in found if c[0] not in tools or shutil.which(tools[c[0]])]
    found = [("kistel-pack", f"{q(kistel)} {pack}")]
    found += [(f"other {n + 1}", f"{q(other)} {pack}") for n, other in enumerate(others)]
    found += [
        ("tar -cf", f"tar -cf {q(archive)}{tar_x} -C {q(parent)} {q(name)}"),
        ("7z -mx0", f"cd {q(parent)} && 7z a -tzip -mx0 -bd -bso0 {q(archive)}.zip{seven_x} "
                    f"{q(name)}"),
        ("bsdtar store", f"bsdtar --format zip --options zip:compression=store{tar_x} "
                         f"-cf {q(archive)} -C {q(parent)} {q(name)}"),
        ("zip -0", f"cd {q(parent)} && zip -0 -r -q {q(archive)} {q(name)}{zip_x}"),
    ]
    if corpus_name == "big":
        whole = parent / "gross-am-stueck.bin"
        found.append(("dd fsync", f"dd if={q(whole)} of={q(archive)} bs=1M conv=fsync "
                                  "status=none"))
    tools = {"tar -cf": "tar", "7z -mx0": "7z", "bsdtar store": "bsdtar", "zip -0": "zip",
             "dd fsync": "dd"}
    return [c for c in found if c[0] not in tools or shutil.which(tools[c[0]])]


def pinned(command, cpu):
    return f"taskset -c {cpu} sh -c {q(command)}" if cpu is not None else command


def clean(out):
    """No output left, and nothing of the last program's left to be written."""
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    os.sync()


def interleaved_rounds(programs, out, runs, cpu):
    """Seconds per program and round: runs + 1 rounds, the first one dropped."""
    times = {label: [] for label, _ in programs}
    rng = random.Random(len(programs) * 7919 + runs)
    for round_number in range(runs + 1):
        order = list(programs)
        rng.shuffle(order)
        for label, command in order:
            clean(out)
            start = time.perf_counter()
            subprocess.run(pinned(command, cpu), shell=True, check=True)
            if round_number > 0:
                times[label].append(time.perf_counter() - start)
    return times


def peak_memory_kib(command, out):
    """The largest resident set of the program, as GNU time reports it from the kernel.

    A child forked from this Python process would start out with Python's own resident
    set as its peak; GNU time is small, so the peak it reports is the program's."""
    clean(out)
    with tempfile.NamedTemporaryFile(mode="r", suffix=".txt") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, "sh", "-c",
                        command if command.startswith("cd ") else "exec " + command],
                       check=True)
        return int(report.read().split()[-1])


# --- the compressed archive -----------------------------------------------------------------

def make_repository(root):
    """A real repository's files: this project's own tree at HEAD, as git archive gives it."""
    repo = Path(__file__).resolve().parent.parent
    target = root / "Repository"
    target.mkdir(parents=True, exist_ok=True)
    tree = subprocess.run(["git", "-C", str(repo), "archive", "--format=tar", "HEAD"],
                          check=True, capture_output=True).stdout
    subprocess.run(["tar", "-xf", "-", "-C", str(target)], input=tree, check=True)


def make_headers(root):
    """A large real source tree: the system's C and C++ headers (/usr/include), links left out."""
    shutil.copytree("/usr/include", root / "Kopfdateien", symlinks=False,
                    ignore_dangling_symlinks=True,
                    ignore=lambda folder, names: [n for n in names
                                                  if os.path.islink(os.path.join(folder, n))])


COMPRESSED_CORPORA = {
    "addon": ("BenchAddon", make_addon),
    "repository": ("Repository", make_repository),
    "headers": ("Kopfdateien", make_headers),
}


def compressed_run(kistel, work, runs):
    """kistel-pack --compress against zip -r -6 and 7z -tzip -mx5: size and time ratios.

    Rounds interleave the programs in a shuffled order, each after a sync, and the ratios
    are of the medians, with the smallest and largest ratio of one round beside them. The
    kistel-pack run keeps every file (no exclusions, no package file), as the peers do."""
    out = work / "komprimiert"
    print(f"\ncompressed archive ({runs} interleaved rounds): kistel-pack --compress against "
          "each peer")
    print(f"{'corpus':<11} {'peer':<11} {'size ratio':>10} {'time ratio':>10} "
          f"{'min':>6} {'max':>6} {'kistel s':>9} {'peer s':>8}")
    for name, (folder, maker) in COMPRESSED_CORPORA.items():
        done = work / "corpora" / f".{name}.fertig"
        source = work / "corpora" / folder
        if not done.exists():
            print(f"creating corpus {name} ...", file=sys.stderr)
            shutil.rmtree(source, ignore_errors=True)
            maker(work / "corpora")
            done.write_text("")
        parent = q(source.parent)
        programs = {
            "kistel-pack": (f"{q(kistel)} --root {q(out / 'root')} --compress --keep-vcs "
                            f"--keep-editor --keep-caches --no-pkgmeta --no-externals "
                            f"{q(source)} Bench >/dev/null", out / "root" / "Bench"),
            "zip -6": (f"cd {parent} && zip -q -r -6 {q(out / 'peer.zip')} {q(folder)}",
                       out / "peer.zip"),
            "7z -mx5": (f"cd {parent} && 7z a -tzip -mx5 -bd -bso0 {q(out / 'peer.zip')} "
                        f"{q(folder)}", out / "peer.zip"),
        }
        tools = {"zip -6": "zip", "7z -mx5": "7z"}
        programs = {k: v for k, v in programs.items() if k not in tools or shutil.which(tools[k])}
        times = {label: [] for label in programs}
        sizes = {}
        rng = random.Random(len(name))
        for round_number in range(runs + 1):
            order = list(programs)
            rng.shuffle(order)
            for label in order:
                command, result = programs[label]
                shutil.rmtree(out, ignore_errors=True)
                out.mkdir(parents=True)
                subprocess.run("sync", shell=True, check=True)
                start = time.perf_counter()
                subprocess.run(command, shell=True, check=True)
                seconds = time.perf_counter() - start
                if round_number > 0:  # the first round only warms the caches
                    times[label].append(seconds)
                archive = next(result.glob("*.zip")) if result.is_dir() else result
                sizes[label] = archive.stat().st_size
        kistel_times = times["kistel-pack"]
        for label in programs:
            if label == "kistel-pack":
                continue
            per_round = [k / p for k, p in zip(kistel_times, times[label])]
            print(f"{name:<11} {label:<11} {sizes['kistel-pack'] / sizes[label]:10.3f} "
                  f"{statistics.median(kistel_times) / statistics.median(times[label]):10.2f} "
                  f"{min(per_round):6.2f} {max(per_round):6.2f} "
                  f"{statistics.median(kistel_times):9.3f} {statistics.median(times[label]):8.3f}")
        sys.stdout.flush()
    shutil.rmtree(out, ignore_errors=True)


def calls_per_file(command, out, files):
    """System calls of one run, all threads, per file of the corpus (strace -c -f)."""
    clean(out)
    with tempfile.NamedTemporaryFile(mode="r", suffix=".txt") as report:
        subprocess.run(f"strace -c -f -o {q(report.name)} {command}", shell=True, check=True)
        total = [line for line in report.read().splitlines() if line.rstrip().endswith("total")]
    fields = total[-1].split() if total else []
    calls = int(fields[3]) if len(fields) > 3 else 0
    return calls / files


def files_in(source):
    return sum(len(found) for _, _, found in os.walk(source))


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
    args = parser.parse_args()
    kistel = Path(args.kistel).resolve()
    others = [Path(other).resolve() for other in args.other]
    work = Path(args.work)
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
                     if label == "kistel-pack" or label.startswith("other")}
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
