"""The package description reader held against PyYAML: the same snippets go through
yaml_dump (our reader, printing its tree as JSON) and through PyYAML, and the trees must be
equal, keys in the same order."""

import json
import os
import random
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

import yaml

YAML_DUMP = os.environ.get("YAML_DUMP", "yaml_dump")


class TextLoader(yaml.BaseLoader):
    """PyYAML's BaseLoader keeps every scalar as text, as our reader does, but it also keeps
    a missing value as '' and a plain ~ or null as text, and so it cannot tell them from the
    quoted '' or '~'. Our reader makes a plain ~, null, Null, NULL and a missing value null,
    the null rule of YAML's core schema, and keeps everything else as text (no numbers, no
    booleans). This loader is BaseLoader with exactly that one rule added, so a difference
    between quoted and plain nulls shows up in the comparison."""


TextLoader.add_implicit_resolver(
    "tag:yaml.org,2002:null", re.compile(r"^(?:~|null|Null|NULL|)$"), ["~", "n", "N", ""])
TextLoader.add_constructor("tag:yaml.org,2002:null", lambda loader, node: None)


def canonical(value):
    """Maps become ("map", [(key, value), ...]) so that key order counts."""
    if isinstance(value, dict):
        return ("map", [(key, canonical(item)) for key, item in value.items()])
    if isinstance(value, list):
        return [canonical(item) for item in value]
    return value


def pyyaml_tree(data):
    """The canonical tree PyYAML reads from the bytes, or None plus the error."""
    try:
        return canonical(yaml.load(data.decode("utf-8"), Loader=TextLoader)), None
    except Exception as error:  # a YAMLError, or a decoding or value error on the way
        return None, error


class Dump:
    def __init__(self, folder):
        self.folder = Path(folder)
        self.count = 0

    def run(self, data):
        """(ok, tree or error text) from yaml_dump."""
        self.count += 1
        path = self.folder / ("snippet%d.yaml" % self.count)
        path.write_bytes(data)
        done = subprocess.run([YAML_DUMP, str(path)], capture_output=True, timeout=60)
        if done.returncode == 0:
            pairs = lambda items: ("map", [(key, value) for key, value in items])
            return True, json.loads(done.stdout.decode("utf-8"), object_pairs_hook=pairs)
        if done.returncode != 1:
            raise AssertionError("yaml_dump exit %d: %r" % (done.returncode, done.stderr))
        return False, done.stderr.decode("utf-8").strip()


