#!/usr/bin/env python3
"""Fails on a setting code written as a bare number, or named in an identifier.

The typed switches of an engine instance (getbd/setbd, getbb/setbb,
getbl/setbl, getbh/setbh, getbi/setbi, getbs/setbs, the commands of setbv,
and the array gets getab, getad, getah and getai over the bool, double,
16-bit and int codes) take a numbered code as their first argument;
engine/core/PrcsCodes.h names the codes, one namespace per switch. Every
call in engine/ and tools/ whose first argument is a number is reported
(with its name when the header has one). With --fix the named numbers are replaced by their names (and the
header is included where needed).

In the switches' own source files, and in the engine object's switches
(ENGINE_SWITCHES), a `case` label or a `code ==` test written as a number
fails as well. Anywhere in engine/, so does a `code ==` or `code !=` test
written as a number, and a row of a code table whose code is a number: a
table is an array (or a braced temporary) of a struct with an `int32_t code`
member. TABLES_ALLOWED lists the files whose tables keep numbers, each with
why (an entry whose file has none fails).

A typed call in engine/ whose code is a constant of its own file (a local
copy of a code, such as `constexpr int32_t kServe = 541;`) fails when the
header names that number for the call's switch: the call uses the header's
name. COPIES_ALLOWED lists the files that still keep such copies, each with
its count of calls and why; a file with another count fails.

And a `case` label written as a number fails anywhere in engine/: a case's
number means something (a mode, a kind, a stage, a message), so it gets a
name. CASES_ALLOWED lists the files whose labels stay numbers (byte counts,
version and dialect numbers, the pool's type codes), each with its count of
such labels and why; a file with another count fails.

It also fails on a code that the header names for a typed switch without
the instance serving it: each name (by its number) must be a case label, a
`code ==` test or a row of a code table in that switch's source files, or be
listed in UNSERVED with the reason it is left to the zero answer or to
another part. An UNSERVED entry that is served, or names no code, fails too.

And it fails on an identifier in engine/ named after a three-digit code
(letters then three digits, such as flag540 or kValue278; comments, string
literals and #include lines are not read): a name says what the value holds
and the code number goes in its comment. NUMBERED_ALLOWED lists the ones
kept, each with why; an entry no engine source still uses fails as well.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
HEADER = ROOT / "engine/core/PrcsCodes.h"
# Switch letter -> namespace of its codes.
SPACES = {"d": "dbl", "b": "bln", "l": "i32", "h": "i16", "i": "int_", "s": "txt", "v": "cmd"}
CALL = re.compile(r"\b((?:get|set)b([dblhisv])|geta([bdhi]))\(\s*(\d+)\s*(?=[,)])")
# Any typed call (its first argument follows the match), a bare number as an
# operand of a conditional, and a local set from a conditional.
CALL_ANY = re.compile(r"\b((?:get|set)b([dblhisv])|geta([bdhi]))\(")
COND_OPERAND = re.compile(r"(?:\?|:)\s*\(?\s*(\d+)\s*\)?(?=\s*(?::|$))")
COND_LOCAL = re.compile(r"\b(\w+)\s*=\s*([^;=]*\?[^;]*);")
# A case label or a code test written as a number.
BARE = re.compile(r"\bcase\s+(-?\d+)\s*(?=:)|\bcode\s*[!=]=\s*(-?\d+)\b")
# A code test written as a number, either way round.
CODE_TEST = re.compile(r"\bcode\s*[!=]=\s*(-?\d+)\b|(?<![\w.])(-?\d+)\s*[!=]=\s*code\b")
SOURCES = {".h", ".cpp", ".inc"}
# The source files of each namespace's get and set switches (engine/core).
SWITCHES = {
    "dbl": ("CorePrcsDbl.cpp", "CorePrcsElem.cpp", "CorePrcsCtls.cpp"),
    "bln": ("CorePrcsBool.cpp", "CorePrcsFlag.cpp"),
    "i32": ("CorePrcsWord.cpp",),
    "i16": ("CorePrcsWord.cpp",),
    "int_": ("CorePrcsInt.cpp",),
    "txt": ("CorePrcsText*.cpp",),
    "cmd": ("CorePrcsText.cpp",),
}
# The engine object's switches over the same codes (checked for bare labels
# only: what they serve is not the instance's).
ENGINE_SWITCHES = ("engine/plugin/CoreEngbSettings.cpp",)
# Named codes the instance's switches leave alone on purpose, with why.
UNSERVED = {
    ("bln", "kFalse"): "answers false in every state: the switch's zero answer",
    ("bln", "kReapplySetups"): "answered by the engine object (its popup-menu change flag), never sent to an instance",
    ("bln", "kThirdPage"): "nothing in the instance raises it: the zero answer keeps the program page",
    ("txt", "kMixPreset"): "answered by the engine object (the analysis's set-up), never sent to an instance",
    ("txt", "kSlotChoice"): "answered by the engine object (the popup-menu texts), never sent to an instance",
    ("bln", "kRebuildMap"): "answered by the engine object (the instance routing), never sent to an instance",
    ("bln", "kRebuildGrid"): "answered by the engine object (the processing host's grid), never sent to an instance",
    ("i32", "kFontColour"): "the font colour is the 16-bit switch's: the 32-bit switch gives the zero answer",
    ("i32", "kHostLatencyAligned"): "answered by the engine object (the processing host's latency)",
    ("i32", "kHostLatencyStored"): "answered by the engine object (the processing host's latency)",
    ("i32", "kHostLatencyStoredAligned"): "answered by the engine object (the processing host's latency)",
    ("bln", "kHostSilent"): "set on the engine object (the processing host's switch); the instance ignores it",
    ("bln", "kHostBypass"): "set on the engine object (the processing host's switch); the instance ignores it",
    ("i16", "kDl"): "no configuration key DL exists: the zero answer",
    ("int_", "kMonitorHold"): "answered by the engine object (the monitoring crossfader)",
    ("int_", "kMonitorRelease"): "answered by the engine object (the monitoring crossfader)",
    ("int_", "kStateBypass"): "answered by the engine object (the monitoring crossfader)",
    ("txt", "kMetaStored"): "answered by the engine object (its metadata texts), never sent to an instance",
    ("cmd", "kRoutingNumbers"): "answered by the engine object (the routing steps), never sent to an instance",
    ("txt", "kMetaText"): "answered by the engine object (its metadata texts), never sent to an instance",
    ("cmd", "kInstanceAdded"): "acted on by the display's engine link; no instance acts on it",
    ("cmd", "kProgramChange"): "sent before an exported program change; no instance acts on it",
    ("cmd", "kInstancesRebuilt"): "acted on by the display's engine link; no instance acts on it",
    ("cmd", "kBypassAll"): "acted on by the engine object (it raises every instance's bypass); no instance acts on it",
}
# Files whose code tables keep numbers, with why.
TABLES_ALLOWED = {
    "engine/remote/RemoteCmds.cpp": "the remote protocol's code-to-command pairs: the server answers these codes "
                                    "and the engine knows them only by number (not yet named)",
}
# Files whose case labels stay numbers: file -> (labels, why).
CASES_ALLOWED = {
    "engine/runtime/NumUtil.cpp": (3, "byte counts: the width of a PCM sample in bytes"),
    "engine/runtime/CorePool.cpp": (8, "the pool's type codes, each mapped to its element width in bytes "
                                       "(the type codes are not yet named)"),
    "engine/dsp/CoreWavr.cpp": (2, "byte counts: the width of a sample in the file"),
    "engine/documents/CoreFsysCntr.cpp": (4, "version numbers: each case reads the container version of its "
                                             "number (lda_1 to lda_4)"),
    "engine/documents/Dialects.cpp": (8, "dialect numbers: each case makes the reader of the dialect of its "
                                         "number (CoreXml2 to CoreXml8 for 2 to 8)"),
}
# Files whose typed calls still take local copies of named codes:
# file -> (calls, why).
COPIES_ALLOWED = {
    "engine/panel/CoreDsif.cpp": (53, "the display page's own code names, not yet moved to the header's"),
    "engine/panel/CoreDsifDisk.cpp": (17, "the display page's own code names, not yet moved to the header's"),
    "engine/panel/CoreDsifDyns.cpp": (1, "the display page's own code names, not yet moved to the header's"),
    "engine/panel/CoreDsifEvfs.cpp": (1, "the display page's own code names, not yet moved to the header's"),
    "engine/panel/CoreDsifGlob.cpp": (15, "the display page's own code names, not yet moved to the header's"),
    "engine/panel/CoreDsifList.cpp": (1, "the display page's own code names, not yet moved to the header's"),
    "engine/panel/CoreDsifMemo.cpp": (10, "the display page's own code names, not yet moved to the header's"),
    "engine/panel/CoreDsifPrms.cpp": (6, "the display page's own code names, not yet moved to the header's"),
    "engine/panel/CoreDsifProg.cpp": (4, "the display page's own code names, not yet moved to the header's"),
}
# A typed call whose code is a name (group 4, its qualifier dropped), and a
# constant of a file (name, number).
CALL_NAME = re.compile(r"\b((?:get|set)b([dblhisv])|geta([bdhi]))\(\s*(?:\w+::)*(k\w+)\s*(?=[,)])")
LOCAL_CONST = re.compile(r"\bconstexpr\s+(?:int32_t|int16_t|int)\s+(k\w+)\s*=\s*(\d+)\s*;")
# A case label written as a number.
CASE_LABEL = re.compile(r"\bcase\s+(-?\d+)\s*(?=:)")
# A struct with an `int32_t code` member (its body follows the match).
CODE_STRUCT = re.compile(r"\bstruct\s+(\w+)\s*(?:final\s*)?\{")
# An array of a struct (its type's last name in group 1) or a braced
# temporary of one (group 2), the opening brace of its rows last.
CODE_ROWS = re.compile(r"\b(\w+)\s+\w+\s*\[[^\]]*\]\s*=\s*\{|\b(\w+)\s*\{")
# An identifier named after a three-digit code, and what is blanked before
# looking for one: comments, string and character literals, #include lines.
NUMBERED = re.compile(r"\b[A-Za-z_]+[0-9]{3}_?\b")
NONCODE = re.compile("|".join([
    r'"(?:\\.|[^"\\\n])*"',  # string literals
    r"'(?:\\.|[^'\\\n])*'",  # character literals
    r"//[^\n]*",
    r"/\*.*?\*/",
    r"^[ \t]*#[ \t]*include[^\n]*",
]), re.S | re.M)
# Numbers in identifiers that are not codes, with what they are.
NUMBERED_ALLOWED = {
    "kInvLn368": "a number, not a code: -1 / ln 0.368",
    "kInvLn001": "a number, not a code: -1 / ln 0.01",
    "numNegInvLn001": "a number, not a code: -1 / ln 0.01",
    "kArr102": "a number, not a code: the 10.2 speaker arrangement",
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


def conditional(text):
    """Line numbers, call names, numbers and switch namespaces of the bare
    numbers that reach a typed call's code through a conditional: written in
    its first argument (`getbl(x ? 570 : 49, ...)`) or in the conditional a
    local of the file was set from (`code = x ? 570 : 49; getbl(code, ...)`)."""
    code = blank(text)
    local = {}
    for m in COND_LOCAL.finditer(code):
        local.setdefault(m.group(1), []).append(m.group(2))
    found = []
    for m in CALL_ANY.finditer(code):
        end, depth = m.end(), 0
        while end < len(code):
            c = code[end]
            if c in "([{":
                depth += 1
            elif c in ")]}":
                if depth == 0:
                    break
                depth -= 1
            elif c in ",;" and depth == 0:
                break
            end += 1
        arg = code[m.end():end].strip()
        sources = [arg] if "?" in arg else local.get(arg, [])
        line = code.count("\n", 0, m.start()) + 1
        for src in sources:
            for n in COND_OPERAND.finditer(src.strip()):
                found.append((line, m.group(1), n.group(1), SPACES[m.group(2) or m.group(3)]))
    return found


def bare(text):
    """Line numbers and numbers of the case labels and code tests of `text`
    written as numbers."""
    return [(text.count("\n", 0, m.start()) + 1, m.group(1) or m.group(2)) for m in BARE.finditer(text)]


def blank(text):
    """`text` with its comments, literals and #include lines blanked
    (line breaks kept)."""
    return NONCODE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def code_tests(text):
    """Line numbers and numbers of the code tests (`code ==` or `code !=`)
    of `text` written as numbers."""
    code = blank(text)
    return [(code.count("\n", 0, m.start()) + 1, m.group(1) or m.group(2)) for m in CODE_TEST.finditer(code)]


def copies(text, table):
    """Line numbers, names and header names of the typed calls of `text`
    whose code is a constant of `text` that `table` (namespace -> number ->
    name) names for the call's switch."""
    code = blank(text)
    local = {m.group(1): int(m.group(2)) for m in LOCAL_CONST.finditer(code)}
    found = []
    for m in CALL_NAME.finditer(code):
        space = SPACES[m.group(2) or m.group(3)]
        n = local.get(m.group(4))
        if n is not None and n in table[space]:
            found.append((code.count("\n", 0, m.start()) + 1, m.group(4), f"{space}::{table[space][n]}"))
    return found


