#!/usr/bin/env python3
"""Reopen time of a headless Ardour 7 session with eight plug-in instances.

Builds four sessions at 48 kHz, each with eight stereo tracks: one without
plug-ins, one with Debian's LSP "Impulse Responses Stereo" (lsp-plugins-vst)
on every track playing the demo Room program's kernel file (Room.wav, both
channels, wet only: the state chunk of bench/LspChunk.h, written into the
saved session), one with the effect library (VST 2.4) and one with the
wrapper plug-in ZUQ.vst3 on every track playing the demo Room program. Then
reopens them in turn, several rounds (the order turning from round to round,
so that a spell of the machine's load falls on every session alike), and
prints the medians: the time `load_session` takes (Ardour makes every
plug-in and restores its state on that call) and the whole run of the Lua
tool (start-up, open, close), with each plug-in session's ratio to the LSP
session's. The goal: the effect's sessions open within 1.5x the LSP
session's time.

Run under `taskset -c 2-7`. Everything is written below a temporary folder.
Exit status: 0 measured, 1 a step failed, 77 Ardour or the LSP plug-ins are
not installed.
"""
import argparse
import base64
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "hosts", "ardour"))
from ardour_session import LUA, SCANNER, SCANNER3, Session, bundle_copy, install, run  # noqa: E402

LSP_FOLDER = "/usr/lib/vst/lsp-plugins"
LSP_FILE = "impulse-responses-stereo.so"
PROGRAM = "Room"
KINDS = ["none", "lsp", "vst2", "vst3"]
LABELS = {"none": "no plug-ins", "lsp": "LSP Impulse Responses Stereo", "vst2": "talvoncore (VST 2.4)",
          "vst3": "ZUQ.vst3"}


def lsp_chunk(unique_id, wav):
    """The state of "Impulse Responses Stereo" with unique ID `unique_id` playing the two channels of `wav`
    as its left and right kernels, wet only: the same bytes bench/LspChunk.h writes."""
    def number(name, value):
        return struct.pack(">I", len(name) + 1 + 4) + name.encode() + b"\0" + struct.pack(">f", value)

    def path(name, value):
        return struct.pack(">I", len(name) + 1 + len(value) + 1) + name.encode() + b"\0" + value.encode() + b"\0"

    records = (number("dry", 0.0) + number("wet", 1.0) + number("g_out", 1.0) + path("ifn0", wav)
               + number("cs_l", 1.0) + number("cs_r", 2.0) + number("mk_l", 1.0) + number("mk_r", 1.0))
    state = b"LSPU" + struct.pack(">II", len(records), 3000) + b"LSPU" + records
    head = b"CcnK" + b"\0" * 4 + b"FBCh" + struct.pack(">iiiii", 1, unique_id, 3000, 0, 0)
    head += b"\0" * (156 - len(head)) + struct.pack(">I", len(state))
    bank = head + state
    return bank[:4] + struct.pack(">I", len(bank) - 8) + bank[8:]


def give_lsp_state(session_file, wav):
    """Writes the LSP state chunk into every LSP insert of the saved session; the count of inserts."""
    tree = ET.parse(session_file)
    count = 0
    for proc in tree.getroot().iter("Processor"):
        for vst in proc.iter("lxvst"):
            chunk = vst.find("chunk")
            if chunk is None:
                continue
            unique_id = int(proc.get("unique-id") or vst.get("unique-id") or "0")
            chunk.text = base64.b64encode(lsp_chunk(unique_id, wav)).decode()
            count += 1
    tree.write(session_file, encoding="UTF-8", xml_declaration=True)
    return count


