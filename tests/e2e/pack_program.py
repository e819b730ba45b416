"""Which kistel-pack the suites run, and how its paths look.

The same suites run the Linux program and, under Wine, the Windows one (KISTEL_PACK then
names run_windows_pack.sh and KISTEL_PACK_PLATFORM is "windows"). That wrapper hands the
program every absolute path in the form a Windows user types it, Z:\\tmp\\..., so the program
answers in that form too; shown() gives a path as the program writes it, local() turns
such a text back into a path of this system.
"""

import os
import shutil
import tempfile
import unittest
from pathlib import Path, PurePosixPath

KISTEL_PACK = os.environ.get("KISTEL_PACK", "kistel-pack")
WINDOWS = os.environ.get("KISTEL_PACK_PLATFORM") == "windows"


def shown(path):
    """`path` as the program names it in its output, its history and its JSON."""
    if WINDOWS:
        return "Z:" + str(PurePosixPath(path)).replace("/", "\\")
    return str(path)


def local(text):
    """The path of this system behind a path the program wrote."""
    if WINDOWS and text.startswith("Z:"):
        return Path(text[2:].replace("\\", "/"))
    return Path(text)


def posix_only(reason):
    """Skips a test that relies on what only the POSIX program meets."""
    return unittest.skipIf(WINDOWS, f"not on Windows: {reason}")


def windows_only(reason):
    return unittest.skipUnless(WINDOWS, f"only the Windows program: {reason}")


def scratch_folder(test, prefix):
    """A new, empty folder for `test`, removed again once the test is over."""
    folder = Path(tempfile.mkdtemp(prefix=prefix))
    test.addCleanup(shutil.rmtree, folder, ignore_errors=True)
    return folder


def write_tree(root, files):
    """Writes each of `files` (relative name: bytes) below `root`, making its folders."""
    for name, data in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