def local_copies(paths, table, allowed):
    """The findings of copies() over the engine sources `paths`, less the
    files `allowed` with their exact count; then the allowances whose file
    has another count."""
    found, counts = [], {}
    for p in paths:
        rel = str(p.relative_to(ROOT))
        hits = copies(p.read_text(), table)
        counts[rel] = len(hits)
        if rel not in allowed:
            found += [f"{rel}:{line}: {name} copies prcscode::{n}; use the header's name" for line, name, n in hits]
    for rel, (n, _) in sorted(allowed.items()):
        if counts.get(rel, 0) != n:
            found.append(f"scripts/check_codes.py: COPIES_ALLOWED lists {n} calls with local copies of codes in {rel}, "
                         f"which has {counts.get(rel, 0)}")
    return found


def case_labels(text):
    """Line numbers and numbers of the case labels of `text` written as
    numbers (comments and literals left out)."""
    code = blank(text)
    return [(code.count("\n", 0, m.start()) + 1, m.group(1)) for m in CASE_LABEL.finditer(code)]


def cases(paths, allowed):
    """The findings of case_labels() over the engine sources `paths`, less
    the files `allowed` with their exact count; then the allowances whose
    file has another count."""
    found, counts = [], {}
    for p in paths:
        rel = str(p.relative_to(ROOT))
        labels = case_labels(p.read_text())
        counts[rel] = len(labels)
        if rel not in allowed:
            found += [f"{rel}:{line}: case label {num} written as a number; name what it means" for line, num in labels]
    for rel, (n, _) in sorted(allowed.items()):
        if counts.get(rel, 0) != n:
            found.append(f"scripts/check_codes.py: CASES_ALLOWED lists {n} case labels written as numbers in {rel}, "
                         f"which has {counts.get(rel, 0)}")
    return found


