#!/usr/bin/env python3
"""Packs the same source trees with two builds of kistel-pack and compares what they write.

    scripts/compare-builds.py OLD_KISTEL_PACK NEW_KISTEL_PACK

For a change that must not alter archives (a restructuring, a speed-up): every archive must
be byte-identical, and the --json results must agree once the archive roots are taken out.
The trees cover a plain folder, one addon, an addon with rewritten TOC files, a repository
with a package file that renames, ignores and moves folders, missing files that libraries,
moves and packager blocks explain, and a source with several addons. Every file gets one
fixed modification time, so the entries' dates agree as well; a top folder's entry carries
the time of the run, so a pair that differs is packed once more in case the two runs fell
on either side of the format's two-second step.
Exits 1 and names the first difference when the builds differ.
"""

import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

FIXED_TIME = 1_700_000_000

PKGMETA = """\
package-as: Grid
ignore:
  - "*.md"
  - tools
move-folders:
  Grid/Modules/Grid_Raid: Grid_Raid
  Grid/Modules/Grid_Gone: Grid_Gone
externals:
  Libs/LibStub: https://repos.example/libstub/trunk
"""

GROUPING_PKGMETA = """\
package-as: Pack
externals:
  Libs/B: https://git.example/b.git
  Libs/BB: https://git.example/bb.git
move-folders:
  Pack/Libs/BB/Other: Other
  Pack/Modules/Raid: Pack_Raid
  Pack/Modules/Gone: Pack_Gone
"""

TREES = {
    "plain": {
        "notes.txt": "hello\n",
        "src/main.c": "int main(void) { return 0; }\n",
        "src/deep/a/b/c.txt": "x" * 70_000,
        "Über/ümlaut.txt": "ä\n",
        ".git/HEAD": "ref\n",
        "node_modules/x/index.js": "1\n",
        "empty/.keep": "",
    },
    "addon": {
        "Weather.toc": "## Interface: 110000\n## Title: Weather\ncore.lua\nui.xml\n",
        "core.lua": "local W = {}\n",
        "ui.xml": '<Ui><Script file="view.lua"/><Include file="Missing.xml"/></Ui>\n',
        "view.lua": "-- view\n",
        "media/icon.tga": "\0" * 3000,
        ".pkgmeta.bak": "x\n",
        "build.sh": "echo\n",
    },
    "keywords": {
        "Clock.toc": (
            "## Interface: 110000\n## Version: @project-version@\n"
            "#@debug@\n## X-Debug: 1\n#@end-debug@\n"
            "#@non-debug@\n# ## X-Release: 1\n#@end-non-debug@\n"
            "#@do-not-package@\ndev.lua\n#@end-do-not-package@\nclock.lua\n"
        ),
        "clock.lua": "-- @project-version@\n",
        "dev.lua": "-- dev\n",
    },
    "repository": {
        ".pkgmeta": PKGMETA,
        "Grid.toc": "## Interface: 110000\ncore.lua\n",
        "core.lua": "-- core\n",
        "README.md": "# Grid\n",
        "tools/gen.py": "print(1)\n",
        "Modules/Grid_Raid/Grid_Raid.toc": "## Interface: 110000\nraid.lua\n",
        "Modules/Grid_Raid/raid.lua": "-- raid\n",
        "Modules/Grid_Raid/Doc.md": "doc\n",
        "Locales/enUS.lua": "-- en\n",
    },
    "collide": {
        "Case.toc": "## Interface: 110000\nCore.lua\nmissing.lua\n",
        "Core.lua": "-- a\n",
        "core.lua": "-- b\n",
        "Media/": None,
        "media": "file\n",
    },
    # Missing files that libraries not fetched, folders moved away and packager blocks
    # explain: the findings are grouped, in any letter case, Libs/BB never taken for Libs/B.
    "grouping": {
        ".pkgmeta": GROUPING_PKGMETA,
        "Pack.toc": (
            "## Interface: 110000\nlibs\\b\\B.lua\nLibs\\BB\\BB.lua\nLibs\\BB\\Two.lua\n"
            "modules\\RAID\\raid.lua\n#@do-not-package@\ndev\\a.lua\ndev\\b.lua\n"
            "#@end-do-not-package@\n#@debug@\ndbg.lua\n#@end-debug@\nmissing.lua\n"
        ),
        "Modules/Raid/raid.lua": "-- raid\n",
        "Modules/Raid/Pack_Raid.toc": "## Interface: 110000\nraid.lua\n",
    },
    "several": {
        "AddonA/AddonA.toc": "## Interface: 110000\na.lua\n",
        "AddonA/a.lua": "-- a\n",
        "AddonB/AddonB.toc": "## Interface: 11503\nb.lua\n",
        "AddonB/b.lua": "-- b\n",
    },
}

# (tree, project name, extra arguments)
RUNS = [
    ("plain", "Plain", []),
    ("plain", "Plain kept", ["--keep-vcs", "--keep-caches", "--exclude", "*.txt"]),
    ("addon", "Weather", []),
    ("addon", "Wrong Name", []),
    ("keywords", "Clock", []),
    ("keywords", "Clock", ["--apply-keywords"]),
    ("repository", "Grid", []),
    ("repository", "Grid", ["--apply-keywords"]),
    ("repository", "Grid", ["--no-pkgmeta"]),
    ("collide", "Case", []),
    ("several", "Both", []),
    ("grouping", "Pack", ["--no-externals"]),
    ("grouping", "Pack", ["--no-externals", "--apply-keywords"]),
    ("grouping", "Pack", ["--offline"]),
]


def make_tree(root: Path, files: dict) -> None:
    for name, text in files.items():
        path = root / name
        if text is None:
            path.mkdir(parents=True, exist_ok=True)
            continue
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    for folder, dirs, names in os.walk(root):
        for name in dirs + names:
            os.utime(Path(folder) / name, (FIXED_TIME, FIXED_TIME))


def pack(program: str, source: Path, root: Path, name: str, extra: list) -> tuple:
    command = [program, "--json", "--root", str(root), *extra, str(source), name]
    done = subprocess.run(command, capture_output=True, text=True)
    result = json.loads(done.stdout) if done.stdout.strip() else {}
    archive = Path(result["zip"]).read_bytes() if result.get("zip") else b""
    text = done.stdout.replace(str(root), "<root>")
    return done.returncode, text, archive


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    old, new = sys.argv[1:]
    differences = 0
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        for tree, files in TREES.items():
            make_tree(work / "src" / tree, files)
        for number, (tree, name, extra) in enumerate(RUNS):
            source = work / "src" / tree
            for attempt in range(3):
                outcomes = [pack(program, source, work / f"root-{side}-{number}-{attempt}",
                                 name, extra)
                            for side, program in (("old", old), ("new", new))]
                if outcomes[0] == outcomes[1]:
                    break
            (old_code, old_text, old_zip), (new_code, new_text, new_zip) = outcomes
            label = f"{tree} {name!r} {' '.join(extra)}".strip()
            if (old_code, old_text, old_zip) == (new_code, new_text, new_zip):
                print(f"same: {label} ({len(new_zip)} bytes, exit {new_code})")
                continue
            differences += 1
            print(f"DIFFERENT: {label}")
            if old_code != new_code:
                print(f"  exit {old_code} -> {new_code}")
            if old_text != new_text:
                print(f"  old json: {old_text.strip()}\n  new json: {new_text.strip()}")
            if old_zip != new_zip:
                print(f"  archives differ ({len(old_zip)} -> {len(new_zip)} bytes)")
    print(f"{len(RUNS) - differences} same, {differences} different")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
