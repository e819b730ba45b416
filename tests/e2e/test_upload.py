"""kistel-pack --upload against a stand-in for the three services on 127.0.0.1: every
field of each documented request, the multipart bodies read by Python's own MIME parser,
the token headers, refused, dropped and not-ready cases, the record in uploads.jsonl, and
no token left in any file or output."""

import io
import json
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

from pack_program import KISTEL_PACK, WINDOWS
from upload_stand_in import DROP, StandIn

TOKENS = {"curseforge": "cf-Geheim-7f3a91", "wago": "wago-Geheim-c0ffee",
          "wowinterface": "wowi-Geheim-b16b00"}
VARIABLES = {"curseforge": "CF_API_KEY", "wago": "WAGO_API_TOKEN",
             "wowinterface": "WOWI_API_TOKEN"}
CHANGELOG = "# Änderungen\n\n- Rahmen sitzt wieder richtig.\n"

ADDON = {
    "MeinAddon.toc": ("## Interface: 110200\n## Title: MeinAddon\n"
                      "## X-Curse-Project-ID: 123\n## X-Wago-ID: abcd1234\n"
                      "## X-WoWI-ID: 5555\nKern.lua\n").encode(),
    "MeinAddon_Vanilla.toc": b"## Interface: 11507\n## Title: MeinAddon\nKern.lua\n",
    "Kern.lua": b"print('hallo')\n",
    "CHANGELOG.md": CHANGELOG.encode(),
}