def closing(text, at):
    """The index of the brace closing the one at `at`."""
    depth = 0
    for i in range(at, len(text)):
        depth += {"{": 1, "}": -1}.get(text[i], 0)
        if depth == 0:
            return i
    return len(text)


def fields(text):
    """The top-level comma-separated parts of `text`, stripped."""
    parts, depth, start = [], 0, 0
    for i, c in enumerate(text):
        depth += 1 if c in "({[" else -1 if c in ")}]" else 0
        if c == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    parts.append(text[start:].strip())
    return parts


def code_structs(text):
    """Struct name -> position of its `int32_t code` member, for the
    structs of `text` (blanked) that have one."""
    found = {}
    for m in CODE_STRUCT.finditer(text):
        body = text[m.end():closing(text, m.end() - 1)]
        while re.search(r"\{[^{}]*\}", body):
            body = re.sub(r"\{[^{}]*\}", " ", body)
        members, at = [], None
        for decl in body.split(";"):
            decl = re.sub(r"^\s*(?:public|private|protected)\s*:", "", decl.split("=")[0]).strip()
            if not decl or "(" in decl or decl.startswith(("using ", "static ", "enum ", "struct ", "friend ")):
                continue
            names = [(re.findall(r"\w+", p) or [""])[-1] for p in fields(decl)]
            if "code" in names and re.match(r"(?:const\s+)?int32_t\s", decl):
                at = len(members) + names.index("code")
            members += names
        if at is not None:
            found[m.group(1)] = at
    return found


