"""Running the programs of the peer benchmark: shell commands, interleaved rounds, peak memory
and system calls."""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from peer_corpora import CORPORA, ensure_compressed_corpus


def q(path):
    return "'" + str(path).replace("'", "'\\''") + "'"


def takes_compress(kistel):
    """Whether this kistel-pack build makes compressed archives (--compress)."""
    shown = subprocess.run([str(kistel), "--help"], capture_output=True, text=True)
    return "--compress" in shown.stdout + shown.stderr


def commands(kistel, corpus_name, source, out, others=(), compressed=False):
    """(label, command) for every program that can pack this corpus; kistel-pack first, then
    the other kistel-pack builds, (label, path) each."""
    parent, name = source.parent, source.name
    skip_modules = CORPORA[corpus_name][2]
    archive = out / "peer.out"
    tar_x = " --exclude=node_modules" if skip_modules else ""
    seven_x = " -xr!node_modules" if skip_modules else ""
    zip_x = f" -x '{name}/node_modules/*'" if skip_modules else ""
    pack = f"--root {q(out / 'root')} {q(source)} Bench >/dev/null 2>&1"
    if compressed:
        found = [("kistel-pack", f"{q(kistel)} --compress {pack}")]
        found += [(label, f"{q(other)} --compress {pack}") for label, other in others]
        found += [
            ("zip -6", f"cd {q(parent)} && zip -6 -r -q {q(archive)} {q(name)}{zip_x}"),
            ("7z -mx5", f"cd {q(parent)} && 7z a -tzip -mx5 -bd -bso0 {q(archive)}.zip{seven_x} "
                        f"{q(name)}"),
        ]
        tools = {"zip -6": "zip", "7z -mx5": "7z"}
        return [c for c in found if c[0] not in tools or shutil.which(tools[c[0]])]
    found = [("kistel-pack", f"{q(kistel)} {pack}")]
    found += [(label, f"{q(other)} {pack}") for label, other in others]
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


def compressed_rounds(kistel, work, name, runs, peers=("zip -6", "7z -mx5"), keep=None):
    """Seconds per round and archive size of kistel-pack --compress and each peer there is.

    Rounds interleave the programs in a shuffled order, each after a sync; the first round
    only warms the caches. The kistel-pack run keeps every file (no exclusions, no package
    file), as the peers do. With `keep`, kistel-pack's last archive is copied there."""
    source = ensure_compressed_corpus(work, name)
    out = work / "komprimiert"
    parent, folder = q(source.parent), q(source.name)
    programs = {
        "kistel-pack": (f"{q(kistel)} --root {q(out / 'root')} --compress --keep-vcs "
                        f"--keep-editor --keep-caches --no-pkgmeta --no-externals "
                        f"{q(source)} Bench >/dev/null", out / "root" / "Bench"),
        "zip -6": (f"cd {parent} && zip -q -r -6 {q(out / 'peer.zip')} {folder}",
                   out / "peer.zip"),
        "7z -mx5": (f"cd {parent} && 7z a -tzip -mx5 -bd -bso0 {q(out / 'peer.zip')} {folder}",
                    out / "peer.zip"),
    }
    tools = {"zip -6": "zip", "7z -mx5": "7z"}
    programs = {k: v for k, v in programs.items()
                if k == "kistel-pack" or (k in peers and shutil.which(tools[k]))}
    times = {label: [] for label in programs}
    sizes = {}
    rng = random.Random(len(name))
    for round_number in range(runs + 1):
        order = list(programs)
        rng.shuffle(order)
        for label in order:
            command, result = programs[label]
            clean(out)
            start = time.perf_counter()
            subprocess.run(command, shell=True, check=True)
            seconds = time.perf_counter() - start
            if round_number > 0:
                times[label].append(seconds)
            archive = next(result.glob("*.zip")) if result.is_dir() else result
            sizes[label] = archive.stat().st_size
            if keep is not None and label == "kistel-pack":
                shutil.copyfile(archive, keep)
    shutil.rmtree(out, ignore_errors=True)
    return times, sizes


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


def built_baseline(commit, work):
    """kistel-pack of an older commit, built once in the work folder and kept there.

    The commit is checked out in a detached work tree of this repository; its own
    CMakeLists.txt says which options there are to leave out the tests and the window."""
    repo = Path(__file__).resolve().parent.parent
    full = subprocess.run(["git", "-C", str(repo), "rev-parse", "--verify", commit + "^{commit}"],
                          check=True, capture_output=True, text=True).stdout.strip()
    cache = work / "baseline" / full[:12]
    binary = cache / "build" / "kistel-pack"
    if binary.exists():
        return binary
    source = cache / "source"
    if not source.exists():
        print(f"checking out {full[:12]} for the baseline ...", file=sys.stderr)
        subprocess.run(["git", "-C", str(repo), "worktree", "add", "--detach", str(source), full],
                       check=True, stdout=subprocess.DEVNULL)
    options = (source / "CMakeLists.txt").read_text()
    flags = ["-DCMAKE_BUILD_TYPE=Release"]
    flags += [f"-D{name}=OFF" for name in ("KISTEL_BUILD_TESTS", "KISTEL_BUILD_GUI")
              if f"option({name} " in options]
    print(f"building kistel-pack of {full[:12]} ({' '.join(flags)}) ...", file=sys.stderr)
    subprocess.run(["cmake", "-S", str(source), "-B", str(cache / "build")] + flags, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(cache / "build"), "-j4", "--target", "kistel-pack"],
                   check=True, stdout=subprocess.DEVNULL)
    return binary
