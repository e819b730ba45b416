"""kistel-pack under the conditions a real system brings: many runs of one project at
once, a run killed mid-write, a full disk, a folder the user may not read, a file that
shrinks while it is read, a link swapped in while a run writes, a lock file removed under
a run, the archive root mounted a second time inside the source. Every archive under its final name is checked by unzip -t and
Python's zipfile against the source it came from, and every history line by json."""

import fcntl
import json
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import time
import unittest
import zipfile
from pathlib import Path

from pack_program import KISTEL_PACK, posix_only, scratch_folder, shown, write_tree

PAGE = 4096

# The program gives the system's reasons in the language of the settings for messages; the
# runs here compare them in English, whatever the desktop running the tests speaks.
ENGLISH = {name: value for name, value in os.environ.items() if name != "LANGUAGE"}
ENGLISH["LC_ALL"] = "C.UTF-8"


def start_pack(root, source, project):
    return subprocess.Popen([KISTEL_PACK, "--root", str(root), str(source), project],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            encoding="utf-8", env=ENGLISH)


def run_pack(root, source, project, prefix=()):
    return subprocess.run([*prefix, KISTEL_PACK, "--root", str(root), str(source), project],
                          capture_output=True, text=True, encoding="utf-8", timeout=120,
                          env=ENGLISH)


def archive_contents(zip_path):
    """The entries of a sound archive as {name: bytes}; fails the test for a bad one."""
    tested = subprocess.run(["unzip", "-tq", str(zip_path)], capture_output=True, text=True)
    if tested.returncode != 0:
        raise AssertionError(f"unzip -t {zip_path}: {tested.stdout}{tested.stderr}")
    with zipfile.ZipFile(zip_path) as archive:
        bad = archive.testzip()
        if bad is not None:
            raise AssertionError(f"{zip_path}: bad CRC in {bad}")
        return {info.filename: archive.read(info) for info in archive.infolist()}


def source_contents(source, top):
    """What the archive of a plain (non-addon) source must hold below `top`."""
    expected = {top + "/": b""}
    for path in sorted(source.rglob("*")):
        name = top + "/" + path.relative_to(source).as_posix()
        expected[name + "/" if path.is_dir() else name] = b"" if path.is_dir() else path.read_bytes()
    return expected


def history_records(project_dir):
    text = (project_dir / "history.jsonl").read_text(encoding="utf-8")
    assert text.endswith("\n"), "history does not end in a line feed"
    return [json.loads(line) for line in text.splitlines()]


def whole_history_records(project_dir):
    """The lines of a history a killed run may have left torn: each whole line."""
    path = project_dir / "history.jsonl"
    if not path.exists():
        return []
    text = path.read_text(encoding="utf-8", errors="replace")
    return [json.loads(line) for line in text.split("\n")[:-1] if line]


def version_of(stdout):
    match = re.match(r"Version v(\d+) wurde erstellt\.", stdout)
    assert match, stdout
    return int(match.group(1))


def wait_for_part_file(project_dir, process, at_least=1):
    """Waits until a part file with some bytes exists; False when the run ended first."""
    while process.poll() is None:
        for part in project_dir.glob("*.part") if project_dir.is_dir() else []:
            try:
                if part.stat().st_size >= at_least:
                    return part
            except FileNotFoundError:
                pass
        time.sleep(0.001)
    return None


