"""kistel-pack over a repository that splits into several addons by its package description.

The repository is generated in the shape public multi-addon repositories have: a package
file that renames the package folder, moves plugin folders out to top-level folders of their
own, ignores paths with wildcards and names a library the build service would fetch.
The archive is checked by independent readers and entry by entry against the listing the
package file asks for.
"""

import json
import shutil
import subprocess
import unittest
import zipfile
from pathlib import Path

from pack_program import KISTEL_PACK, scratch_folder, shown

PKGMETA = """\
package-as: Details

enable-nolib-creation: no

externals:
  Libs/LibStub:
    url: https://repos.example/wow/libstub/trunk
    tag: latest
  Libs/CallbackHandler-1.0: https://repos.example/wow/callbackhandler/trunk/CallbackHandler-1.0

ignore:
  - "*.md"          # every Markdown file, at any depth
  - Tests
  - 'Libs/*/docs'
  - tools/*.py

move-folders:
  Details/plugins/Details_DataStorage: Details_DataStorage
  Details/plugins/Details_TinyThreat: Details_TinyThreat
  Details/plugins/Details_Streamer/: Details_Streamer

manual-changelog: CHANGES.txt
wowi-archive-previous: no
"""

FUNCTION_FILES = [f"functions/part{i:02d}.lua" for i in range(40)]

SOURCE_FILES = {
    ".pkgmeta": PKGMETA,
    ".luacheckrc": "std = 'lua51'\n",
    ".editorconfig": "root = true\n",
    ".git/HEAD": "ref: refs/heads/main\n",
    ".github/workflows/release.yml": "on: push\n",
    "Details.toc": "## Interface: 110000\n## Title: Details\ncore.lua\n",
    "Details_Vanilla.toc": "## Interface: 11503\n## Title: Details\ncore.lua\n",
    "core.lua": "local Details = {}\n",
    "README.md": "# Details\n",
    "CHANGES.txt": "v1\n",
    "images/bar.tga": "\0" * 2048,
    "locales/README.md": "translations\n",
    "locales/deDE.lua": "-- Deutsch\n",
    "Libs/LibStub/LibStub.lua": "LibStub = {}\n",
    "Libs/LibStub/.luacheckrc": "\n",
    "Libs/Foo/Foo.lua": "return 1\n",
    "Libs/Foo/docs/index.html": "<html></html>\n",
    "Tests/test_core.lua": "assert(true)\n",
    "tools/make_icons.py": "print('icons')\n",
    "tools/notes.txt": "kept\n",
    "plugins/README.md": "plugins\n",
    "plugins/Details_DataStorage/Details_DataStorage.toc":
        "## Interface: 110000\nstorage.lua\n",
    "plugins/Details_DataStorage/storage.lua": "-- storage\n",
    "plugins/Details_TinyThreat/Details_TinyThreat.toc": "## Interface: 110000\nthreat.lua\n",
    "plugins/Details_TinyThreat/threat.lua": "-- threat\n",
    "plugins/Details_TinyThreat/media/icon.tga": "\1" * 512,
    "plugins/Details_Streamer/Details_Streamer.toc": "## Interface: 110000\nstreamer.lua\n",
    "plugins/Details_Streamer/streamer.lua": "-- streamer\n",
    **{name: f"-- {name}\n" for name in FUNCTION_FILES},
}

# The whole archive, in its order: each top folder, then its entries bytewise.
EXPECTED_ENTRIES = [
    "Details/",
    "Details/CHANGES.txt",
    "Details/Details.toc",
    "Details/Details_Vanilla.toc",
    "Details/Libs/",
    "Details/Libs/Foo/",
    "Details/Libs/Foo/Foo.lua",
    "Details/Libs/LibStub/",
    "Details/Libs/LibStub/LibStub.lua",
    "Details/core.lua",
    "Details/functions/",
    *[f"Details/{name}" for name in FUNCTION_FILES],
    "Details/images/",
    "Details/images/bar.tga",
    "Details/locales/",
    "Details/locales/deDE.lua",
    "Details/tools/",
    "Details/tools/notes.txt",
    "Details_DataStorage/",
    "Details_DataStorage/Details_DataStorage.toc",
    "Details_DataStorage/storage.lua",
    "Details_Streamer/",
    "Details_Streamer/Details_Streamer.toc",
    "Details_Streamer/streamer.lua",
    "Details_TinyThreat/",
    "Details_TinyThreat/Details_TinyThreat.toc",
    "Details_TinyThreat/media/",
    "Details_TinyThreat/media/icon.tga",
    "Details_TinyThreat/threat.lua",
]

ROOTS = ["Details", "Details_DataStorage", "Details_Streamer", "Details_TinyThreat"]


def run_pack(*args):
    # The libraries are named as missing, which these tests check; fetching them has tests
    # of its own.
    return subprocess.run([KISTEL_PACK, "--no-externals", *args], capture_output=True, text=True,
                          encoding="utf-8", timeout=120)


