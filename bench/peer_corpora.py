"""The generated corpora of the peer benchmark, made once and kept in the work folder."""

import os
import random
import shutil
import subprocess
import sys
from pathlib import Path

MIB = 1024 * 1024


# --- corpora --------------------------------------------------------------------------------

def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def make_addon(root):
    """An addon-like tree: 3,000 files in 281 folders, 58 MB, mostly small files."""
    rng = random.Random(3000)
    top = root / "BenchAddon"
    folders = [top]
    while len(folders) < 281:
        parent = rng.choice(folders[: max(1, len(folders) // 2 + 1)])
        folders.append(parent / f"Ordner{len(folders):03}")
    for folder in folders:
        folder.mkdir(parents=True, exist_ok=True)
    write(top / "BenchAddon.toc", b"## Interface: 110002\n## Title: BenchAddon\nCore.lua\n")
    write(top / "Core.lua", b"print('bench')\n")
    sizes = [int(rng.lognormvariate(8.3, 1.6)) for _ in range(2998)]
    scale = (58_000_000 - 64) / sum(sizes)
    for i, size in enumerate(sizes):
        folder = rng.choice(folders)
        write(folder / f"datei{i:04}.{rng.choice(['lua', 'xml', 'tga', 'blp', 'ogg'])}",
              rng.randbytes(max(0, int(size * scale))))


def make_big(root):
    """Four files of 256 MiB, plus the same bytes as one file for dd."""
    rng = random.Random(256)
    block = rng.randbytes(MIB)
    folder = root / "Gross"
    folder.mkdir(parents=True, exist_ok=True)
    with open(root / "gross-am-stueck.bin", "wb") as whole:
        for n in range(4):
            with open(folder / f"teil{n}.bin", "wb") as part:
                for i in range(256):
                    chunk = bytes([n, i % 256]) + block[2:]
                    part.write(chunk)
                    whole.write(chunk)


def make_tiny(count):
    def make(root):
        rng = random.Random(count)
        top = root / f"Winzig{count}"
        for i in range(count):
            folder = top / f"d{i // 1000:03}"
            if i % 1000 == 0:
                folder.mkdir(parents=True, exist_ok=True)
            (folder / f"f{i:06}.txt").write_bytes(rng.randbytes(rng.randint(0, 200)))
    return make


def make_deep(root):
    """A chain of 60 folders, 20 small files in each."""
    rng = random.Random(60)
    folder = root / "Tief"
    for depth in range(60):
        folder = folder / f"ebene{depth:02}"
        folder.mkdir(parents=True, exist_ok=True)
        for i in range(20):
            (folder / f"f{i:02}.lua").write_bytes(rng.randbytes(rng.randint(100, 2000)))


def make_node_modules(root):
    """A small project beside a node_modules folder of 100,000 files that is left out."""
    rng = random.Random(100_000)
    top = root / "MitModulen"
    for i in range(200):
        write(top / "src" / f"m{i // 50}" / f"f{i:03}.js", rng.randbytes(rng.randint(100, 4000)))
    for i in range(100_000):
        folder = top / "node_modules" / f"paket{i // 1000:03}"
        if i % 1000 == 0:
            folder.mkdir(parents=True, exist_ok=True)
        (folder / f"i{i:06}.js").write_bytes(b"module.exports = 1;\n")


# name, folder inside the work folder, maker, whether peers must leave out node_modules
CORPORA = {
    "addon": ("BenchAddon", make_addon, False),
    "big": ("Gross", make_big, False),
    "tiny10k": ("Winzig10000", make_tiny(10_000), False),
    "tiny60k": ("Winzig60000", make_tiny(60_000), False),
    "tiny100k": ("Winzig100000", make_tiny(100_000), False),
    "deep": ("Tief", make_deep, False),
    "node_modules": ("MitModulen", make_node_modules, True),
}


def ensure(work, name, folder, maker):
    """The corpus `name` in the work folder's corpora/`folder`, made first when missing."""
    done = work / "corpora" / f".{name}.fertig"
    if not done.exists():
        print(f"creating corpus {name} ...", file=sys.stderr)
        shutil.rmtree(work / "corpora" / folder, ignore_errors=True)
        maker(work / "corpora")
        done.write_text("")
    return work / "corpora" / folder


def ensure_corpus(work, name):
    folder, maker, _ = CORPORA[name]
    return ensure(work, name, folder, maker)


def make_repository(root):
    """A real repository's files: this project's own tree at HEAD, as git archive gives it."""
    repo = Path(__file__).resolve().parent.parent
    target = root / "Repository"
    target.mkdir(parents=True, exist_ok=True)
    tree = subprocess.run(["git", "-C", str(repo), "archive", "--format=tar", "HEAD"],
                          check=True, capture_output=True).stdout
    subprocess.run(["tar", "-xf", "-", "-C", str(target)], input=tree, check=True)


def make_headers(root):
    """A large real source tree: the system's C and C++ headers (/usr/include), links left out."""
    shutil.copytree("/usr/include", root / "Kopfdateien", symlinks=False,
                    ignore_dangling_symlinks=True,
                    ignore=lambda folder, names: [n for n in names
                                                  if os.path.islink(os.path.join(folder, n))])


COMPRESSED_CORPORA = {
    "addon": ("BenchAddon", make_addon),
    "repository": ("Repository", make_repository),
    "headers": ("Kopfdateien", make_headers),
}


def ensure_compressed_corpus(work, name):
    folder, maker = COMPRESSED_CORPORA[name]
    return ensure(work, name, folder, maker)


# --- the corpora of the goals ---------------------------------------------------------------

# git with no settings of this machine's user, so that the corpora come out the same anywhere.
QUIET_GIT = {"GIT_CONFIG_GLOBAL": os.devnull, "GIT_CONFIG_NOSYSTEM": "1",
             "GIT_AUTHOR_NAME": "Bench", "GIT_AUTHOR_EMAIL": "bench@example.invalid",
             "GIT_COMMITTER_NAME": "Bench", "GIT_COMMITTER_EMAIL": "bench@example.invalid",
             "GIT_AUTHOR_DATE": "2026-12-01T12:00:00Z",
             "GIT_COMMITTER_DATE": "2026-12-01T12:00:00Z"}


def git(folder, *arguments):
    subprocess.run(["git", "-c", "init.defaultBranch=main", "-C", str(folder), *arguments],
                   check=True, stdout=subprocess.DEVNULL, env={**os.environ, **QUIET_GIT})


def commit_all(folder, message, tag=None):
    git(folder, "add", "-A")
    git(folder, "commit", "-q", "-m", message)
    if tag:
        git(folder, "tag", tag)


ACE_FOLDERS = ["AceAddon-3.0", "AceBucket-3.0", "AceComm-3.0", "AceConfig-3.0", "AceConsole-3.0",
               "AceDB-3.0", "AceEvent-3.0", "AceGUI-3.0", "AceHook-3.0", "AceLocale-3.0",
               "AceTimer-3.0"]
# repository, its folders that are libraries (none: the whole repository is one), its tags,
# whether the package file takes its newest tag (else its default branch)
LIBRARY_REPOSITORIES = [
    ("Ace3", ACE_FOLDERS, ["r1300", "r1320"], True),
    ("LibStub", [], ["1.0"], True),
    ("CallbackHandler-1.0", [], ["1.0.6", "1.0.7"], False),
    ("LibDataBroker-1.1", [], ["v1.1.4"], True),
    ("LibSharedMedia-3.0", [], ["8.2.0", "8.2.1"], False),
]


def make_externals(root):
    """Five bare git repositories and an addon whose .pkgmeta takes 15 libraries from them:
    the 11 folders of Ace3 at its newest tag, LibStub and LibDataBroker at their newest tag,
    CallbackHandler and LibSharedMedia at the default branch."""
    top = root / "Externe"
    repositories = top / "repos"
    rng = random.Random(15)
    for name, folders, tags, _ in LIBRARY_REPOSITORIES:
        work = top / "arbeit" / name
        for number, tag in enumerate(tags):
            for folder in folders or [""]:
                library = folder or name
                write(work / folder / f"{library}.lua",
                      f"-- {library} {tag}\nlocal MAJOR = '{library}'\n".encode()
                      + rng.randbytes(3000 + 500 * number).hex().encode() + b"\n")
                write(work / folder / f"{library}.xml",
                      f'<Ui><Script file="{library}.lua"/></Ui>\n'.encode())
            write(work / "README.md", f"{name} {tag}\n".encode())
            if number == 0:
                git(work, "init", "-q")
            commit_all(work, f"{name} {tag}", tag)
        subprocess.run(["git", "clone", "-q", "--bare", str(work),
                        str(repositories / f"{name}.git")], check=True,
                       env={**os.environ, **QUIET_GIT})
    shutil.rmtree(top / "arbeit")
    addon = top / "ExternAddon"
    write(addon / "ExternAddon.toc", b"## Interface: 110002\n## Title: ExternAddon\n"
          b"Libs\\LibStub\\LibStub.lua\nCore.lua\n")
    write(addon / "Core.lua", b"print('externals')\n")
    lines = ["package-as: ExternAddon", "externals:"]
    for name, folders, _, newest in LIBRARY_REPOSITORIES:
        url = (repositories / f"{name}.git").as_uri()
        for folder in folders or [""]:
            lines.append(f"  Libs/{folder or name}:")
            lines.append(f"    url: {url}/{folder}" if folder else f"    url: {url}")
            if newest:
                lines.append("    tag: latest")
    write(addon / ".pkgmeta", ("\n".join(lines) + "\n").encode())


def make_release(root):
    """A data-heavy addon of 600 files, about 150 MB, as a git work tree with a tagged commit:
    a few .lua, .xml and .toc files with keywords and debug blocks, the rest large .blp,
    .ogg and .tga files, some of them above a MiB."""
    rng = random.Random(600)
    top = root / "Gewichtig"
    write(top / "Gewichtig.toc", b"## Interface: 110002\n## Title: Gewichtig\n"
          b"## Version: @project-version@\nCore.lua\n")
    for i in range(20):
        body = (f"-- Gewichtig @project-version@ ({i})\nlocal M = {{}}\n--@debug@\n"
                f"print('debug {i}')\n--@end-debug@\n").encode()
        write(top / "Code" / f"teil{i:02}.lua", body + rng.randbytes(20_000).hex().encode() + b"\n")
    write(top / "Core.lua", b"-- @project-version@\n--@debug@\nprint('debug')\n--@end-debug@\n")
    for i in range(9):
        write(top / "Oberflaeche" / f"rahmen{i}.xml",
              f'<Ui><!--@debug@--><Frame name="D{i}"/><!--@end-debug@--></Ui>\n'.encode())
    count = 600 - 31
    sizes = [rng.lognormvariate(12, 1.0) for _ in range(count)]
    scale = 150_000_000 / sum(sizes)
    for i, size in enumerate(sizes):
        kind = ["blp", "ogg", "tga"][i % 3]
        write(top / "Medien" / kind / f"d{i // 100}" / f"datei{i:03}.{kind}",
              rng.randbytes(int(size * scale)))
    git(top, "init", "-q")
    commit_all(top, "Gewichtig 1.4.0", "v1.4.0")
