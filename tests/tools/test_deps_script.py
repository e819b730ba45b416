"""scripts/deps.sh against stand-ins for dpkg-query, id and apt-get first on PATH: every
package counts as missing, and apt-get answers as a busy machine does, with the package
lists' lock held by another apt-get for a while, or with another failure."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "deps.sh"
LOCKED = "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)"


class DepsScript(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="kistel-deps-"))
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.bin = self.dir / "bin"
        self.bin.mkdir()
        self.log = self.dir / "calls"
        self.stub("dpkg-query", "exit 1")  # nothing installed
        self.stub("id", "echo 0")  # as root: no sudo

    def stub(self, name, body):
        path = self.bin / name
        path.write_text("#!/bin/sh\n" + body + "\n")
        path.chmod(0o755)

    def run_with_update_answers(self, answers):
        """Runs deps.sh with apt-get's updates answering from `answers` in turn (the last
        one from then on): "ok", "locked" or "offline"."""
        answer_list = " ".join(answers)
        self.stub("apt-get", f"""
printf '%s\\n' "$*" >> "{self.log}"
case " $* " in *" update "*) ;; *) exit 0 ;; esac
count=$(grep -c ' update' "{self.log}")
set -- {answer_list}
while [ "$count" -gt 1 ] && [ $# -gt 1 ]; do shift; count=$((count - 1)); done
case "$1" in
  ok) exit 0 ;;
  locked) echo "{LOCKED}" >&2; exit 100 ;;
  *) echo "E: Failed to fetch http://deb.debian.org/ Temporary failure resolving" >&2; exit 100 ;;
esac""")
        env = dict(os.environ, PATH=f"{self.bin}:/usr/bin:/bin", KISTEL_APT_RETRY_SECONDS="0")
        done = subprocess.run(["bash", str(SCRIPT), "run"], capture_output=True, text=True,
                              env=env, timeout=120)
        calls = self.log.read_text().splitlines() if self.log.exists() else []
        return done, calls

    def test_waits_for_the_lock_and_gives_up_on_anything_else(self):
        wait = "-o DPkg::Lock::Timeout=600"
        install = f"{wait} install -y --no-install-recommends xdg-utils"
        cases = [
            ("free at once", ["ok"], 0, 1, True),
            ("held twice, then free", ["locked", "locked", "ok"], 0, 3, True),
            ("no network", ["offline"], 100, 1, False),
            ("held, then no network", ["locked", "offline"], 100, 2, False),
            ("held for good", ["locked"], 100, 120, False),
        ]
        for label, answers, code, updates, installed in cases:
            with self.subTest(label):
                if self.log.exists():
                    self.log.unlink()
                done, calls = self.run_with_update_answers(answers)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertEqual(calls, [f"{wait} update"] * updates +
                                 ([install] if installed else []))
                # What each apt-get said reaches the user.
                said = [answers[min(i, len(answers) - 1)] for i in range(updates)]
                self.assertEqual(done.stderr.count(LOCKED), said.count("locked"))


if __name__ == "__main__":
    unittest.main()
