"""End-to-end runs of the real window program under X, driven by xdotool.

Needs DISPLAY (the test script starts Xvfb). Every test gets its own HOME and
XDG_RUNTIME_DIR, so no other running copy and no other test shares its lock.
"""

import fcntl
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import zipfile
import zlib
from pathlib import Path

KISTEL = os.environ.get("KISTEL", "kistel")
ICON_PNG = os.environ.get("KISTEL_ICON_PNG", "")
TITLE = "^Kistel$"
LIMIT = 30  # seconds: only a guard against a hang, never a measurement


def xdotool(*args):
    done = subprocess.run(["xdotool", *args], capture_output=True, text=True)
    return done.stdout.split() if done.returncode == 0 else []


def wait_for(condition, limit=LIMIT):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


def map_state(window):
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    return "IsViewable" in info


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display (DISPLAY unset)")
class KistelWindowTest(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="kistel-window-"))
        self.home = self.dir / "home"
        self.runtime = self.dir / "run"
        self.home.mkdir()
        self.runtime.mkdir(mode=0o700)
        self.env = dict(os.environ, HOME=str(self.home), XDG_RUNTIME_DIR=str(self.runtime))
        self.processes = []

    def tearDown(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
            process.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, env=None):
        process = subprocess.Popen([KISTEL], env=env or self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.processes.append(process)
        return process

    def check(self, condition, message):
        """Fails with a picture of the screen, kept next to the test's temporary files."""
        if condition:
            return
        picture = Path(tempfile.gettempdir()) / f"kistel-e2e-{self._testMethodName}.png"
        subprocess.run(["import", "-window", "root", str(picture)], capture_output=True)
        self.fail(f"{message} (screen: {picture})")

    def kistel_windows(self):
        return xdotool("search", "--name", TITLE)

    def start_first(self):
        self.assertEqual(self.kistel_windows(), [], "another Kistel window is on this display")
        process = self.start()
        windows = wait_for(self.kistel_windows)
        self.assertEqual(len(windows), 1)
        window = windows[0]
        self.check(wait_for(lambda: map_state(window)), "the window was not mapped")
        return process, window

    def click(self, window, x, y):
        xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")

    def type_into(self, window, x, y, text):
        self.click(window, x, y)
        xdotool("type", "--delay", "2", text)

    def close_with_escape(self, process, window):
        xdotool("mousemove", "--window", window, "520", "20")  # over the header, no widget
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "Escape")
        try:
            process.wait(LIMIT)
        except subprocess.TimeoutExpired:
            self.check(False, "Escape did not close the window")
        self.assertEqual(process.returncode, 0, process.stderr.read())
        self.assertEqual(self.kistel_windows(), [])

    def hold_lock(self):
        lock = open(self.runtime / "KistelSingleInstance.lock", "w")
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        self.addCleanup(lock.close)

    def test_pack_by_typing_and_close_with_escape(self):
        source = self.dir / "MeinAddon"
        (source / "Bilder").mkdir(parents=True)
        (source / "MeinAddon.toc").write_text("## Title: MeinAddon\n")
        (source / "Kern.lua").write_text("print('hallo')\n")
        (source / "Bilder" / "\u00c4 Icon.tga").write_bytes(bytes(range(256)) * 10)

        process, window = self.start_first()
        self.type_into(window, 200, 142, str(source))
        self.type_into(window, 200, 208, "MeinAddon")
        self.click(window, 119, 474)  # "Jetzt verpacken"

        zip_path = self.home / "Kistel-Archiv" / "MeinAddon" / "MeinAddon-v0001.zip"
        history = zip_path.parent / "history.jsonl"
        # The history line is written after the archive got its final name.
        self.check(wait_for(history.exists), "no archive appeared")
        with zipfile.ZipFile(zip_path) as archive:
            self.assertIsNone(archive.testzip())
            self.assertEqual(sorted(archive.namelist()),
                             ["MeinAddon/", "MeinAddon/Bilder/", "MeinAddon/Bilder/\u00c4 Icon.tga",
                              "MeinAddon/Kern.lua", "MeinAddon/MeinAddon.toc"])
        self.close_with_escape(process, window)

    def test_second_copy_raises_the_first_and_exits(self):
        process, window = self.start_first()
        xdotool("windowunmap", "--sync", window)  # as minimised, without a window manager
        self.assertFalse(map_state(window))

        second = self.start()
        self.assertEqual(second.wait(10), 0)
        self.check(wait_for(lambda: map_state(window)), "the first window was not restored")
        self.assertEqual(self.kistel_windows(), [window])
        self.assertEqual(process.poll(), None)
        self.close_with_escape(process, window)

    def test_second_copy_before_the_first_window_shows_the_alert(self):
        self.hold_lock()  # a first copy that has no window yet
        second = self.start()
        alerts = wait_for(lambda: [w for w in xdotool("search", "--classname", "^FLTK$")
                                   if map_state(w)])
        self.check(len(alerts) == 1, f"not one alert box but {len(alerts)}")
        self.assertEqual(second.poll(), None, "ended before the alert was dismissed")
        self.assertEqual(self.kistel_windows(), [])
        xdotool("mousemove", "--window", alerts[0], "10", "10")
        xdotool("windowfocus", "--sync", alerts[0])
        xdotool("key", "Return")
        self.assertEqual(second.wait(LIMIT), 0)

    def test_second_copy_without_display_ends_quietly(self):
        self.hold_lock()
        env = dict(self.env)
        del env["DISPLAY"]
        self.assertEqual(self.start(env).wait(LIMIT), 0)

    def test_window_icon_matches_the_installed_png(self):
        if not ICON_PNG:
            self.skipTest("KISTEL_ICON_PNG not set (ctest sets it)")
        # Named by the build but missing is a build fault, not a reason to skip.
        self.assertTrue(Path(ICON_PNG).is_file(), f"no icon PNG at {ICON_PNG}")
        process, window = self.start_first()
        prop = subprocess.run(["xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"],
                              capture_output=True, text=True).stdout
        values = [int(v) for v in prop.split("=", 1)[1].replace(",", " ").split()]
        self.close_with_escape(process, window)

        self.assertEqual(values[:2], [64, 64])
        icon = [((v >> 16) & 255, (v >> 8) & 255, v & 255, (v >> 24) & 255) for v in values[2:]]
        self.assertEqual(len(icon), 64 * 64)
        self.assertEqual(read_png_rgba(Path(ICON_PNG)), icon)


def read_png_rgba(path):
    """The pixels of an 8-bit RGBA PNG without filters, as written by the build."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    offset, idat, header = 8, b"", None
    while offset < len(data):
        (length,) = struct.unpack(">I", data[offset:offset + 4])
        kind = data[offset + 4:offset + 8]
        body = data[offset + 8:offset + 8 + length]
        (crc,) = struct.unpack(">I", data[offset + 8 + length:offset + 12 + length])
        assert zlib.crc32(kind + body) == crc, kind
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        offset += 12 + length
    width, height, depth, color_type = header[:4]
    assert (width, height, depth, color_type) == (64, 64, 8, 6)
    raw = zlib.decompress(idat)
    pixels = []
    for row in range(height):
        line = raw[row * (width * 4 + 1):(row + 1) * (width * 4 + 1)]
        assert line[0] == 0
        pixels += [tuple(line[1 + 4 * i:5 + 4 * i]) for i in range(width)]
    return pixels


if __name__ == "__main__":
    unittest.main()