# Shaped like real package files; every one is read by both readers and must give the
# same tree.
ACCEPTED = {
    "flat map": "package-as: MyAddon\nenable-nolib-creation: no\n",
    "move-folders": "move-folders:\n  MyAddon/Modules/Core: MyAddon_Core\n"
                    "  MyAddon/Modules/Options: MyAddon_Options\n",
    "externals scalar and map":
        "externals:\n  Libs/LibStub: https://repos.example.org/wow/libstub/trunk\n"
        "  Libs/CallbackHandler-1.0:\n    url: https://repos.example.org/wow/cbh/trunk\n"
        "    tag: latest\n",
    "externals quoted url and tag":
        "externals:\n  Libs/AceDB-3.0:\n    url: \"https://git.example.org/ace3.git\"\n"
        "    tag: 'v1.2'\n",
    "ignore indented": "ignore:\n  - README.md\n  - docs\n  - \"*.psd\"\n",
    "ignore at key column": "ignore:\n- README.md\n- docs\nname: x\n",
    "sequence of maps": "tools-used:\n  - path: tools/a.lua\n    tag: v2\n  - path: tools/b\n",
    "sequence of maps at key column": "tools-used:\n- path: a\n  tag: b\n- path: c\nx: y\n",
    "map in sequence item holding a sequence": "- a:\n  - x\n  - y\n  b: c\n",
    "nested sequences": "- - a\n  - b\n- - c\n",
    "empty values": "a:\nb:\n  \nc: ~\nd: null\ne: Null\nf: NULL\ng: \"~\"\nh: 'null'\n"
                    "i: ''\nj: \"\"\n",
    "empty sequence items": "-\n- \n- ~\n- x\n",
    "comments everywhere": "# head\n\na: b # after\n  # indented comment\nc:  # none\n"
                           "  - d   # item\n# tail\n",
    "hash without space stays": "a: b#c\nd: 'e # f'\ng: \"h # i\"\nj#k: l\n",
    "colons in plain scalars": "url: https://x/y\ntime: 12:30\npath: C:\\Games\\WoW\n"
                               "a: b:c\n::x: y\n",
    "keys with spaces and slashes": "MyAddon/Modules/Core: MyAddon_Core\nmy key: my value\n"
                                    "\"quoted key\": 1\n'single key': 2\n\"\": empty key\n",
    "single quoted escapes": "a: 'it''s'\nb: ''''\nc: 'back\\slash'\nd: '  spaced  '\n",
    "double quoted escapes":
        "a: \"\\\"q\\\" \\\\ \\/ \\t \\n \\r \\e \\a \\b \\v \\f \\0 \\ \"\n"
        "b: \"\\x41\\u00e4\\u20AC\\U0001F600\"\nc: \"\\N\\_\\L\\P\"\nd: \"tab\tinside\"\n",
    "unicode text": "title: Größe – Übersicht ✓\n名前: 値\n",
    "plain with indicators inside": "a: -x\nb: ?y\nc: :z\nd: x-y\ne: 100%\nf: a,b[c]{d}\n"
                                    "g: x!y&z*w|v>u\nh: it's\ni: say \"hi\"\n",
    "spaces kept inside plain": "a: one  two   three   \n",
    "flow empties": "a: []\nb: {}\nc: [ ]\nd: { }\n",
    "flow collections": "a: [x, \"y, z\", 'w', [1, 2], {k: v}]\nb: {url: https://x/y, tag: v1}\n"
                        "c: [a b, -c, ]\nd: {\"q\":v, e: }\n",
    "flow root": "[a, b]\n",
    "document marker": "---\na: b\n",
    "document marker with comment": "# before\n--- # start\na: b\n",
    "only marker": "---\n",
    "empty file": "",
    "only comments": "# nothing\n\n   # here\n",
    "root scalar": "just text\n",
    "root quoted scalar": "\"text\"\n",
    "indented root": "  a: 1\n  b:\n    - c\n",
    "deeper nesting": "a:\n  b:\n    c:\n      d:\n        - e:\n            f: g\n",
    "odd but consistent indentation": "a:\n     b: c\n     d:\n      - e\n      -  f\n",
    "compact with wide gap": "-   a: 1\n    b: 2\n-    - x\n     - y\n",
    "byte order mark": "\ufeffa: b\n",
    "crlf": "a: b\r\nc:\r\n  - d\r\n",
    "lone cr": "a: b\rc: d\r",
    "no final line break": "a: b\nc: d",
    "trailing spaces after marker and values": "---   \na: b   \nc:   \n",
    "dash followed by comment then block": "- # note\n  a: 1\n",
    "key with spaces before colon": "a   : b\n\"c\"  : d\n",
    "sequence key at same column with comments": "a:\n# c\n- b\n\n- c\n",
    "long key just within limit": "k" * 1024 + ": v\n",
    "merge key is plain text": "<<: x\n",
    "marker-like text": "a: ---\nb: ...\n--x: y\n",
    "escaped line break chars": "a: \"x\\u2028y\\u0085z\"\n",
}

