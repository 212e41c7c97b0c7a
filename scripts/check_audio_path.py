#!/usr/bin/env python3
"""Fails when engine/AUDIO-PATH.md names a function, type or member that the
engine's sources do not have.

Every `Name` or `Class::member` in backticks is looked up: a member by its
qualified name in the sources or by its name in the class's own header, a
plain name as a word of the sources. Paths (with a slash or a dot) and
numbers are skipped.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
GUIDE = ROOT / "engine/AUDIO-PATH.md"


def main():
    if not GUIDE.exists():
        print("engine/AUDIO-PATH.md is missing", file=sys.stderr)
        return 1
    sources = {p: p.read_text() for p in (ROOT / "engine").rglob("*") if p.suffix in {".h", ".cpp", ".inc"}}
    everything = "\n".join(sources.values())
    missing = []
    for token in sorted(set(re.findall(r"`([^`]+)`", GUIDE.read_text()))):
        if "/" in token or "." in token or not re.fullmatch(r"[A-Za-z_]\w*(::\w+)?", token):
            continue
        if "::" in token:
            cls, member = token.split("::")
            if re.search(r"\b" + re.escape(token) + r"\b", everything):
                continue
            headers = [t for p, t in sources.items() if p.name == cls + ".h"]
            if any(re.search(r"\b" + re.escape(member) + r"\b", t) for t in headers):
                continue
            missing.append(token)
        elif not re.search(r"\b" + re.escape(token) + r"\b", everything):
            missing.append(token)
    if missing:
        print("engine/AUDIO-PATH.md names what the engine does not have: " + ", ".join(missing), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