class Reliability(unittest.TestCase):
    def setUp(self):
        self.tmp = scratch_folder(self, "kistel-rel-")
        self.root = self.tmp / "Archiv"

    def make_source(self, name, files):
        source = self.tmp / name
        write_tree(source, files)
        return source

    def assert_nothing_stray(self, project_dir):
        if project_dir.is_dir():
            self.assertEqual(list(project_dir.glob("*.part")), [])

    # --- many runs at once ---------------------------------------------------------------

    def test_twenty_runs_of_one_project_at_once(self):
        sources = []
        for i in range(20):
            # The same names in every source, so a foreign file under one's own name shows.
            sources.append(self.make_source(f"Quelle{i:02d}", {
                "gemeinsam.txt": f"Quelle {i}\n".encode(),
                f"nur-{i:02d}.txt": bytes([i]) * 1000,
                "daten/gross.bin": bytes([i, 255 - i]) * (512 * 1024),
            }))
        runs = [start_pack(self.root, source, "Gemeinsam") for source in sources]
        outcomes = [run.communicate(timeout=120) for run in runs]

        versions = {}
        for source, run, (stdout, stderr) in zip(sources, runs, outcomes):
            self.assertEqual(run.returncode, 0, stderr)
            versions[version_of(stdout)] = source
        self.assertEqual(sorted(versions), list(range(1, 21)), "versions are not distinct")
        waited = sum("Warte auf einen anderen Lauf dieses Projekts" in err for _, err in outcomes)
        print(f"\n{waited} of 20 runs waited for another one")

        project = self.root / "Gemeinsam"
        for version, source in versions.items():
            zip_path = project / f"Gemeinsam-v{version:04d}.zip"
            self.assertEqual(archive_contents(zip_path), source_contents(source, "Gemeinsam"),
                             f"v{version} does not hold exactly its own source's files")
        records = history_records(project)
        self.assertEqual(sorted(r["version"] for r in records), list(range(1, 21)))
        for record in records:
            self.assertEqual(record["zip"], f"Gemeinsam-v{record['version']:04d}.zip")
            self.assertEqual(record["source"], shown(versions[record["version"]]))
        self.assert_nothing_stray(project)

    # --- a run killed mid-write ------------------------------------------------------------

    def test_run_killed_mid_write_leaves_nothing_a_later_run_trips_over(self):
        source = self.make_source("Gross", {"klein.txt": b"klein\n"})
        big = source / "gross.bin"
        with open(big, "wb") as out:
            out.truncate(256 * 1024 * 1024)  # sparse: quick to read, slow enough to write
        project = self.root / "Gross"
        run = start_pack(self.root, source, "Gross")
        part = wait_for_part_file(project, run, at_least=1024 * 1024)
        if part is None:
            run.communicate()
            self.skipTest("the run finished before it could be killed")
        run.kill()
        run.communicate()
        self.assertEqual(run.returncode, -9)
        self.assertFalse((project / "Gross-v0001.zip").exists(), "a killed run published")
        self.assertFalse((project / "history.jsonl").exists())

        big.unlink()
        done = run_pack(self.root, source, "Gross")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(version_of(done.stdout), 1)
        self.assertEqual(archive_contents(project / "Gross-v0001.zip"),
                         source_contents(source, "Gross"))
        self.assertEqual([r["version"] for r in history_records(project)], [1])
        self.assert_nothing_stray(project)

    def test_runs_killed_around_their_final_move_keep_one_line_per_archive(self):
        """Each run is killed as soon as its archive has its final name, or at a random
        moment: between the move and the line the archive would stay without one. The next
        run writes it, so that in the end every archive has exactly one line and every line
        an archive, with what the archive holds."""
        files = {f"dateien/{i:03d}.txt": bytes([i]) * (20 * 1024) for i in range(60)}
        source = self.make_source("Oft", files)
        project = self.root / "Oft"
        rng = random.Random(20260307)
        without_line = 0
        for round_number in range(40):
            run = start_pack(self.root, source, "Oft")
            archives_before = set(project.glob("Oft-v*.zip")) if project.is_dir() else set()
            if round_number % 2 == 0:
                # Killed the moment a new archive stands under its final name.
                while run.poll() is None:
                    if project.is_dir() and set(project.glob("Oft-v*.zip")) - archives_before:
                        break
            else:
                time.sleep(rng.uniform(0, 0.05))
            run.kill()
            run.communicate()
            # A kill in the middle of the append may leave a torn last line, which the
            # next run cuts back: only whole lines count here.
            logged = {r["zip"] for r in whole_history_records(project)}
            without_line += len({p.name for p in project.glob("Oft-v*.zip")} - logged) if (
                project.is_dir()) else 0
        print(f"\n{without_line} times an archive stood without its line after a kill")

        done = run_pack(self.root, source, "Oft")
        self.assertEqual(done.returncode, 0, done.stderr)
        records = history_records(project)
        versions = [r["version"] for r in records]
        self.assertEqual(versions, sorted(set(versions)), "lines twice or out of order")
        self.assertEqual(sorted(r["zip"] for r in records),
                         sorted(p.name for p in project.glob("*.zip")))
        expected = source_contents(source, "Oft")
        files_held = sum(not name.endswith("/") for name in expected)
        bytes_held = sum(len(data) for data in expected.values())
        for record in records:
            self.assertEqual(record["zip"], f"Oft-v{record['version']:04d}.zip")
            self.assertEqual(archive_contents(project / record["zip"]), expected, record)
            self.assertEqual((record["files"], record["bytes"]), (files_held, bytes_held), record)
            self.assertEqual(record["zip_roots"], ["Oft"], record)
            self.assertEqual(record.get("recovered", False), record["source"] == "", record)
        self.assertFalse(records[-1].get("recovered", False))
        self.assert_nothing_stray(project)

    # --- a run stopped by a signal ----------------------------------------------------------

    def start_large_run(self, project_name, size, preexec_fn=None):
        """A run of a small file and a sparse large one (quick to read, slow to write), once
        it is writing the large one; None when it finished before that."""
        source = self.make_source(project_name, {"klein.txt": b"klein\n"})
        # Written before klein.txt, so a run stopped between files would still meet it.
        with open(source / "gross.bin", "wb") as out:
            out.truncate(size)
        project = self.root / project_name
        run = subprocess.Popen([KISTEL_PACK, "--root", str(self.root), str(source), project_name],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               encoding="utf-8", env=ENGLISH, preexec_fn=preexec_fn)
        if wait_for_part_file(project, run, at_least=4 * 1024 * 1024) is None:
            run.communicate()
            return None, source, project
        return run, source, project

    @posix_only("POSIX signals")
    def test_signal_mid_write_stops_the_run_as_abbrechen_does(self):
        # Inside a file of 2 GiB, which the run never finishes writing: the run stops within
        # the part it is copying, says so at once, and leaves only the lock file.
        cases = [(signal.SIGINT, 130, "SIGINT"), (signal.SIGTERM, 143, "SIGTERM"),
                 (signal.SIGHUP, 129, "SIGHUP")]
        for number, code, name in cases:
            with self.subTest(signal=name):
                project_name = "Halt" + name
                run, source, project = self.start_large_run(project_name, 2 * 1024 ** 3)
                if run is None:
                    self.skipTest("the run finished before the signal could reach it")
                run.send_signal(number)
                stdout, stderr = run.communicate(timeout=120)
                self.assertEqual(run.returncode, code, stderr)
                self.assertEqual(stdout, "")
                self.assertEqual(stderr, "Wird abgebrochen \u2026\n"
                                         f"Verpacken durch {name} abgebrochen; "
                                         "es wurde kein Archiv gespeichert.\n")
                self.assertEqual(sorted(p.name for p in project.iterdir()), [".kistel.lock"])

                (source / "gross.bin").unlink()
                done = run_pack(self.root, source, project_name)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(version_of(done.stdout), 1)

    @posix_only("POSIX signals, stopping and continuing a process")
    def test_second_signal_ends_at_once_and_removes_the_part_file(self):
        # The run is held (SIGSTOP) while two signals wait for it; once it goes on, it
        # meets both before it can stop cleanly: the first is the cancel, the second ends
        # the process at once, with 128 + the number of whichever came second, without the
        # closing line, but never with the part file left behind.
        cases = [(signal.SIGINT, signal.SIGTERM), (signal.SIGHUP, signal.SIGINT),
                 (signal.SIGTERM, signal.SIGHUP)]
        for first, second in cases:
            with self.subTest(first=first.name, second=second.name):
                project_name = "Zweimal" + first.name + second.name
                run, _, project = self.start_large_run(project_name, 2 * 1024 ** 3)
                if run is None:
                    self.skipTest("the run finished before the signals could reach it")
                run.send_signal(signal.SIGSTOP)
                run.send_signal(first)
                run.send_signal(second)
                run.send_signal(signal.SIGCONT)
                stdout, stderr = run.communicate(timeout=120)
                self.assertIn(run.returncode, (128 + first, 128 + second), stderr)
                self.assertEqual((stdout, stderr), ("", "Wird abgebrochen \u2026\n"))
                self.assertEqual(sorted(p.name for p in project.iterdir()), [".kistel.lock"])

    @posix_only("POSIX signals")
    def test_hangup_ignored_from_the_start_stays_ignored(self):
        # As nohup starts it: the terminal closing does not stop the run.
        def ignore_hangup():
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
        run, _, project = self.start_large_run("Nohup", 256 * 1024 * 1024, ignore_hangup)
        if run is None:
            self.skipTest("the run finished before the signal could reach it")
        run.send_signal(signal.SIGHUP)
        stdout, stderr = run.communicate(timeout=300)
        self.assertEqual(run.returncode, 0, stderr)
        self.assertEqual(version_of(stdout), 1)
        names = archive_contents(project / "Nohup-v0001.zip")
        self.assertEqual(len(names["Nohup/gross.bin"]), 256 * 1024 * 1024)
        self.assert_nothing_stray(project)

    @posix_only("POSIX signals, and flock held by this test")
    def test_signal_while_waiting_for_the_lock_ends_the_wait(self):
        source = self.make_source("Warten", {"a.txt": b"a\n"})
        project = self.root / "Warten"
        project.mkdir(parents=True)
        with open(project / ".kistel.lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            run = subprocess.Popen([KISTEL_PACK, "--root", str(self.root), "--json",
                                    str(source), "Warten"], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, encoding="utf-8")
            first_line = run.stderr.readline()
            self.assertEqual(first_line, "Warte auf einen anderen Lauf dieses Projekts \u2026\n")
            run.send_signal(signal.SIGINT)
            stdout, stderr = run.communicate(timeout=60)
        self.assertEqual(run.returncode, 130)
        self.assertEqual(json.loads(stdout), {"ok": False, "message": "Verpacken abgebrochen."})
        self.assertEqual(stderr, "Wird abgebrochen \u2026\n"
                                 "Verpacken durch SIGINT abgebrochen; "
                                 "es wurde kein Archiv gespeichert.\n")
        self.assertEqual(sorted(p.name for p in project.iterdir()), [".kistel.lock"])

    # --- a full disk -----------------------------------------------------------------------

    def mount_small_disk(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        disk = self.tmp / "klein"
        disk.mkdir()
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", str(disk)],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest(f"no tmpfs may be mounted here: {mounted.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", str(disk)])
        return disk

    @posix_only("a tmpfs mounted as root, and the system's own words for a full disk")
    def test_full_disk_fails_the_run_and_a_full_history_only_warns(self):
        disk = self.mount_small_disk()
        root = disk / "Archiv"
        project = root / "Voll"
        small = self.make_source("Klein", {"a.txt": b"a\n"})

        # The archive does not fit: the run fails with the system's reason, leaving no trace.
        too_big = self.make_source("ZuGross", {"daten.bin": os.urandom(3 * 1024 * 1024)})
        done = run_pack(root, too_big, "Voll")
        self.assertEqual(done.returncode, 1)
        self.assertIn("Fehler beim Schreiben in die ZIP-Datei: No space left on device",
                      done.stderr)
        self.assertEqual(sorted(p.name for p in project.iterdir()), [".kistel.lock"])

        done = run_pack(root, small, "Voll")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(version_of(done.stdout), 1)

        # The history fills its page exactly, and the disk keeps room for the archive alone.
        history = project / "history.jsonl"
        first = history.read_bytes()
        pad = b'{"pad":"' + b"x" * (PAGE - len(first) - 11) + b'"}\n'
        history.write_bytes(first + pad)
        self.assertEqual(history.stat().st_size, PAGE)
        filler = disk / "fueller"
        with open(filler, "wb", buffering=0) as out:
            try:
                while True:
                    out.write(b"\0" * PAGE)
            except OSError:
                pass
        size = filler.stat().st_size // PAGE * PAGE
        while True:
            size -= PAGE
            os.truncate(filler, size)
            stats = os.statvfs(disk)
            if stats.f_bavail * stats.f_frsize >= PAGE:
                break
        self.assertEqual(stats.f_bavail * stats.f_frsize, PAGE)

        done = run_pack(root, small, "Voll")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(version_of(done.stdout), 2)
        self.assertIn("Der Verlauf wurde nicht fortgeschrieben: " + str(history), done.stdout)
        self.assertIn("No space left on device", done.stdout)
        self.assertEqual(history.read_bytes(), first + pad, "a cut-off line stayed behind")
        self.assertEqual(archive_contents(project / "Voll-v0002.zip"),
                         source_contents(small, "Voll"))

        filler.unlink()
        done = run_pack(root, small, "Voll")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(version_of(done.stdout), 3)
        # With room again, the next run writes the line v0002 lacks from its archive first.
        records = history_records(project)
        self.assertEqual([r.get("version") for r in records], [1, None, 2, 3])
        self.assertEqual([r.get("recovered", False) for r in records], [False, False, True, False])
        self.assertEqual((records[2]["zip"], records[2]["files"], records[2]["bytes"],
                          records[2]["zip_roots"]), ("Voll-v0002.zip", 1, 2, ["Voll"]))
        self.assert_nothing_stray(project)

    @posix_only("RLIMIT_FSIZE and its SIGXFSZ")
    def test_file_size_limit_fails_the_run_instead_of_killing_it(self):
        source = self.make_source("Begrenzt", {"daten.bin": os.urandom(3 * 1024 * 1024)})
        limit = 1024 * 1024

        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        done = subprocess.run([KISTEL_PACK, "--root", str(self.root), str(source), "Begrenzt"],
                              capture_output=True, text=True, encoding="utf-8", timeout=120,
                              preexec_fn=limited, env=ENGLISH)
        self.assertEqual(done.returncode, 1, f"ended by signal {-done.returncode}"
                         if done.returncode < 0 else done.stderr)
        self.assertIn("Fehler beim Schreiben in die ZIP-Datei: File too large", done.stderr)
        project = self.root / "Begrenzt"
        self.assert_nothing_stray(project)
        self.assertEqual(list(project.glob("*.zip")), [])

    # --- a folder the user may not read ------------------------------------------------------

    @posix_only("POSIX folder permissions; Wine's prefix belongs to this user")
    def test_unreadable_folder_packed_by_an_ordinary_user(self):
        prefix = []
        if os.geteuid() == 0:
            if shutil.which("setpriv") is None:
                self.skipTest("setpriv is needed to run as an ordinary user")
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
            os.chmod(self.tmp, 0o755)
        source = self.make_source("Geteilt", {"offen.txt": b"offen\n",
                                              "geheim/inhalt.txt": b"geheim\n"})
        os.chmod(source / "geheim", 0)
        self.addCleanup(os.chmod, source / "geheim", 0o755)
        self.root.mkdir()
        os.chmod(self.root, 0o777)

        done = run_pack(self.root, source, "Geteilt", prefix)
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertEqual(done.stderr, "Fehler beim Verpacken:\nOrdner kann nicht gelesen werden: "
                         f"{source / 'geheim'} (Permission denied)\n")
        self.assertEqual(list(self.root.iterdir()), [], "a refused run left folders behind")

    @posix_only("POSIX file permissions; Wine's prefix belongs to this user")
    def test_unreadable_file_fails_the_check_as_it_fails_the_run(self):
        prefix = []
        if os.geteuid() == 0:
            if shutil.which("setpriv") is None:
                self.skipTest("setpriv is needed to run as an ordinary user")
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
            os.chmod(self.tmp, 0o755)
        # A German desktop gets the system's reason in German, where the C library has it.
        german = Path("/usr/share/locale/de/LC_MESSAGES/libc.mo").is_file()
        env = dict(os.environ, LC_ALL="C.UTF-8", LANGUAGE="de")
        reason = "Keine Berechtigung" if german else "Permission denied"
        for locked in ("Geteilt.toc", "Kern.lua"):
            with self.subTest(file=locked):
                source = self.make_source(f"Geteilt-{Path(locked).suffix[1:]}", {
                    "Geteilt.toc": b"## Interface: 110000\nKern.lua\n",
                    "Kern.lua": b"print(1)\n"})
                os.chmod(source / locked, 0)
                self.addCleanup(os.chmod, source / locked, 0o644)
                root = self.tmp / f"Wurzel-{Path(locked).suffix[1:]}"
                root.mkdir()
                os.chmod(root, 0o777)
                outcomes = {}
                for mode in ("--check", "--strict"):
                    done = subprocess.run(
                        [*prefix, KISTEL_PACK, "--root", str(root), mode, str(source),
                         "Geteilt"], capture_output=True, text=True, encoding="utf-8",
                        env=env, timeout=120)
                    outcomes[mode] = (done.returncode, done.stdout, done.stderr)
                self.assertEqual(outcomes["--check"], outcomes["--strict"])
                self.assertEqual(outcomes["--check"], (
                    1, "", "Fehler beim Verpacken:\nDatei kann nicht gelesen werden: "
                    f"{source / locked} ({reason})\n"))
                self.assertEqual(list(root.rglob("*.zip")), [])

    # --- a file that shrinks while it is read -------------------------------------------------

    def test_file_shrinking_while_read(self):
        original = bytes(range(256)) * (256 * 1024)  # 64 MiB
        source = self.make_source("Schrumpf", {"a.txt": b"a\n", "schrumpft.bin": original})
        project = self.root / "Schrumpf"
        run = start_pack(self.root, source, "Schrumpf")
        part = wait_for_part_file(project, run, at_least=64 * 1024)
        if part is not None:
            os.truncate(source / "schrumpft.bin", 1024 * 1024)
        stdout, stderr = run.communicate(timeout=120)
        self.assert_nothing_stray(project)
        if run.returncode != 0:
            # Refusing the changed file is sound as well, as long as nothing was published.
            self.assertEqual(list(project.glob("*.zip")), [], stderr)
            return
        stored = archive_contents(project / "Schrumpf-v0001.zip")["Schrumpf/schrumpft.bin"]
        self.assertTrue(original.startswith(stored), "stored bytes the file never held")
        if len(stored) != len(original):
            self.assertIn("Datei hat sich beim Lesen geändert: ", stdout)
        print(f"\nstored {len(stored)} of {len(original)} bytes "
              f"({'cut short while read' if part is not None else 'read before the cut'})")

    # --- things swapped in while a run goes on -------------------------------------------

    def assert_no_archive_holds(self, secret):
        for archive in self.root.rglob("*.zip"):
            for name, data in archive_contents(archive).items():
                self.assertNotIn(secret, data, f"{archive}: {name}")

    @posix_only("links are made with os.symlink")
    def test_link_swapped_in_while_the_run_writes(self):
        secret = b"GEHEIM-" * 100
        (self.tmp / "geheim").mkdir()
        (self.tmp / "geheim" / "schluessel.txt").write_bytes(secret)
        for swap in ("file", "folder"):
            with self.subTest(swap=swap):
                source = self.make_source(f"Quelle-{swap}", {
                    "aa-gross.bin": b"\x5a" * (48 * 1024 * 1024),
                    "zz-letzte.txt": b"harmlos" * 100,
                    "zz-ordner/innen.txt": b"innen",
                })
                expected = source_contents(source, f"Tausch-{swap}")
                run = start_pack(self.root, source, f"Tausch-{swap}")
                wait_for_part_file(self.root / f"Tausch-{swap}", run)
                if swap == "file":
                    (source / "zz-letzte.txt").unlink()
                    os.symlink(self.tmp / "geheim" / "schluessel.txt", source / "zz-letzte.txt")
                else:
                    (source / "zz-ordner").rename(source / "zz-weg")
                    os.symlink(self.tmp / "geheim", source / "zz-ordner")
                stdout, stderr = run.communicate(timeout=120)
                self.assert_no_archive_holds(b"GEHEIM-")
                archive = self.root / f"Tausch-{swap}" / f"Tausch-{swap}-v0001.zip"
                if run.returncode == 0:
                    # Read before the swap: the archive holds the source as it was.
                    self.assertEqual(archive_contents(archive), expected)
                else:
                    self.assertIn("ersetzt oder ist eine Verkn\u00fcpfung", stderr)
                    self.assertFalse(archive.exists())
                self.assert_nothing_stray(self.root / f"Tausch-{swap}")

    def test_lock_file_removed_during_a_run(self):
        big = self.make_source("Gross", {"aa-gross.bin": b"\x11" * (48 * 1024 * 1024)})
        small = self.make_source("Klein", {"klein.txt": b"klein"})
        project = self.root / "Geteilt"
        first = start_pack(self.root, big, "Geteilt")
        if wait_for_part_file(project, first) is None:
            first.communicate()
            self.skipTest("the run finished before its lock could be removed")
        (project / ".kistel.lock").unlink()
        second = run_pack(self.root, small, "Geteilt")
        first_out, first_err = first.communicate(timeout=120)
        self.assertEqual(second.returncode, 0, second.stderr)
        if first.returncode != 0:
            # Its part file was taken over: it fails rather than store another run's bytes.
            self.assertIn("Die Teildatei wurde w\u00e4hrend des Laufs ersetzt", first_err)
        sources = {"Gross": big, "Klein": small}
        for record in history_records(project):
            archive = project / record["zip"]
            holder = "Gross" if record["bytes"] > 1000 else "Klein"
            self.assertEqual(archive_contents(archive),
                             source_contents(sources[holder], "Geteilt"), record)
        names = [record["zip"] for record in history_records(project)]
        self.assertEqual(len(names), len(set(names)), "two runs logged one archive")
        self.assertEqual(sorted(p.name for p in project.glob("*.zip")), sorted(names))
        self.assert_nothing_stray(project)

    def test_archive_root_bind_mounted_inside_the_source(self):
        if os.geteuid() != 0:
            self.skipTest("a bind mount needs root")
        source = self.make_source("Quelle", {"a.txt": b"a"})
        self.assertEqual(run_pack(self.root, source, "Demo").returncode, 0)
        inside = source / "eingehaengt"
        inside.mkdir()
        mounted = subprocess.run(["mount", "--bind", str(self.root), str(inside)],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest(f"no bind mount here: {mounted.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", str(inside)])
        done = run_pack(self.root, source, "Demo")
        self.assertEqual(done.returncode, 0, done.stderr)
        names = archive_contents(self.root / "Demo" / "Demo-v0002.zip")
        # The root is left out under its second name as under its first.
        self.assertEqual(sorted(names), ["Demo/", "Demo/a.txt"])


if __name__ == "__main__":
    unittest.main()