# Invalid YAML: PyYAML refuses these too. Our message and line are checked as well.
INVALID = [
    ("tab indentation", "a:\n\tb: 1\n", 2, "Tabulator in der Einrückung"),
    ("tab on blank line", "a: 1\n\t\nb: 2\n", 2, "Tabulator in der Einrückung"),
    ("tab after colon", "a:\tb\n", 1, "Tabulator außerhalb von Anführungszeichen"),
    ("tab inside plain", "a: b\tc\n", 1, "Tabulator außerhalb von Anführungszeichen"),
    ("dedent to nowhere", "a:\n    b: 1\n  c: 2\n", 3, "Einrückung passt nicht"),
    ("root dedent", "  a: 1\nb: 2\n", 2, "Einrückung passt nicht"),
    ("deeper after quoted", "a: \"b\"\n  c\n", 2, "Einrückung passt nicht"),
    ("unterminated double", "a: \"b\n", 1, "Anführungszeichen nicht geschlossen"),
    ("unterminated single", "a: 'it''s\n", 1, "Anführungszeichen nicht geschlossen"),
    ("unknown escape", "a: \"\\q\"\n", 1, "Ungültige Escape-Sequenz: \\q"),
    ("short hex escape", "a: \"\\u12\"\n", 1, "Ungültige Escape-Sequenz: \\u"),
    ("colon space in value", "a: b: c\n", 1, "Doppelpunkt mit Leerzeichen im Wert"),
    ("sequence after value", "a: 1\n- b\n", 2, "Listeneintrag an dieser Stelle nicht erlaubt"),
    ("sequence on key line", "a: - b\n", 1, "Listeneintrag an dieser Stelle nicht erlaubt"),
    ("line without colon", "a: 1\nb\n", 2, "Doppelpunkt nach dem Schlüssel fehlt"),
    ("map after sequence", "- a\nb: c\n", 2, "Listeneintrag erwartet"),
    ("empty key", ": x\n", 1, "Schlüssel fehlt"),
    ("text after quoted", "a: \"b\" c\n", 1, "Unerwarteter Text nach dem Wert"),
    ("text after flow", "a: [b] c\n", 1, "Unerwarteter Text nach dem Wert"),
    ("closing bracket", "a: ]\n", 1, "Unerwartetes Zeichen: ]"),
    ("two documents", "a: 1\n---\nb: 2\n", 2, "Nicht unterstützte YAML-Form: mehrere Dokumente"),
    ("content after marker", "--- a: 1\n", 1, "Nicht unterstützte YAML-Form: Inhalt hinter ---"),
    ("control character", "a: b\x01\n", 1, "Unzulässiges Zeichen U+0001"),
    ("key too long", "k" * 1025 + ": v\n", 1, "Schlüssel zu lang"),
    ("flow missing comma", "a: [\"b\" c]\n", 1, "Komma oder ] erwartet"),
    ("flow trailing junk", "a: [b]]\n", 1, "Unerwarteter Text nach dem Wert"),
    ("flow double comma", "a: [b,,c]\n", 1, "Unerwartetes Zeichen: ,"),
    ("sequence inside flow", "a: [- b]\n", 1, "Listeneintrag an dieser Stelle nicht erlaubt"),
    # PyYAML reads the pair but cannot make a key of a list.
    ("flow key", "a: {[b]: c}\n", 1, "Nicht unterstützte YAML-Form: [ ] oder { } als Schlüssel"),
    ("next line character", "a: b\u0085c\n", 1, "Unzulässiges Zeichen U+0085"),
]