class Bench:
    def __init__(self, root, rate, paths):
        self.host = Session(root, rate)
        self.rate = rate
        self.paths = paths
        self.lua_file = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ardour_reopen.lua")

    def folder(self, name):
        """The folder of session `name`."""
        return os.path.join(self.host.root, "sessions", name)

    def lua(self, step, name, **extra):
        """Runs one step of ardour_reopen.lua on session `name`; its report lines as (what, microseconds)
        and the tool's whole run in seconds."""
        report = os.path.join(self.host.root, f"report-{name}.txt")
        if os.path.exists(report):
            os.remove(report)
        env = dict(self.host.env, TV_STEP=step, TV_DIR=self.folder(name), TV_NAME=name,
                   TV_REPORT=report, TV_RATE=str(self.rate), **self.paths,
                   **{k: str(v) for k, v in extra.items()})
        start = time.monotonic()
        run([LUA, self.lua_file], env, f"the session step '{step}' of '{name}'")
        whole = time.monotonic() - start
        with open(report) as f:
            marks = {line.split()[0]: int(line.split()[1]) for line in f if line.strip()}
        return marks, whole


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--effect", required=True, help="the built talvoncore library")
    parser.add_argument("--demo", required=True, help="talvon-demo")
    parser.add_argument("--render", required=True, help="talvon-render (lists the programs)")
    parser.add_argument("--vst3", required=True, help="the built ZUQ.vst3 bundle or its module")
    parser.add_argument("--build", help="a build folder whose install lays out the effect folder")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--tracks", type=int, default=8)
    parser.add_argument("--settle", type=float, default=8.0, help="seconds the new sessions run before saving")
    parser.add_argument("--kinds", default=",".join(KINDS))
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    lsp = os.path.join(LSP_FOLDER, LSP_FILE)
    if shutil.which(LUA) is None or not os.path.exists(SCANNER) or not os.path.exists(SCANNER3):
        print("Ardour 7 is not installed: skipped")
        return 77
    if not os.path.exists(lsp):
        print("lsp-plugins-vst is not installed: skipped")
        return 77
    kinds = args.kinds.split(",")

    root = tempfile.mkdtemp(prefix="talvon-reopen-")
    try:
        folder = os.path.join(root, "effect")
        os.makedirs(folder)
        library = install(args, folder)
        bundle, module, _ = bundle_copy(args, os.path.join(root, "vst3"))
        # A copy of the LSP plug-in's loader in a folder of its own, so that
        # only it is scanned (it finds LSP's shared library where Debian puts it).
        lsp_folder = os.path.join(root, "lsp-plugin")
        os.makedirs(lsp_folder)
        lsp_copy = os.path.join(lsp_folder, LSP_FILE)
        shutil.copy(lsp, lsp_copy)
        paths = {"LXVST_PATH": f"{folder}:{lsp_folder}", "VST3_PATH": os.path.dirname(bundle)}
        bench = Bench(root, 48000, paths)
        bench.host.scan(library)
        lsp_scan = bench.host.scan(lsp_copy)
        bench.host.scan(module, bundle)
        lsp_name = next((line.split(":", 1)[1].strip() for line in lsp_scan.splitlines()
                         if line.strip().startswith("Name:")), None)
        cache = os.path.join(bench.host.env["XDG_CACHE_HOME"], "ardour7", "vst")
        if lsp_name is None and os.path.isdir(cache):
            for entry in os.listdir(cache):
                for info in ET.parse(os.path.join(cache, entry)).getroot().iter():
                    if info.get("binary", "").endswith(LSP_FILE) or info.get("name", "").endswith("Stereo"):
                        lsp_name = lsp_name or info.get("name")
        if lsp_name is None:
            raise RuntimeError("the LSP plug-in's name is not in the scan:\n" + lsp_scan[-2000:])

        listing = run([args.render, "--library", library, "--list"], None, "the program list")
        number = next((int(line.split()[0]) for line in listing.splitlines() if line.split()[1:2] == [PROGRAM]), None)
        if number is None:
            raise RuntimeError(f"the effect offers no program '{PROGRAM}'")
        wav = os.path.join(folder, "data", "Vectors", "Room.wav")
        if not os.path.exists(wav):
            raise RuntimeError(f"the demo library has no {wav}")
        setups = {
            "none": {},
            "lsp": {"TV_EFFECT": lsp_name, "TV_KIND": "LXVST"},
            "vst2": {"TV_EFFECT": "talvoncore", "TV_KIND": "LXVST", "TV_PRESET": f"VST:%s:{number:04d}"},
            "vst3": {"TV_EFFECT": "ZUQ", "TV_KIND": "VST3", "TV_PRESET": f"VST3-P:%s:{number:04d}"},
        }
        for kind in kinds:
            bench.lua("create", kind, TV_TRACKS=args.tracks, TV_SETTLE=args.settle, **setups[kind])
            if kind == "lsp":
                given = give_lsp_state(os.path.join(bench.folder(kind), kind + ".ardour"), wav)
                if given != args.tracks:
                    raise RuntimeError(f"the LSP session holds {given} plug-in states, not {args.tracks}")

        opened = {k: [] for k in kinds}
        whole = {k: [] for k in kinds}
        for r in range(args.rounds):
            order = kinds[r % len(kinds):] + kinds[:r % len(kinds)]
            for kind in order:
                marks, seconds = bench.lua("reopen", kind)
                opened[kind].append((marks["opened"] - marks["open"]) / 1e6)
                whole[kind].append(seconds)
                print(f"round {r} {kind}: load_session {opened[kind][-1]:.2f} s, "
                      f"close {(marks['closed'] - marks['opened']) / 1e6:.2f} s, whole run {seconds:.2f} s", flush=True)

        print(f"\nload average {os.getloadavg()[0]:.1f}; medians of {args.rounds} rounds")
        print("| session | load_session, s | ratio to LSP | whole run, s | ratio to LSP |")
        print("|---|---|---|---|---|")
        ref_open = statistics.median(opened["lsp"]) if "lsp" in kinds else None
        ref_whole = statistics.median(whole["lsp"]) if "lsp" in kinds else None
        for kind in kinds:
            o, w = statistics.median(opened[kind]), statistics.median(whole[kind])
            ro = f"{o / ref_open:.2f}" if ref_open else ""
            rw = f"{w / ref_whole:.2f}" if ref_whole else ""
            print(f"| {LABELS[kind]} | {o:.2f} | {ro} | {w:.2f} | {rw} |")
    except (RuntimeError, ValueError, OSError, KeyError) as e:
        print("FAILED:", e)
        return 1
    finally:
        if args.keep:
            print(f"kept {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
