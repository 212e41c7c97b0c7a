#!/usr/bin/env python3
"""Fails on a setting code written as a bare number where the codes header
names it.

The typed switches of an engine instance (getbd/setbd, getbb/setbb,
getbl/setbl, getbh/setbh, getbi/setbi, getbs/setbs) take a numbered code as
their first argument; engine/core/PrcsCodes.h names the codes, one namespace
per switch. Every call in engine/ and tools/ whose first argument is a
number that the switch's namespace names is reported. With --fix the numbers
are replaced by their names (and the header is included where needed).

It also fails on a code that the header names for a typed switch without
the instance serving it: each name (by its number) must be a case label, a
`code ==` test or a row of a code table in that switch's source files, or be
listed in UNSERVED with the reason it is left to the zero answer or to
another part. An UNSERVED entry that is served, or names no code, fails too.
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
# The source files of each namespace's get and set switches (engine/core).
SWITCHES = {
    "dbl": ("CorePrcsDbl.cpp", "CorePrcsElem.cpp", "CorePrcsCtls.cpp"),
    "bln": ("CorePrcsBool.cpp",),
    "i32": ("CorePrcsWord.cpp",),
    "i16": ("CorePrcsWord.cpp",),
    "int_": ("CorePrcsInt.cpp",),
    "txt": ("CorePrcsText*.cpp",),
}
# Named codes the instance's switches leave alone on purpose, with why.
UNSERVED = {
    ("bln", "kFalse"): "answers false in every state: the switch's zero answer",
    ("bln", "kReapplySetups"): "answered by the engine object (its popup-menu change flag), never sent to an instance",
    ("bln", "kThirdPage"): "nothing in the instance raises it: the zero answer keeps the program page",
    ("txt", "kMixPreset"): "answered by the engine object (the analysis's set-up), never sent to an instance",
    ("txt", "kSlotChoice"): "answered by the engine object (the popup-menu texts), never sent to an instance",
}
# A served code: a case label, a `code ==` test or a code table's row
# ({code, &member}) naming it or its number.
SERVED = re.compile(r"(?:\bcase\s+|\bcode\s*==\s*|\{\s*)(?:(?:prcscode::)?(\w+)::)?(k\w+|\d+)\b(?=\s*(?::|\)|&&|\|\||,\s*&))")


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


def unserved(header, switches, exempt):
    """Names of `header` (text) whose switch sources (namespace -> list of
    texts) never serve them, less `exempt`; then the stale exemptions."""
    named = {ns: {} for ns in SPACES.values()}
    space = None
    for line in header.splitlines():
        m = re.match(r"namespace (\w+) \{", line)
        if m and m.group(1) != "prcscode":
            space = m.group(1)
            continue
        m = re.match(r"\s*(?:inline\s+)?constexpr int32_t (k\w+) = (\d+);", line)
        if m and space in named:
            named[space][m.group(1)] = int(m.group(2))
    served = {ns: set() for ns in named}
    for ns, texts in switches.items():
        for text in texts:
            alias = {m.group(1): m.group(2) for m in re.finditer(r"namespace (\w+) = prcscode::(\w+);", text)}
            using = {m.group(1) for m in re.finditer(r"using namespace prcscode::(\w+);", text)}
            for m in SERVED.finditer(text):
                qual, label = m.group(1), m.group(2)
                if label.isdigit():
                    served[ns].add(int(label))
                elif (alias.get(qual, qual) == ns if qual else ns in using) and label in named[ns]:
                    served[ns].add(named[ns][label])
    missing = [f"{ns}::{n} ({v})" for ns, names in named.items() for n, v in names.items()
               if v not in served[ns] and (ns, n) not in exempt]
    stale = [f"{ns}::{n}" for ns, n in exempt
             if n not in named.get(ns, {}) or named[ns][n] in served[ns]]
    return missing, stale


def selftest():
    """The unserved check on a small made-up header and switch."""
    header = "namespace prcscode {\nnamespace int_ {\nconstexpr int32_t kA = 82;\nconstexpr int32_t kB = 84;\n}\n}\n"
    served = "using namespace prcscode::int_;\nswitch (code) {\n  case kB: return;\n}\n"
    both = served + "if (code == kA) return;\n"
    cases = [
        ({"int_": [served]}, {}, (["int_::kA (82)"], [])),
        ({"int_": [both]}, {}, ([], [])),
        ({"int_": [served]}, {("int_", "kA"): "why"}, ([], [])),
        ({"int_": [both]}, {("int_", "kA"): "why"}, ([], ["int_::kA"])),
        ({"int_": [served]}, {("int_", "kC"): "why"}, (["int_::kA (82)"], ["int_::kC"])),
        ({"int_": ["namespace ic = prcscode::int_;\ncase ic::kA: case ic::kB:"]}, {}, ([], [])),
        ({"int_": ["namespace dc = prcscode::dbl;\ncase dc::kA: case 84:"]}, {}, (["int_::kA (82)"], [])),
    ]
    bad = [i for i, (sw, ex, want) in enumerate(cases) if tuple(unserved(header, sw, ex)) != want]
    return [f"check_codes self-test case {i} failed" for i in bad]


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
    switches = {ns: [p.read_text() for g in globs for p in sorted((ROOT / "engine/core").glob(g))]
                for ns, globs in SWITCHES.items()}
    missing, stale = unserved(HEADER.read_text(), switches, UNSERVED)
    broken = selftest()
    for m in missing:
        print(f"{HEADER.relative_to(ROOT)}: {m} is named but its switch has no case for it")
    for m in stale:
        print(f"scripts/check_codes.py: UNSERVED lists {m}, which is served or not named")
    if missing or stale or broken:
        print("\n".join(broken))
        print(f"{len(missing)} named codes unserved, {len(stale)} stale exemptions", file=sys.stderr)
        return 1
    if fix:
        print(f"{len(found)} setting codes named")
    return 0


if __name__ == "__main__":
    sys.exit(main())