# Valid YAML that PyYAML reads, outside what package files need. Our reader refuses them
# with a message that names the form.
OUTSIDE = [
    ("block literal", "a: |\n  x\n", 1, "Nicht unterstützte YAML-Form: Blockwert (| oder >)"),
    ("block folded", "a: >\n  x\n", 1, "Nicht unterstützte YAML-Form: Blockwert (| oder >)"),
    ("complex key", "? a\n: b\n", 1, "Nicht unterstützte YAML-Form: komplexer Schlüssel (?)"),
    ("directive", "%YAML 1.1\n---\na: b\n", 1, "Nicht unterstützte YAML-Form: Direktive (%)"),
    ("document end", "a: b\n...\n", 2, "Nicht unterstützte YAML-Form: Dokumentende (...)"),
    ("multi-line plain", "a: b\n  c\n", 2, "Nicht unterstützte YAML-Form: mehrzeiliger Wert"),
    ("multi-line plain at root", "a\nb\n", 2, "Nicht unterstützte YAML-Form: mehrzeiliger Wert"),
    ("multi-line plain below key", "a:\n  b\n  c\n", 3,
     "Nicht unterstützte YAML-Form: mehrzeiliger Wert"),
    ("multi-line double quoted", "a: \"b\n  c\"\n", 1, "Anführungszeichen nicht geschlossen"),
    ("escaped line break", "a: \"b\\\n  c\"\n", 1, "Anführungszeichen nicht geschlossen"),
    ("multi-line flow", "a: [b,\n  c]\n", 1,
     "Nicht unterstützte YAML-Form: [ ] oder { } über mehrere Zeilen"),
    ("pair in flow sequence", "a: [b: c]\n", 1,
     "Nicht unterstützte YAML-Form: Schlüssel mit Wert in [ ]"),
    ("flow map entry without value", "a: {b, c}\n", 1, "Doppelpunkt nach dem Schlüssel fehlt"),
    ("null key", "~: a\n", 1, "Nicht unterstützte YAML-Form: null als Schlüssel"),
    ("null word key", "null: a\n", 1, "Nicht unterstützte YAML-Form: null als Schlüssel"),
    ("deep nesting", "[" * 120 + "]" * 120 + "\n", 1, "Zu tief verschachtelt"),
    # PyYAML keeps the last of two equal keys; YAML itself forbids them.
    ("duplicate key", "a: 1\nb: 2\na: 3\n", 3, "Doppelter Schlüssel: a"),
    ("duplicate nested key", "x:\n  a: 1\n  'a': 2\n", 3, "Doppelter Schlüssel: a"),
    # PyYAML starts a comment at a '#' right after a closing quote; YAML wants a space.
    ("hash after quote", "a: \"b\"#c\n", 1, "Unerwarteter Text nach dem Wert"),
    # Characters that YAML 1.1 readers take for line breaks.
    ("next line character in quotes", "a: \"b\u0085c\"\n", 1, "Unzulässiges Zeichen U+0085"),
    ("line separator", "a: \"b\u2028c\"\n", 1, "Unzulässiges Zeichen U+2028"),
    # A lone surrogate has no UTF-8 form.
    ("surrogate escape", "a: \"\\ud800\"\n", 1, "Ungültige Escape-Sequenz: \\u"),
]


# Forms the build service reads as plain text, where YAML has an alias, an anchor, a tag, a
# directive or a reserved character: real package files keep releasing with unquoted
# "- *.md" lines. Our reader follows the build service; PyYAML refuses each or reads it
# otherwise, and the tree must be what the quoted form gives.
LENIENT = {
    "alias-like pattern": ("ignore:\n  - *.md\n  - *Mainline\n",
                           "ignore:\n  - '*.md'\n  - '*Mainline'\n"),
    "alias to nothing": ("a: *x\n", "a: '*x'\n"),
    "anchor": ("a: &x b\n", "a: '&x b'\n"),
    "anchor and alias": ("a: &x b\nc: *x\n", "a: '&x b'\nc: '*x'\n"),
    "tag": ("a: !str b\n", "a: '!str b'\n"),
    "directive in body": ("a: %x\n", "a: '%x'\n"),
    "reserved at": ("a: @x\n", "a: '@x'\n"),
    "reserved backtick": ("a: `x\n", "a: '`x'\n"),
    "in a flow sequence": ("a: [*.lua, &b]\n", "a: ['*.lua', '&b']\n"),
    "as a key": ("*k: v\n", "'*k': v\n"),
}

# A damaged document may hold one of these at the start of a scalar, which PyYAML reads
# by the YAML rules and we as text.
LENIENT_STARTS = re.compile(r"(^|[\s\[{,:-])[*&!%@`]")


# --- generated documents --------------------------------------------------------------

# Words of plain scalars; the first word of a scalar never begins with an indicator.
PLAIN_WORDS = ["MyAddon", "Libs/LibStub", "https://x.org/a?b=c&d", "v1.2.3", "Größe", "x#y",
               "a:b", "-a", "12:30", "C:\\dir", "it's", "say\"hi\"", "100%", "~x", "a-b_c",
               "✓", "null", "~", "NULL", "*.lua", "a!b", "key=value", "?q", ":z", "&x", "|"]
BLOCK_ONLY_WORDS = ["a,b", "x[1]", "{y}", "a?b", "[z]"]
NOT_FIRST = tuple("*&|[{")


def plain_text(rng, flow):
    words = PLAIN_WORDS + ([] if flow else BLOCK_ONLY_WORDS)
    first = rng.choice([word for word in words if not word.startswith(NOT_FIRST)])
    text = " ".join([first] + [rng.choice(words) for _ in range(rng.randint(0, 2))])
    if flow:
        text = text.replace(":", "").replace("?", "") or "w"
    return text


