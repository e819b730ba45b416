"""End-to-end runs of kistel.exe under Wine, driven by xdotool on the test script's X server.

What a Windows user does: packs by clicking, picks a project from the list, chooses a
folder in the system's folder dialog, opens the archive folder and the ZIP (ShellExecuteW,
answered by handlers this test registers, as a file manager or a ZIP program registers
itself), starts Kistel a second time (with and without a folder) and closes the
window with Escape.

Needs DISPLAY, WINEPREFIX and a Wine session of its own (scripts/test-windows.sh), and
KISTEL_EXE and KISTEL_EMULATOR (CTest sets them). Wine takes the profile folder from its
prefix, so each test types an archive root of its own into the window.
"""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

from x_session import TITLE, fail_with_screen, viewable, wait_for as wait_within, xdotool

KISTEL_EXE = os.environ.get("KISTEL_EXE", "")
WINE = os.environ.get("KISTEL_EMULATOR", "")
LIMIT = 60  # seconds: only a guard against a hang, never a measurement

# Places in the window (96 DPI, nominal size), relative to its top left corner.
SOURCE_FIELD = (200, 142)
SOURCE_CHOOSER = (585, 141)
PROJECT_FIELD = (200, 208)
ROOT_FIELD = (200, 275)
PACK_BUTTON = (119, 502)
OPEN_ARCHIVE_BUTTON = (423, 502)
FIRST_LIST_LINE = (800, 136)
OPEN_ZIP_BUTTON = (848, 713)
HEADER = (520, 20)

# The handlers for folders and ZIP files, each the stand-in open_recorder.exe that writes
# what it is asked to open into a log file. Wine reads them from HKEY_CLASSES_ROOT only (not
# from the user's HKCU\Software\Classes, as Windows also does), and opens a folder with the
# "Folder" class's verb (its own file manager, explorer.exe, when there is none).
HANDLER_KEYS = [r"HKCR\Folder\shell\open", r"HKCR\KistelTest.Zip", r"HKCR\.zip"]
OPEN_RECORDER = os.environ.get("KISTEL_OPEN_RECORDER", "")


def windows_path(path):
    """A path of this machine as Wine names it: drive Z: is the root folder."""
    return "Z:" + str(path).replace("/", "\\")


def wait_for(condition, limit=LIMIT):
    return wait_within(condition, limit, step=0.1)


def reg(*args):
    return subprocess.run([WINE, "reg", *args], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=LIMIT)


@unittest.skipUnless(KISTEL_EXE and WINE and OPEN_RECORDER,
                     "KISTEL_EXE, KISTEL_OPEN_RECORDER and KISTEL_EMULATOR not set (CTest sets them)")
