"""End-to-end runs of the real kistel-pack; archives are checked by independent readers."""

import json
import os
import pty
import random
import re
import shutil
import signal
import subprocess
import time
import unittest
import zipfile
from pathlib import Path

from pack_program import KISTEL_PACK, WINDOWS, local, posix_only, scratch_folder, shown, write_tree

ADDON_FILES = {
    "MeinAddon.toc": b"## Interface: 110000\n## Title: MeinAddon\n",
    "Kern.lua": b"print('hallo')\n",
    "Gr\u00fc\u00dfe und Leerzeichen.txt": "\u00c4rger \u00fcber \u00d6l\n".encode(),
    "Bilder/\u00c4 Icon.tga": bytes(range(256)) * 300,  # more than one 64 KiB chunk
    "libs/tief/x.lua": b"return {}\n",
    "build.sh": b"#!/bin/sh\necho packaging only\n",
    ".git/config": b"[core]\n",
    "node_modules/m/index.js": b"module.exports = 1\n",
}

ADDON_ENTRIES = [
    "MeinAddon/",
    "MeinAddon/Bilder/",
    "MeinAddon/Bilder/leer/",
    "MeinAddon/Bilder/\u00c4 Icon.tga",
    "MeinAddon/Gr\u00fc\u00dfe und Leerzeichen.txt",
    "MeinAddon/Kern.lua",
    "MeinAddon/MeinAddon.toc",
    "MeinAddon/libs/",
    "MeinAddon/libs/tief/",
    "MeinAddon/libs/tief/x.lua",
]


def run_pack(*args, env=None, timeout=120):
    # The limit only keeps a hung run from holding up the suite; it measures nothing.
    return subprocess.run([KISTEL_PACK, *args], capture_output=True, text=True,
                          encoding="utf-8", env=env, timeout=timeout)


