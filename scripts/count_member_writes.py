#!/usr/bin/env python3
"""Counts the tests' direct writes of an engine instance's data members.

The data members are read from the class body of CorePrcs
(engine/core/CorePrcs.h): every declaration at the class's own level that is
not a function. A write is an assignment (`=`, `+=`, ..., `++`, `--`) or a
changing call (`store`, `fetch_add`, `exchange`, `assign`, `clear`, ...) on
a path that starts at an instance and reaches the member through `.` and
`[...]` only (`p.sizes.work = 0`, `rig.p->trims[1] = 2`, `q.onetap.assign(..)`);
what is written behind a handle the member holds (`p.prog->smooth = 0`) is the
pointee's state and not counted. An instance is a name a test file declares
as one (`CorePrcs& p`, `unique_ptr<CorePrcs> inst`, `auto p = rig.build(..)`,
`CorePrct p(..)`) or the `p` of a rig (`rig.p`).

Usage: count_member_writes.py [--list] [folder ...]   (default: tests)
Prints the total and the count per folder, then how many of them are the
named hooks' own bodies (tests/core/PrcsHooks.h) and how many are in the
tests themselves; --list prints every write.
"""
import collections
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
HEADER = ROOT / "engine/core/CorePrcs.h"
HOOKS = ROOT / "tests/core/PrcsHooks.h"

def strip_comment(line):
    i = line.find("//")
    return line if i < 0 else line[:i]


def statements(text):
    """The statements at the class's own level: nested bodies left out, a
    function's body ending its statement."""
    code = "\n".join(strip_comment(l) for l in text.splitlines())
    start = re.search(r"^class CorePrcs\b[^{]*\{", code, re.M).end()
    depth, stmt = 1, ""
    for ch in code[start:]:
        if ch == "{":
            depth += 1
            if depth == 2:
                stmt += "{}"
            continue
        if ch == "}":
            depth -= 1
            if depth == 0:
                break
            if depth == 1 and "(" in stmt.split("{}")[0] and "=" not in stmt.split("(")[0]:
                yield stmt.strip()
                stmt = ""
            continue
        if depth > 1:
            continue
        if ch == ";":
            yield stmt.strip()
            stmt = ""
        else:
            stmt += ch


def members():
    """The data member names of CorePrcs."""
    names = set()
    for s in statements(HEADER.read_text()):
        s = re.sub(r"^(public|private|protected):", "", s).strip()
        if not s or re.match(r"(static|using|friend|typedef|template|struct|class|enum)\b", s):
            continue
        fp = re.search(r"\(\s*\*\s*(\w+)\s*\)\s*\(", s)  # function pointer member
        if fp:
            names.add(fp.group(1))
            continue
        head = re.sub(r"<[^<>]*(<[^<>]*>[^<>]*)*>", "", s)  # template arguments
        head = head.split("=")[0].split("{}")[0]
        if "(" in head and not re.search(r"\w\s*\{\}", s.split("(")[0]):
            continue  # a function (or a member built with parentheses: none here)
        body = re.sub(r"<[^<>]*(<[^<>]*>[^<>]*)*>", "", s)
        body = re.sub(r"\{\}", "", body)
        body = re.sub(r"\([^()]*\)", "", body)
        body = re.sub(r"=[^,]*", "", body)
        body = re.sub(r"\[[^\]]*\]", "", body)
        parts = body.split(",")
        first = re.findall(r"\w+", parts[0])
        if len(first) >= 2:
            names.add(first[-1])
        for p in parts[1:]:
            w = re.findall(r"\w+", p)
            if w:
                names.add(w[-1])
    return names


DECLS = [
    re.compile(r"\bCorePrc[st]\s*[&*]\s*(\w+)"),
    re.compile(r"\b(?:unique|shared)_ptr<\s*CorePrc[st]\s*>\s*(\w+)"),
    re.compile(r"\bCorePrc[st]\s+(\w+)\s*[({]"),
    re.compile(r"\bauto\s+(\w+)\s*=\s*(?:\w+(?:\.|->))?(?:build|booted|instance|load)\w*\("),
    re.compile(r"\bauto\s+(\w+)\s*=\s*std::make_(?:unique|shared)<CorePrc[st]>"),
]
CHANGERS = ("store", "fetch_add", "fetch_sub", "fetch_or", "exchange", "assign", "clear", "resize",
            "push_back", "emplace_back", "reset", "swap", "insert", "erase")
OPS = r"(?:(?<![=!<>])=(?!=)|\+=|-=|\*=|/=|\|=|&=|\^=|\+\+|--|\.(?:%s)\()" % "|".join(CHANGERS)


def writes(path, mems):
    text = path.read_text(errors="replace")
    inst = {"p"} if re.search(r"\brig\.p\b|\brig\.p->|\br\.p\b", text) else set()
    for d in DECLS:
        inst.update(d.findall(text))
    if not inst:
        return []
    names = "|".join(sorted(inst, key=len, reverse=True))
    mem = "|".join(sorted(mems, key=len, reverse=True))
    # instance . member (. field | [index])* op   ; or ++/-- in front.
    after = re.compile(
        r"(?<![\w.>])(?:\w+\.)*(?:\(\*)?(?:%s)\)?(?:\.|->)(%s)\b((?:\.\w+\b(?!\()|\[[^\]]*\])*)\s*%s" % (names, mem, OPS))
    before = re.compile(r"(?:\+\+|--)\s*(?:\w+\.)*(?:%s)(?:\.|->)(%s)\b" % (names, mem))
    found = []
    for n, line in enumerate(text.splitlines(), 1):
        code = strip_comment(line)
        for m in after.finditer(code):
            found.append((n, m.group(1), code.strip()))
        for m in before.finditer(code):
            found.append((n, m.group(1), code.strip()))
    return found


def main(argv):
    listing = "--list" in argv
    folders = [a for a in argv if not a.startswith("--")] or ["tests"]
    mems = members()
    total = hooked = 0
    per = collections.Counter()
    for folder in folders:
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h") or not path.is_file():
                continue
            w = writes(path, mems)
            rel = path.relative_to(ROOT)
            per[str(rel.parent)] += len(w)
            total += len(w)
            if rel == HOOKS.relative_to(ROOT):
                hooked += len(w)
            if listing:
                for n, m, code in w:
                    print("%s:%d: %s: %s" % (rel, n, m, code))
    for k in sorted(per):
        if per[k]:
            print("%6d  %s" % (per[k], k))
    print("%6d  total" % total)
    print("%6d  of them in the named hooks (%s)" % (hooked, HOOKS.relative_to(ROOT)))
    print("%6d  of them in the tests themselves" % (total - hooked))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