def table_rows(text, structs):
    """Line numbers and codes of the rows of `text`'s code tables (arrays or
    braced temporaries of the `structs`: name -> code position) written as
    numbers."""
    code = blank(text)
    found = []
    for m in CODE_ROWS.finditer(code):
        name = m.group(1) or m.group(2)
        if name not in structs or re.search(r"\b(?:struct|class|enum)\s+$", code[max(0, m.start() - 20):m.start()]):
            continue
        start = m.end() - 1
        end = closing(code, start)
        rows = [(start, end)]
        if m.group(1):
            rows, i = [], start + 1
            while i < end:
                if code[i] == "{":
                    j = closing(code, i)
                    rows.append((i, j))
                    i = j
                i += 1
        for a, b in rows:
            parts = fields(code[a + 1:b])
            at = structs[name]
            if at < len(parts) and re.fullmatch(r"-?\d+", parts[at]):
                found.append((code.count("\n", 0, a) + 1, parts[at]))
    return found


def tables(paths, allowed):
    """The findings of table_rows() over the engine sources `paths` (each
    file's structs, else its own header's, else a struct of that name that
    only one file defines), less the files `allowed`; then the allowances
    of files without such rows."""
    texts = {p: blank(p.read_text()) for p in paths if p.suffix in SOURCES}
    own = {p: code_structs(t) for p, t in texts.items()}
    anywhere = {}
    for p, s in own.items():
        for n, at in s.items():
            anywhere.setdefault(n, []).append(at)
    unique = {n: ats[0] for n, ats in anywhere.items() if len(ats) == 1}
    found, seen = [], set()
    for p, t in texts.items():
        structs = dict(unique)
        structs.update(own.get(p.with_suffix(".h"), {}))
        structs.update(own[p])
        rel = str(p.relative_to(ROOT))
        for line, num in table_rows(t, structs):
            seen.add(rel)
            if rel not in allowed:
                found.append(f"{rel}:{line}: a code table's row with code {num} written as a number")
    found += [f"scripts/check_codes.py: TABLES_ALLOWED lists {f}, which has no code table written in numbers"
              for f in sorted(set(allowed) - seen)]
    return found


