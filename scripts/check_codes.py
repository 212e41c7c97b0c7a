#!/usr/bin/env python3
"""Fails on a setting code written as a bare number where the codes header
names it.

The typed switches of an engine instance (getbd/setbd, getbb/setbb,
getbl/setbl, getbh/setbh, getbi/setbi, getbs/setbs) take a numbered code as
their first argument; engine/core/PrcsCodes.h names the codes, one namespace
per switch. Every call in engine/ and tools/ whose first argument is a
number that the switch's namespace names is reported. With --fix the numbers
are replaced by their names (and the header is included where needed).
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
HEADER = ROOT / "engine/core/PrcsCodes.h"
# Switch letter -> namespace of its codes.
SPACES = {"d": "dbl", "b": "bln", "l": "i32", "h": "i16", "i": "int_", "s": "txt"}
CALL = re.compile(r"\b((?:get|set)b([dblhis]))\(\s*(\d+)\s*(?=[,)])")
SOURCES = {".h", ".cpp", ".inc"}


def names():
    table = {ns: {} for ns in SPACES.values()}
    space = None
    for line in HEADER.read_text().splitlines():
        m = re.match(r"namespace (\w+) \{", line)
        if m and m.group(1) != "prcscode":
            space = m.group(1)
            continue
        m = re.match(r"\s*(?:inline\s+)?constexpr int32_t (k\w+) = (\d+);", line)
        if m and space in table:
            table[space].setdefault(int(m.group(2)), m.group(1))
    return table


def main():
    fix = "--fix" in sys.argv[1:]
    table = names()
    found = []
    for top in ("engine", "tools"):
        for path in sorted((ROOT / top).rglob("*")):
            if path.suffix not in SOURCES or path == HEADER:
                continue
            text = path.read_text()
            hits = []

            def name(m):
                space = SPACES[m.group(2)]
                n = table[space].get(int(m.group(3)))
                if n is None:
                    return m.group(0)
                hits.append((text.count("\n", 0, m.start()) + 1, m.group(1), m.group(3), f"{space}::{n}"))
                return f"{m.group(1)}(prcscode::{space}::{n}"

            new = CALL.sub(name, text)
            rel = path.relative_to(ROOT)
            for line, fn, num, n in hits:
                found.append(f"{rel}:{line}: {fn}({num}, ...) names prcscode::{n}")
            if fix and hits:
                if '#include "engine/core/PrcsCodes.h"' not in new:
                    # After the file's own header (or first include).
                    lines = new.split("\n")
                    at = next(i for i, l in enumerate(lines) if l.startswith("#include"))
                    if lines[at].startswith('#include "'):
                        lines.insert(at + 1, '#include "engine/core/PrcsCodes.h"')
                    else:
                        lines.insert(at, '#include "engine/core/PrcsCodes.h"')
                    new = "\n".join(lines)
                path.write_text(new)
    if found and not fix:
        print("\n".join(found))
        print(f"{len(found)} setting codes written as numbers where a name exists", file=sys.stderr)
        return 1
    if fix:
        print(f"{len(found)} setting codes named")
    return 0


if __name__ == "__main__":
    sys.exit(main())
