#!/usr/bin/env python3
"""Fails when engine/LOCKS.md and the locks declared in the code differ.

A lock is a declaration, in engine/, kernels/ or wrapper/, of a `CoreSema`,
a `CoreRwlk` or a standard mutex (by value, behind a handle or pointer
holder, or in a container of them): a member (named `Owner::name` after its
innermost class or struct), a variable at file or namespace scope (named
after its file: `Logger::writing` for engine/runtime/Logger.cpp) or a
function's static (named after the function: `CoreRsmp::listLock()`).
References and raw pointers to a lock are not locks of their own.

In the tables under "## The locks" in engine/LOCKS.md, the first cell of a
row names locks in backticks: `Owner::name`, or a bare `name` after an
`Owner::name` or an `Owner` of the same cell (`CoreEngb::listlock_`,
`creation_`; `Logger` `draining`); namespaces, `std::` types and paths
are left out. Every lock of the code must be named there, and every name there must
be a lock of the code.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
GUIDE = ROOT / "engine/LOCKS.md"
TOPS = ("engine", "kernels", "wrapper")
SOURCES = {".h", ".cpp", ".inc"}

NONCODE = re.compile("|".join([
    r'"(?:\\.|[^"\\\n])*"',
    r"'(?:\\.|[^'\\\n])*'",
    r"//[^\n]*",
    r"/\*.*?\*/",
    r"^[ \t]*#[^\n]*",
]), re.S | re.M)
LOCK_TYPE = r"(?:std::(?:mutex|shared_mutex|recursive_mutex|timed_mutex)|CoreSema|CoreRwlk)"
HOLDER = r"(?:CoreHndl|std::unique_ptr|std::shared_ptr|CoreBarr|CoreArry|std::vector|std::array)"
DECL = re.compile(
    r"^(?:(?:mutable|static|inline|thread_local|constinit)\s+)*"
    r"(?:" + LOCK_TYPE + r"|" + HOLDER + r"\s*<\s*(?:" + HOLDER + r"\s*<\s*)?" + LOCK_TYPE + r"[^;{}]*>)"
    r"\s+(?P<names>[A-Za-z_]\w*(?:\s*\[[^\]]*\])?(?:\s*,\s*[A-Za-z_]\w*(?:\s*\[[^\]]*\])?)*)\s*(?:=.*)?$", re.S)
NEW_STATIC = re.compile(r"^static\s+auto\s*\*\s*(\w+)\s*=\s*new\s+" + LOCK_TYPE + r"\b", re.S)
CLASS_HEAD = re.compile(r"(?<!enum\s)\b(?:class|struct|union)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)(?:\s+final)?\s*(?::[^{;]*)?$", re.S)
FUNC_HEAD = re.compile(r"((?:\w+::)*~?\w+)\s*\([^;]*\)\s*(?:const|noexcept|override|final|mutable|->[^{;]*|\s)*"
                       r"(?::\s*[^{;]*)?$", re.S)
CONTROL = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof", "static_assert"}


def blank(text):
    return NONCODE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def declared(path, text):
    """(owner, name, line) of the locks `text` (the source at `path`)
    declares."""
    code = blank(text)
    stem = path.stem
    found = []
    # Scope stack: ("class", name), ("func", owner, name), ("ns",), ("block",).
    stack = []
    start = 0

    def scope_of_statement(stmt, at):
        s = re.sub(r"^(?:(?:public|private|protected)\s*:\s*)+", "", " ".join(stmt.split()))
        m = NEW_STATIC.match(s)
        names = []
        static = s.startswith("static ")
        if m:
            names = [m.group(1)]
        else:
            m = DECL.match(s)
            if m and "(" not in m.group("names"):
                names = [re.match(r"\w+", n.strip()).group(0) for n in m.group("names").split(",")]
        if not names:
            return
        kinds = [e for e in stack if e[0] in ("class", "func")]
        inner = kinds[-1] if kinds else None
        line = code.count("\n", 0, at) + 1
        if inner is None:
            for n in names:
                found.append((stem, n, line))
        elif inner[0] == "class":
            for n in names:
                found.append((inner[1], n, line))
        elif static:
            # A function's static: the lock the function hands out.
            found.append((inner[1], inner[2] + "()", line))
        else:
            # A function's own lock, handed to the jobs it starts.
            for n in names:
                found.append((inner[1], n, line))

    for i, c in enumerate(code):
        if c not in ";{}":
            continue
        stmt = code[start:i]
        at = start + (len(stmt) - len(stmt.lstrip()))
        start = i + 1
        if c == ";":
            if not stack or stack[-1][0] != "block" or any(e[0] == "func" for e in stack):
                scope_of_statement(stmt, at)
            continue
        if c == "}":
            if stack:
                stack.pop()
            continue
        # An opening brace: what does it open?
        head = " ".join(stmt.split())
        m = CLASS_HEAD.search(head)
        if m and "(" not in head.split(m.group(0))[0][-1:]:
            stack.append(("class", m.group(1)))
            continue
        if re.search(r"\bnamespace\b[^()]*$", head) or re.match(r'^extern\s*$', head):
            stack.append(("ns",))
            continue
        m = FUNC_HEAD.search(head)
        in_func = any(e[0] == "func" for e in stack)
        if m and not in_func and m.group(1).split("::")[-1] not in CONTROL and "=" not in head.split("(")[0]:
            parts = m.group(1).split("::")
            owner = parts[-2] if len(parts) > 1 else next((e[1] for e in reversed(stack) if e[0] == "class"), stem)
            stack.append(("func", owner, parts[-1]))
            continue
        # A declaration with a braced initialiser ends at this brace.
        if not in_func or head.startswith("static "):
            scope_of_statement(stmt, at)
        stack.append(("block",))
    return found


def documented(guide):
    """(owner, name) pairs the rows under "## The locks" name."""
    text = guide.split("## The locks", 1)[1] if "## The locks" in guide else ""
    named = set()
    for line in text.splitlines():
        if not line.startswith("|") or line.startswith("|---"):
            continue
        cell = line.split("|")[1]
        if cell.strip() == "Lock":
            continue
        owner = None
        for token in re.findall(r"`([^`]+)`", cell):
            token = token.strip()
            if token.startswith("std::") or "/" in token or "." in token:
                continue
            parts = token.split("::")
            if len(parts) >= 2:
                owner = parts[-2]
                named.add((owner, parts[-1]))
            elif re.fullmatch(r"\w+\(\)|\w+", token):
                if re.fullmatch(r"[A-Z]\w*", token) and not token.endswith("_"):
                    owner = token
                elif owner is not None:
                    named.add((owner, token))
    return named


def selftest():
    src = ("namespace x {\nstd::mutex& listLock() {\n  static std::mutex m;\n  return m;\n}\n"
           "std::mutex writing;\n}\nclass A {\n  struct B {\n    CoreSema lock;\n  };\n"
           "  CoreSema a_, b_;\n  CoreSema c_{SemaUse::mutex, 1};\n  CoreSema& lock() { return a_; }\n"
           "  CoreHndl<CoreSema> h_;\n  CoreBarr<CoreHndl<CoreSema>> locks;\n  CoreSema* p_;\n"
           "  void f(CoreSema& s) { CoreSema local; static auto* m = new std::mutex; }\n};\n"
           "int32_t A::g() {\n  if (x) {\n    CoreSema t;\n  }\n  return 0;\n}\n")
    got = sorted((o, n) for o, n, _ in declared(pathlib.Path("File.cpp"), src))
    want = sorted([("File", "listLock()"), ("File", "writing"), ("B", "lock"), ("A", "a_"), ("A", "b_"),
                   ("A", "c_"), ("A", "h_"), ("A", "locks"), ("A", "local"), ("A", "f()"), ("A", "t")])
    bad = [] if got == want else [f"check_locks self-test: declarations {got}, expected {want}"]
    doc = ("## The locks\n| Lock | x |\n|---|---|\n| `A::a_`, `b_`; `File` `writing`, `listLock()` (`std::mutex`) | x |\n"
           "| `plat::Thread::startMutex_` | x |\n")
    want_doc = {("A", "a_"), ("A", "b_"), ("File", "writing"), ("File", "listLock()"), ("Thread", "startMutex_")}
    if documented(doc) != want_doc:
        bad.append(f"check_locks self-test: documented {sorted(documented(doc))}")
    return bad


def main():
    problems = selftest()
    code = {}
    for top in TOPS:
        for path in sorted((ROOT / top).rglob("*")):
            if path.suffix not in SOURCES:
                continue
            for owner, name, line in declared(path, path.read_text(errors="replace")):
                code.setdefault((owner, name), f"{path.relative_to(ROOT)}:{line}")
    named = documented(GUIDE.read_text())
    for key in sorted(set(code) - named):
        problems.append(f"{code[key]}: lock {key[0]}::{key[1]} is not in engine/LOCKS.md")
    for key in sorted(named - set(code)):
        problems.append(f"engine/LOCKS.md names {key[0]}::{key[1]}, which the code does not declare")
    if problems:
        print("\n".join(problems))
        print(f"{len(problems)} differences between engine/LOCKS.md and the code's locks", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
