#!/usr/bin/env python3
"""kistel-pack against tar, 7-Zip, bsdtar, Info-ZIP zip and dd, all in one run.

Generates the corpora (once; they are kept in the work folder), times every program on
every corpus with warm caches and prints the medians, each one's ratio to kistel-pack and
the peak memory of each program. Machines are shared and noisy, so only the ratios of one
run mean something; nothing here is a pass or fail.

    python3 bench/peer_bench.py [--kistel build/kistel-pack] [--work /tmp/kistel-bench]
                                [--runs 7] [--corpora addon,big,tiny60k,...]
                                [--other another/build/kistel-pack] [--compressed]

Then kistel-pack --compress against zip -r -6 and 7z -tzip -mx5 on the addon corpus, this
repository's own files and the system's headers: size and time ratios (--compressed: only
that).

Timing uses hyperfine when it is installed (apt-get install hyperfine), else a loop of its
own; the peak memory comes from GNU time (/usr/bin/time). kistel-pack syncs its archive
before it names it; the peers do not sync, except dd,
which stands for what the disk takes to store the same bytes (conv=fsync).
"""

import argparse
import json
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


def commands(kistel, corpus_name, source, out, other=None):
    """(label, command, prepare) for every program that can pack this corpus."""
    parent, name = source.parent, source.name
    skip_modules = CORPORA[corpus_name][2]
    archive = out / "peer.out"
    # The sync leaves no other program's unwritten data behind: kistel-pack syncs its
    # archive, and on ext4 that waits for whatever else is still to be written, so the
    # program timed first after a peer would pay for the peer's writes.
    clean = f"rm -rf {q(out)} && mkdir -p {q(out)} && sync"
    tar_x = " --exclude=node_modules" if skip_modules else ""
    seven_x = " -xr!node_modules" if skip_modules else ""
    zip_x = f" -x '{name}/node_modules/*'" if skip_modules else ""
    found = [
        ("kistel-pack", f"{q(kistel)} --root {q(out / 'root')} {q(source)} Bench >/dev/null",
         clean),
        ("tar -cf", f"tar -cf {q(archive)}{tar_x} -C {q(parent)} {q(name)}", clean),
        ("7z -mx0", f"cd {q(parent)} && 7z a -tzip -mx0 -bd -bso0 {q(archive)}.zip{seven_x} "
                    f"{q(name)}", clean),
        ("bsdtar store", f"bsdtar --format zip --options zip:compression=store{tar_x} "
                         f"-cf {q(archive)} -C {q(parent)} {q(name)}", clean),
        ("zip -0", f"cd {q(parent)} && zip -0 -r -q {q(archive)} {q(name)}{zip_x}", clean),
    ]
    if other is not None:
        found.insert(1, ("other build", f"{q(other)} --root {q(out / 'root')} {q(source)} Bench "
                                        ">/dev/null", clean))
    if corpus_name == "big":
        whole = parent / "gross-am-stueck.bin"
        found.append(("dd fsync", f"dd if={q(whole)} of={q(archive)} bs=1M conv=fsync "
                                  "status=none", clean))
    tools = {"tar -cf": "tar", "7z -mx0": "7z", "bsdtar store": "bsdtar", "zip -0": "zip",
             "dd fsync": "dd"}
    return [c for c in found if c[0] not in tools or shutil.which(tools[c[0]])]


def median_seconds(command, prepare, runs):
    if shutil.which("hyperfine"):
        with tempfile.NamedTemporaryFile(suffix=".json") as report:
            subprocess.run(["hyperfine", "--warmup", "1", "--runs", str(runs), "--prepare",
                            prepare, "--export-json", report.name, "--style", "none",
                            command], check=True, stdout=subprocess.DEVNULL)
            return json.load(open(report.name))["results"][0]["median"]
    times = []
    for i in range(runs + 1):
        subprocess.run(prepare, shell=True, check=True)
        start = time.perf_counter()
        subprocess.run(command, shell=True, check=True)
        if i > 0:  # the first run only warms the caches
            times.append(time.perf_counter() - start)
    return statistics.median(times)


def peak_memory_kib(command, prepare):
    """The largest resident set of the program, as GNU time reports it from the kernel.

    A child forked from this Python process would start out with Python's own resident
    set as its peak; GNU time is small, so the peak it reports is the program's."""
    subprocess.run(prepare, shell=True, check=True)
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


# --- the run --------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kistel", default="build/kistel-pack")
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "kistel-bench"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--corpora", default=",".join(CORPORA))
    parser.add_argument("--compressed", action="store_true",
                        help="only the compressed archive against zip -r -6 and 7z -mx5")
    parser.add_argument("--other", help="another kistel-pack build, timed as one more peer "
                                        "(to see what a change buys)")
    args = parser.parse_args()
    kistel = Path(args.kistel).resolve()
    work = Path(args.work)
    if args.compressed:
        compressed_run(kistel, work, args.runs)
        return
    out = work / "ausgabe"
    names = [n for n in args.corpora.split(",") if n]
    for name in names:
        if name not in CORPORA:
            raise SystemExit(f"unknown corpus {name}; known: {', '.join(CORPORA)}")

    print(f"{'corpus':<13} {'program':<13} {'median s':>9} {'kistel/peer':>12} "
          f"{'peak MiB':>9}")
    per_file = {}
    for name in names:
        source = ensure_corpus(work, name)
        rows = []
        other = Path(args.other).resolve() if args.other else None
        for label, command, prepare in commands(kistel, name, source, out, other):
            seconds = median_seconds(command, prepare, args.runs)
            peak = peak_memory_kib(command, prepare) / 1024
            rows.append((label, seconds, peak))
        kistel_seconds = rows[0][1]
        for label, seconds, peak in rows:
            ratio = "" if label == "kistel-pack" else f"{kistel_seconds / seconds:12.2f}"
            print(f"{name:<13} {label:<13} {seconds:9.3f} {ratio:>12} {peak:9.1f}")
        if name.startswith("tiny"):
            per_file[int(name[4:-1]) * 1000] = (kistel_seconds, rows[0][2])
        sys.stdout.flush()
    if len(per_file) > 1:
        print("\nkistel-pack against the number of files (linear: the same per 1000 files)")
        for count, (seconds, peak) in sorted(per_file.items()):
            print(f"{count:>7} files: {seconds * 1000 / count * 1000:7.2f} ms per 1000 files, "
                  f"peak {peak:6.1f} MiB")
    shutil.rmtree(out, ignore_errors=True)
    compressed_run(kistel, work, args.runs)


if __name__ == "__main__":
    main()