class MultiAddonRepository(unittest.TestCase):
    def setUp(self):
        self.tmp = scratch_folder(self, "kistel-pkgmeta-")
        self.root = self.tmp / "Archiv"
        self.source = self.tmp / "Details-Damage-Meter"
        for name, text in SOURCE_FILES.items():
            path = self.source / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(text.encode("utf-8"))

    def archive(self, version=1):
        return self.root / "Details" / f"Details-v{version:04d}.zip"

    def test_archive_holds_what_the_package_file_describes(self):
        done = run_pack("--root", str(self.root), str(self.source), "Details")
        self.assertEqual(done.returncode, 0, done.stderr)
        archive = self.archive()

        with zipfile.ZipFile(archive) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(z.namelist(), EXPECTED_ENTRIES)
            for info in z.infolist():
                self.assertEqual(info.compress_type, zipfile.ZIP_STORED)
                if info.is_dir():
                    continue
                top, inside = info.filename.split("/", 1)
                source = inside if top == "Details" else f"plugins/{top}/{inside}"
                self.assertEqual(z.read(info), SOURCE_FILES[source].encode(), info.filename)

        for command in (["unzip", "-t", "-qq"], ["7z", "t"]):
            with self.subTest(reader=command[0]):
                if shutil.which(command[0]) is None:
                    self.skipTest(f"{command[0]} is not installed")
                checked = subprocess.run(command + [str(archive)], capture_output=True,
                                         timeout=120)
                self.assertEqual(checked.returncode, 0, (command, checked.stdout, checked.stderr))

        summary = done.stdout
        self.assertIn("\nPaketbeschreibung: .pkgmeta (nicht ausgewertet: wowi-archive-previous)\n"
                      "ZIP-Wurzelordner: Details (TOC-Dateien: Details.toc, "
                      "Details_Vanilla.toc)\n"
                      "ZIP-Wurzelordner: Details_DataStorage (TOC-Dateien: "
                      "Details_DataStorage.toc)\n"
                      "ZIP-Wurzelordner: Details_Streamer (TOC-Dateien: Details_Streamer.toc)\n"
                      "ZIP-Wurzelordner: Details_TinyThreat (TOC-Dateien: "
                      "Details_TinyThreat.toc)\n"
                      f"Dateien: {sum(not e.endswith('/') for e in EXPECTED_ENTRIES)}\n",
                      summary)
        self.assertIn("\n- Externe Bibliothek fehlt im Quellordner: Libs/CallbackHandler-1.0",
                      summary)
        self.assertIn("WoW/CurseForge: Warnung", summary)

        line = (self.root / "Details" / "history.jsonl").read_text(encoding="utf-8")
        record = json.loads(line)
        self.assertEqual(record["zip_root"], "Details")
        self.assertEqual(record["zip_roots"], ROOTS)
        self.assertFalse(record["curseforge_ready"])

    def test_strict_and_json_see_the_missing_library(self):
        done = run_pack("--root", str(self.root), "--strict", "--json", str(self.source),
                        "Details")
        self.assertEqual(done.returncode, 3, done.stderr)
        result = json.loads(done.stdout)
        self.assertEqual(result["zip_roots"], ROOTS)
        self.assertIn("Externe Bibliothek fehlt im Quellordner: Libs/CallbackHandler-1.0",
                      result["warnings"])

        (self.source / "Libs/CallbackHandler-1.0").mkdir()
        (self.source / "Libs/CallbackHandler-1.0/CallbackHandler-1.0.lua").write_text("-- cb\n")
        done = run_pack("--root", str(self.root), "--strict", str(self.source), "Details")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with zipfile.ZipFile(self.archive(2)) as z:
            self.assertIn("Details/Libs/CallbackHandler-1.0/CallbackHandler-1.0.lua",
                          z.namelist())

    def test_no_pkgmeta_packs_the_checkout_as_one_folder(self):
        done = run_pack("--root", str(self.root), "--no-pkgmeta", str(self.source), "Details")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("Paketbeschreibung", done.stdout)
        with zipfile.ZipFile(self.archive()) as z:
            self.assertIsNone(z.testzip())
            names = z.namelist()
        self.assertEqual({name.split("/", 1)[0] for name in names}, {"Details-Damage-Meter"})
        # Today's rules: VCS files out, packaging files out of an addon, the rest stays.
        for kept in ("Details-Damage-Meter/README.md", "Details-Damage-Meter/.luacheckrc",
                     "Details-Damage-Meter/plugins/Details_Streamer/streamer.lua",
                     "Details-Damage-Meter/Tests/test_core.lua"):
            self.assertIn(kept, names)
        for left_out in ("Details-Damage-Meter/.pkgmeta", "Details-Damage-Meter/.git/HEAD",
                         "Details-Damage-Meter/.github/"):
            self.assertNotIn(left_out, names)

    def test_broken_package_file_writes_nothing(self):
        (self.source / ".pkgmeta").write_text("ignore:\n  - a\n  b: c\n", encoding="utf-8")
        done = run_pack("--root", str(self.root), str(self.source), "Details")
        self.assertEqual(done.returncode, 1)
        self.assertTrue(done.stderr.startswith(
            "Fehler beim Verpacken:\nPaketbeschreibung kann nicht gelesen werden: "
            f"{shown(self.source / '.pkgmeta')}, Zeile 3: "), done.stderr)
        self.assertFalse((self.root / "Details").exists())


if __name__ == "__main__":
    unittest.main()
