#!/usr/bin/env python3
"""Checks that no two sources of one test program declare the same name at
file scope (globally or in an unnamed namespace).

A test program compiles its sources in batches, one translation unit each
(see TALVON_TEST_UNITY_BATCH), so two file-local helpers of the same name in
two sources of one program either fail to compile together or, as overloads,
let one source's call reach the other's helper. A program is every *.cpp of
a test folder (one whose CMakeLists.txt calls talvon_tests), or every
*ThreadedTest.cpp of it. Exits 1 and lists each name
with its sources when any is declared twice.

It also checks that every parameterised suite's instantiation
(INSTANTIATE_TEST_SUITE_P) gives a name generator: without one a case is
named by its index alone, which names another case once the list changes.

    python3 scripts/check_test_names.py
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent / "tests"

TOKEN = re.compile(
    r'//[^\n]*|/\*.*?\*/'                                    # comments
    r'|R"(?P<d>[^(\s]*)\(.*?\)(?P=d)"'                       # raw strings
    r'|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\''           # strings, characters
    r'|#[^\n]*(?:\\\n[^\n]*)*'                               # preprocessor lines
    r'|[A-Za-z_]\w*|\d[\w.\']*|::|->|\S', re.S)
IDENT = re.compile(r'[A-Za-z_]\w*$')
# Test macros at file scope (their names are not declarations of the source).
MACROS = {'TEST', 'TEST_F', 'TEST_P', 'TYPED_TEST', 'TYPED_TEST_P', 'TYPED_TEST_SUITE',
          'TYPED_TEST_SUITE_P', 'REGISTER_TYPED_TEST_SUITE_P', 'INSTANTIATE_TEST_SUITE_P',
          'GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST'}
KEYWORDS = {'const', 'constexpr', 'static', 'inline', 'struct', 'class', 'enum', 'union', 'using',
            'template', 'typename', 'namespace', 'void', 'int', 'double', 'float', 'bool', 'auto',
            'char', 'unsigned', 'long', 'short', 'extern', 'operator', 'thread_local', 'volatile',
            'signed', 'final', 'override', 'noexcept', 'alignas', 'typedef', 'decltype', 'sizeof'}


def tokens(text):
    for m in TOKEN.finditer(text):
        t = m.group(0)
        if not t.startswith(('//', '/*', '#')):
            yield t


def declared(stmt, names):
    """Adds the names one file-scope declaration (its tokens) declares."""
    if not stmt or stmt[0] in MACROS or stmt[0] == 'namespace':
        return
    if stmt[0] == 'using':
        if len(stmt) > 2 and stmt[2] == '=':
            names.add(stmt[1])
        return
    if stmt[0] == 'template':  # skip the parameter list
        depth = 0
        for i, t in enumerate(stmt):
            depth += (t == '<') - (t == '>')
            if depth == 0 and i > 0:
                stmt = stmt[i + 1:]
                break
    for i, t in enumerate(stmt):
        if t in ('(', '=', '[', '{'):
            break
        if t in ('struct', 'class', 'enum', 'union'):
            j = i + 1
            while j < len(stmt) and stmt[j] in ('class', 'struct'):
                j += 1
            if j < len(stmt) and IDENT.match(stmt[j]) and stmt[j] not in KEYWORDS:
                names.add(stmt[j])
            return
    # Functions and variables: the name before ( = [ { at the outer level,
    # and each further declarator of a list.
    angle, depth, skipping, prev = 0, 0, False, None
    for i, t in enumerate(stmt):
        if t == '<':
            angle += 1
        elif t == '>':
            angle = max(0, angle - 1)
        if angle == 0 and not skipping and t in ('(', '=', '[', ',', '{'):
            if prev and IDENT.match(prev) and prev not in KEYWORDS:
                if i >= 2 and stmt[i - 2] == '::':
                    return  # a member defined outside its class
                names.add(prev)
            if t == '(':
                return
            if t != ',':
                skipping, depth = True, 0
        if skipping:
            if t in ('(', '[', '{'):
                depth += 1
            elif t in (')', ']', '}'):
                depth -= 1
            elif t == ',' and depth == 0:
                skipping, prev = False, None
                continue
        prev = t
    if prev and not skipping and IDENT.match(prev) and prev not in KEYWORDS:
        names.add(prev)


def file_scope_names(path):
    names, stack, stmt, paren = set(), [], [], 0
    for t in tokens(path.read_text(encoding='utf-8')):
        at_file_scope = all(s == 'namespace' for s in stack)
        if t == '{':
            if at_file_scope and paren == 0:
                if stmt == ['namespace']:  # an unnamed namespace
                    stack.append('namespace')
                else:
                    declared(stmt, names)
                    stack.append('body')
                stmt = []
            else:
                stack.append('body')
            continue
        if t == '}':
            if stack:
                stack.pop()
            if all(s == 'namespace' for s in stack):
                stmt = []
            continue
        if not at_file_scope:
            continue
        paren += (t == '(') - (t == ')')
        if t == ';' and paren == 0:
            declared(stmt, names)
            stmt = []
        else:
            stmt.append(t)
    return names


def unnamed_instantiations(path):
    """Lines of the INSTANTIATE_TEST_SUITE_P calls in a source that pass no
    name generator (their fourth argument)."""
    text = path.read_text(encoding='utf-8')
    found = []
    toks = [(m.group(0), m.start()) for m in TOKEN.finditer(text)
            if not m.group(0).startswith(('//', '/*', '#'))]
    for k, (t, at) in enumerate(toks):
        if t != 'INSTANTIATE_TEST_SUITE_P' or k + 1 >= len(toks) or toks[k + 1][0] != '(':
            continue
        depth, args = 0, 1
        for t2, _ in toks[k + 1:]:
            if t2 in ('(', '[', '{'):
                depth += 1
            elif t2 in (')', ']', '}'):
                depth -= 1
                if depth == 0:
                    break
            elif t2 == ',' and depth == 1:
                args += 1
        if args < 4:
            found.append(text.count('\n', 0, at) + 1)
    return found


def main():
    unnamed = [f"{src.relative_to(ROOT.parent)}:{line}" for src in sorted(ROOT.rglob('*.cpp'))
               for line in unnamed_instantiations(src)]
    if unnamed:
        print("parameterised suites instantiated without a name generator:", file=sys.stderr)
        for u in unnamed:
            print("  " + u, file=sys.stderr)
    clashes = []
    for lists in sorted(ROOT.rglob('CMakeLists.txt')):
        if 'talvon_tests(' not in lists.read_text(encoding='utf-8'):
            continue
        folder = lists.parent
        sources = sorted(folder.glob('*.cpp'))
        threaded = [s for s in sources if s.name.endswith('ThreadedTest.cpp')]
        for program in ([s for s in sources if s not in threaded], threaded):
            where = {}
            for src in program:
                for name in file_scope_names(src):
                    where.setdefault(name, []).append(src.name)
            for name, files in sorted(where.items()):
                if len(files) > 1:
                    clashes.append(f"{folder.relative_to(ROOT.parent)}: {name} in {', '.join(files)}")
    if clashes:
        print("file-scope names declared by several sources of one test program:", file=sys.stderr)
        for c in clashes:
            print("  " + c, file=sys.stderr)
    return 1 if clashes or unnamed else 0


if __name__ == '__main__':
    sys.exit(main())
