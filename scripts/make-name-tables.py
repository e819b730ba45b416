#!/usr/bin/env python3
"""Writes plan/name_tables.inc: the upper-case mapping Windows folds names with and the
canonical decompositions of the precomposed letters, for the common alphabets. Run it
after a change of the ranges below; the output is committed."""
import sys
import unicodedata

RANGES = [(0x00C0, 0x0250), (0x0370, 0x0530), (0x0530, 0x0590), (0x1E00, 0x2000),
          (0x2100, 0x2190), (0x24B0, 0x24EA), (0xFF00, 0xFF60)]


def upper_runs():
    pairs = []
    for lo, hi in RANGES:
        for cp in range(lo, hi):
            up = chr(cp).upper()
            if len(up) == 1 and ord(up) != cp:
                pairs.append((cp, ord(up)))
    # Also the letters that fold onto ASCII or Latin-1 from elsewhere, by lower-casing.
    for cp in (0x212A, 0x212B, 0x017F, 0x1E9E):
        low = chr(cp).lower()
        if len(low) == 1:
            target = low.upper() if len(low.upper()) == 1 else low
            pairs.append((cp, ord(target)))
    pairs = sorted(set(pairs))
    runs = []  # first, last, stride, delta
    for cp, up in pairs:
        delta = up - cp
        if runs:
            first, last, stride, d = runs[-1]
            if d == delta and (stride == 0 and cp - last in (1, 2) or cp - last == stride):
                runs[-1] = (first, cp, cp - last, d)
                continue
        runs.append((cp, cp, 0, delta))
    return runs


def full_decomposition(cp):
    text = unicodedata.normalize("NFD", chr(cp))
    return [ord(c) for c in text]


def decompositions():
    rows = []
    for lo, hi in RANGES + [(0x00A0, 0x00C0)]:
        for cp in range(lo, hi):
            parts = full_decomposition(cp)
            if parts != [cp]:
                rows.append((cp, parts))
    return sorted(rows)


out = sys.stdout
out.write("// Made by scripts/make-name-tables.py from Python %s's Unicode %s data.\n"
          % (sys.version.split()[0], unicodedata.unidata_version))
out.write("// {first, last, stride (0: one code point), delta to the upper-case letter}\n")
out.write("constexpr UpperRun upper_runs[] = {\n")
for first, last, stride, delta in upper_runs():
    out.write("    {0x%04X, 0x%04X, %d, %d},\n" % (first, last, stride or 1, delta))
out.write("};\n\n")
out.write("// {precomposed, up to four code points it decomposes into, 0 after the last}\n")
out.write("constexpr Decomposition decompositions[] = {\n")
for cp, parts in decompositions():
    if len(parts) > 4:
        continue
    parts = parts + [0] * (4 - len(parts))
    out.write("    {0x%04X, {%s}},\n" % (cp, ", ".join("0x%04X" % p for p in parts)))
out.write("};\n")
