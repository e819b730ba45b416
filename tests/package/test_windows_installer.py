"""The Windows packages as a user gets them, under Wine: the installer installed silently
and removed again with the command it registered, the portable ZIP unpacked, and the two
programs in them read back as Windows reads them (subsystem, manifest, version block).

Needs WINEPREFIX with a Wine session of its own (scripts/test-windows.sh) and, from CTest,
KISTEL_EMULATOR, KISTEL_INSTALLER, KISTEL_PORTABLE_ZIP, KISTEL_STAGE and KISTEL_VERSION.
"""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile
from pathlib import Path

WINE = os.environ.get("KISTEL_EMULATOR", "")
INSTALLER = Path(os.environ.get("KISTEL_INSTALLER", "Kistel-Setup.exe"))
PORTABLE_ZIP = Path(os.environ.get("KISTEL_PORTABLE_ZIP", "Kistel-portable.zip"))
STAGE = Path(os.environ.get("KISTEL_STAGE", "."))
VERSION = os.environ.get("KISTEL_VERSION", "1.3.1")
REPOSITORY = Path(__file__).resolve().parents[2]
LIMIT = 120  # seconds: only a guard against a hang, never a measurement

PROGRAMS = ["kistel.exe", "kistel-pack.exe"]
INSTALLED = sorted(PROGRAMS + ["LICENSE.txt", "Uninstall.exe"])
FOLDER_VERB = r"HKCU\Software\Classes\Directory\shell\Kistel"
UNINSTALL = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kistel"

IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
IMAGE_SUBSYSTEM_WINDOWS_CUI = 3


def wine(*args, **kwargs):
    return subprocess.run([WINE, *args], stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=LIMIT, **kwargs)


def wine_variable(name):
    done = wine("cmd", "/c", f"echo %{name}%")
    return done.stdout.decode("utf-8", "replace").strip()


def unix_path(windows_path):
    done = wine("winepath", "-u", windows_path)
    return Path(done.stdout.decode("utf-8").strip())


def registry_values(key):
    """The values of a registry key as reg.exe lists them; None when the key is missing."""
    done = wine("reg", "query", key)
    if done.returncode != 0:
        return None
    values = {}
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        match = re.match(r"^\s+(.+?)\s{4}(REG_\w+)\s{4}(.*)$", line)
        if match:
            values[match.group(1)] = match.group(3).strip()
    return values


def wait_for(condition, limit=LIMIT):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.2)
    return condition()