@unittest.skipIf(WINDOWS, "the stand-in is reached from the Linux program")
class Upload(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="kistel-upload-"))
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.root = self.tmp / "Archiv"
        self.cache = self.tmp / "cache"
        self.source = self.tmp / "MeinAddon"
        self.write_addon(ADDON)
        self.server = StandIn(TOKENS)
        self.server.__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)

    def write_addon(self, files):
        for name, data in files.items():
            path = self.source / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)

    def pack(self, *options, server=None, tokens=TOKENS):
        env = {k: v for k, v in os.environ.items()
               if k not in VARIABLES.values() and k != "KISTEL_UPLOAD_TEST_SERVER"}
        env["XDG_CACHE_HOME"] = str(self.cache)
        env["KISTEL_UPLOAD_TEST_SERVER"] = server or self.server.url
        for service, token in tokens.items():
            env[VARIABLES[service]] = token
        # The limit only keeps a hung run from holding up the suite; it measures nothing.
        done = subprocess.run([KISTEL_PACK, "--root", str(self.root), *options,
                               str(self.source), "MeinAddon"],
                              capture_output=True, text=True, encoding="utf-8", env=env,
                              timeout=120)
        self.outputs = getattr(self, "outputs", []) + [done.stdout, done.stderr]
        return done

    def archive(self, version=1):
        return self.root / "MeinAddon" / f"MeinAddon-v{version:04d}.zip"

    def records(self):
        path = self.root / "MeinAddon" / "uploads.jsonl"
        if not path.exists():
            return []
        return [json.loads(line) for line in path.read_text(encoding="utf-8").splitlines()]

    def assert_no_token_anywhere(self):
        for service, token in TOKENS.items():
            for output in self.outputs:
                self.assertNotIn(token, output, f"{service} token in the output")
            for folder in (self.root, self.cache):
                if not folder.exists():
                    continue
                for path in folder.rglob("*"):
                    if path.is_file():
                        self.assertNotIn(token.encode(), path.read_bytes(),
                                         f"{service} token in {path}")

    def uploaded_file(self, parts, name):
        filename, content_type, data = parts[name]
        self.assertEqual(filename, "MeinAddon-v0001.zip")
        self.assertEqual(content_type, "application/zip")
        self.assertEqual(data, self.archive().read_bytes())
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(z.read("MeinAddon/CHANGELOG.md").decode(), CHANGELOG)
        # What the service got, as independent readers see it.
        received = self.tmp / f"received-{name}.zip"
        received.write_bytes(data)
        for tool in (["unzip", "-tq"], ["bsdtar", "-tf"]):
            if shutil.which(tool[0]):
                checked = subprocess.run([*tool, str(received)], capture_output=True, text=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_each_service_gets_its_documented_request_and_the_record_says_where(self):
        done = self.pack("--upload", "--json")
        self.assertEqual(done.returncode, 0, done.stderr)
        result = json.loads(done.stdout)
        self.assertTrue(result["curseforge_ready"])

        # CurseForge: the version list, then upload-file with its token header.
        [listing] = self.server.got("GET", "/api/game/versions")
        self.assertEqual(listing.headers.get("X-Api-Token"), TOKENS["curseforge"])
        [cf] = self.server.got("POST", "/api/projects/123/upload-file")
        self.assertEqual(cf.headers.get("X-Api-Token"), TOKENS["curseforge"])
        self.assertNotIn("Authorization", cf.headers)
        parts = cf.parts()
        self.assertEqual(set(parts), {"metadata", "file"})
        self.assertEqual(parts["metadata"][1], "application/json")
        self.assertEqual(json.loads(parts["metadata"][2]), {
            "changelog": CHANGELOG, "changelogType": "markdown", "displayName": "v0001",
            "gameVersions": [13001, 12001], "releaseType": "release"})
        self.uploaded_file(parts, "file")

        # Wago: the game data, then the release with its patches per game type.
        self.assertEqual(len(self.server.got("GET", "/api/data/game")), 1)
        [wago] = self.server.got("POST", "/api/projects/abcd1234/version")
        self.assertEqual(wago.headers.get("Authorization"), "Bearer " + TOKENS["wago"])
        parts = wago.parts()
        self.assertEqual(json.loads(parts["metadata"][2]), {
            "label": "v0001", "stability": "stable", "changelog": CHANGELOG,
            "supported_retail_patches": ["11.2.0"], "supported_classic_patches": ["1.15.7"]})
        self.uploaded_file(parts, "file")

        # WoWInterface: the compatible list, then the update's form fields.
        self.assertEqual(len(self.server.got("GET", "/addons/compatible.json")), 1)
        [wowi] = self.server.got("POST", "/addons/update")
        self.assertEqual(wowi.headers.get("x-api-token"), TOKENS["wowinterface"])
        parts = wowi.parts()
        self.assertEqual({name: parts[name][2].decode() for name in
                          ("id", "version", "compatible", "changelog")},
                         {"id": "5555", "version": "v0001", "compatible": "11.2.0,1.15.7",
                          "changelog": CHANGELOG})
        self.uploaded_file(parts, "updatefile")

        records = self.records()
        self.assertEqual([(r["version"], r["service"], r["project_id"], r["file_id"],
                           r["release_type"]) for r in records],
                         [(1, "curseforge", "123", "4711", "release"),
                          (1, "wago", "abcd1234", "wago-release-1", "release"),
                          (1, "wowinterface", "5555", "5555", "release")])
        self.assertTrue(all(r["date"] for r in records))
        self.assertEqual([(u["service"], u["uploaded"], u["file_id"]) for u in result["uploads"]],
                         [("curseforge", True, "4711"), ("wago", True, "wago-release-1"),
                          ("wowinterface", True, "5555")])
        self.assert_no_token_anywhere()

    def test_a_compressed_release_goes_with_the_changelog_its_history_names(self):
        if not shutil.which("git"):
            self.skipTest("git is not installed")
        news = "## Neu in 2.0\n\n- *Rahmen* sitzt wieder.\n" + "- Noch eine Zeile.\n" * 50
        self.write_addon({
            ".pkgmeta": b"manual-changelog:\n  filename: Docs/Neues.txt\n  markup-type: markdown\n",
            "Docs/Neues.txt": news.encode(),
            "Kern.lua": b"-- " + b"print('hallo')\n" * 200,
        })
        git = ["git", "-c", "user.name=T", "-c", "user.email=t@example.org",
               "-c", "commit.gpgSign=false", "-c", "tag.gpgSign=false"]
        for command in (["init", "-q"], ["add", "-A"], ["commit", "-q", "-m", "Stand"],
                        ["tag", "v2.0"]):
            subprocess.run(git + command, cwd=self.source, check=True, capture_output=True)
        done = self.pack("--release", "--compress", "--upload", "--json")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        result = json.loads(done.stdout)
        self.assertEqual((result["changelog_file"], result["changelog_markup"]),
                         ("MeinAddon/Docs/Neues.txt", "markdown"))
        data = self.archive().read_bytes()
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            self.assertIsNone(z.testzip())
            for name in ("MeinAddon/MeinAddon.toc", "MeinAddon/Docs/Neues.txt",
                         "MeinAddon/Kern.lua"):
                self.assertEqual(z.getinfo(name).compress_type, zipfile.ZIP_DEFLATED, name)
        for tool in (["unzip", "-tq"], ["bsdtar", "-tf"], ["7z", "t"]):
            if shutil.which(tool[0]):
                checked = subprocess.run([*tool, str(self.archive())], capture_output=True,
                                         text=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        [line] = (self.root / "MeinAddon" / "history.jsonl").read_text(
            encoding="utf-8").splitlines()
        history = json.loads(line)
        self.assertEqual((history["compress"], history["changelog_file"],
                          history["changelog_markup"]),
                         (True, "MeinAddon/Docs/Neues.txt", "markdown"))

        [cf] = self.server.got("POST", "/api/projects/123/upload-file")
        parts = cf.parts()
        metadata = json.loads(parts["metadata"][2])
        self.assertEqual((metadata["changelog"], metadata["changelogType"],
                          metadata["displayName"]), (news, "markdown", "v2.0"))
        self.assertEqual(parts["file"][2], data)
        [wago] = self.server.got("POST", "/api/projects/abcd1234/version")
        parts = wago.parts()
        self.assertEqual(json.loads(parts["metadata"][2])["changelog"], news)
        self.assertEqual(parts["file"][2], data)
        [wowi] = self.server.got("POST", "/addons/update")
        self.assertEqual(wowi.parts()["changelog"][2].decode(), news)
        self.assert_no_token_anywhere()

    def test_a_named_list_of_services_goes_only_there(self):
        done = self.pack("--upload=wago")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([r.path for r in self.server.got("POST")],
                         ["/api/projects/abcd1234/version"])
        self.assertEqual([r["service"] for r in self.records()], ["wago"])

    def test_an_unknown_service_is_a_wrong_call(self):
        done = self.pack("--upload=curseforge,github")
        self.assertEqual(done.returncode, 2)
        self.assertIn("unbekannter Dienst: 'github'", done.stderr)
        self.assertFalse(self.root.exists())
        self.assertEqual(self.server.got(), [])

    def test_check_shows_what_would_be_sent_and_sends_nothing(self):
        done = self.pack("--upload", "--check")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.server.got("POST"), [])
        self.assertIn("CurseForge: POST " + self.server.url + "/api/projects/123/upload-file",
                      done.stderr)
        self.assertIn('"gameVersions":[13001,12001]', done.stderr)
        self.assertIn("Teil updatefile: Datei MeinAddon-v0001.zip (application/zip, "
                      f"{self.archive().stat().st_size} Bytes)", done.stderr)
        self.assertIn("X-Api-Token: (Token aus CF_API_KEY, nicht gezeigt)", done.stderr)
        self.assertEqual(self.records(), [])
        self.assert_no_token_anywhere()

    def test_a_missing_token_refuses_that_service_and_the_others_still_go(self):
        done = self.pack("--upload", tokens={"wago": TOKENS["wago"]})
        self.assertEqual(done.returncode, 4)
        self.assertIn("Kein Token für CurseForge (CF_API_KEY).", done.stderr)
        self.assertIn("Kein Token für WoWInterface (WOWI_API_TOKEN).", done.stderr)
        self.assertEqual([r["service"] for r in self.records()], ["wago"])

    def test_a_not_ready_archive_is_not_uploaded_and_the_reasons_are_shown(self):
        self.write_addon({"MeinAddon.toc": ADDON["MeinAddon.toc"] + b"Fehlt.lua\n"})
        done = self.pack("--upload")
        self.assertEqual(done.returncode, 3, done.stderr)
        self.assertTrue(self.archive().exists())
        self.assertIn("nicht bereit für CurseForge und wird nicht hochgeladen", done.stderr)
        self.assertIn("Fehlt.lua", done.stderr)
        self.assertEqual(self.server.got(), [])
        self.assertEqual(self.records(), [])

    def test_a_refusal_shows_the_services_reason_without_the_token_it_echoes(self):
        echo = f"Token {TOKENS['curseforge']} hat keine Rechte an Projekt 123"
        self.server.queue("/api/projects/123/upload-file",
                          (403, {"errorCode": 1009, "errorMessage": echo}))
        done = self.pack("--upload", "--json")
        self.assertEqual(done.returncode, 4)
        uploads = {u["service"]: u for u in json.loads(done.stdout)["uploads"]}
        self.assertFalse(uploads["curseforge"]["uploaded"])
        self.assertEqual(uploads["curseforge"]["message"],
                         "CurseForge lehnt ab: HTTP 403: Token *** hat keine Rechte an Projekt 123")
        self.assertEqual([r["service"] for r in self.records()], ["wago", "wowinterface"])
        self.assert_no_token_anywhere()

    def test_a_redirect_is_not_followed(self):
        elsewhere = self.server.url + "/api/projects/999/upload-file"
        self.server.queue("/api/projects/123/upload-file",
                          (307, {"errorMessage": "moved"}, {"Location": elsewhere}))
        done = self.pack("--upload=curseforge")
        self.assertEqual(done.returncode, 4)
        self.assertIn("CurseForge lehnt ab: HTTP 307: moved", done.stderr)
        self.assertEqual([r.path for r in self.server.got("POST")],
                         ["/api/projects/123/upload-file"])
        self.assertEqual(self.records(), [])

    def test_a_dropped_connection_is_tried_again(self):
        self.server.queue("/api/projects/abcd1234/version", DROP)
        done = self.pack("--upload=wago")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(len(self.server.got("POST", "/api/projects/abcd1234/version")), 2)
        self.assertIn("Wago: Versuch 1 fehlgeschlagen", done.stderr)
        self.assertEqual([r["service"] for r in self.records()], ["wago"])

    def test_the_test_server_must_be_this_machines_own_address(self):
        port = self.server.url.rsplit(":", 1)[1]
        for server in ("http://10.0.0.1:9", "http://example.com", "http://127.0.0.1.evil.example",
                       f"http://localhost:{port}", f"http://127.0.0.1@example.com:{port}",
                       f"http://[::ffff:10.0.0.1]:{port}", f"ftp://127.0.0.1:{port}",
                       f"http://127.0.0.1:{port}/elsewhere"):
            with self.subTest(server=server):
                done = self.pack("--upload", server=server)
                self.assertEqual(done.returncode, 4, done.stderr)
                self.assertIn("KISTEL_UPLOAD_TEST_SERVER nur für 127.0.0.1", done.stderr)
        self.assertEqual(self.server.got(), [])
        self.assertEqual(self.records(), [])
        # Any address of 127.0.0.0/8 is this machine, also as the client's parser reads a
        # short form: it is sent to the address as read, 127.0.0.1.
        for server in (f"http://127.0.0.1:{port}/", f"http://127.1:{port}"):
            with self.subTest(server=server):
                done = self.pack("--upload=wago", server=server)
                self.assertEqual(done.returncode, 0, done.stderr)


if __name__ == "__main__":
    unittest.main()