@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display (DISPLAY unset)")
class KistelExeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.shared = Path(tempfile.mkdtemp(prefix="kistel-exe-"))
        cls.opened_log = cls.shared / "geoeffnet.txt"
        # What the keys held before is put back afterwards. Wine's own folder verb also
        # asks its file manager by DDE, which would answer for the stand-in: it goes too.
        cls.saved_keys = []
        for number, key in enumerate(HANDLER_KEYS):
            saved = cls.shared / f"key{number}.reg"
            if reg("export", key, windows_path(saved), "/y").returncode == 0:
                cls.saved_keys.append(saved)
            reg("delete", key, "/f")
        command = f'"{windows_path(OPEN_RECORDER)}" "{windows_path(cls.opened_log)}" "%1"'
        reg("add", HANDLER_KEYS[0] + r"\command", "/ve", "/d", command, "/f")
        reg("add", HANDLER_KEYS[1] + r"\shell\open\command", "/ve", "/d", command, "/f")
        reg("add", HANDLER_KEYS[2], "/ve", "/d", "KistelTest.Zip", "/f")

    @classmethod
    def tearDownClass(cls):
        for key in HANDLER_KEYS:
            reg("delete", key, "/f")
        for saved in cls.saved_keys:
            reg("import", windows_path(saved))
        shutil.rmtree(cls.shared, ignore_errors=True)

    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="kistel-exe-", dir=self.shared))
        self.root = self.dir / "Archiv"
        self.processes = []
        self.opened_log.unlink(missing_ok=True)

    def tearDown(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        # A copy that a failed test left open would make the next one a second copy.
        for window in self.kistel_windows():
            xdotool("windowclose", window)

    def start(self, args=(), cwd=None):
        # Output to nowhere: a Wine service started on the way inherits it.
        process = subprocess.Popen([WINE, KISTEL_EXE, *args], cwd=cwd or self.dir,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def check(self, condition, message):
        fail_with_screen(self, condition, message, "kistel-exe")

    def kistel_windows(self):
        return [w for w in xdotool("search", "--name", TITLE) if viewable(w)]

    def start_first(self, args=()):
        self.assertEqual(self.kistel_windows(), [], "another Kistel window is on this display")
        process = self.start(args)
        windows = wait_for(self.kistel_windows)
        self.check(len(windows) == 1, f"not one Kistel window but {windows}")
        # The list is read on a thread of its own; a moment for the first paint.
        time.sleep(1)
        self.use_root(windows[0])
        return process, windows[0]

    def click(self, window, place):
        xdotool("mousemove", "--window", window, str(place[0]), str(place[1]), "click", "1")

    def replace_text(self, window, place, text):
        """Clicks into a field, selects what it holds and types `text` over it."""
        self.click(window, place)
        xdotool("key", "ctrl+a")
        if text:
            xdotool("type", "--delay", "5", text)
        else:
            xdotool("key", "BackSpace")

    def use_root(self, window):
        self.replace_text(window, ROOT_FIELD, windows_path(self.root))
        xdotool("key", "Return")  # confirms the root: the list is read from it

    def close_with_escape(self, process, window):
        # A click on the header, where no widget is, makes the window Wine's active one
        # again after a program it started took that over.
        self.click(window, HEADER)
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "Escape")
        try:
            process.wait(LIMIT)
        except subprocess.TimeoutExpired:
            self.check(False, "Escape did not close the window")
        self.assertEqual(process.returncode, 0)
        self.assertEqual(self.kistel_windows(), [])

    def make_addon(self, name):
        source = self.dir / name
        (source / "Bilder").mkdir(parents=True)
        (source / f"{name}.toc").write_text(f"## Interface: 110002\n## Title: {name}\nKern.lua\n")
        (source / "Kern.lua").write_text("print('hallo')\n")
        (source / "Bilder" / "\u00c4 Icon.tga").write_bytes(bytes(range(256)) * 10)
        (source / ".git").mkdir()
        (source / ".git" / "config").write_text("[core]\n")
        return source

    def archive(self, project, version):
        return self.root / project / f"{project}-v{version}.zip"

    def wait_for_entries(self, project, version):
        """The entries of the archive once its history line is there, read by zipfile."""
        zip_path = self.archive(project, version)
        history = zip_path.parent / "history.jsonl"
        self.check(wait_for(lambda: history.exists() and f'"version":{int(version)},'
                            in history.read_text(encoding="utf-8")),
                   f"no history line for {zip_path.name}")
        with zipfile.ZipFile(zip_path) as archive:
            self.assertIsNone(archive.testzip())
            return sorted(archive.namelist())

    def history_lines(self, project):
        text = (self.root / project / "history.jsonl").read_bytes()
        self.assertNotIn(b"\n", text.replace(b"\r\n", b""), "a line without CR LF")
        return [json.loads(line) for line in text.decode("utf-8").splitlines()]

    def opened(self, count):
        """The first `count` paths the registered handlers were asked to open."""
        def lines():
            if not self.opened_log.exists():
                return []
            text = self.opened_log.read_bytes().decode("utf-8", "replace")
            found = [line for line in text.splitlines() if line]
            return found if len(found) >= count else []
        return wait_for(lines)

    def test_pack_by_clicking_pick_from_the_list_open_and_close_with_escape(self):
        source = self.make_addon("MeinAddon")
        process, window = self.start_first()
        self.replace_text(window, SOURCE_FIELD, windows_path(source))
        self.replace_text(window, PROJECT_FIELD, "MeinAddon")
        self.click(window, PACK_BUTTON)
        entries = ["MeinAddon/", "MeinAddon/Bilder/", "MeinAddon/Bilder/\u00c4 Icon.tga",
                   "MeinAddon/Kern.lua", "MeinAddon/MeinAddon.toc"]
        self.assertEqual(self.wait_for_entries("MeinAddon", "0001"), entries)

        # The list shows the project: picking it fills the emptied form again, and the
        # next press packs the next version from the same folder.
        self.replace_text(window, SOURCE_FIELD, "")
        self.replace_text(window, PROJECT_FIELD, "")
        self.click(window, FIRST_LIST_LINE)
        self.click(window, PACK_BUTTON)
        self.assertEqual(self.wait_for_entries("MeinAddon", "0002"), entries)
        lines = self.history_lines("MeinAddon")
        self.assertEqual([line["version"] for line in lines], [1, 2])
        self.assertEqual({line["source"] for line in lines}, {windows_path(source)})

        # The last run's folder and its ZIP, handed to the user's handlers one by one.
        wanted = [windows_path(self.root / "MeinAddon"),
                  windows_path(self.archive("MeinAddon", "0002"))]
        for count, button in enumerate([OPEN_ARCHIVE_BUTTON, OPEN_ZIP_BUTTON], start=1):
            self.click(window, button)
            opened = self.opened(count)
            self.check(opened == wanted[:count], f"opened {opened}, not {wanted[:count]}")
        self.close_with_escape(process, window)

    def test_return_in_the_project_field_packs_a_folder_from_the_dialog(self):
        source = self.make_addon("Dialog")
        process, window = self.start_first()
        self.click(window, SOURCE_CHOOSER)
        dialogs = wait_for(lambda: [w for w in xdotool("search", "--name", "^Quellordner w\u00e4hlen$")
                                    if viewable(w)])
        self.check(len(dialogs) == 1, "the folder dialog did not open")
        # The name field has the focus; Alt+O is the dialog's own "Open".
        xdotool("windowfocus", "--sync", dialogs[0])
        xdotool("type", "--delay", "5", windows_path(source))
        xdotool("key", "alt+o")
        self.check(wait_for(lambda: not viewable(dialogs[0])), "the folder dialog stayed open")
        # The dialog filled both fields, as a dropped folder does.
        self.click(window, PROJECT_FIELD)
        xdotool("key", "End", "Return")
        self.assertEqual(self.wait_for_entries("Dialog", "0001"),
                         ["Dialog/", "Dialog/Bilder/", "Dialog/Bilder/\u00c4 Icon.tga",
                          "Dialog/Dialog.toc", "Dialog/Kern.lua"])
        self.close_with_escape(process, window)

    def test_second_start_raises_the_first_and_ends_with_0(self):
        process, window = self.start_first()
        second = self.start()
        self.assertEqual(second.wait(LIMIT), 0)
        self.assertEqual(self.kistel_windows(), [window])
        self.assertIsNone(process.poll())
        self.close_with_escape(process, window)

    def test_second_start_hands_its_folder_to_the_running_window(self):
        process, window = self.start_first()
        source = self.make_addon("Uebergabe")
        # Named relative to the second copy's working directory, among words that name no
        # folder: the running window gets it as an absolute path.
        second = self.start(["--unbekannt", "fehlt", "Uebergabe"], cwd=self.dir)
        self.assertEqual(second.wait(LIMIT), 0)
        self.assertEqual(self.kistel_windows(), [window])
        self.click(window, PROJECT_FIELD)
        xdotool("key", "End", "Return")
        self.assertEqual(self.wait_for_entries("Uebergabe", "0001"),
                         ["Uebergabe/", "Uebergabe/Bilder/", "Uebergabe/Bilder/\u00c4 Icon.tga",
                          "Uebergabe/Kern.lua", "Uebergabe/Uebergabe.toc"])
        self.assertEqual(self.history_lines("Uebergabe")[0]["source"], windows_path(source))
        self.close_with_escape(process, window)


if __name__ == "__main__":
    unittest.main()
