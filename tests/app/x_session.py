"""What the window programs' end-to-end tests share: xdotool, waiting for a condition
and whether a window is shown, on the display DISPLAY names, and a failure with a picture
of the screen."""

import subprocess
import tempfile
import time
from pathlib import Path

TITLE = "^Kistel$"  # the main window's title, exactly: alerts are titled otherwise


def xdotool(*args):
    """xdotool's words on stdout (window ids, for a search); none when it failed."""
    done = subprocess.run(["xdotool", *args], capture_output=True, text=True)
    return done.stdout.split() if done.returncode == 0 else []


def wait_for(condition, limit, step=0.05):
    """The first true value of condition() within `limit` seconds, else its last value.
    The limit only guards against a hang; it is never a measurement."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


def viewable(window):
    """True when the window is mapped and all its ancestors are."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    return "IsViewable" in info


def window_name(window):
    names = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True)
    return names.stdout.rstrip("\n") if names.returncode == 0 else ""


def fail_with_screen(test, condition, message, prefix):
    """Fails `test` unless condition holds, with a picture of the screen kept next to the
    test's temporary files."""
    if condition:
        return
    picture = Path(tempfile.gettempdir()) / f"{prefix}-{test._testMethodName}.png"
    subprocess.run(["import", "-window", "root", str(picture)], capture_output=True)
    test.fail(f"{message} (screen: {picture})")
