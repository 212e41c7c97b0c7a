#!/usr/bin/env python3
"""Fails on any include that points from a lower layer to a later one.

Engine folders may include their own folder, lower folders and kernels/.
Folders that share a rank build on each other both ways. Kernels include
nothing of engine/. A test of folder X may include X, lower folders, the
test helpers of X and of lower folders, and tests/support; a kernel test may
include kernels/ and tests/support; of the test helpers, only the fake
engine (tests/support/FakeEngine.h) includes engine headers. Tests outside
kernels/ may include the fixture generators of tests/fixtures, which write
the skins they read. Fixture generators under tests/fixtures
may include anything, and so may the tests of tools/ and the third-party
host test under tests/juce, which check the tools and the built effect
against every part of the engine. The tools themselves are hosts and
generators: of the engine they include only the portable layer and the VST
2.4 numbers the effect shares; the demo library generator also writes the
engine's container format, so it may use the runtime and document layers,
and draws its skin's display fonts in the display's glyph order (the front
panel's text areas).
The wrapper plug-in (wrapper/) hosts the built effect and includes of the
engine only the VST 2.4 numbers; its tests likewise; nothing else includes
the wrapper.

Includes alone miss a dependency that only the linker sees: a class declared
in a header of one engine folder whose member functions are defined in a
source of another. Whoever includes the header may call them, so a lower
folder could reach a later one's code without an include. The check reports
every out-of-line member definition (`Class::member(`, at the start of a
line) in an engine source whose class is declared (with a body) only in
headers of other engine folders: a class belongs to the folder that defines
its members.
"""
import pathlib
import re
import sys

# Layer order, lowest first; folders in one inner list share a rank.
ORDER = [
    ["platform"], ["runtime"], ["vocabulary"], ["documents"], ["dsp"],
    ["blocks", "processors", "modulation"], ["program"], ["core"], ["library"],
    ["remote"], ["skin"], ["plugin"], ["panel"], ["editor"], ["entry"],
]
RANK = {name: i for i, group in enumerate(ORDER) for name in group}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = {".h", ".hpp", ".cpp", ".cc", ".inc"}
# What the tools may include of engine/.
TOOL_ENGINE = ("engine/platform/", "engine/plugin/VstCodes.h")
# What the wrapper and its tests may include of engine/.
WRAPPER_ENGINE = ("engine/plugin/VstCodes.h",)
# What the fake engine of the panel's tests may include of engine/.
SUPPORT_ENGINE = {
    "FakeEngine.h": ("engine/core/InstanceApi.h", "engine/plugin/CoreEngn.h", "engine/runtime/CoreHndl.h"),
}
# What the demo library generator may include besides.
DEMO_ENGINE = ("engine/runtime/", "engine/documents/", "engine/panel/CoreTxta.h")


def allowed(src: pathlib.PurePosixPath, inc: str) -> bool:
    parts = src.parts
    target = inc.split("/")
    if len(target) < 2 or target[0] not in ("engine", "kernels", "tests", "wrapper"):
        return True  # local or system include
    if parts[0] == "wrapper":
        return target[0] == "wrapper" or inc in WRAPPER_ENGINE
    if target[0] == "wrapper":
        return parts[0] == "tests" and parts[1] == "wrapper"
    if parts[0] == "tests" and parts[1] == "wrapper":
        return target[0] == "wrapper" or inc in WRAPPER_ENGINE or target[1] in ("support", "wrapper")
    if parts[0] == "kernels":
        return target[0] == "kernels"
    if parts[0] == "engine":
        if target[0] == "kernels":
            return True
        if target[0] != "engine":
            return False
        return RANK.get(target[1], 1 << 30) <= RANK.get(parts[1], -1)
    if parts[0] == "tools":
        if len(parts) > 1 and parts[1] == "demo" and inc.startswith(DEMO_ENGINE):
            return True
        return target[0] != "engine" or inc.startswith(TOOL_ENGINE)
    if parts[0] == "tests":
        folder = parts[1]
        if folder in ("fixtures", "tools", "juce"):
            return True  # fixture generators and host tests may use any part of the engine and its tests
        if target[0] == "tests":
            if target[1] in ("support", folder):
                return True
            if target[1] == "fixtures":
                return folder != "kernels"  # the generated fixtures (skins) tests read
            return folder != "kernels" and RANK.get(target[1], 1 << 30) <= RANK.get(folder, -1)
        if folder == "kernels":
            return target[0] == "kernels"
        if target[0] == "kernels":
            return True
        if folder == "support":
            # The fake engine builds a real engine object over scripted
            # instances; only that helper reaches into the engine.
            return len(parts) > 2 and parts[2] in SUPPORT_ENGINE and inc in SUPPORT_ENGINE[parts[2]]
        return RANK.get(target[1], 1 << 30) <= RANK.get(folder, -1)
    return True


# A class declared with a body at the start of a line (not a forward
# declaration, not a nested class).
CLASS_DECL = re.compile(r"^(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)\b(?!\s*;)[^;]*$")
# An out-of-line member definition at the start of a line: the class name
# before the last `::` ahead of the parameter list.
MEMBER_DEF = re.compile(r"^(?![\s#/])(?!return\b|using\b|namespace\b)[^;=(){}]*?\b([A-Za-z_]\w*)::(~?[A-Za-z_]\w*|operator[^(]*)\s*\(")


def declared_classes(text: str) -> set:
    names = set()
    for line in text.splitlines():
        m = CLASS_DECL.match(line)
        if m:
            names.add(m.group(1))
    return names


def split_definitions(root: pathlib.Path) -> list:
    """Members defined in one engine folder of classes declared in another."""
    homes = {}  # class name -> engine folders whose headers declare it
    sources = []
    for path in sorted((root / "engine").rglob("*")):
        if not path.is_file() or path.suffix not in SOURCES:
            continue
        rel = pathlib.PurePosixPath(path.relative_to(root).as_posix())
        text = path.read_text(encoding="utf-8", errors="replace")
        if path.suffix in (".h", ".hpp", ".inc"):
            for name in declared_classes(text):
                homes.setdefault(name, set()).add(rel.parts[1])
        else:
            sources.append((rel, text))
    bad = []
    for rel, text in sources:
        folder = rel.parts[1]
        local = declared_classes(text)
        seen = set()
        for n, line in enumerate(text.splitlines(), 1):
            m = MEMBER_DEF.match(line)
            if not m:
                continue
            name = m.group(1)
            where = homes.get(name)
            if name in local or not where or folder in where or name in seen:
                continue
            seen.add(name)
            bad.append(f"{rel}:{n}: defines members of {name}, declared in engine/{'/'.join(sorted(where))}")
    return bad


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent
    bad = []
    for top in ("engine", "kernels", "tests", "tools", "wrapper"):
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            rel = pathlib.PurePosixPath(path.relative_to(root).as_posix())
            if rel.parts[0] == "engine" and rel.parts[1] not in RANK:
                bad.append(f"{rel}: folder engine/{rel.parts[1]} has no place in the layer order")
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for n, line in enumerate(text.splitlines(), 1):
                m = INCLUDE.match(line)
                if m and not allowed(rel, m.group(1)):
                    bad.append(f"{rel}:{n}: includes {m.group(1)}")
    bad += split_definitions(root)
    for b in bad:
        print(f"layer violation: {b}", file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