def single_quoted(rng):
    pieces = ["a", "it''s", " ", "#", ": ", "\t", "\\", "\"", "ä", "[x]", "''"]
    return "'" + "".join(rng.choice(pieces) for _ in range(rng.randint(0, 5))) + "'"


def double_quoted(rng):
    pieces = ["a", " ", "#", ": ", "\t", "'", "ä", "\\\"", "\\\\", "\\n", "\\t", "\\u00e4",
              "\\x7e", "\\U0001F600", "\\/", "\\ ", "\\_", "\\0", "\\e", "{x}"]
    return "\"" + "".join(rng.choice(pieces) for _ in range(rng.randint(0, 5))) + "\""


def scalar(rng, flow):
    kind = rng.random()
    if kind < 0.6:
        return plain_text(rng, flow)
    return single_quoted(rng) if kind < 0.8 else double_quoted(rng)


def key_text(rng, used, flow):
    while True:
        if rng.random() < 0.7:
            key = plain_text(rng, True).replace("#", "")
            if key in ("~", "null", "NULL") or not key.strip():
                continue
        else:
            key = single_quoted(rng) if rng.random() < 0.5 else double_quoted(rng)
        # Distinct keys, however they are spelled; duplicates are left to the tables above.
        text = yaml.load(key, Loader=yaml.BaseLoader)
        if text not in used:
            used.add(text)
            return key


def flow_node(rng, depth):
    choice = rng.random()
    if depth > 2 or choice < 0.5:
        return scalar(rng, True)
    if choice < 0.75:
        items = [flow_node(rng, depth + 1) for _ in range(rng.randint(0, 3))]
        return "[" + ", ".join(items) + "]"
    used = set()
    entries = [key_text(rng, used, True) + ": " + flow_node(rng, depth + 1)
               for _ in range(rng.randint(0, 3))]
    return "{" + ", ".join(entries) + "}"


def comment(rng):
    return "  # note" if rng.random() < 0.2 else ""


def block(rng, indent, depth):
    """Lines of a block map or sequence whose rows start in column `indent`."""
    if depth > 3 or rng.random() < 0.5:
        return block_map(rng, indent, depth)
    return block_sequence(rng, indent, depth)


def value_lines(rng, indent, depth, beside_key):
    """(text on the indicator's line, lines below) for the value after "key:" or "-"."""
    choice = rng.random()
    if choice < 0.45 or depth > 3:
        return " " + scalar(rng, False) + comment(rng), []
    if choice < 0.55:
        return comment(rng), []
    if choice < 0.65:
        return " " + flow_node(rng, 1) + comment(rng), []
    step = rng.choice([1, 2, 4])
    if beside_key and rng.random() < 0.3:
        return comment(rng), block_sequence(rng, indent, depth + 1)
    return comment(rng), block(rng, indent + step, depth + 1)


def block_map(rng, indent, depth):
    lines, used = [], set()
    for _ in range(rng.randint(1, 4)):
        head, below = value_lines(rng, indent, depth, True)
        lines.append(" " * indent + key_text(rng, used, False) + ":" + head)
        lines.extend(below)
        if rng.random() < 0.1:
            lines.append(rng.choice(["", " " * rng.randint(0, 6) + "# between"]))
    return lines


def block_sequence(rng, indent, depth):
    lines = []
    for _ in range(rng.randint(1, 4)):
        if depth <= 3 and rng.random() < 0.3:
            # A compact node right after "- ": its rows continue in the column it starts in.
            gap = rng.randint(1, 3)
            inner = block(rng, indent + 1 + gap, depth + 1)
            lines.append(" " * indent + "-" + inner[0][indent + 1:])
            lines.extend(inner[1:])
            continue
        head, below = value_lines(rng, indent, depth, False)
        lines.append(" " * indent + "-" + head)
        lines.extend(below)
    return lines


def document(rng):
    lines = block(rng, rng.choice([0, 0, 0, 2]), 0)
    if rng.random() < 0.2:
        lines.insert(0, "---")
    if rng.random() < 0.2:
        lines.insert(0, "# package file")
    end = rng.choice(["\n", "\n", "\r\n", "\r"])
    text = end.join(lines) + (end if rng.random() < 0.9 else "")
    if rng.random() < 0.1:
        text = "\ufeff" + text
    return text.encode("utf-8")


