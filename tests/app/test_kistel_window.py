"""End-to-end runs of the real window program under X, driven by xdotool.

Needs DISPLAY (the test script starts Xvfb). Every test gets its own HOME and
XDG_RUNTIME_DIR, so no other running copy and no other test shares its lock.
"""

import fcntl
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest
import zipfile
import zlib
from pathlib import Path

from x_session import TITLE, fail_with_screen, viewable, wait_for as wait_within, window_name, xdotool

KISTEL = os.environ.get("KISTEL", "kistel")
ICON_PNG = os.environ.get("KISTEL_ICON_PNG", "")
LIMIT = 30  # seconds: only a guard against a hang, never a measurement


def wait_for(condition, limit=LIMIT):
    return wait_within(condition, limit)


map_state = viewable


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

    def start(self, env=None, args=(), cwd=None):
        process = subprocess.Popen([KISTEL, *args], env=env or self.env, cwd=cwd,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.processes.append(process)
        return process

    def check(self, condition, message):
        fail_with_screen(self, condition, message, "kistel-e2e")

    def kistel_windows(self):
        return xdotool("search", "--name", TITLE)

    def start_first(self, args=()):
        self.assertEqual(self.kistel_windows(), [], "another Kistel window is on this display")
        process = self.start(args=args)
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

    def make_addon(self, name):
        source = self.dir / name
        source.mkdir()
        (source / f"{name}.toc").write_text(f"## Title: {name}\n")
        (source / "Kern.lua").write_text("print('hallo')\n")
        return source

    def wait_for_archive(self, project, version="0001"):
        zip_path = self.home / "Kistel-Archiv" / project / f"{project}-v{version}.zip"
        # The history line is written after the archive got its final name.
        self.check(wait_for((zip_path.parent / "history.jsonl").exists),
                   f"no archive {zip_path.name} appeared")
        with zipfile.ZipFile(zip_path) as archive:
            self.assertIsNone(archive.testzip())
            return sorted(archive.namelist())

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
        self.click(window, 119, 502)  # "Jetzt verpacken"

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

    def test_return_in_the_project_field_packs(self):
        source = self.make_addon("Tastatur")
        process, window = self.start_first()
        self.type_into(window, 200, 142, str(source))
        self.type_into(window, 200, 208, "Tastatur")
        xdotool("key", "Return")
        self.assertEqual(self.wait_for_archive("Tastatur"),
                         ["Tastatur/", "Tastatur/Kern.lua", "Tastatur/Tastatur.toc"])
        self.close_with_escape(process, window)

    def test_folder_argument_fills_source_and_project(self):
        source = self.make_addon("Werkbank")
        (self.dir / "notiz.txt").write_text("keine Quelle\n")
        args = ["--unbekannt", str(self.dir / "fehlt"), str(self.dir / "notiz.txt"), str(source),
                str(self.dir)]
        process, window = self.start_first(args)
        # Only the project field gets the focus; both fields were filled at the start.
        self.click(window, 200, 208)
        xdotool("key", "Return")
        self.assertEqual(self.wait_for_archive("Werkbank"),
                         ["Werkbank/", "Werkbank/Kern.lua", "Werkbank/Werkbank.toc"])
        self.close_with_escape(process, window)

    def test_abbrechen_stops_a_long_run_without_a_trace(self):
        # About 600 MB in 2,000 files: the run is still writing when the button is pressed.
        # A machine quick enough to finish first gets a second try with twice as much.
        block = os.urandom(300_000)
        for name, folders in (("Gross", 10), ("Groesser", 20)):
            source = self.dir / name
            for d in range(folders):
                folder = source / f"teil{d}"
                folder.mkdir(parents=True)
                for f in range(200):
                    (folder / f"datei{f:03d}.bin").write_bytes(block)
            process, window = self.start_first([str(source)])
            self.click(window, 119, 502)  # "Jetzt verpacken"
            project = self.home / "Kistel-Archiv" / name
            part = project / f"{name}-v0001.zip.part"
            self.check(wait_for(part.exists), "the run did not start writing")
            self.click(window, 590, 543)  # "Abbrechen", there only while the run is busy
            self.check(wait_for(lambda: not part.exists()), "the part file stayed")
            if not (project / f"{name}-v0001.zip").exists():
                break
            self.close_with_escape(process, window)
            shutil.rmtree(source)
        else:
            self.fail("every run finished before Abbrechen was pressed")
        # Only the lock file that runs of one project take turns with.
        self.assertEqual(sorted(p.name for p in project.iterdir()), [".kistel.lock"],
                         "neither an archive nor a history line")

        # Idle again: Escape closes the window (once the result has been shown).
        xdotool("mousemove", "--window", window, "520", "20")
        end = time.monotonic() + LIMIT
        while process.poll() is None and time.monotonic() < end:
            xdotool("windowfocus", "--sync", window)
            xdotool("key", "Escape")
            try:
                process.wait(0.3)
            except subprocess.TimeoutExpired:
                pass
        self.check(process.poll() == 0, "the window did not close after the cancelled run")
        self.assertFalse(project.joinpath(f"{name}-v0001.zip").exists())

    def test_stop_signal_ends_the_window_and_takes_the_part_file_along(self):
        # Ended from outside in the middle of a 2 GiB file (sparse: quick to read, slow to
        # write), the window goes at once with 128 + the signal's number, and the part file
        # it was writing goes with it.
        for number, code in ((signal.SIGTERM, 143), (signal.SIGHUP, 129), (signal.SIGINT, 130)):
            with self.subTest(signal=number.name):
                name = "Ende" + number.name
                source = self.dir / name
                source.mkdir()
                with open(source / "gross.bin", "wb") as out:
                    out.truncate(2 * 1024 ** 3)
                process, window = self.start_first([str(source)])
                self.click(window, 119, 502)  # "Jetzt verpacken"
                project = self.home / "Kistel-Archiv" / name
                part = project / f"{name}-v0001.zip.part"
                self.check(wait_for(lambda: part.exists() and part.stat().st_size > 1 << 20),
                           "the run did not start writing")
                process.send_signal(number)
                process.wait(LIMIT)
                self.assertEqual(process.returncode, code)
                self.assertEqual(sorted(p.name for p in project.iterdir()), [".kistel.lock"])
                self.check(wait_for(lambda: self.kistel_windows() == []), "the window stayed")

    def test_small_screen_start_is_smaller_and_resizable(self):
        # The normal test screen has room: 70 % of its width and 80 % of its height, never
        # less than the nominal size, and resizable down to the smallest useful size.
        screen_w, screen_h = map(int, xdotool("getdisplaygeometry"))
        process, window = self.start_first()
        self.assertEqual(window_size(window),
                         (max(1040, screen_w * 7 // 10), max(760, screen_h * 8 // 10)))
        self.assertEqual(size_hints(window), {"minimum": (960, 674)})
        self.close_with_escape(process, window)

        # A laptop screen of 1366 x 768 of its own.
        with private_screen("1366x768x24") as display:
            env = dict(self.env, DISPLAY=display)
            small = self.start(env)
            windows = wait_for(lambda: xdotool_on(display, "search", "--name", TITLE))
            self.assertEqual(len(windows), 1, small.stderr.read1() if small.poll() else "")
            small_window = windows[0]
            width, height = wait_for(lambda: window_size(small_window, display))
            self.assertEqual(width, 1040)
            self.assertLessEqual(height, 768 - 48)
            hints = size_hints(small_window, display)
            self.assertEqual(hints.get("minimum"), (960, 674))
            self.assertNotIn("maximum", hints)  # the user may make it as large as wanted
            small.kill()
            small.wait()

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

    def test_second_copy_hands_its_folder_to_the_running_window(self):
        process, window = self.start_first()
        xdotool("windowunmap", "--sync", window)  # as minimised, without a window manager
        source = self.make_addon("Uebergabe")
        # Named relative to the second copy's working directory, among words that name
        # no folder: the running window gets it as an absolute path.
        second = self.start(args=["--unbekannt", "fehlt", "Uebergabe"], cwd=self.dir)
        self.assertEqual(second.wait(LIMIT), 0, second.stderr.read())
        self.check(wait_for(lambda: map_state(window)), "the window did not come to the front")
        self.assertEqual(self.kistel_windows(), [window])
        # Both fields were filled as by a drop: Return in the project field packs it.
        self.click(window, 200, 208)
        xdotool("key", "Return")
        self.assertEqual(self.wait_for_archive("Uebergabe"),
                         ["Uebergabe/", "Uebergabe/Kern.lua", "Uebergabe/Uebergabe.toc"])
        history = (self.home / "Kistel-Archiv" / "Uebergabe" / "history.jsonl").read_text()
        self.assertIn(str(source), history)
        self.close_with_escape(process, window)

    def test_second_copy_with_a_folder_and_no_window_fails(self):
        self.hold_lock()  # a first copy that has no window yet: nobody takes the folder
        second = self.start(args=[str(self.dir)])
        alerts = wait_for(lambda: [w for w in xdotool("search", "--classname", "^FLTK$")
                                   if map_state(w)])
        self.check(len(alerts) == 1, f"not one alert box but {len(alerts)}")
        xdotool("mousemove", "--window", alerts[0], "10", "10")
        xdotool("windowfocus", "--sync", alerts[0])
        xdotool("key", "Return")
        self.assertEqual(second.wait(LIMIT), 1)

    def shown_alerts(self):
        return wait_for(lambda: [w for w in xdotool("search", "--classname", "^FLTK$")
                                 if map_state(w)])

    def dismiss(self, alert):
        xdotool("mousemove", "--window", alert, "10", "10")
        xdotool("windowfocus", "--sync", alert)
        xdotool("key", "Return")

    def test_second_copy_with_no_folder_says_why_and_fails(self):
        process, window = self.start_first()
        (self.dir / "notiz.txt").write_text("kein Ordner\n")
        second = self.start(args=["/no/such/folder", str(self.dir / "notiz.txt")])
        alerts = self.shown_alerts()
        self.check(len(alerts) == 1, f"not one alert box but {len(alerts)}")
        self.assertEqual(window_name(alerts[0]), "Kistel \u2013 Hinweis")
        self.dismiss(alerts[0])
        self.assertEqual(second.wait(LIMIT), 1)
        self.assertEqual(second.stderr.read().decode(), (
            "kistel: Der Ordner existiert nicht: /no/such/folder\n"
            f"Das ist kein Ordner: {self.dir / 'notiz.txt'}\n"))
        # The running window is left as it was, and is the only one titled Kistel.
        self.assertEqual(self.kistel_windows(), [window])
        self.close_with_escape(process, window)

    def test_second_copy_before_the_first_window_shows_the_alert(self):
        self.hold_lock()  # a first copy that has no window yet
        second = self.start()
        alerts = self.shown_alerts()
        self.check(len(alerts) == 1, f"not one alert box but {len(alerts)}")
        # Titled as the program, but never as its main window, which a copy looks for.
        self.assertEqual(window_name(alerts[0]), "Kistel \u2013 Hinweis")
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


def xdotool_on(display, *args):
    done = subprocess.run(["xdotool", *args], capture_output=True, text=True,
                          env=dict(os.environ, DISPLAY=display))
    return done.stdout.split() if done.returncode == 0 else []


def window_size(window, display=None):
    env = dict(os.environ, DISPLAY=display) if display else None
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True,
                          env=env).stdout
    values = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    if "Width" not in values:
        return None
    return int(values["Width"]), int(values["Height"])


def size_hints(window, display=None):
    """The minimum and maximum size a window manager is asked to keep, from xprop."""
    env = dict(os.environ, DISPLAY=display) if display else None
    text = subprocess.run(["xprop", "-id", window, "WM_NORMAL_HINTS"], capture_output=True,
                          text=True, env=env).stdout
    hints = {}
    for line in text.splitlines():
        line = line.strip()
        for name in ("minimum", "maximum"):
            prefix = f"program specified {name} size: "
            if line.startswith(prefix):
                w, _, h = line[len(prefix):].partition(" by ")
                hints[name] = (int(w), int(h))
    return hints


class private_screen:
    """An X server of its own with the given screen, on a display number it picks."""

    def __init__(self, screen):
        self.screen = screen

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen, "-nolisten",
             "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as reader:
            number = reader.readline().strip()
        if not number:
            self.server.kill()
            self.server.wait()
            raise unittest.SkipTest("Xvfb did not start")
        return f":{number}"

    def __exit__(self, *exc):
        self.server.terminate()
        self.server.wait()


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
