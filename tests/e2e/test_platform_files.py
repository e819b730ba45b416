"""What the file system and the command line of each system do to a run: umlauts in the
paths on the way in and back out, the history's line ends and their reading back, archive
names that differ only in letter case, and the resources of the Windows program."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

from pack_program import KISTEL_PACK, WINDOWS, scratch_folder, shown, windows_only, write_tree

FILES = {
    "MeinAddon.toc": b"## Interface: 110000\n## Title: MeinAddon\n",
    "Kern.lua": b"print('hallo')\n",
    "Gr\u00fc\u00dfe.txt": "\u00c4rger \u00fcber \u00d6l\n".encode(),
    "Bilder/\u00c4 Icon.tga": os.urandom(200000),
    ".git/config": b"[core]\n",
}
ENTRIES = ["MeinAddon/", "MeinAddon/Bilder/", "MeinAddon/Bilder/\u00c4 Icon.tga",
           "MeinAddon/Gr\u00fc\u00dfe.txt", "MeinAddon/Kern.lua", "MeinAddon/MeinAddon.toc"]


def run_pack(*args):
    return subprocess.run([KISTEL_PACK, *args], capture_output=True, text=True,
                          encoding="utf-8", timeout=120)


class Fixture(unittest.TestCase):
    def setUp(self):
        self.tmp = scratch_folder(self, "kistel-files-")
        self.source = self.tmp / "Quelle f\u00fcr G\u00e4ste" / "MeinAddon"
        self.root = self.tmp / "Archiv Wurzel"
        self.project = self.root / "MeinAddon"
        write_tree(self.source, FILES)

    def pack(self, root=None):
        done = run_pack("--root", str(root or self.root), str(self.source), "MeinAddon")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done


class UmlautPaths(Fixture):
    def test_every_entry_read_back_byte_for_byte_under_forward_slashes(self):
        for version in (1, 2):
            with self.subTest(run=version):
                self.pack()
                archive = self.project / f"MeinAddon-v{version:04d}.zip"
                tested = subprocess.run(["unzip", "-tq", str(archive)], capture_output=True,
                                        text=True, timeout=120)
                self.assertEqual(tested.returncode, 0, tested.stdout + tested.stderr)
                with zipfile.ZipFile(archive) as z:
                    self.assertIsNone(z.testzip())
                    self.assertEqual(sorted(z.namelist()), ENTRIES)
                    for info in z.infolist():
                        self.assertEqual(info.compress_type, zipfile.ZIP_STORED, info.filename)
                        if not info.is_dir():
                            relative = info.filename.split("/", 1)[1]
                            self.assertEqual(z.read(info), FILES[relative], info.filename)


class HistoryLines(Fixture):
    def test_lines_end_as_text_files_do_on_the_system_and_keep_the_source_path(self):
        self.pack()
        self.pack()
        data = (self.project / "history.jsonl").read_bytes()
        line_end = b"\r\n" if WINDOWS else b"\n"
        lines = data.split(line_end)
        self.assertEqual((len(lines), lines[-1]), (3, b""), data)
        for number, line in enumerate(lines[:2], start=1):
            self.assertNotIn(b"\n", line, "a line ends in a bare line feed")
            self.assertNotIn(b"\r", line, "a carriage return inside a line")
            record = json.loads(line.decode("utf-8"))
            self.assertEqual(record["version"], number)
            self.assertEqual(record["zip"], f"MeinAddon-v{number:04d}.zip")
            self.assertEqual(record["source"], shown(self.source))

    def test_history_alone_keeps_the_taken_versions(self):
        self.pack()
        self.pack()
        for version in (1, 2):
            (self.project / f"MeinAddon-v{version:04d}.zip").unlink()
        done = self.pack()
        self.assertIn("Version v0003 wurde erstellt.", done.stdout)
        self.assertTrue((self.project / "MeinAddon-v0003.zip").is_file())


class LetterCase(Fixture):
    def test_stored_archive_differing_only_in_case_survives(self):
        # Without a history line: on a file system that ignores case the two names are one
        # file, and only the run's own care keeps the stored archive.
        stored = self.project / "meinaddon-v0001.zip"
        stored.parent.mkdir(parents=True)
        stored.write_bytes(b"gespeichertes Archiv")
        run_pack("--root", str(self.root), str(self.source), "MeinAddon")
        self.assertEqual(stored.read_bytes(), b"gespeichertes Archiv")
        self.assertEqual(list(self.project.glob("*.part")), [])


@windows_only("the executable's icon group and version block")
class WindowsResources(unittest.TestCase):
    def test_icon_group_and_version_block(self):
        if shutil.which("7z") is None:
            self.skipTest("7z is not installed")
        exe = os.environ["KISTEL_PACK_EXE"]
        version = os.environ["KISTEL_VERSION"]
        listing = subprocess.run(["7z", "l", exe], capture_output=True, text=True,
                                 timeout=120).stdout
        self.assertIn("GROUP_ICON", listing)
        self.assertIn(".rsrc/ICON/", listing.replace("\\", "/"))
        with tempfile.TemporaryDirectory(prefix="kistel-rsrc-") as out:
            subprocess.run(["7z", "x", f"-o{out}", exe, ".rsrc/version.txt"],
                           capture_output=True, timeout=120)
            text = (Path(out) / ".rsrc" / "version.txt").read_bytes().decode("utf-16-le")
        self.assertRegex(text, r'"ProductName", *"Kistel"')
        self.assertRegex(text, r'"FileDescription", *"Kistel - Versionierte Projektarchive"')
        self.assertRegex(text, rf'"FileVersion", *"{re.escape(version)}\.0"')
        self.assertRegex(text, r"FILEVERSION *" + r", *".join(version.split(".")) + r", *0")


if __name__ == "__main__":
    unittest.main()
