"""End-to-end runs of the real kistel-pack; archives are checked by independent readers."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

KISTEL_PACK = os.environ.get("KISTEL_PACK", "kistel-pack")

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


def run_pack(*args, env=None):
    return subprocess.run([KISTEL_PACK, *args], capture_output=True, text=True,
                          encoding="utf-8", env=env, timeout=120)


def have(tool):
    return shutil.which(tool) is not None


class Fixture(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="kistel-e2e-"))
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.root = self.tmp / "Archiv Wurzel"
        self.source = self.tmp / "MeinAddon"
        for name, data in ADDON_FILES.items():
            path = self.source / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
        (self.source / "Bilder" / "leer").mkdir()
        os.symlink("Kern.lua", self.source / "verweis.lua")
        os.symlink("libs", self.source / "ordnerverweis")


class AddonArchive(Fixture):
    def test_archive_passes_independent_readers_with_exact_entries(self):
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

    def test_summary_on_stdout(self):
        done = run_pack("--root", str(self.root), str(self.source), "MeinAddon")
        self.assertEqual(done.returncode, 0, done.stderr)
        project = self.root / "MeinAddon"
        size = sum(len(ADDON_FILES[n]) for n in ADDON_FILES
                   if not n.startswith((".git", "node_modules")) and n != "build.sh")
        self.assertEqual(done.stdout, (
            "Version v0001 wurde erstellt.\n\n"
            f"ZIP: {project / 'MeinAddon-v0001.zip'}\n"
            f"Archivordner: {project}\n"
            "Version: v0001\n"
            "ZIP-Wurzelordner: MeinAddon\n"
            "Dateien: 5\n"
            f"Unkomprimierte Gr\u00f6\u00dfe: {size} Bytes\n"
            "WoW/CurseForge: OK \u2013 Addon-Ordner und TOC-Struktur passen\n"
            "TOC-Dateien: MeinAddon.toc\n"))

    def test_second_run_numbers_on_and_logs_each_run(self):
        for _ in range(2):
            self.assertEqual(run_pack("--root", str(self.root), str(self.source),
                                      "MeinAddon").returncode, 0)
        project = self.root / "MeinAddon"
        self.assertEqual(sorted(p.name for p in project.iterdir()),
                         ["MeinAddon-v0001.zip", "MeinAddon-v0002.zip", "history.jsonl"])
        lines = (project / "history.jsonl").read_text(encoding="utf-8").splitlines()
        self.assertEqual(len(lines), 2)
        record = json.loads(lines[1])
        self.assertEqual(list(record), ["version", "date", "project", "zip", "source", "files",
                                        "bytes", "zip_root", "wow_addon", "curseforge_ready",
                                        "warnings"])
        self.assertEqual(record["version"], 2)
        self.assertEqual(record["zip"], "MeinAddon-v0002.zip")
        self.assertEqual(record["source"], str(self.source))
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

    def test_default_root_is_in_home(self):
        env = dict(os.environ, HOME=str(self.tmp / "heim"))
        done = run_pack(str(self.source), "MeinAddon", env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue((self.tmp / "heim" / "Kistel-Archiv" / "MeinAddon" /
                         "MeinAddon-v0001.zip").is_file())


class CommandLine(Fixture):
    def test_refusals_and_failures(self):
        cases = [
            (["", "Demo"], 1, "Bitte einen Quellordner angeben.\n"),
            (["", "  "], 1, "Bitte einen Quellordner angeben.\n"),
            ([str(self.source), " \t "], 1, "Bitte einen Projektname angeben.\n"),
            ([str(self.tmp / "fehlt"), "Demo"], 1,
             "Fehler beim Verpacken:\nDer Quellordner existiert nicht oder ist kein Ordner.\n"),
        ]
        for operands, code, stderr in cases:
            done = run_pack("--root", str(self.root), *operands)
            self.assertEqual((done.returncode, done.stderr, done.stdout), (code, stderr, ""),
                             operands)

    def test_nothing_left_to_pack(self):
        empty = self.tmp / "leer"
        (empty / "unter").mkdir(parents=True)
        done = run_pack("--root", str(self.root), str(empty), "Leer")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, "Fehler beim Verpacken:\n"
                         "Der Quellordner enth\u00e4lt nach den Ausschl\u00fcssen keine Dateien.\n")
        self.assertEqual(list((self.root / "Leer").iterdir()), [])

    def test_unwritable_project_folder(self):
        self.root.mkdir()
        (self.root / "Demo").write_text("a file where the project folder belongs")
        done = run_pack("--root", str(self.root), str(self.source), "Demo")
        self.assertEqual(done.returncode, 1)
        self.assertTrue(done.stderr.startswith(
            "Fehler beim Verpacken:\nProjektarchiv kann nicht erstellt werden: "), done.stderr)

    def test_usage_help_and_version(self):
        usage = [["--frobnicate", "a", "b"], ["nur-eins"], ["a", "b", "c"], ["--root"], []]
        for args in usage:
            done = run_pack(*args)
            self.assertEqual(done.returncode, 2, args)
            self.assertTrue(done.stderr.startswith("Aufruf: kistel-pack"), args)
            self.assertEqual(done.stdout, "")
        helped = run_pack("--help")
        self.assertEqual(helped.returncode, 0)
        self.assertTrue(helped.stdout.startswith("Aufruf: kistel-pack"))
        versioned = run_pack("--version")
        self.assertEqual((versioned.returncode, versioned.stdout), (0, "kistel-pack 1.3.1\n"))

    def test_operand_after_double_dash_may_start_with_a_dash(self):
        odd = self.tmp / "-quelle"
        odd.mkdir()
        (odd / "a.txt").write_text("x")
        done = subprocess.run([KISTEL_PACK, "--root", str(self.root), "--", "-quelle", "Demo"],
                              cwd=self.tmp, capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue((self.root / "Demo" / "Demo-v0001.zip").is_file())


if __name__ == "__main__":
    unittest.main()