def mutate(rng, data):
    text = data.decode("utf-8")
    for _ in range(rng.randint(1, 3)):
        pos = rng.randint(0, len(text))
        choice = rng.random()
        if choice < 0.4:
            piece = rng.choice(list(":-#'\"[]{},&*!|>?%@~ \t\n") + ["  ", ": ", "- ", "\n  "])
            text = text[:pos] + piece + text[pos:]
        elif choice < 0.7:
            text = text[:pos] + text[pos + 1:]
        else:
            lines = text.split("\n")
            row = rng.randrange(len(lines))
            lines[row] = (" " * rng.randint(1, 2) + lines[row] if rng.random() < 0.5
                          else lines[row][rng.randint(1, 2):])
            text = "\n".join(lines)
    return text.encode("utf-8")


class YamlReaderAgainstPyYaml(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="kistel-yaml-")
        self.addCleanup(folder.cleanup)
        self.dump = Dump(folder.name)

    def test_accepted_snippets_give_the_same_tree(self):
        for name, text in ACCEPTED.items():
            with self.subTest(name):
                data = text.encode("utf-8")
                expected, error = pyyaml_tree(data)
                self.assertIsNone(error, "PyYAML refuses the snippet")
                ok, tree = self.dump.run(data)
                self.assertTrue(ok, tree)
                self.assertEqual(tree, expected)

    def test_lenient_forms_read_as_their_quoted_text(self):
        for name, (text, quoted) in LENIENT.items():
            with self.subTest(name):
                _, strict_error = pyyaml_tree(text.encode("utf-8"))
                expected, error = pyyaml_tree(quoted.encode("utf-8"))
                self.assertIsNone(error)
                ok, tree = self.dump.run(text.encode("utf-8"))
                self.assertTrue(ok, tree)
                self.assertEqual(tree, expected)
                if strict_error is None:
                    self.assertNotEqual(pyyaml_tree(text.encode("utf-8"))[0], expected,
                                        "PyYAML reads it alike: not a lenient form")

    def check_refused(self, table, pyyaml_refuses):
        for name, text, line, message in table:
            with self.subTest(name):
                data = text.encode("utf-8")
                _, error = pyyaml_tree(data)
                if pyyaml_refuses:
                    self.assertIsNotNone(error, "PyYAML reads it: not invalid YAML")
                else:
                    self.assertIsNone(error, "PyYAML refuses it: not a valid form")
                ok, result = self.dump.run(data)
                self.assertFalse(ok, result)
                self.assertTrue(result.startswith("Zeile %d: %s" % (line, message)), result)

    def test_invalid_yaml_is_refused_by_both(self):
        self.check_refused(INVALID, pyyaml_refuses=True)

    def test_forms_outside_the_subset_are_refused(self):
        self.check_refused(OUTSIDE, pyyaml_refuses=False)

    def test_generated_documents_give_the_same_tree(self):
        rng = random.Random(20240611)
        for number in range(250):
            data = document(rng)
            with self.subTest(number=number, data=data):
                expected, error = pyyaml_tree(data)
                self.assertIsNone(error, "the generator wrote invalid YAML")
                ok, tree = self.dump.run(data)
                self.assertTrue(ok, tree)
                self.assertEqual(tree, expected)

    def test_damaged_documents_are_refused_or_read_alike(self):
        # Whatever PyYAML refuses, our reader refuses too, and where both read a damaged
        # document they read the same tree. The other way round is allowed: PyYAML reads
        # forms our reader leaves out (see OUTSIDE).
        # Documents with a lenient start (see LENIENT) are only required to be refused
        # or read by us; which of the two follows from the table above.
        rng = random.Random(7)
        for number in range(400):
            data = mutate(rng, document(rng))
            with self.subTest(number=number, data=data):
                expected, error = pyyaml_tree(data)
                ok, tree = self.dump.run(data)
                if LENIENT_STARTS.search(data.decode("utf-8")):
                    continue
                if error is not None:
                    self.assertFalse(ok, "PyYAML refuses (%s), we read %r" % (error, tree))
                elif ok:
                    self.assertEqual(tree, expected)


if __name__ == "__main__":
    unittest.main()