def size_text(size):
    """A size as the summary writes it: one decimal after "," in the largest binary unit it
    reaches, below 1 KiB whole bytes with "." between thousands."""
    for unit, name in ((1 << 30, "GB"), (1 << 20, "MB"), (1 << 10, "KB")):
        if size >= unit:
            tenths = (size * 10 + unit // 2) // unit  # rounded half up
            return f"{grouped(tenths // 10)},{tenths % 10} {name}"
    return f"{grouped(size)} Bytes"


def grouped(number):
    return format(number, ",").replace(",", ".")


def have(tool):
    return shutil.which(tool) is not None


def read_terminal(main, on_read=None):
    """What a program writes to the terminal whose main side is `main`, until it ends;
    `on_read` is given everything so far after each read."""
    seen = b""
    while True:
        try:
            chunk = os.read(main, 4096)
        except OSError:  # the other end is closed once the program has ended
            break
        if not chunk:
            break
        seen += chunk
        if on_read is not None:
            on_read(seen)
    return seen


class Fixture(unittest.TestCase):
    def setUp(self):
        self.tmp = scratch_folder(self, "kistel-e2e-")
        self.root = self.tmp / "Archiv Wurzel"
        self.source = self.tmp / "MeinAddon"
        write_tree(self.source, ADDON_FILES)
        (self.source / "Bilder" / "leer").mkdir()

    def add_links(self):
        if not WINDOWS:  # Wine shows a Unix link as what it points to, not as a Windows link
            os.symlink("Kern.lua", self.source / "verweis.lua")
            os.symlink("libs", self.source / "ordnerverweis")


class AddonArchive(Fixture):
    def test_archive_passes_independent_readers_with_exact_entries(self):
        self.add_links()
        done = run_pack("--root", str(self.root), str(self.source), "MeinAddon")
        self.assertEqual(done.returncode, 0, done.stderr)
        archive = self.root / "MeinAddon" / "MeinAddon-v0001.zip"
        self.assertTrue(archive.is_file())
        self.assertEqual(done.stderr, "")

        with zipfile.ZipFile(archive) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual([i.filename for i in z.infolist()], ADDON_ENTRIES)
            for info in z.infolist():
                self.assertEqual(info.compress_type, zipfile.ZIP_STORED)
                self.assertTrue(info.flag_bits & 0x800, info.filename)
                if not info.is_dir():
                    relative = info.filename.split("/", 1)[1]
                    self.assertEqual(z.read(info), ADDON_FILES[relative])

        for command in (["unzip", "-t", "-qq"], ["7z", "t"], ["bsdtar", "-tf"]):
            with self.subTest(reader=command[0]):
                if not have(command[0]):
                    self.skipTest(f"{command[0]} is not installed")
                checked = subprocess.run(command + [str(archive)], capture_output=True,
                                         timeout=120)
                self.assertEqual(checked.returncode, 0, (command, checked.stdout, checked.stderr))
                if command[0] == "bsdtar":
                    listed = checked.stdout.decode("utf-8").splitlines()
                    self.assertEqual(listed, ADDON_ENTRIES)

    @posix_only("Wine shows a Unix link as what it points to, not as a Windows link")
    def test_left_out_links_are_named_and_a_linked_folder_is_not_ready(self):
        self.add_links()
        os.mkfifo(self.source / "rohr")
        done = run_pack("--root", str(self.root), "--json", "--strict", str(self.source),
                        "MeinAddon")
        self.assertEqual(done.returncode, 3, done.stderr)
        result = json.loads(done.stdout)
        self.assertFalse(result["curseforge_ready"])
        self.assertEqual(sorted(result["warnings"]), sorted([
            "Verkn\u00fcpfter Ordner ausgelassen; seine Dateien fehlen im Archiv: "
            + str(self.source / "ordnerverweis"),
            "Verkn\u00fcpfung ausgelassen: " + str(self.source / "verweis.lua"),
            "Sonderdatei (Ger\u00e4t, Pipe oder Socket) ausgelassen: " + str(self.source / "rohr"),
        ]))
        with zipfile.ZipFile(local(result["zip"])) as z:
            self.assertEqual([i.filename for i in z.infolist()], ADDON_ENTRIES)

    def test_summary_on_stdout(self):
        done = run_pack("--root", str(self.root), str(self.source), "MeinAddon")
        self.assertEqual(done.returncode, 0, done.stderr)
        project = self.root / "MeinAddon"
        size = sum(len(ADDON_FILES[n]) for n in ADDON_FILES
                   if not n.startswith((".git", "node_modules")) and n != "build.sh")
        self.assertEqual(done.stdout, (
            "Version v0001 wurde erstellt.\n"
            "WoW/CurseForge: OK \u2013 Addon-Ordner und TOC-Struktur passen\n\n"
            f"ZIP: {shown(project / 'MeinAddon-v0001.zip')}\n"
            f"Archivordner: {shown(project)}\n"
            "Version: v0001\n"
            "ZIP-Wurzelordner: MeinAddon\n"
            "TOC-Dateien: MeinAddon.toc\n"
            "Dateien: 5\n"
            f"Unkomprimierte Gr\u00f6\u00dfe: {size_text(size)}\n"
            "Interface (MeinAddon.toc): 110000\n"))

    def test_second_run_numbers_on_and_logs_each_run(self):
        for _ in range(2):
            self.assertEqual(run_pack("--root", str(self.root), str(self.source),
                                      "MeinAddon").returncode, 0)
        project = self.root / "MeinAddon"
        # The lock file that keeps two runs of the project apart stays, empty.
        self.assertEqual(sorted(p.name for p in project.iterdir()),
                         [".kistel.lock", "MeinAddon-v0001.zip", "MeinAddon-v0002.zip",
                          "history.jsonl"])
        self.assertEqual((project / ".kistel.lock").stat().st_size, 0)
        lines = (project / "history.jsonl").read_text(encoding="utf-8").splitlines()
        self.assertEqual(len(lines), 2)
        record = json.loads(lines[1])
        self.assertEqual(list(record), ["version", "date", "project", "zip", "source", "files",
                                        "bytes", "zip_root", "zip_roots", "wow_addon",
                                        "curseforge_ready", "warnings", "exclude_vcs",
                                        "exclude_editor_temp", "exclude_caches",
                                        "extra_patterns", "apply_keywords", "use_package_file",
                                         "fetch_externals", "compress"])
        self.assertEqual(record["zip_roots"], [record["zip_root"]])
        self.assertEqual([record[key] for key in ("exclude_vcs", "exclude_editor_temp",
                                                  "exclude_caches", "extra_patterns",
                                                  "apply_keywords", "use_package_file")],
                         [True, True, True, [], False, True])
        self.assertEqual(record["version"], 2)
        self.assertEqual(record["zip"], "MeinAddon-v0002.zip")
        self.assertEqual(record["source"], shown(self.source))
        self.assertEqual(record["files"], 5)
        self.assertTrue(record["curseforge_ready"])
        self.assertEqual(record["warnings"], 0)

    def test_switches_and_patterns(self):
        done = run_pack("--root", str(self.root), "--keep-vcs", "--keep-caches",
                        "--exclude", "*.tga; libs", "--exclude", "*.TOC",
                        str(self.source), "Roh")
        self.assertEqual(done.returncode, 0, done.stderr)
        with zipfile.ZipFile(self.root / "Roh" / "Roh-v0001.zip") as z:
            names = [i.filename for i in z.infolist()]
        # No top-level .toc is left, so this is no addon: the root is the project name and
        # the packaging script stays.
        self.assertEqual(names, [
            "Roh/", "Roh/.git/", "Roh/.git/config", "Roh/Bilder/", "Roh/Bilder/leer/",
            "Roh/Gr\u00fc\u00dfe und Leerzeichen.txt", "Roh/Kern.lua", "Roh/build.sh",
            "Roh/node_modules/", "Roh/node_modules/m/", "Roh/node_modules/m/index.js"])
        self.assertIn("WoW/CurseForge: keine WoW-TOC-Datei gefunden", done.stdout)
        self.assertIn("\n\nHinweise:\n- Keine .toc-Datei", done.stdout)
        # The history keeps the choices, so that the window can start the next run from them.
        record = json.loads((self.root / "Roh" / "history.jsonl").read_text(encoding="utf-8"))
        self.assertEqual([record[key] for key in ("exclude_vcs", "exclude_editor_temp",
                                                  "exclude_caches", "extra_patterns")],
                         [False, True, False, ["*.tga", "libs", "*.TOC"]])

    @posix_only("the default root lies in the user's profile folder, not in HOME")
    def test_default_root_is_in_home(self):
        env = dict(os.environ, HOME=str(self.tmp / "heim"))
        done = run_pack(str(self.source), "MeinAddon", env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue((self.tmp / "heim" / "Kistel-Archiv" / "MeinAddon" /
                         "MeinAddon-v0001.zip").is_file())


class ManyEntries(unittest.TestCase):
    """A tree of more than 65,535 entries gets the ZIP64 end records; all readers agree."""

    FOLDERS = 100
    FILES_PER_FOLDER = 1000

    def setUp(self):
        self.tmp = scratch_folder(self, "kistel-e2e-")
        self.source = self.tmp / "Viele"
        for f in range(self.FOLDERS):
            folder = self.source / f"d{f:03}"
            folder.mkdir(parents=True)
            for i in range(self.FILES_PER_FOLDER):
                (folder / f"f{i:04}.txt").write_bytes(b"x" * (i % 200))

    def test_hundred_thousand_files_pass_every_reader(self):
        root = self.tmp / "Archiv"
        # Under Wine every file's open and status crosses to the Wine server: a slow,
        # loaded machine takes minutes for a hundred thousand.
        done = run_pack("--root", str(root), str(self.source), "Viele", timeout=900)
        self.assertEqual(done.returncode, 0, done.stderr)
        archive = root / "Viele" / "Viele-v0001.zip"
        entries = 1 + self.FOLDERS * (1 + self.FILES_PER_FOLDER)
        self.assertIn(f"Dateien: {self.FOLDERS * self.FILES_PER_FOLDER}\n", done.stdout)
        with zipfile.ZipFile(archive) as z:
            self.assertIsNone(z.testzip())
            infos = z.infolist()
            self.assertEqual(len(infos), entries)
            self.assertEqual(infos[-1].filename, "Viele/d099/f0999.txt")
            self.assertEqual(z.read(infos[-1]), b"x" * (999 % 200))
        for command in (["unzip", "-t", "-qq"], ["7z", "t"], ["bsdtar", "-tf"]):
            with self.subTest(reader=command[0]):
                if not have(command[0]):
                    self.skipTest(f"{command[0]} is not installed")
                checked = subprocess.run(command + [str(archive)], capture_output=True,
                                         timeout=300)
                self.assertEqual(checked.returncode, 0, (command, checked.stderr))
                if command[0] == "bsdtar":
                    self.assertEqual(len(checked.stdout.splitlines()), entries)


class CompressedArchive(unittest.TestCase):
    """--compress: deflated where that is smaller, stored where not; every reader agrees."""

    def setUp(self):
        self.tmp = scratch_folder(self, "kistel-e2e-")
        self.root = self.tmp / "Archiv"
        self.source = self.tmp / "Gepackt"
        rng = random.Random(28)
        lines = "".join(f"local wert{i} = tabelle[{i % 37}] or 'Gr\u00fc\u00dfe'\n"
                        for i in range(6000))
        # name: (bytes, deflated) -- small files go through the readers, large ones stream
        self.files = {
            # Read by the load checks and written from memory; long enough to shrink.
            "Gepackt.toc": (b"## Interface: 110002\n## Title: Gepackt\n" +
                            b"".join(b"## X-Notiz-%d: Gepackt und gepr\xc3\xbcft\n" % i
                                     for i in range(20)) + b"Kern.lua\n", True),
            "Kern.lua": (lines.encode(), True),
            "Klein.lua": (lines[:9000].encode(), True),
            "Medien/rauschen.ogg": (rng.randbytes(300_000), False),
            "Medien/klein.blp": (rng.randbytes(5000), False),
            "leer.lua": (b"", False),
            "Medien/kurz.txt": (b"ok", False),
        }
        write_tree(self.source, {name: data for name, (data, _) in self.files.items()})

    def archive(self, version):
        return self.root / "Gepackt" / f"Gepackt-v{version:04}.zip"

    def test_every_reader_agrees_and_the_history_says_compress(self):
        stored = run_pack("--root", str(self.root), str(self.source), "Gepackt")
        self.assertEqual(stored.returncode, 0, stored.stderr)
        done = run_pack("--root", str(self.root), "--compress", "--json", str(self.source),
                        "Gepackt")
        self.assertEqual(done.returncode, 0, done.stderr)
        result = json.loads(done.stdout)
        self.assertEqual(result["files"], len(self.files))
        self.assertEqual(result["bytes"], sum(len(d) for d, _ in self.files.values()))
        self.assertEqual(result["size"], self.archive(2).stat().st_size)
        # The text shrinks to a fraction; the random bytes stay as large as they were.
        text = sum(len(d) for d, deflated in self.files.values() if deflated)
        self.assertLess(self.archive(2).stat().st_size, self.archive(1).stat().st_size - text // 2)

        with zipfile.ZipFile(self.archive(1)) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual({i.compress_type for i in z.infolist()}, {zipfile.ZIP_STORED})
        with zipfile.ZipFile(self.archive(2)) as z:
            self.assertIsNone(z.testzip())
            for name, (data, deflated) in self.files.items():
                with self.subTest(entry=name):
                    info = z.getinfo("Gepackt/" + name)
                    self.assertEqual(info.compress_type,
                                     zipfile.ZIP_DEFLATED if deflated else zipfile.ZIP_STORED)
                    self.assertEqual(z.read(info), data)
                    if deflated:
                        self.assertLess(info.compress_size, info.file_size)
        for command in (["unzip", "-t", "-qq"], ["7z", "t"], ["bsdtar", "-tf"]):
            with self.subTest(reader=command[0]):
                if not have(command[0]):
                    self.skipTest(f"{command[0]} is not installed")
                checked = subprocess.run(command + [str(self.archive(2))], capture_output=True,
                                         timeout=120)
                self.assertEqual(checked.returncode, 0, (command, checked.stderr))
        for command in (["unzip", "-q", "{zip}", "-d", "{out}"], ["7z", "x", "-y", "-o{out}", "{zip}"],
                        ["bsdtar", "-xf", "{zip}", "-C", "{out}"]):
            with self.subTest(extractor=command[0]):
                if not have(command[0]):
                    self.skipTest(f"{command[0]} is not installed")
                out = self.tmp / ("aus-" + command[0])
                out.mkdir()
                args = [a.replace("{zip}", str(self.archive(2))).replace("{out}", str(out))
                        for a in command]
                extracted = subprocess.run(args, capture_output=True, timeout=120)
                self.assertEqual(extracted.returncode, 0, (args, extracted.stderr))
                for name, (data, _) in self.files.items():
                    self.assertEqual((out / "Gepackt" / name).read_bytes(), data, name)

        lines = (self.root / "Gepackt" / "history.jsonl").read_text(encoding="utf-8").splitlines()
        self.assertEqual([json.loads(line)["compress"] for line in lines], [False, True])

    def test_check_with_compress_stays_a_dry_run(self):
        done = run_pack("--root", str(self.root), "--compress", "--check", str(self.source),
                        "Gepackt")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(self.root.exists())


class LoadChecks(unittest.TestCase):
    TOC = (b"\xef\xbb\xbf## Interface: 110002, 40400\r\n## Version: @project-version@\r\n"
           b"#@do-not-package@\r\nDev.lua\r\n#@end-do-not-package@\r\n"
           b"#@non-debug@\r\n# Libs\\LibStub\\LibStub.lua\r\n#@end-non-debug@\r\n"
           b"#@debug@\r\nDebug.lua\r\n#@end-debug@\r\nCore.lua\r\n")
    WRITTEN = (b"\xef\xbb\xbf## Interface: 110002, 40400\r\n## Version: v0001\r\n"
               b"#@non-debug@\r\nLibs\\LibStub\\LibStub.lua\r\n#@end-non-debug@\r\n"
               b"#@debug@\r\n# Debug.lua\r\n#@end-debug@\r\nCore.lua\r\n")

    def setUp(self):
        self.tmp = scratch_folder(self, "kistel-e2e-")
        self.root = self.tmp / "Archiv"
        self.source = self.tmp / "MyAddon"
        files = {"MyAddon.toc": self.TOC, "Core.lua": b"print(1)\n",
                 "Libs/LibStub/LibStub.lua": b"-- stub\n"}
        write_tree(self.source, files)

    def test_applied_keywords_in_the_archive_bytes(self):
        done = run_pack("--root", str(self.root), "--release", "--strict",
                        str(self.source), "MyAddon")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        archive = self.root / "MyAddon" / "MyAddon-v0001.zip"
        with zipfile.ZipFile(archive) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(z.read("MyAddon/MyAddon.toc"), self.WRITTEN)
            self.assertEqual(z.getinfo("MyAddon/MyAddon.toc").file_size, len(self.WRITTEN))
        if have("unzip"):
            shown = subprocess.run(["unzip", "-p", str(archive), "MyAddon/MyAddon.toc"],
                                   capture_output=True, timeout=120)
            self.assertEqual(shown.stdout, self.WRITTEN)
        self.assertEqual((self.source / "MyAddon.toc").read_bytes(), self.TOC)
        self.assertIn("WoW/CurseForge: OK", done.stdout)
        self.assertIn("Interface (MyAddon.toc): 110002, 40400\n", done.stdout)
        self.assertIn("Im Archiv angepasst (Release-Build): "
                      "MyAddon/MyAddon.toc\n", done.stdout)

    def test_strict_stops_a_pipeline_only_when_not_ready(self):
        plain = run_pack("--root", str(self.root), str(self.source), "MyAddon")
        self.assertEqual(plain.returncode, 0, plain.stderr)
        self.assertIn("WoW/CurseForge: Warnung", plain.stdout)
        release = ("-Block; ein Release-Build (wie der Build-Dienst) lässt diese "
                   "Zeile weg)\n")
        self.assertIn("- Datei fehlt im Archiv: Dev.lua (geladen von MyAddon.toc, aus einem "
                      "#@do-not-package@" + release, plain.stdout)
        self.assertIn("- Datei fehlt im Archiv: Debug.lua (geladen von MyAddon.toc, aus einem "
                      "#@debug@" + release, plain.stdout)

        strict = run_pack("--root", str(self.root), "--strict", str(self.source), "MyAddon")
        self.assertEqual(strict.returncode, 3)
        self.assertEqual(strict.stderr,
                         "Das Archiv ist nicht bereit f\u00fcr CurseForge (--strict).\n")
        self.assertTrue((self.root / "MyAddon" / "MyAddon-v0002.zip").is_file())
        self.assertIn("Version v0002 wurde erstellt.", strict.stdout)

        failing = run_pack("--root", str(self.root), "--strict", str(self.tmp / "fehlt"), "X")
        self.assertEqual(failing.returncode, 1)


class ReleaseBuild(unittest.TestCase):
    """A release build of Lua, XML and TOC files, checked against what the build service
    documents for each keyword."""

    FILES = {
        ".pkgmeta": b"package-as: MyAddon\nenable-toc-creation: yes\n",
        "MyAddon.toc": (b"## Interface: 110205\r\n## Interface-Vanilla: 11507\r\n"
                        b"## Version: @project-version@\r\n"
                        b"## X-Built: @project-date-integer@\r\n"
                        b"#@version-classic@\r\nClassic.lua\r\n#@end-version-classic@\r\n"
                        b"ui.xml\r\nCore.lua\r\n"),
        "Core.lua": (b"local v = '@project-version@'\n--@debug@\nprint('debug')\n"
                     b"--@end-debug@\n--[===[@non-debug@\nprint('release')\n"
                     b"--@end-non-debug@]===]\n--@do-not-package@\nsecret()\n"
                     b"--@end-do-not-package@\nL = '@localization(locale=\"enUS\")@'\n"),
        "ui.xml": (b"<Ui>\n<!--@do-not-package@-->\n<Script file=\"Dev.lua\"/>\n"
                   b"<!--@end-do-not-package@-->\n<!--@debug@-->\n<Script file=\"D.lua\"/>\n"
                   b"<!--@end-debug@-->\n</Ui>\n"),
        "Classic.lua": b"",
    }

    def setUp(self):
        self.tmp = scratch_folder(self, "kistel-e2e-")
        self.root = self.tmp / "Archiv"
        self.source = self.tmp / "MyAddon"
        write_tree(self.source, self.FILES)

    def test_release_bytes_as_documented(self):
        done = run_pack("--root", str(self.root), "--apply-keywords", str(self.source),
                        "MyAddon")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        archive = self.root / "MyAddon" / "MyAddon-v0001.zip"
        with zipfile.ZipFile(archive) as z:
            self.assertIsNone(z.testzip())
            self.assertTrue(all(i.compress_type == zipfile.ZIP_STORED for i in z.infolist()))
            self.assertEqual(z.namelist(), [
                "MyAddon/", "MyAddon/Classic.lua", "MyAddon/Core.lua", "MyAddon/MyAddon.toc",
                "MyAddon/MyAddon_Vanilla.toc", "MyAddon/ui.xml"])
            core = z.read("MyAddon/Core.lua")
            ui = z.read("MyAddon/ui.xml")
            retail = z.read("MyAddon/MyAddon.toc").decode()
            vanilla = z.read("MyAddon/MyAddon_Vanilla.toc").decode()
        # Lua: "--@keyword@" -> "--[===[@keyword@", "--@end-keyword@" -> "--@end-keyword@]===]";
        # the non- form opened; do-not-package removed with its markers.
        self.assertEqual(core, b"local v = 'v0001'\n--[===[@debug@\nprint('debug')\n"
                               b"--@end-debug@]===]\n--@non-debug@\nprint('release')\n"
                               b"--@end-non-debug@\nL = '@localization(locale=\"enUS\")@'\n")
        # XML: "<!--@keyword@-->" -> "<!--@keyword", "<!--@end-keyword@-->" -> "@end-keyword@-->".
        self.assertEqual(ui, b"<Ui>\n<!--@debug@\n<Script file=\"D.lua\"/>\n@end-debug@-->\n"
                             b"</Ui>\n")
        # TOC: the retail file comments out the classic lines, the split one keeps them.
        self.assertIn("## Version: v0001\r\n", retail)
        self.assertRegex(retail, r"## X-Built: \d{14}\r\n")
        self.assertIn("#@version-classic@\r\n# Classic.lua\r\n", retail)
        self.assertTrue(vanilla.startswith("## Interface: 11507\r\n"), vanilla)
        self.assertIn("#@version-classic@\r\nClassic.lua\r\n", vanilla)
        self.assertEqual((self.source / "Core.lua").read_bytes(), self.FILES["Core.lua"])
        self.assertIn("Im Archiv angepasst (Release-Build): "
                      "MyAddon/MyAddon.toc, MyAddon/MyAddon_Vanilla.toc, MyAddon/Core.lua, "
                      "MyAddon/ui.xml\n", done.stdout)
        self.assertIn("WoW/CurseForge: OK", done.stdout)
        self.assertIn("- Datei MyAddon/Core.lua enth\u00e4lt noch das Packager-Schl\u00fcsselwort"
                      " @localization(...)@ \u2013 nur der Build-Dienst von CurseForge setzt es "
                      "um.", done.stdout)
        if have("bsdtar"):
            listed = subprocess.run(["bsdtar", "-tf", str(archive)], capture_output=True,
                                    text=True, timeout=120)
            self.assertIn("MyAddon/MyAddon_Vanilla.toc", listed.stdout)

    def test_keywords_left_named_without_a_release_build(self):
        done = run_pack("--root", str(self.root), str(self.source), "MyAddon")
        self.assertEqual(done.returncode, 0, done.stderr)
        # The missing files that XML blocks load are said to be in their block.
        for name, block in (("Dev.lua", "do-not-package"), ("D.lua", "debug")):
            self.assertIn(f"- Datei fehlt im Archiv: {name} (geladen von MyAddon.toc, aus einem "
                          f"<!--@{block}@-->-Block in ui.xml; ein Release-Build (wie der "
                          "Build-Dienst) l\u00e4sst diese Zeile weg)\n", done.stdout)
        # One line per keyword, the keywords that stand in the same files together.
        self.assertIn("- Datei MyAddon/Core.lua enth\u00e4lt noch die Packager-Schl\u00fcsselw\u00f6rter"
                      " @project-version@, @non-debug@ \u2013 ein Release-Build (wie der "
                      "Build-Dienst) setzt sie um.\n", done.stdout)
        self.assertIn("- Packager-Schl\u00fcsselw\u00f6rter @debug@, @do-not-package@ stehen noch in "
                      "2 Dateien \u2013 ein Release-Build (wie der Build-Dienst) setzt sie um: "
                      "MyAddon/Core.lua, MyAddon/ui.xml.\n", done.stdout)
        self.assertIn("- TOC-Datei MyAddon/MyAddon.toc enth\u00e4lt noch die Platzhalter "
                      "@project-version@, @project-date-integer@; das Spiel zeigt sie so an.\n",
                      done.stdout)
        self.assertIn("- Datei MyAddon/Core.lua enth\u00e4lt noch das Packager-Schl\u00fcsselwort"
                      " @localization(...)@ \u2013 nur der Build-Dienst von CurseForge setzt es "
                      "um.\n", done.stdout)
        with zipfile.ZipFile(self.root / "MyAddon" / "MyAddon-v0001.zip") as z:
            self.assertEqual(z.read("MyAddon/Core.lua"), self.FILES["Core.lua"])
            self.assertNotIn("MyAddon/MyAddon_Vanilla.toc", z.namelist())


@posix_only("under Wine the Windows program cannot start the Linux git it would ask")
class GitRelease(unittest.TestCase):
    """A release from a tagged git work tree with a fetched library: the author's version,
    each file's own commit, the changelog and the archive without libraries, read back with
    tools of their own."""

    def git(self, where, *args):
        env = dict(os.environ, GIT_AUTHOR_NAME="Ann", GIT_AUTHOR_EMAIL="a@example.org",
                   GIT_COMMITTER_NAME="Ann", GIT_COMMITTER_EMAIL="a@example.org",
                   GIT_CONFIG_NOSYSTEM="1", GIT_CEILING_DIRECTORIES=str(where.parent))
        done = subprocess.run(["git", *args], cwd=where, env=env, capture_output=True,
                              text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip()

    def setUp(self):
        if not have("git"):
            self.skipTest("git is not installed")
        self.tmp = scratch_folder(self, "kistel-e2e-")
        self.library = self.tmp / "LibStub"
        self.source = self.tmp / "MyAddon"
        for repository in (self.library, self.source):
            repository.mkdir()
            self.git(repository, "init", "-q")
        (self.library / "LibStub.lua").write_bytes(b"-- @project-abbreviated-hash@\n")
        self.git(self.library, "add", "-A")
        self.git(self.library, "-c", "commit.gpgSign=false", "commit", "-q", "-m", "lib")
        files = {
            ".pkgmeta": ("enable-nolib-creation: yes\nexternals:\n  Libs/LibStub: "
                         + self.library.as_uri() + "\n").encode(),
            "MyAddon.toc": (b"## Interface: 110205\n## Version: @project-version@\n"
                            b"#@no-lib-strip@\nLibs\\LibStub\\LibStub.lua\n"
                            b"#@end-no-lib-strip@\nCore.lua\n"),
            "Core.lua": (b"-- @file-abbreviated-hash@\n--@no-lib-strip@\nlib = true\n"
                         b"--@end-no-lib-strip@\n--@debug@\nprint('debug')\n--@end-debug@\n"),
        }
        for name, data in files.items():
            (self.source / name).write_bytes(data)
        self.git(self.source, "add", "-A")
        self.git(self.source, "-c", "commit.gpgSign=false", "commit", "-q", "-m", "Erster Stand")
        self.git(self.source, "tag", "v422.2")

    def test_release_archives_read_back_by_other_tools(self):
        root = self.tmp / "Archiv"
        done = run_pack("--root", str(root), "--allow-local-externals", "--apply-keywords",
                        "--json", str(self.source), "MyAddon",
                        env=dict(os.environ, XDG_CACHE_HOME=str(self.tmp / "cache")))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        result = json.loads(done.stdout)
        self.assertEqual(result["release_version"], "v422.2")
        self.assertEqual(result["release_type"], "release")
        self.assertEqual(result["changelog_file"], "MyAddon/CHANGELOG.md")
        self.assertEqual(result["changelog_markup"], "markdown")
        archive = Path(result["zip"])
        nolib = Path(result["nolib_zip"])
        self.assertEqual(archive.name, "MyAddon-v0001.zip")
        self.assertEqual(nolib, archive.with_name("MyAddon-v0001-nolib.zip"))
        commit = self.git(self.source, "log", "-1", "--format=%h", "--", "Core.lua")
        library = self.git(self.library, "rev-parse", "HEAD")[:7]
        seconds = int(self.git(self.source, "log", "-1", "--format=%ct"))
        day = time.strftime("%Y-%m-%d", time.gmtime(seconds))
        with zipfile.ZipFile(archive) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(z.read("MyAddon/MyAddon.toc"),
                             b"## Interface: 110205\n## Version: v422.2\n#@no-lib-strip@\n"
                             b"Libs\\LibStub\\LibStub.lua\n#@end-no-lib-strip@\nCore.lua\n")
            self.assertEqual(z.read("MyAddon/Core.lua"),
                             f"-- {commit}\n".encode() + b"--@no-lib-strip@\nlib = true\n"
                             b"--@end-no-lib-strip@\n--[===[@debug@\nprint('debug')\n"
                             b"--@end-debug@]===]\n")
            self.assertEqual(z.read("MyAddon/Libs/LibStub/LibStub.lua"),
                             f"-- {library}\n".encode())
            self.assertEqual(z.read("MyAddon/CHANGELOG.md").decode(),
                             f"# MyAddon\n\n## v422.2 ({day})\n\n- Erster Stand  \n")
        with zipfile.ZipFile(nolib) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(z.namelist(), ["MyAddon/", "MyAddon/CHANGELOG.md",
                                            "MyAddon/Core.lua", "MyAddon/MyAddon.toc"])
            self.assertEqual(z.read("MyAddon/MyAddon.toc"),
                             b"## Interface: 110205\n## Version: v422.2\nCore.lua\n")
            self.assertEqual(z.read("MyAddon/Core.lua"),
                             f"-- {commit}\n".encode() + b"--[===[@debug@\nprint('debug')\n"
                             b"--@end-debug@]===]\n")
        for command in (["unzip", "-t"], ["7z", "t"], ["bsdtar", "-tf"]):
            if not have(command[0]):
                continue
            for checked in (archive, nolib):
                run = subprocess.run(command + [str(checked)], capture_output=True, timeout=120)
                self.assertEqual(run.returncode, 0, (command, checked, run.stdout, run.stderr))
        history = (archive.parent / "history.jsonl").read_text(encoding="utf-8")
        line = json.loads(history.splitlines()[-1])
        self.assertEqual((line["zip"], line["release_version"], line["release_type"],
                          line["nolib_zip"]),
                         ("MyAddon-v0001.zip", "v422.2", "release", "MyAddon-v0001-nolib.zip"))


USAGE = ("Aufruf: kistel-pack [--root ORDNER] [--keep-vcs] [--keep-editor] [--keep-caches]\n"
         "                    [--exclude MUSTER]... [--no-pkgmeta] [--no-externals]\n"
         "                    [--offline] [--allow-local-externals] [--release]\n"
         "                    [--compress] [--strict] [--json] [--check]\n"
         "                    [--upload[=DIENSTE]] [--] QUELLE PROJEKT\n"
         "        kistel-pack --help | -h\n"
         "        kistel-pack --version\n")


class JsonAndProgress(Fixture):
    def test_json_result_describes_the_archive_on_disk(self):
        done = run_pack("--root", str(self.root), "--json", str(self.source), "MeinAddon")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "", "no progress when standard error is no terminal")
        self.assertEqual(done.stdout.count("\n"), 1)
        result = json.loads(done.stdout)
        archive = self.root / "MeinAddon" / "MeinAddon-v0001.zip"
        with zipfile.ZipFile(archive) as z:
            files = [i for i in z.infolist() if not i.is_dir()]
            tops = sorted({i.filename.split("/", 1)[0] for i in z.infolist()})
        self.assertEqual(result, {
            "ok": True,
            "message": "Version v0001 wurde erstellt.",
            "zip": shown(archive),
            "project_dir": shown(self.root / "MeinAddon"),
            "version": 1,
            "version_text": "v0001",
            "size": archive.stat().st_size,
            "bytes": sum(i.file_size for i in files),
            "files": len(files),
            "zip_root": "MeinAddon",
            "zip_roots": tops,
            "toc_files": ["MeinAddon.toc"],
            "toc_interfaces": [{"toc_file": "MeinAddon.toc", "values": ["110000"]}],
            "rewritten_files": [],
            "externals": [],
            "wow_addon": True,
            "curseforge_ready": True,
            "warnings": [],
            "findings": [],
        })

    def test_json_also_for_failures_and_strict_refusals(self):
        failed = run_pack("--root", str(self.root), "--json", str(self.tmp / "fehlt"), "Demo")
        self.assertEqual(failed.returncode, 1)
        gone = "Der Quellordner existiert nicht oder ist kein Ordner: " + shown(self.tmp / "fehlt")
        self.assertEqual(json.loads(failed.stdout), {"ok": False, "message": gone})
        self.assertEqual(failed.stderr, "Fehler beim Verpacken:\n" + gone + "\n")

        (self.source / "MeinAddon.toc").unlink()
        refused = run_pack("--root", str(self.root), "--json", "--strict", str(self.source),
                           "Demo")
        self.assertEqual(refused.returncode, 3)
        result = json.loads(refused.stdout)
        self.assertTrue(result["ok"])
        self.assertFalse(result["curseforge_ready"])
        self.assertFalse(result["wow_addon"])
        self.assertEqual(result["zip_root"], "Demo")
        self.assertEqual(len(result["warnings"]), 1)
        self.assertTrue(local(result["zip"]).is_file())
        self.assertEqual(refused.stderr,
                         "Das Archiv ist nicht bereit f\u00fcr CurseForge (--strict).\n")

    @posix_only("a pseudo-terminal is no Windows console")
    def test_progress_line_on_a_terminal(self):
        main, secondary = pty.openpty()
        try:
            process = subprocess.Popen(
                [KISTEL_PACK, "--root", str(self.root), "--json", str(self.source),
                 "MeinAddon"], stdout=subprocess.PIPE, stderr=secondary)
        finally:
            os.close(secondary)
        shown = read_terminal(main)
        os.close(main)
        stdout, _ = process.communicate(timeout=120)
        self.assertEqual(process.returncode, 0)
        self.assertTrue(json.loads(stdout)["ok"], "standard output keeps only the result")

        text = shown.decode("utf-8")
        # Every state starts with a carriage return and the line ends on the totals; the
        # terminal turns the final line feed into CR LF.
        self.assertTrue(text.startswith("\r0 / 5 Dateien \u00b7 0,0 / "), text)
        self.assertRegex(text, r"\r5 / 5 Dateien \u00b7 ([0-9.,]+) / \1 KB\r\n$")
        self.assertEqual(text.count("\n"), 1, text)


    @posix_only("a POSIX terminal and signals")
    def test_stop_on_a_terminal_says_so_on_a_line_of_its_own(self):
        # In the middle of a large file: the notice ends the progress line at once, no
        # progress follows it, and the closing line comes after it.
        with open(self.source / "gross.bin", "wb") as out:
            out.truncate(2 * 1024 ** 3)
        main, secondary = pty.openpty()
        try:
            process = subprocess.Popen(
                [KISTEL_PACK, "--root", str(self.root), str(self.source), "MeinAddon"],
                stdout=subprocess.PIPE, stderr=secondary)
        finally:
            os.close(secondary)
        signalled = False

        def stop_in_the_large_file(seen):
            nonlocal signalled
            # Once the copy of the large file shows in the line.
            if not signalled and re.search(rb"\r[0-9]+ / 6 Dateien \xc2\xb7 0,[1-9]", seen):
                process.send_signal(signal.SIGINT)
                signalled = True

        seen = read_terminal(main, stop_in_the_large_file)
        os.close(main)
        process.communicate(timeout=120)
        self.assertTrue(signalled, seen)
        self.assertEqual(process.returncode, 130)
        text = seen.decode("utf-8")
        progress, notice, rest = text.partition("\r\nWird abgebrochen \u2026\r\n")
        self.assertEqual(notice, "\r\nWird abgebrochen \u2026\r\n", text)
        self.assertTrue(progress.startswith("\r0 / 6 Dateien"), text)
        self.assertEqual(rest, "Verpacken durch SIGINT abgebrochen; es wurde kein Archiv "
                               "gespeichert.\r\n")
        self.assertEqual(sorted(p.name for p in (self.root / "MeinAddon").iterdir()),
                         [".kistel.lock"])

class CommandLine(Fixture):
    def test_failures_name_the_reason_after_the_common_line(self):
        source_gone = "Der Quellordner existiert nicht oder ist kein Ordner"
        no_usable_character = "Der Projektname enth\u00e4lt keine verwendbaren Zeichen.\n"
        cases = [
            (["", "Demo"], source_gone + ".\n"),
            (["", "  "], source_gone + ".\n"),
            ([str(self.tmp / "fehlt"), "Demo"],
             source_gone + ": " + shown(self.tmp / "fehlt") + "\n"),
            ([str(self.source), ""], "Der Projektname darf nicht leer sein.\n"),
            ([str(self.source), " \t "], no_usable_character),
            ([str(self.source), " . . "], no_usable_character),
        ]
        for operands, reason in cases:
            with self.subTest(operands=operands):
                done = run_pack("--root", str(self.root), *operands)
                self.assertEqual((done.returncode, done.stderr, done.stdout),
                                 (1, "Fehler beim Verpacken:\n" + reason, ""))
        self.assertFalse(self.root.exists())

    def test_usage_errors_say_what_is_wrong_before_the_usage(self):
        cases = [
            (["--foo", "a", "b"], "unbekannte Option: --foo"),
            (["a", "b", "-x"], "unbekannte Option: -x"),
            (["--rooot=x", "a", "b"], "unbekannte Option: --rooot=x"),
            (["--keep-vcs=ja", "a", "b"], "Option --keep-vcs nimmt keinen Wert an"),
            (["--help=1"], "Option --help nimmt keinen Wert an"),
            (["-hx"], "unbekannte Option: -hx"),
            (["--Help"], "unbekannte Option: --Help"),
            ([], "Quellordner fehlt"),
            (["nur-eins"], "Projektname fehlt"),
            (["--", "--help"], "Projektname fehlt"),
            (["a", "b", "c"], "\u00fcberz\u00e4hliges Argument: c"),
            (["a", "b", "--root"], "Option --root braucht einen Wert"),
            (["--exclude"], "Option --exclude braucht einen Wert"),
            # An unknown option is reported before the operands are counted.
            (["--foo"], "unbekannte Option: --foo"),
        ]
        for args, error in cases:
            with self.subTest(args=args):
                done = run_pack(*args)
                self.assertEqual((done.returncode, done.stdout), (2, ""))
                self.assertEqual(done.stderr,
                                 error + "\n" + USAGE + "Weitere Hilfe: kistel-pack --help\n")
            # With JSON asked for anywhere in the call, the same error as one object, too.
            for placed in (["--json", *args], [*args[:1], "--json", *args[1:]]):
                if placed[:2] == ["--", "--json"] or args[:1] == ["--exclude"]:
                    continue  # there "--json" is an operand or the option's value
                with self.subTest(args=placed):
                    done = run_pack(*placed)
                    self.assertEqual(done.returncode, 2)
                    self.assertEqual(done.stdout.count("\n"), 1, done.stdout)
                    self.assertEqual(json.loads(done.stdout),
                                     {"ok": False, "message": error, "usage": True})
                    self.assertTrue(done.stderr.startswith(error + "\n" + USAGE))

    def test_json_word_as_a_value_or_operand_asks_for_nothing(self):
        for args in (["--exclude", "--json"], ["--root", "--json", "a"],
                     ["--", "--json"]):
            with self.subTest(args=args):
                done = run_pack(*args)
                self.assertEqual((done.returncode, done.stdout), (2, ""))

    def test_joined_values_mean_what_separate_ones_do(self):
        joined = run_pack("--root=" + str(self.root), "--exclude=*.tga; libs",
                          "--exclude=*.TOC", str(self.source), "Roh")
        self.assertEqual(joined.returncode, 0, joined.stderr)
        separate = run_pack("--root", str(self.root), "--exclude", "*.tga; libs",
                            "--exclude", "*.TOC", str(self.source), "Roh")
        self.assertEqual(separate.returncode, 0, separate.stderr)
        names = []
        for version in (1, 2):
            with zipfile.ZipFile(self.root / "Roh" / f"Roh-v{version:04d}.zip") as z:
                names.append([i.filename for i in z.infolist()])
        self.assertEqual(names[0], names[1])
        self.assertNotIn("Roh/Bilder/\u00c4 Icon.tga", names[0])
        self.assertNotIn("Roh/libs/", names[0])
        self.assertIn("Roh/Kern.lua", names[0])
        # Only the first "=" splits: the rest belongs to the value.
        odd_root = self.tmp / "a=b"
        done = run_pack("--root=" + str(odd_root), str(self.source), "MeinAddon")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue((odd_root / "MeinAddon" / "MeinAddon-v0001.zip").is_file())

    def test_renamed_project_is_named_with_the_name_used(self):
        cases = [("***", "___"), ("///", "___"), ("../..", ".._"), (" Demo ", "Demo"),
                 ("a:b", "a_b")]
        for typed, used in cases:
            if WINDOWS and typed.startswith("/"):
                continue  # the Windows wrapper hands that in as a path below Z:
            with self.subTest(typed=typed):
                done = run_pack("--root", str(self.root), "--json", str(self.source), typed)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, f"Projektname wird als '{used}' verwendet\n")
                result = json.loads(done.stdout)
                self.assertEqual(local(result["project_dir"]), self.root / used)
        unchanged = run_pack("--root", str(self.root), str(self.source), "MeinAddon")
        self.assertEqual((unchanged.returncode, unchanged.stderr), (0, ""))

    def test_help_and_version_go_to_stdout(self):
        for args in (["--help"], ["-h"], ["a", "--help"], ["--keep-vcs", "--help", "--foo"],
                     ["a", "-h", "b"]):
            with self.subTest(args=args):
                done = run_pack(*args)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertTrue(done.stdout.startswith(USAGE + "\n"), done.stdout)
                for option in ("--root ORDNER", "--keep-vcs", "--keep-editor", "--keep-caches",
                               "--exclude MUSTER", "--no-pkgmeta", "--no-externals",
                               "--offline", "--compress", "--help", "--version"):
                    self.assertIn("\n  " + option + " ", done.stdout)
                self.assertIn("R\u00fcckgabewerte: 0 Erfolg, 1 Fehler beim Verpacken, "
                              "2 falscher Aufruf,\n3 mit --strict: Archiv erstellt, aber nicht "
                              "bereit f\u00fcr CurseForge.\n", done.stdout)
        for args in (["--version"], ["--version", "--help"], ["a", "b", "--version"]):
            with self.subTest(args=args):
                done = run_pack(*args)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (0, "kistel-pack 1.3.1\n", ""))
        help_text = run_pack("--help").stdout
        for args, message in ((["--json", "-h"], help_text),
                              (["--version", "--json"], "kistel-pack 1.3.1")):
            with self.subTest(args=args):
                done = run_pack(*args)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertEqual(done.stdout.count("\n"), 1)
                self.assertEqual(json.loads(done.stdout), {"ok": True, "message": message})
        self.assertFalse(self.root.exists())

    def test_nothing_left_to_pack(self):
        empty = self.tmp / "leer"
        (empty / "unter").mkdir(parents=True)
        done = run_pack("--root", str(self.root), str(empty), "Leer")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, "Fehler beim Verpacken:\n"
                         "Der Quellordner enth\u00e4lt nach den Ausschl\u00fcssen keine Dateien.\n")
        # Folders are made only when there is something to write.
        self.assertFalse(self.root.exists())

    def test_unwritable_project_folder(self):
        self.root.mkdir()
        (self.root / "Demo").write_text("a file where the project folder belongs")
        done = run_pack("--root", str(self.root), str(self.source), "Demo")
        self.assertEqual(done.returncode, 1)
        self.assertTrue(done.stderr.startswith(
            "Fehler beim Verpacken:\nProjektarchiv kann nicht erstellt werden: "), done.stderr)

    def test_operand_after_double_dash_may_start_with_a_dash(self):
        odd = self.tmp / "-quelle"
        odd.mkdir()
        (odd / "a.txt").write_text("x")
        done = subprocess.run([KISTEL_PACK, "--root", str(self.root), "--", "-quelle", "Demo"],
                              cwd=self.tmp, capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue((self.root / "Demo" / "Demo-v0001.zip").is_file())


def tree(folder):
    """Everything below `folder` with its kind, size and modification time."""
    if not folder.exists():
        return None
    return {str(p.relative_to(folder)): (p.is_dir(), p.stat().st_size, p.stat().st_mtime_ns)
            for p in sorted(folder.rglob("*"))}


class CheckRun(Fixture):
    def test_check_writes_nothing_and_lists_what_the_run_then_writes(self):
        for before in ("no root", "root with a version"):
            with self.subTest(before=before):
                if before == "root with a version":
                    self.assertEqual(run_pack("--root", str(self.root), str(self.source),
                                              "MeinAddon").returncode, 0)
                snapshot = tree(self.root)
                checked = run_pack("--root", str(self.root), "--check", "--json",
                                   str(self.source), "MeinAddon")
                self.assertEqual(checked.returncode, 0, checked.stderr)
                self.assertEqual(checked.stderr, "")
                self.assertEqual(tree(self.root), snapshot)
                result = json.loads(checked.stdout)

                packed = run_pack("--root", str(self.root), "--json", str(self.source),
                                  "MeinAddon")
                self.assertEqual(packed.returncode, 0, packed.stderr)
                written = json.loads(packed.stdout)
                with zipfile.ZipFile(local(written["zip"])) as z:
                    entries = [{"name": i.filename, "size": i.file_size} for i in z.infolist()]
                self.assertEqual(result["entries"], entries)
                self.assertEqual(result["size"], None)
                self.assertTrue(result["ok"])
                self.assertEqual(result["message"],
                                 f"Version v{written['version']:04d} w\u00fcrde erstellt "
                                 "(nur gepr\u00fcft).")
                for key in ("zip", "project_dir", "version", "version_text", "bytes", "files",
                            "zip_root", "zip_roots", "toc_files", "toc_interfaces",
                            "rewritten_files", "wow_addon", "curseforge_ready", "warnings"):
                    self.assertEqual(result[key], written[key], key)

    @posix_only("the default root lies in the user's profile folder, not in HOME")
    def test_check_leaves_the_default_root_unmade(self):
        env = dict(os.environ, HOME=str(self.tmp / "heim"))
        (self.tmp / "heim").mkdir()
        done = run_pack("--check", str(self.source), "MeinAddon", env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(list((self.tmp / "heim").iterdir()), [])

    def test_check_verdict_is_the_exit_code(self):
        (self.source / "MeinAddon.toc").write_bytes(b"## Interface: 110000\nFehlt.lua\n")
        done = run_pack("--root", str(self.root), "--check", str(self.source), "MeinAddon")
        self.assertEqual(done.returncode, 3)
        self.assertEqual(done.stderr,
                         "Das Archiv w\u00e4re nicht bereit f\u00fcr CurseForge (--check).\n")
        listing, summary = done.stdout.split("\n\n", 1)
        self.assertEqual(listing.splitlines()[0], "Inhalt des Archivs (Gr\u00f6\u00dfe in Bytes):")
        lines = listing.splitlines()[1:]
        self.assertEqual([line[14:] for line in lines], ADDON_ENTRIES)
        self.assertEqual(lines[0], " " * 14 + "MeinAddon/")
        self.assertEqual(lines[6].split(), [str(len(b"## Interface: 110000\nFehlt.lua\n")),
                                            "MeinAddon/MeinAddon.toc"])
        self.assertTrue(summary.startswith("Version v0001 w\u00fcrde erstellt (nur gepr\u00fcft)."),
                        summary)
        self.assertIn("- Datei fehlt im Archiv: Fehlt.lua (geladen von MeinAddon.toc)\n",
                      summary)
        self.assertFalse(self.root.exists())

        # The keywords change what the check reads and sizes, as they would the archive.
        (self.source / "MeinAddon.toc").write_bytes(
            b"## Interface: 110000\n#@do-not-package@\nFehlt.lua\n#@end-do-not-package@\n")
        for args, code in (([], 3), (["--apply-keywords"], 0)):
            with self.subTest(args=args):
                done = run_pack("--root", str(self.root), "--check", "--json", *args,
                                str(self.source), "MeinAddon")
                self.assertEqual(done.returncode, code, done.stderr)
                result = json.loads(done.stdout)
                self.assertEqual(result["curseforge_ready"], code == 0)
                toc = next(e for e in result["entries"] if e["name"] == "MeinAddon/MeinAddon.toc")
                self.assertEqual(toc["size"], 21 if args else 71)
        self.assertFalse(self.root.exists())

    def test_check_fails_as_the_run_would(self):
        done = run_pack("--root", str(self.root), "--check", "--json", str(self.tmp / "fehlt"),
                        "Demo")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(json.loads(done.stdout), {
            "ok": False, "message": "Der Quellordner existiert nicht oder ist kein Ordner: " +
            shown(self.tmp / "fehlt")})
        self.assertFalse(self.root.exists())


if __name__ == "__main__":
    unittest.main()