def pe_subsystem(data):
    """The Subsystem field of a PE file's optional header."""
    (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
    assert data[pe_offset:pe_offset + 4] == b"PE\0\0"
    optional_header = pe_offset + 24
    (magic,) = struct.unpack_from("<H", data, optional_header)
    assert magic == 0x20B, "not a 64-bit (PE32+) program"
    (subsystem,) = struct.unpack_from("<H", data, optional_header + 68)
    return subsystem


def resources(exe):
    """The manifest and the version block of a program, unpacked by 7z."""
    with tempfile.TemporaryDirectory(prefix="kistel-rsrc-") as out:
        subprocess.run(["7z", "x", f"-o{out}", str(exe), ".rsrc/MANIFEST/1", ".rsrc/version.txt",
                        ".rsrc/GROUP_ICON/1"], capture_output=True, timeout=LIMIT)
        folder = Path(out) / ".rsrc"
        manifest = folder / "MANIFEST" / "1"
        version = folder / "version.txt"
        return (manifest.read_bytes() if manifest.exists() else None,
                version.read_bytes().decode("utf-16-le") if version.exists() else None,
                (folder / "GROUP_ICON" / "1").exists())


@unittest.skipUnless(WINE, "KISTEL_EMULATOR not set (CTest sets it)")
class Installer(unittest.TestCase):
    def setUp(self):
        self.assertTrue(INSTALLER.is_file(), f"no installer at {INSTALLER}")
        local = wine_variable("LOCALAPPDATA")
        self.assertRegex(local, r"^[A-Z]:\\", "Wine names no %LOCALAPPDATA%")
        self.install_dir_text = local + r"\Programs\Kistel"
        self.install_dir = unix_path(self.install_dir_text)
        self.shortcut = unix_path(wine_variable("APPDATA") +
                                  r"\Microsoft\Windows\Start Menu\Programs\Kistel.lnk")
        self.archive_root = unix_path(wine_variable("USERPROFILE") + r"\Kistel-Archiv")
        self.assertFalse(self.install_dir.exists(), "Kistel is installed already")

    def tearDown(self):
        # What a failed test left behind would make the next run's start fail.
        shutil.rmtree(self.install_dir, ignore_errors=True)
        if self.shortcut.exists():
            self.shortcut.unlink()
        for key in (FOLDER_VERB, UNINSTALL):
            wine("reg", "delete", key, "/f")
        shutil.rmtree(self.archive_root / "Behalten", ignore_errors=True)

    def installed_files(self):
        return sorted(p.name for p in self.install_dir.iterdir()) if self.install_dir.exists() else []

    def test_silent_install_and_uninstall_leave_everything_as_before(self):
        done = wine(str(INSTALLER), "/S")
        self.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace"))

        # The programs, as the build stripped them, and the licence.
        self.assertEqual(self.installed_files(), INSTALLED)
        for name in PROGRAMS + ["LICENSE.txt"]:
            self.assertEqual((self.install_dir / name).read_bytes(), (STAGE / name).read_bytes(),
                             name)
        self.assertEqual((self.install_dir / "LICENSE.txt").read_bytes(),
                         (REPOSITORY / "LICENSE").read_bytes())
        version = wine(str(self.install_dir / "kistel-pack.exe"), "--version")
        self.assertEqual(version.stdout.decode().strip(), f"kistel-pack {VERSION}")

        # The Start menu entry: a shell link (its header and class id) to kistel.exe.
        link = self.shortcut.read_bytes()
        self.assertEqual(link[:20], b"\x4c\0\0\0\x01\x14\x02\0\0\0\0\0\xc0\0\0\0\0\0\0\x46")
        target = (self.install_dir_text + r"\kistel.exe").lower()
        self.assertTrue(target.encode("utf-16-le") in link.lower()
                        or target.encode("ascii") in link.lower(), link)

        # The Explorer entry on folders and the entry of the installed programs list.
        exe = self.install_dir_text + r"\kistel.exe"
        self.assertEqual(registry_values(FOLDER_VERB),
                         {"(Default)": "Mit Kistel verpacken", "Icon": f'"{exe}",0'})
        self.assertEqual(registry_values(FOLDER_VERB + r"\command"),
                         {"(Default)": f'"{exe}" "%1"'})
        uninstall = registry_values(UNINSTALL)
        self.assertIsNotNone(uninstall, "no entry below ...\\Uninstall")
        uninstaller = self.install_dir_text + r"\Uninstall.exe"
        for name, value in {"DisplayName": "Kistel", "DisplayVersion": VERSION,
                            "Publisher": "Kistel", "InstallLocation": self.install_dir_text,
                            "DisplayIcon": f'"{exe}",0', "UninstallString": f'"{uninstaller}"',
                            "QuietUninstallString": f'"{uninstaller}" /S',
                            "NoModify": "0x1", "NoRepair": "0x1"}.items():
            self.assertEqual(uninstall.get(name), value, name)
        size_kib = int(uninstall["EstimatedSize"], 16)
        total = sum((self.install_dir / name).stat().st_size for name in INSTALLED)
        self.assertLessEqual(abs(size_kib - total // 1024), len(INSTALLED))

        # The user's archives are no part of the program and stay.
        kept = self.archive_root / "Behalten" / "Behalten-v0001.zip"
        kept.parent.mkdir(parents=True)
        kept.write_bytes(b"PK\5\6" + bytes(18))

        # Removed as Windows' list of programs removes it: with its quiet command. The
        # uninstaller runs on from a copy of itself, so the test waits for the result.
        command = uninstall["QuietUninstallString"]
        match = re.fullmatch(r'"([^"]+)" /S', command)
        self.assertIsNotNone(match, command)
        done = wine(match.group(1), "/S")
        self.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace"))
        self.assertTrue(wait_for(lambda: not self.install_dir.exists()),
                        f"left behind: {self.installed_files()}")
        self.assertFalse(self.shortcut.exists())
        self.assertIsNone(registry_values(FOLDER_VERB))
        self.assertIsNone(registry_values(UNINSTALL))
        self.assertTrue(kept.is_file(), "the uninstaller removed the user's archive")


class PortableZip(unittest.TestCase):
    def test_both_programs_and_the_licence_in_one_folder(self):
        self.assertTrue(PORTABLE_ZIP.is_file(), f"no portable ZIP at {PORTABLE_ZIP}")
        top = f"Kistel-{VERSION}/"
        with zipfile.ZipFile(PORTABLE_ZIP) as archive:
            self.assertIsNone(archive.testzip())
            self.assertEqual(sorted(archive.namelist()),
                             [top, top + "LICENSE.txt", top + "kistel-pack.exe", top + "kistel.exe"])
            self.assertEqual(archive.read(top + "LICENSE.txt"), (REPOSITORY / "LICENSE").read_bytes())
            for name in PROGRAMS:
                self.assertEqual(archive.read(top + name), (STAGE / name).read_bytes(), name)
        if shutil.which("7z"):
            tested = subprocess.run(["7z", "t", str(PORTABLE_ZIP)], capture_output=True,
                                    text=True, timeout=LIMIT)
            self.assertEqual(tested.returncode, 0, tested.stdout)

    @unittest.skipUnless(WINE, "KISTEL_EMULATOR not set (CTest sets it)")
    def test_the_unpacked_terminal_program_runs(self):
        with tempfile.TemporaryDirectory(prefix="kistel-portable-") as out:
            with zipfile.ZipFile(PORTABLE_ZIP) as archive:
                archive.extractall(out)
            program = Path(out) / f"Kistel-{VERSION}" / "kistel-pack.exe"
            done = wine(str(program), "--version")
            self.assertEqual(done.stdout.decode().strip(), f"kistel-pack {VERSION}")


class Programs(unittest.TestCase):
    """The packaged programs as Windows reads them before it starts them."""

    def test_window_program_has_no_console_and_the_terminal_program_has(self):
        self.assertEqual(pe_subsystem((STAGE / "kistel.exe").read_bytes()),
                         IMAGE_SUBSYSTEM_WINDOWS_GUI)
        self.assertEqual(pe_subsystem((STAGE / "kistel-pack.exe").read_bytes()),
                         IMAGE_SUBSYSTEM_WINDOWS_CUI)

    @unittest.skipUnless(shutil.which("x86_64-w64-mingw32-objdump"),
                         "x86_64-w64-mingw32-objdump is not installed")
    def test_programs_need_no_library_beside_them(self):
        # zlib is linked in, not zlib1.dll: the programs load only what Windows has (WinHTTP
        # for the uploads among it).
        system = {"winhttp.dll", "advapi32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll",
                  "msvcrt.dll", "ole32.dll", "shell32.dll", "user32.dll", "ws2_32.dll",
                  "uuid.dll", "oleaut32.dll", "shlwapi.dll", "imm32.dll", "winmm.dll"}
        for name in PROGRAMS:
            with self.subTest(name):
                dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(STAGE / name)],
                                      capture_output=True, text=True, timeout=LIMIT, check=True)
                imported = {line.split(":", 1)[1].strip().lower()
                            for line in dump.stdout.splitlines() if "DLL Name:" in line}
                self.assertIn("kernel32.dll", imported)
                self.assertEqual(imported - system, set())

    @unittest.skipUnless(shutil.which("7z"), "7z is not installed")
    def test_manifest_version_block_and_icon(self):
        for name in PROGRAMS:
            with self.subTest(name):
                manifest, version, icon = resources(STAGE / name)
                self.assertIsNotNone(manifest, "no manifest")
                self.assertTrue(icon, "no icon group")
                root = ElementTree.fromstring(manifest)
                texts = {element.tag.split("}")[1]: (element.text or "").strip()
                         for element in root.iter()}
                self.assertEqual(texts["dpiAwareness"], "PerMonitorV2, PerMonitor")
                self.assertEqual(texts["dpiAware"], "true/pm")
                self.assertEqual(texts["longPathAware"], "true")
                levels = [e.attrib for e in root.iter() if e.tag.endswith("requestedExecutionLevel")]
                self.assertEqual(levels, [{"level": "asInvoker", "uiAccess": "false"}])
                dependencies = [e.attrib for e in root.iter()
                                if e.tag.endswith("assemblyIdentity")
                                and e.attrib.get("name") == "Microsoft.Windows.Common-Controls"]
                self.assertEqual([d["version"] for d in dependencies], ["6.0.0.0"])
                self.assertEqual(dependencies[0]["publicKeyToken"], "6595b64144ccf1df")
                program = name[:-len(".exe")]
                self.assertRegex(version, r'"ProductName", *"Kistel"')
                self.assertRegex(version, r'"FileDescription", *"Kistel - Versionierte Projektarchive"')
                self.assertRegex(version, rf'"FileVersion", *"{re.escape(VERSION)}\.0"')
                self.assertRegex(version, rf'"OriginalFilename", *"{re.escape(program)}\.exe"')


if __name__ == "__main__":
    unittest.main()