def numbered(text):
    """Line numbers and names of the identifiers of `text` (a source file)
    named after a three-digit code, comments and literals left out."""
    code = NONCODE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)
    return [(code.count("\n", 0, m.start()) + 1, m.group(0)) for m in NUMBERED.finditer(code)]


def numbered_names(paths, allowed):
    """The findings of numbered() over the engine sources `paths`, less
    `allowed`; then the allowances that no source uses any more."""
    found, seen = [], set()
    for path in paths:
        if path.suffix not in SOURCES:
            continue
        for line, name in numbered(path.read_text()):
            seen.add(name)
            if name not in allowed:
                found.append(f"{path.relative_to(ROOT)}:{line}: {name} is named after a code number; "
                             "name what it holds and give the code in its comment")
    found += [f"scripts/check_codes.py: NUMBERED_ALLOWED lists {n}, which no engine source uses"
              for n in sorted(set(allowed) - seen)]
    return found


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
    switch = "switch (code) {\n  case kA: return;\n  case 84:\n  default: if (code == 7 || code == kB) return;\n}\n"
    if bare(switch) != [(3, "84"), (4, "7")] or bare("case ic::kA: x = code == ic::kB;") != []:
        bad.append("bare")
    calls = "getbs(5, nullptr); setbv(prcscode::cmd::kA, nullptr); setbv(12, ix); getbb(code, ix);"
    calls += " getab(154, &t); getab(prcscode::bln::kA, &t); getah(314, &t); fs->getas(name, o, false);"
    if [m.group(4) for m in CALL.finditer(calls)] != ["5", "12", "154", "314"]:
        bad.append("call")
    conds = ("int32_t l = e.getbl(s_ ? 570 : 49, nullptr);\nconst int32_t code = a ? 570 : (49);\n"
             "x = e.getbl(code, nullptr); y = e.getbb(a ? lc::kA : lc::kB, nullptr); z = getbh(n, 0);\n"
             "w = setbd(on ? dc::kA : 12, v); // getbl(a ? 1 : 2)\n")
    if conditional(conds) != [(1, "getbl", "570", "i32"), (1, "getbl", "49", "i32"), (3, "getbl", "570", "i32"),
                              (3, "getbl", "49", "i32"), (4, "setbd", "12", "dbl")]:
        bad.append("conditional")
    tests = "if (code != 572 || 67 == code) return; x = code == kA; y = n.code == 3; z = 4 != code; w = xcode == 5;\n"
    tests += "// code == 6\nlog(\"code == 7\");"
    if code_tests(tests) != [(1, "572"), (1, "67"), (1, "3"), (1, "4")]:
        bad.append("code tests")
    table = ("struct Row {\n  Sw sw;\n  int32_t code;  // code\n  Rule rule;\n  int f() const { return 1; }\n};\n"
             "struct Key {\n  uint32_t symbol;\n  uint8_t code;\n};\n"
             "struct Job {\n  Call call = Call::none;\n  int16_t a, b;\n  int32_t code = 0;\n};\n")
    structs = code_structs(blank(table))
    if structs != {"Row": 1, "Job": 3}:
        bad.append("code structs")
    rows = ("constexpr Row kRows[] = {\n    {Sw::A, dbl::kA, Rule::X}, {Sw::B, 155, Rule::Y},\n"
            "    {Sw::C, f(1, 2), Rule::Z},\n};\nconstexpr Key kKeys[] = {{XK_End, 35}};\n"
            "run(Job{Call::set, 1, 2, 327}); run(Job{Call::set, 1, 2, bln::kA}); const Row (&rows)[N] = x;\n")
    if table_rows(blank(rows), structs) != [(2, "155"), (6, "327")]:
        bad.append("table rows")
    labels = "switch (m) {\n  case kA: case 3: return;\n  // case 4:\n  case -1 : x = \"case 5:\"; case 'a': break;\n}\n"
    if case_labels(labels) != [(2, "3"), (4, "-1")]:
        bad.append("case labels")
    copied = ("constexpr int32_t kServe = 541;  // command\nconstexpr int16_t kOther = 7;\n"
              "e->setbv(kServe, nullptr); e->setbv(prcscode::cmd::kA, nullptr); e->getbb(code::kServe, x);"
              "\ne->setbv(kOther, nullptr); e->setbv(kUnknown, nullptr);\n")
    if copies(copied, {"cmd": {541: "kRoutingNumbers", 7: "kB"}, "bln": {}}) != [(3, "kServe", "cmd::kRoutingNumbers"),
                                                                             (4, "kOther", "cmd::kB")]:
        bad.append("copies")
    source = ('#include <ebur128.h>\nint16_t value278 = 0;  // code 278, kValue278\n'
              'log("flag540 raised"); uint16_t x = c001_ + kLn1234 + int16 + v12;\n/* owners287\n */ x = owners287;\n')
    if numbered(source) != [(2, "value278"), (3, "c001_"), (5, "owners287")]:
        bad.append("numbered")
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
                space = SPACES[m.group(2) or m.group(3)]
                n = table[space].get(int(m.group(4)))
                line = text.count("\n", 0, m.start()) + 1
                if n is None:
                    unnamed.append((line, m.group(1), m.group(4), space))
                    return m.group(0)
                hits.append((line, m.group(1), m.group(4), f"{space}::{n}"))
                return f"{m.group(1)}(prcscode::{space}::{n}"

            unnamed = []
            new = CALL.sub(name, text)
            rel = path.relative_to(ROOT)
            for line, fn, num, space in conditional(text):
                n = table[space].get(int(num))
                if n is None:
                    found.append(f"{rel}:{line}: {fn}(... {num} ...): a bare code through a conditional; "
                                 f"name it in prcscode::{space}")
                else:
                    found.append(f"{rel}:{line}: {fn}(... {num} ...) through a conditional names prcscode::{space}::{n}")
            for line, fn, num, n in hits:
                found.append(f"{rel}:{line}: {fn}({num}, ...) names prcscode::{n}")
            for line, fn, num, space in unnamed:
                found.append(f"{rel}:{line}: {fn}({num}, ...): a bare code; name it in prcscode::{space}")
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
    switchfiles = sorted({p for globs in SWITCHES.values() for g in globs for p in (ROOT / "engine/core").glob(g)})
    switchfiles += [ROOT / f for f in ENGINE_SWITCHES]
    for path in switchfiles:
        for line, num in bare(path.read_text()):
            found.append(f"{path.relative_to(ROOT)}:{line}: case label or code test {num} written as a number")
    sources = [p for p in sorted((ROOT / "engine").rglob("*")) if p.suffix in SOURCES]
    for path in sources:
        if path in switchfiles:
            continue
        for line, num in code_tests(path.read_text()):
            found.append(f"{path.relative_to(ROOT)}:{line}: code test {num} written as a number")
    found += tables(sources, TABLES_ALLOWED)
    found += cases([p for p in sources if p not in switchfiles], CASES_ALLOWED)
    found += local_copies(sources, table, COPIES_ALLOWED)
    if found and not fix:
        print("\n".join(found))
        print(f"{len(found)} setting codes or case labels written as numbers", file=sys.stderr)
        return 1
    misnamed = numbered_names(sorted((ROOT / "engine").rglob("*")), NUMBERED_ALLOWED)
    switches = {ns: [p.read_text() for g in globs for p in sorted((ROOT / "engine/core").glob(g))]
                for ns, globs in SWITCHES.items()}
    missing, stale = unserved(HEADER.read_text(), switches, UNSERVED)
    broken = selftest()
    for m in missing:
        print(f"{HEADER.relative_to(ROOT)}: {m} is named but its switch has no case for it")
    for m in stale:
        print(f"scripts/check_codes.py: UNSERVED lists {m}, which is served or not named")
    print("\n".join(misnamed), end="\n" if misnamed else "")
    if missing or stale or broken or misnamed:
        print("\n".join(broken))
        print(f"{len(missing)} named codes unserved, {len(stale)} stale exemptions, "
              f"{len(misnamed)} identifiers named after a code number (or stale allowances)", file=sys.stderr)
        return 1
    if fix:
        print(f"{len(found)} setting codes named")
    return 0


if __name__ == "__main__":
    sys.exit(main())
