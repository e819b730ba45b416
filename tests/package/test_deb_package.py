"""The Debian package as a user gets it: CPack builds it from the install rules, dpkg-deb
unpacks it into an empty root, and the distribution's own tools check what is inside."""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib
from pathlib import Path

BUILD_DIR = Path(os.environ.get("KISTEL_BUILD_DIR", "../../build"))
CPACK = os.environ.get("KISTEL_CPACK", "cpack")
VERSION = os.environ.get("KISTEL_VERSION", "1.3.1")

ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
DESKTOP_ENTRY = "usr/share/applications/kistel.desktop"
KDE_SERVICE_MENU = "usr/share/kio/servicemenus/kistel.desktop"
NEMO_ACTION = "usr/share/nemo/actions/kistel.nemo_action"
CAJA_ACTION = "usr/share/file-manager/actions/kistel.desktop"
FOLDER_ACTIONS = [KDE_SERVICE_MENU, NEMO_ACTION, CAJA_ACTION]
METAINFO = "usr/share/metainfo/org.kistel.Kistel.metainfo.xml"
MAN_PAGE = "usr/share/man/man1/kistel-pack.1.gz"
WINDOW_MAN_PAGE = "usr/share/man/man1/kistel.1.gz"
COPYRIGHT = "usr/share/doc/kistel/copyright"
CHANGELOG = "usr/share/doc/kistel/changelog.gz"
PROGRAMS = ["usr/bin/kistel", "usr/bin/kistel-pack"]
EXPECTED_FILES = sorted(PROGRAMS + FOLDER_ACTIONS + [DESKTOP_ENTRY, METAINFO, MAN_PAGE,
                                                     WINDOW_MAN_PAGE, COPYRIGHT, CHANGELOG] + [
    f"usr/share/icons/hicolor/{size}x{size}/apps/kistel.png" for size in ICON_SIZES])
REPOSITORY = Path(__file__).resolve().parents[2]


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **kwargs)


def tool(name, package):
    path = shutil.which(name)
    if path is None:
        raise AssertionError(f"{name} is missing: install {package} (scripts/deps.sh test)")
    return path


