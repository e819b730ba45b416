"""kistel-pack fetching the libraries a package file names from local git and Subversion
repositories made here (file:// addresses stand in for the hosts)."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

from pack_program import KISTEL_PACK, posix_only

GIT_ENV = {"GIT_AUTHOR_NAME": "T", "GIT_AUTHOR_EMAIL": "t@example.org",
           "GIT_COMMITTER_NAME": "T", "GIT_COMMITTER_EMAIL": "t@example.org",
           "GIT_CONFIG_NOSYSTEM": "1"}


def run(*args, cwd=None):
    subprocess.run(args, cwd=cwd, check=True, capture_output=True,
                   env=dict(os.environ, **GIT_ENV))


@posix_only("the Windows program would need git and svn under Wine")
@unittest.skipUnless(shutil.which("git") and shutil.which("svn") and shutil.which("svnadmin"),
                     "git and subversion are needed")
class FetchedExternals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="kistel-externals-"))
        lib = cls.tmp / "hosts" / "LibGit.git"
        run("git", "init", "-q", "-b", "main", str(lib))
        (lib / "LibGit.lua").write_text("-- git lib\n")
        (lib / ".luacheckrc").write_text("std = 'lua51'\n")
        run("git", "add", "-A", cwd=lib)
        run("git", "commit", "-q", "-m", "one", cwd=lib)
        run("git", "tag", "1.0", cwd=lib)
        cls.git_url = "file://" + str(lib)

        svn = cls.tmp / "hosts" / "svnrepo"
        run("svnadmin", "create", str(svn))
        cls.svn_url = "file://" + str(svn)
        work = cls.tmp / "svnwork"
        run("svn", "checkout", "-q", cls.svn_url, str(work))
        (work / "trunk" / "LibSvn").mkdir(parents=True)
        (work / "trunk" / "LibSvn" / "LibSvn.lua").write_text("-- svn lib\n")
        (work / "tags").mkdir()
        run("svn", "add", "-q", "trunk", "tags", cwd=work)
        run("svn", "commit", "-q", "-m", "commit one", cwd=work)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="run-", dir=self.tmp))
        self.source = self.work / "Pack"
        self.source.mkdir()
        (self.source / "Pack.toc").write_text(
            "## Interface: 110000\n## Title: Pack\nLibs\\LibGit\\LibGit.lua\nLibs\\LibSvn\\LibSvn.lua\n")
        (self.source / ".pkgmeta").write_text(
            "externals:\n"
            f"  Libs/LibGit:\n    url: {self.git_url}\n    tag: 1.0\n"
            f"  Libs/LibSvn: {self.svn_url}/trunk/LibSvn\n")
        self.env = dict(os.environ, XDG_CACHE_HOME=str(self.work / "cache"))

    def pack(self, *options, local=True, status=0):
        # The fixtures' repositories are folders of this machine: their file:// addresses
        # count only with the switch.
        switch = ["--allow-local-externals"] if local else []
        done = subprocess.run([KISTEL_PACK, "--root", str(self.work / "Archiv"), "--json", *switch,
                               *options, str(self.source), "Pack"], capture_output=True, text=True,
                              encoding="utf-8", timeout=120, env=self.env)
        self.assertEqual(done.returncode, status, done.stderr)
        return json.loads(done.stdout)

    def test_local_addresses_only_with_the_switch(self):
        refused = self.pack(local=False)
        self.assertFalse(refused["curseforge_ready"])
        self.assertEqual(refused["externals"], [])
        local = [f for f in refused["findings"] if f["kind"] == "external_local"]
        self.assertEqual([f["file"] for f in local], ["Libs/LibGit", "Libs/LibSvn"])
        for finding in local:
            self.assertTrue(finding["blocking"])
            self.assertIn("file://", finding["text"])
            self.assertIn("--allow-local-externals", finding["text"])
        self.assertFalse((self.work / "cache" / "kistel" / "externals").exists())

    def test_check_fetches_nothing_and_writes_nothing(self):
        # A check before any fetch: no program runs, no cache appears, and the libraries
        # are named as not checked, so the verdict is "not ready".
        before = self.pack("--check", status=3)
        not_checked = [f["file"] for f in before["findings"] if f["kind"] == "external_not_checked"]
        self.assertEqual(not_checked, ["Libs/LibGit", "Libs/LibSvn"])
        self.assertFalse((self.work / "cache").exists())
        self.assertFalse((self.work / "Archiv").exists())
        # Once fetched, a check reads the cache as it stands and leaves it as it was.
        self.pack()
        cache = self.work / "cache" / "kistel" / "externals"
        listing = sorted((p.relative_to(cache), p.stat().st_mtime_ns) for p in cache.rglob("*"))
        after = self.pack("--check")
        self.assertTrue(after["curseforge_ready"], after["warnings"])
        self.assertEqual([e["from_cache"] for e in after["externals"]], [True, True])
        self.assertEqual(sorted((p.relative_to(cache), p.stat().st_mtime_ns)
                                for p in cache.rglob("*")), listing)

    def test_fetched_then_offline_from_the_cache(self):
        first = self.pack()
        self.assertTrue(first["curseforge_ready"], first["warnings"])
        self.assertEqual([(e["path"], e["url"], e["from_cache"]) for e in first["externals"]],
                         [("Libs/LibGit", self.git_url, False),
                          ("Libs/LibSvn", self.svn_url + "/trunk/LibSvn", False)])
        self.assertEqual(len(first["externals"][0]["revision"]), 40)
        self.assertEqual(first["externals"][1]["revision"], "r1")
        with zipfile.ZipFile(first["zip"]) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(sorted(z.namelist()),
                             ["Pack/", "Pack/Libs/", "Pack/Libs/LibGit/", "Pack/Libs/LibGit/LibGit.lua",
                              "Pack/Libs/LibSvn/", "Pack/Libs/LibSvn/LibSvn.lua", "Pack/Pack.toc"])
            self.assertEqual(z.read("Pack/Libs/LibSvn/LibSvn.lua"), b"-- svn lib\n")
        checked = subprocess.run(["unzip", "-t", first["zip"]], capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout)
        self.assertTrue(any((self.work / "cache" / "kistel" / "externals").iterdir()))

        second = self.pack("--offline")
        self.assertEqual([e["from_cache"] for e in second["externals"]], [True, True])
        self.assertEqual([e["revision"] for e in second["externals"]],
                         [e["revision"] for e in first["externals"]])
        lines = (self.work / "Archiv" / "Pack" / "history.jsonl").read_text().splitlines()
        self.assertEqual(json.loads(lines[1])["externals"],
                         [f"{e['revision']} {e['url']} {e['path']}" for e in second["externals"]])

    def test_a_librarys_ignore_holds_for_the_library_it_fetches(self):
        def git_library(name, files):
            repo = self.work / "hosts" / name
            run("git", "init", "-q", "-b", "main", str(repo))
            for path, text in files.items():
                (repo / path).parent.mkdir(parents=True, exist_ok=True)
                (repo / path).write_text(text)
            run("git", "add", "-A", cwd=repo)
            run("git", "commit", "-q", "-m", "one", cwd=repo)
            return "file://" + str(repo)

        inner = git_library("Inner.git", {"Inner.lua": "-- inner\n", "tests/Spec.lua": "-- spec\n",
                                          "tests/more/Case.lua": "-- case\n"})
        outer = git_library("Outer.git", {
            "Outer.lua": "-- outer\n",
            ".pkgmeta": f"ignore:\n  - libs/Inner/tests\nexternals:\n  libs/Inner: {inner}\n"})
        (self.source / "Pack.toc").write_text(
            "## Interface: 110000\nLibs\\Outer\\Outer.lua\nLibs\\Outer\\libs\\Inner\\Inner.lua\n")
        (self.source / ".pkgmeta").write_text(f"externals:\n  Libs/Outer: {outer}\n")
        result = self.pack()
        self.assertTrue(result["curseforge_ready"], result["warnings"])
        self.assertEqual([e["path"] for e in result["externals"]],
                         ["Libs/Outer", "Libs/Outer/libs/Inner"])
        with zipfile.ZipFile(result["zip"]) as z:
            self.assertIsNone(z.testzip())
            names = sorted(z.namelist())
        self.assertEqual(names, ["Pack/", "Pack/Libs/", "Pack/Libs/Outer/", "Pack/Libs/Outer/Outer.lua",
                                 "Pack/Libs/Outer/libs/", "Pack/Libs/Outer/libs/Inner/",
                                 "Pack/Libs/Outer/libs/Inner/Inner.lua", "Pack/Pack.toc"])
        if shutil.which("bsdtar"):
            listed = subprocess.run(["bsdtar", "-tf", result["zip"]], capture_output=True,
                                    text=True, timeout=60)
            self.assertEqual(listed.returncode, 0, listed.stderr)
            self.assertNotIn("tests", listed.stdout)

    def test_switched_off_and_refused(self):
        off = self.pack("--no-externals")
        self.assertEqual(off["externals"], [])
        self.assertTrue(any(w.startswith("Externe Bibliothek fehlt im Quellordner: Libs/LibGit")
                            for w in off["warnings"]), off["warnings"])
        self.assertFalse(off["curseforge_ready"])

        touched = self.work / "touched"
        (self.source / ".pkgmeta").write_text(f"externals:\n  Libs/LibGit: ext::touch%20{touched}\n")
        refused = self.pack()
        self.assertFalse(refused["curseforge_ready"])
        self.assertTrue(any(w.startswith("Externe Bibliothek Libs/LibGit nicht geholt: Adresse abgelehnt")
                            for w in refused["warnings"]), refused["warnings"])
        self.assertFalse(touched.exists())

    def test_unreachable_host_names_the_terminals_way_to_the_cache(self):
        # A stand-in git that finds no network, as when the host's name does not resolve.
        bin_dir = self.work / "bin"
        bin_dir.mkdir()
        git = bin_dir / "git"
        git.write_text("#!/bin/sh\necho \"fatal: unable to access 'https://x/': "
                       "Could not resolve host: x\" >&2\nexit 128\n")
        git.chmod(0o755)
        (self.source / ".pkgmeta").write_text(
            "externals:\n  Libs/LibGit: https://github.com/o/libgit.git\n")
        self.env["PATH"] = str(bin_dir)
        result = self.pack()
        cause = [f for f in result["findings"] if f["kind"] == "hosts_unreachable"]
        self.assertEqual(len(cause), 1, result["findings"])
        self.assertEqual(cause[0]["detail"], "github.com")
        self.assertTrue(cause[0]["text"].endswith(
            "; mit --offline wird ohne Nachfrage aus ihm gepackt"), cause[0]["text"])


if __name__ == "__main__":
    unittest.main()