def png_chunks(data):
    """The chunks of a PNG file as (type, payload), each checked against its CRC."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError("no PNG signature")
    chunks, at = [], 8
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, payload = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + payload) != crc:
            raise AssertionError(f"bad CRC in chunk {kind!r}")
        chunks.append((kind, payload))
        at += 12 + length
    return chunks


def gunzip_reproducible(data):
    """The text of a gzip file written without file name and time stamp (gzip -n)."""
    if data[:2] != b"\x1f\x8b":
        raise AssertionError("no gzip signature")
    flags, mtime = data[3], struct.unpack("<I", data[4:8])[0]
    if flags & 0x08 or mtime != 0:
        raise AssertionError("gzip header carries a file name or a time stamp")
    return zlib.decompress(data, wbits=31).decode("utf-8")


def rendered_man_page(test, path):
    page = gunzip_reproducible(path.read_bytes())
    rendered = run(tool("groff", "groff-base"), "-k", "-man", "-Tutf8", "-ww", "-rLL=200n",
                   input=page)
    test.assertEqual((rendered.returncode, rendered.stderr), (0, ""))
    return re.sub(r".\x08", "", rendered.stdout).replace("\u2212", "-").replace("\u2010", "-")


def desktop_groups(path):
    """The groups of a desktop-style key file as {group: {key: value}}, keys in their
    case; a key given twice in a group, or a line outside any group, fails."""
    groups, current = {}, None
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line or line.startswith("#"):
            continue
        if line.startswith("[") and line.endswith("]"):
            current = groups.setdefault(line[1:-1], {})
            continue
        if current is None or "=" not in line:
            raise AssertionError(f"{path}:{number}: not a key line: {line!r}")
        key, value = line.split("=", 1)
        if key in current:
            raise AssertionError(f"{path}:{number}: {key} given twice")
        current[key] = value
    return groups


def field_names(relation):
    """Package names of a Depends/Recommends field, without versions and alternatives."""
    return {re.split(r"[\s(]", part.strip())[0]
            for part in re.split(r"[,|]", relation) if part.strip()}


class DebPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="kistel-deb-"))
        out = cls.tmp / "out"
        built = run(CPACK, "-G", "DEB", "-B", str(out), cwd=BUILD_DIR)
        if built.returncode != 0:
            shutil.rmtree(cls.tmp, ignore_errors=True)
            raise AssertionError(f"cpack failed:\n{built.stdout}\n{built.stderr}")
        cls.debs = sorted(out.glob("*.deb"))
        cls.root = cls.tmp / "root"
        for deb in cls.debs:
            unpacked = run("dpkg-deb", "-x", str(deb), str(cls.root))
            if unpacked.returncode != 0:
                raise AssertionError(f"dpkg-deb -x failed: {unpacked.stderr}")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def field(self, name):
        return run("dpkg-deb", "-f", str(self.debs[0]), name).stdout.strip()

    def test_one_package_named_for_version_and_architecture(self):
        architecture = run("dpkg", "--print-architecture").stdout.strip()
        self.assertEqual([deb.name for deb in self.debs],
                         [f"kistel_{VERSION}_{architecture}.deb"])
        self.assertEqual(self.field("Package"), "kistel")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), architecture)
        self.assertEqual(self.field("Section"), "utils")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$")
        self.assertTrue(self.field("Description").startswith(
            "pack project folders into versioned ZIP archives\n"))

    def test_dependencies_declared_and_known_here(self):
        depends = field_names(self.field("Depends"))
        # The shared libraries the two programs link, as dpkg-shlibdeps found them.
        self.assertLessEqual({"libc6", "libstdc++6", "libfltk1.3", "libx11-6"}, depends)
        # libcurl is loaded only for an upload, so no linker finds it: named by hand.
        self.assertIn("libcurl4", depends)
        self.assertIn("xdg-utils", field_names(self.field("Recommends")))
        for package in sorted(depends):
            with self.subTest(package=package):
                known = run("dpkg-query", "-W", "-f=${Status}", package)
                self.assertIn("install ok installed", known.stdout)

    def test_exactly_the_expected_files(self):
        files = sorted(str(path.relative_to(self.root)) for path in self.root.rglob("*")
                       if not path.is_dir())
        self.assertEqual(files, EXPECTED_FILES)
        for program in PROGRAMS:
            self.assertEqual((self.root / program).stat().st_mode & 0o777, 0o755, program)

    def test_installed_programs_run_without_the_build_tree(self):
        done = run(str(self.root / "usr/bin/kistel-pack"), "--version")
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (0, f"kistel-pack {VERSION}\n", ""))
        for program in PROGRAMS:
            with self.subTest(program=program):
                dynamic = run(tool("readelf", "binutils"), "-d", str(self.root / program))
                self.assertEqual(dynamic.returncode, 0, dynamic.stderr)
                self.assertNotRegex(dynamic.stdout, r"\((RPATH|RUNPATH)\)")
                # Every start would map libcurl and its thirty libraries for nothing.
                self.assertNotIn("libcurl", dynamic.stdout)
                symbols = run("readelf", "-S", str(self.root / program))
                self.assertNotIn(".debug_info", symbols.stdout, "not stripped")

    def test_icons_are_drawn_at_every_size(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                path = self.root / f"usr/share/icons/hicolor/{size}x{size}/apps/kistel.png"
                described = run(tool("file", "file"), "-b", str(path)).stdout
                self.assertTrue(described.startswith(
                    f"PNG image data, {size} x {size}, 8-bit/color RGBA"), described)
                chunks = png_chunks(path.read_bytes())
                self.assertEqual(chunks[0][1][:8], struct.pack(">II", size, size))
                raw = zlib.decompress(b"".join(p for kind, p in chunks if kind == b"IDAT"))
                row_bytes = size * 4 + 1
                self.assertEqual(len(raw), size * row_bytes)

                def alpha(x, y):
                    return raw[y * row_bytes + 1 + x * 4 + 3]
                # Transparent outside the rounded tile, opaque inside.
                self.assertEqual(alpha(0, 0), 0)
                self.assertEqual(alpha(size - 1, size - 1), 0)
                self.assertEqual(alpha(size // 8, size // 2), 255)

    def test_desktop_entry_validates_takes_folders_and_claims_no_folder_type(self):
        entry = self.root / DESKTOP_ENTRY
        checked = run(tool("desktop-file-validate", "desktop-file-utils"), str(entry))
        self.assertEqual((checked.returncode, checked.stdout, checked.stderr), (0, "", ""))
        groups = desktop_groups(entry)
        self.assertEqual(list(groups), ["Desktop Entry"])
        keys = groups["Desktop Entry"]
        self.assertEqual(keys["Exec"], "kistel %F")
        self.assertEqual(keys["Icon"], "kistel")
        # A MimeType line with a folder type would make Kistel the desktop's folder
        # handler wherever no file manager claims folders first.
        self.assertNotIn("MimeType", keys)

    def test_folder_actions_run_kistel_with_the_folder(self):
        # Each file manager's own format, which desktop-file-validate does not cover: the
        # group and keys it reads, a German label, the folder type or "dir" as the only
        # target, and the installed program with the selected paths.
        cases = [
            (KDE_SERVICE_MENU, "Desktop Entry", {"Type": "Service"}, "MimeType",
             "inode/directory;", "Actions", "Desktop Action {}", "Exec", "Name"),
            (NEMO_ACTION, "Nemo Action", {"Selection": "s", "Dependencies": "kistel;"},
             "Extensions", "dir;", None, None, "Exec", "Name"),
            (CAJA_ACTION, "Desktop Entry", {"Type": "Action"}, None, None, "Profiles",
             "X-Action-Profile {}", "Exec", None),
        ]
        for (path, group, fixed, target_key, target, list_key, item_group, exec_key,
             label_key) in cases:
            with self.subTest(path=path):
                groups = desktop_groups(self.root / path)
                main = groups[group]
                self.assertEqual(main.get("Name"), "Mit Kistel verpacken")
                for key, value in fixed.items():
                    self.assertEqual(main.get(key), value, key)
                items = [main]
                if list_key is not None:
                    names = [name for name in main[list_key].split(";") if name]
                    self.assertEqual(len(names), 1, main[list_key])
                    items = [groups[item_group.format(name)] for name in names]
                for item in items:
                    self.assertEqual(item[exec_key], "kistel %F")
                    if label_key is not None:
                        self.assertEqual(item[label_key], "Mit Kistel verpacken")
                    if target_key is None:
                        self.assertEqual(item["MimeTypes"], "inode/directory;")
                if target_key is not None:
                    self.assertEqual(main[target_key], target)
                self.assertEqual((self.root / path).stat().st_mode & 0o777, 0o644)

    def test_metainfo_validates_and_finds_its_desktop_entry(self):
        appstreamcli = tool("appstreamcli", "appstream")
        for command in ([appstreamcli, "validate", "--no-net", str(self.root / METAINFO)],
                        [appstreamcli, "validate-tree", "--no-net", str(self.root)]):
            with self.subTest(command=command[1]):
                checked = run(*command)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                self.assertNotRegex(checked.stdout, r"\b[EW]: ", checked.stdout)
        metainfo = (self.root / METAINFO).read_text(encoding="utf-8")
        self.assertIn(f'<release version="{VERSION}"', metainfo)
        self.assertIn("<project_license>MIT</project_license>", metainfo)  # as LICENSE says

    def test_man_page_renders_and_lists_every_option_and_exit_code(self):
        text = rendered_man_page(self, self.root / MAN_PAGE)
        for heading in ("NAME", "\u00dcBERSICHT", "BESCHREIBUNG", "OPTIONEN",
                        "R\u00dcCKGABEWERTE"):
            self.assertRegex(text, rf"(?m)^{heading}$")
        helped = run(str(self.root / "usr/bin/kistel-pack"), "--help").stdout
        options = re.findall(r"(?m)^  (--[a-z-]*)", helped)
        self.assertIn("--version", options)
        for option in options:
            # "--upload[=DIENSTE]": a value that may be left out follows in brackets.
            self.assertRegex(text, rf"(?m)^ +{re.escape(option)}( |\[|$)", option)
        exit_codes = text[text.index("R\u00dcCKGABEWERTE"):text.index("UMGEBUNG")]
        self.assertEqual(re.findall(r"(?m)^ +(\d+) ", exit_codes),
                         ["0", "1", "2", "3", "4", "129", "130", "143"])

    def test_window_man_page_renders(self):
        text = rendered_man_page(self, self.root / WINDOW_MAN_PAGE)
        for heading in ("NAME", "\u00dcBERSICHT", "BESCHREIBUNG", "ARGUMENTE", "SIEHE AUCH"):
            self.assertRegex(text, rf"(?m)^{heading}$")
        self.assertRegex(text, r"(?m)^ +kistel \[ORDNER\]\.\.\.$")
        self.assertIn("kistel-pack(1)", text)

    def test_copyright_file_is_machine_readable_and_holds_the_licence(self):
        text = (self.root / COPYRIGHT).read_text(encoding="utf-8")
        paragraphs = [dict(re.findall(r"(?m)^([A-Za-z-]+): ?(.*)$", block))
                      for block in text.strip().split("\n\n")]
        self.assertEqual(paragraphs[0]["Format"],
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(paragraphs[1]["Files"], "*")
        self.assertEqual(paragraphs[1]["License"], "Expat")
        # The licence paragraph is the repository's LICENSE, word for word.
        body = text[text.index("License: Expat\n Permission"):].split("\n", 1)[1]
        unfolded = "\n".join("" if line == " ." else line[1:] for line in body.splitlines())
        licence = (REPOSITORY / "LICENSE").read_text(encoding="utf-8")
        self.assertTrue(licence.startswith("MIT License\n"))
        self.assertEqual(unfolded.strip(), licence[licence.index("Permission"):].strip())

    def test_changelog_names_this_version(self):
        text = gunzip_reproducible((self.root / CHANGELOG).read_bytes())
        plain = self.tmp / "changelog"
        plain.write_text(text, encoding="utf-8")
        parsed = run(tool("dpkg-parsechangelog", "dpkg-dev"), "-l", str(plain), "-S", "Version")
        self.assertEqual((parsed.returncode, parsed.stdout.strip()), (0, VERSION), parsed.stderr)

    def test_lintian_finds_no_errors_and_no_warnings(self):
        checked = run(tool("lintian", "lintian"), "--fail-on", "error,warning", str(self.debs[0]))
        tags = [line for line in checked.stdout.splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual(tags, [])
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)


if __name__ == "__main__":
    unittest.main()
