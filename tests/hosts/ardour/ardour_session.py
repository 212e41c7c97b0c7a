#!/usr/bin/env python3
"""The effect in a headless Ardour 7 session.

Makes a session at each rate asked for (48 and 96 kHz by default) with
stereo tracks holding the demo signal, inserts talvoncore from an installed
folder on each (or, with --vst3, the wrapper plug-in ZUQ.vst3 hosting it
from its bundle), and on each track chooses a program and changes one
parameter: one track per demo program with its output gain set right after
the choice (Dynamics: once the program plays), one playing Impulse with its
input gain set and its output gain automated (a ramp), and one whose program
changes from Room to Dynamics (another latency) with the output gain set
after each choice. session.lua confirms every choice and change through
Ardour before the tracks are bounced; then the session is saved, reopened,
confirmed to play the saved state and bounced again. Checks: each bounce
matches talvon-render of its program with the same parameters at the same
rate with the latency dropped (largest difference below -90 dBFS; the
automated track before and after its ramp, at the values before and after
it), the bounce after reopening is the same as the first (below -120 dBFS),
and Ardour saves every parameter of the effect as automatable with a name and with
the value the effect played (a program load's values included). A
program with a free-running LFO is compared by its gain curve instead, at
any phase. Everything is written below a temporary folder.

Exit status: 0 passed, 1 a check failed, 77 Ardour is not installed.
"""
import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
from array import array

LUA = "ardour7-lua"
SCANNER = "/usr/lib/ardour7/ardour-vst-scanner"
SCANNER3 = "/usr/lib/ardour7/ardour-vst3-scanner"
PROGRAMS = ["Impulse", "Room", "Dynamics", "Tremolo"]
# Programs whose LFO runs freely from the moment the program loads: a bounce
# starts at whatever phase it has reached, so these are compared by their
# gain curve (depth and rate), allowing any phase within one period.
FREE_RUNNING = {"Tremolo": 0.5}  # LFO period in seconds
CURVE_LIMIT_DB = 0.75
# The vendor the wrapper bundle's configuration names.
VST3_VENDOR = "Talvon Test"
# Ardour counts positions in superclock ticks.
SUPERCLOCK = 282240000
LIMIT_DB = -90.0
# The same session played twice: the same output but for the rounding of a
# partitioned convolution, which may split its work differently from one
# run to the next (the room's long kernel once differed by -129 dBFS). Below
# -120 dBFS is a few rounding steps of 32-bit float samples (whose step at
# full scale is -138 dBFS) on the room's summed partitions; a lost parameter
# or another program differs by far more than -90 dBFS.
SAME_DB = -120.0
# The parameters the test changes: the gains (host value v: a factor of 2v,
# 0.5 is 0 dB) and parameter 0, which Dynamics names "Thresh".
THRESH, GAIN_IN, GAIN_OUT = 0, 8, 9
# Seconds around an automation ramp left out of the comparison: the effect
# smooths a gain change over its blocks.
AUTOMATION_SPAN = 0.05
# The blocks (frames) Ardour bounces a track in.
BOUNCE_BLOCK = 8192


def read_wav(path):
    """The channels of a WAV file (integer or float samples) as lists of floats, and its rate."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        chunk = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = chunk
        elif tag == b"data":
            body = chunk
        pos += 8 + size + (size & 1)
    if fmt is None or body is None:
        raise ValueError(f"{path}: no format or data chunk")
    kind, channels, rate = struct.unpack_from("<HHI", fmt, 0)
    bits = struct.unpack_from("<H", fmt, 14)[0]
    if kind == 0xFFFE:
        kind = struct.unpack_from("<H", fmt, 24)[0]
    if kind == 3 and bits in (32, 64):
        samples = array("f" if bits == 32 else "d")
        samples.frombytes(body[:len(body) - len(body) % samples.itemsize])
        values = list(samples)
    elif kind == 1 and bits in (16, 24, 32):
        width = bits // 8
        scale = float(1 << (bits - 1))
        values = [int.from_bytes(body[i:i + width], "little", signed=True) / scale
                  for i in range(0, len(body) - width + 1, width)]
    else:
        raise ValueError(f"{path}: unsupported sample format {kind}/{bits}")
    return [values[c::channels] for c in range(channels)], rate


def peak_db(a, b, frames):
    """The largest difference of two channel sets over `frames` frames, in dBFS."""
    worst = 0.0
    for x, y in zip(a, b):
        if len(x) < frames or len(y) < frames:
            return math.inf
        worst = max(worst, max(abs(x[i] - y[i]) for i in range(frames)))
    return -math.inf if worst == 0.0 else 20.0 * math.log10(worst)


def gain_curve(out, ref, rate, frames):
    """The gain of `out` over `ref` in dB, one value per 5 ms window (None where `ref` is below -40 dBFS)."""
    step = rate // 200
    curve = []
    for start in range(0, frames - step + 1, step):
        num = sum(out[c][i] ** 2 for c in range(len(out)) for i in range(start, start + step))
        den = sum(ref[c][i] ** 2 for c in range(len(ref)) for i in range(start, start + step))
        level = den / (step * len(ref))
        curve.append(None if level < 1e-8 or num <= 0.0 else 10.0 * math.log10(num / den))
    return curve


def shifted_mismatch(a, b, most):
    """The smallest, over shifts of `b` by 0..`most` windows, of the largest difference (dB) between the
    gain curves `a` and `b` where both are defined."""
    best = math.inf
    for shift in range(most + 1):
        worst = 0.0
        for x, y in zip(a, b[shift:]):
            if x is not None and y is not None:
                worst = max(worst, abs(x - y))
        best = min(best, worst)
    return best


class Session:
    def __init__(self, root, rate, effect="talvoncore", kind="LXVST"):
        self.root = root
        self.rate = rate
        # The effect as Ardour lists it: its name and plug-in type.
        self.effect = effect
        self.kind = kind
        # The session's audio folder is named after its folder.
        self.name = "talvon"
        self.dir = os.path.join(root, self.name)
        self.env = dict(os.environ)
        for var in ("HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
            self.env[var] = os.path.join(root, var.lower())
            os.makedirs(self.env[var], exist_ok=True)
        # The dummy back end is hidden unless the user configuration shows it.
        config = os.path.join(self.env["XDG_CONFIG_HOME"], "ardour7")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "config"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Ardour>\n  <Config>\n'
                    '    <Option name="hide-dummy-backend" value="0"/>\n  </Config>\n</Ardour>\n')
        self.report = os.path.join(root, "report.txt")

    def scan(self, library, bundle=None):
        """Indexes the effect library, or the VST3 `bundle` whose module is `library`, in Ardour's scan
        cache; the scanner's output."""
        # Ardour takes a scan cache entry only when it is newer than the library in whole seconds; a
        # library written less than a second before its scan would not be listed.
        past = time.time() - 60
        os.utime(library, (past, past))
        env = dict(self.env, LD_LIBRARY_PATH="/usr/lib/ardour7", ARDOUR_DLL_PATH="/usr/lib/ardour7",
                   ARDOUR_CONFIG_PATH="/etc/ardour7", ARDOUR_DATA_PATH="/usr/share/ardour7")
        if bundle:
            return run([SCANNER3, "-v", "-f", bundle], env, "the VST3 plug-in scan")
        return run([SCANNER, "-f", library], env, "the plug-in scan")

    def lua(self, step, folder, **extra):
        env = dict(self.env, TV_STEP=step, TV_DIR=self.dir, TV_NAME=self.name, TV_REPORT=self.report,
                   TV_RATE=str(self.rate), TV_EFFECT=self.effect, TV_KIND=self.kind,
                   **{"VST3_PATH" if self.kind == "VST3" else "LXVST_PATH": folder},
                   **{k: str(v) for k, v in extra.items()})
        run([LUA, os.path.join(os.path.dirname(os.path.abspath(__file__)), "session.lua")], env,
            f"the session step '{step}'")

    def facts(self):
        with open(self.report) as f:
            return [line.split() for line in f if line.strip()]

    def file(self):
        return os.path.join(self.dir, self.name + ".ardour")

    def audio_folder(self):
        return os.path.join(self.dir, "interchange", self.name, "audiofiles")

    def place(self, wav, frames):
        """Writes what an import of the stereo `wav` would: the file in the session's audio folder, one
        source per channel, a whole-file region, and the same region on every track's playlist, without
        fades, so each track plays the file as it is."""
        shutil.copy(wav, os.path.join(self.audio_folder(), "signal.wav"))
        tree = ET.parse(self.file())
        root = tree.getroot()
        counter = int(root.get("id-counter"))
        playlists = list(root.iter("Playlist"))
        ids = [str(counter + k) for k in range(3 + len(playlists))]
        root.set("id-counter", str(counter + len(ids) + 1))
        sources = root.find("Sources")
        for c in range(2):
            ET.SubElement(sources, "Source", {
                "name": "signal.wav", "type": "audio", "flags": "", "id": ids[c], "natural-position": "a0",
                "captured-for": "", "channel": str(c), "origin": "", "gain": "1"})
        length = f"a{frames * SUPERCLOCK // self.rate}@a0"
        region = {
            "name": "signal", "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
            "automatic": "0", "whole-file": "1", "import": "1", "external": "0", "sync-marked": "0",
            "left-of-split": "0", "right-of-split": "0", "hidden": "0", "position-locked": "0",
            "valid-transients": "0", "start": "a0", "length": length, "sync-position": "a0",
            "ancestral-start": "a0", "ancestral-length": "a0@a0", "stretch": "1", "shift": "1",
            "layering-index": "0", "tags": "", "contents": "0", "envelope-active": "0",
            "default-fade-in": "0", "default-fade-out": "0", "fade-in-active": "0", "fade-out-active": "0",
            "scale-amplitude": "1", "id": ids[2], "type": "audio", "first-edit": "nothing",
            "source-0": ids[0], "source-1": ids[1], "master-source-0": ids[0], "master-source-1": ids[1],
            "channels": "2"}
        ET.SubElement(root.find("Regions"), "Region", region)
        if not playlists:
            raise RuntimeError("the new session has no playlists")
        for k, playlist in enumerate(playlists):
            ET.SubElement(playlist, "Region", dict(region, id=ids[3 + k], **{"whole-file": "0"}))
        tree.write(self.file(), encoding="UTF-8", xml_declaration=True)

    def bounce(self, label):
        folder = self.audio_folder()
        chans = []
        for side in ("L", "R"):
            match = sorted(n for n in os.listdir(folder) if n.startswith(f"{label}%{side}"))
            if not match:
                raise RuntimeError(f"no bounce file {label}%{side} in {folder}")
            chans.append(read_wav(os.path.join(folder, match[0]))[0][0])
        return chans

    def saved_values(self):
        """{track name: {parameter: value}}: the value Ardour saved for each parameter of each track's effect
        insert (its own copy, which it sets the effect to when the session opens)."""
        root = ET.parse(self.file()).getroot()
        values = {}
        for route in root.iter("Route"):
            track = route.get("name", "")
            if not track.startswith("signal-"):
                continue
            for p in route.iter("Processor"):
                if p.get("name") != self.effect:
                    continue
                values[track[len("signal-"):]] = {int(c.get("parameter")): float(c.get("value"))
                                                  for c in p.iter("Controllable")
                                                  if c.get("parameter") is not None and c.get("value") is not None}
        return values

    def controls(self):
        """(parameter, name, flags) of every parameter of every effect insert Ardour saved."""
        root = ET.parse(self.file()).getroot()
        inserts = [p for p in root.iter("Processor") if p.get("name") == self.effect]
        if not inserts:
            raise RuntimeError(f"the saved session holds no {self.effect} insert")
        return [(int(c.get("parameter")), c.get("name"), c.get("flags") or "")
                for p in inserts for c in p.iter("Controllable") if c.get("parameter") is not None]


def saved_value_failures(stored, shown, rate):
    """The parameters whose value Ardour saved (`stored`: {track: {parameter: value}}) differs from the
    one the effect read back before its first bounce (`shown`, the same form)."""
    failures = []
    for track, values in sorted(shown.items()):
        if track not in stored:
            failures.append(f"{rate} Hz {track}: the saved session holds no effect insert")
            continue
        for param, v in sorted(values.items()):
            got = stored[track].get(param)
            if got is None or abs(got - v) > 1e-4 * max(1.0, abs(v)):
                failures.append(f"{rate} Hz {track}: parameter {param} saved as {got}, the effect played {v}")
    return failures


def run(cmd, env, what):
    done = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        sys.stdout.write(done.stdout[-4000:])
        raise RuntimeError(f"{what} failed (exit status {done.returncode})")
    return done.stdout


def install(args, folder):
    """An installed effect folder: the build's own install of the effect where the build has one,
    else the demo library with the effect library copied beside its configuration."""
    library = os.path.join(folder, "talvoncore.so")
    if args.build:
        run([args.cmake, "--install", args.build, "--prefix", folder, "--component", "effect"], None,
            "the effect's install")
        if os.path.exists(library):
            return library
    run([args.demo, folder], None, "the demo library")
    shutil.copy(args.effect, library)
    return library


def bundle_copy(args, folder):
    """The wrapper bundle copied into `folder`, with a configuration naming its vendor and category
    (a first document redirecting to ZUQ.xml in Resources); its module and engine library."""
    built = args.vst3
    if os.path.isfile(built):  # the module: <bundle>/Contents/<platform>/ZUQ.so
        built = os.path.dirname(os.path.dirname(os.path.dirname(built)))
    bundle = os.path.join(folder, "ZUQ.vst3")
    shutil.copytree(built, bundle, symlinks=True)
    resources = os.path.join(bundle, "Contents", "Resources")
    with open(os.path.join(resources, "zz.xml"), "w") as f:
        f.write("<MASTER><REDIRECTPARENTLEVEL>0</REDIRECTPARENTLEVEL></MASTER>\n")
    with open(os.path.join(resources, "ZUQ.xml"), "w") as f:
        f.write(f"<MASTER><VENDOR>{VST3_VENDOR}</VENDOR><PLUGINTYPE>REVERB</PLUGINTYPE></MASTER>\n")
    return bundle, os.path.join(bundle, "Contents", "x86_64-linux", "ZUQ.so"), os.path.join(resources, "talvoncore.so")


def indexed(session, bundle):
    """The failures of Ardour's scan cache entry for the wrapper bundle: one class, named after the
    module, with the configuration's vendor and the category of its plug-in type."""
    cache = os.path.join(session.env["XDG_CACHE_HOME"], "ardour7", "vst")
    entries = [os.path.join(cache, n) for n in os.listdir(cache) if n.endswith(".v3i")] if os.path.isdir(cache) else []
    if len(entries) != 1:
        return [f"Ardour's VST3 scan left {len(entries)} cache entries, not one"]
    root = ET.parse(entries[0]).getroot()
    infos = list(root.iter("VST3Info"))
    if root.get("bundle") != bundle or len(infos) != 1:
        return [f"the scan cache does not index {bundle} with one class"]
    want = {"name": "ZUQ", "vendor": VST3_VENDOR, "category": "Fx|Reverb"}
    return [f"the scan cache gives {k} '{infos[0].get(k)}', not '{v}'" for k, v in want.items() if infos[0].get(k) != v]


def program_values(name):
    """The parameter values (host values by parameter) the demo program `name` loads: both gains at 0 dB and
    parameter 0 at its control's value (Dynamics' clipper threshold 0.7 of -1..1, the others 0, which the
    effect reads back as 0)."""
    return {THRESH: 0.85 if name == "Dynamics" else 0.0, GAIN_IN: 0.5, GAIN_OUT: 0.5}


def track_plan(names, numbers, rate):
    """The session's tracks: one per program with its output gain changed (right after the program choice,
    or for Dynamics once it plays), one automated, one changing programs. Each is (plan entry for
    session.lua, what its bounce must equal: the render of `program` with the parameters `params`, from
    frame `at` on the render with `after`)."""
    number = dict(zip(names, numbers))
    tracks = []
    for name in names:
        when = "later" if name == "Dynamics" else "right"
        entry = {"name": name, "program": number[name], "values": program_values(name),
                 "set": {"when": when, "param": GAIN_OUT, "value": 0.25}}
        if name == "Dynamics":
            entry["thresh"] = THRESH
        tracks.append((entry, {"program": name, "params": {GAIN_OUT: 0.25}}))
    # A ramp of the output gain from 0 dB down to -6 dB between 1 s and 1.5 s, over an input gain set
    # right after the choice.
    ramp = (rate, rate * 3 // 2)
    tracks.append(({"name": "Automated", "program": number["Impulse"], "values": program_values("Impulse"),
                    "set": {"when": "right", "param": GAIN_IN, "value": 0.25},
                    "automate": {"param": GAIN_OUT, "points": {1: {1: 0, 2: 0.5}, 2: {1: ramp[0], 2: 0.5},
                                                               3: {1: ramp[1], 2: 0.25}}}},
                   {"program": "Impulse", "params": {GAIN_IN: 0.25}, "ramp": ramp,
                    "after": {GAIN_IN: 0.25, GAIN_OUT: 0.25}}))
    change = 0.35355339  # -3 dB
    tracks.append(({"name": "Changed", "program": number["Room"], "values": program_values("Room"),
                    "set": {"when": "right", "param": GAIN_OUT, "value": 0.25},
                    "change": {"program": number["Dynamics"], "values": program_values("Dynamics"),
                               "thresh": THRESH, "param": GAIN_OUT, "value": change}},
                   {"program": "Dynamics", "params": {GAIN_OUT: change}}))
    return tracks


def lua_value(v):
    if isinstance(v, dict):
        return "{" + ", ".join(f"[{k}] = {lua_value(x)}" if isinstance(k, int) else f"[{lua_value(k)}] = {lua_value(x)}"
                               for k, x in v.items()) + "}"
    if isinstance(v, str):
        return '"' + v + '"'
    if isinstance(v, float):
        return repr(v)
    return str(v)


def write_plan(path, tracks, saved=None):
    plan = {"tracks": {i + 1: entry for i, (entry, _) in enumerate(tracks)}}
    if saved:
        plan["saved"] = saved
    with open(path, "w") as f:
        f.write("return " + lua_value(plan) + "\n")


def peak_range_db(a, b, lo, hi):
    """The largest difference of two channel sets over frames lo..hi, in dBFS."""
    worst = 0.0
    for x, y in zip(a, b):
        if len(x) < hi or len(y) < hi:
            return math.inf
        worst = max(worst, max(abs(x[i] - y[i]) for i in range(lo, hi)))
    return -math.inf if worst == 0.0 else 20.0 * math.log10(worst)


def session_at(args, root, rate, folder, library, vst3):
    """Makes, bounces, reopens and bounces again the session at `rate` below `root`; the failures and the
    bounce time."""
    failures = []
    os.makedirs(root)
    signal = os.path.join(os.path.dirname(library), "signal.wav")
    if read_wav(signal)[1] != rate:
        converted = os.path.join(root, "signal.wav")
        run(["sox", signal, "-r", str(rate), converted], None, "the rate conversion")
        signal = converted
    frames = len(read_wav(signal)[0][0])
    if vst3:
        bundle, module = vst3
        session = Session(root, rate, "ZUQ", "VST3")
        session.scan(module, bundle)
        failures += indexed(session, bundle)
    else:
        session = Session(root, rate)
        session.scan(library)
    names = args.programs.split(",")
    listing = run([args.render, "--library", library, "--list"], None, "the program list")
    numbers = []
    for name in names:
        number = next((int(line.split()[0]) for line in listing.splitlines()
                       if line.split()[1:2] == [name]), None)
        if number is None:
            raise RuntimeError(f"the effect offers no program '{name}':\n{listing}")
        numbers.append(number)
    tracks = track_plan(names, numbers, rate)
    plan = os.path.join(root, "plan.lua")
    write_plan(plan, tracks)
    session.lua("create", folder, TV_PLAN=plan)
    made = [int(f[1]) for f in session.facts() if f[0] == "rate"]
    if made != [rate]:
        failures.append(f"the session was made at {made}, not at {rate} Hz")
    session.place(signal, frames)
    session.lua("first", folder, TV_PLAN=plan, TV_FRAMES=frames)
    # The state each effect showed before its first bounce, which the reopened session must show again
    # before its own: the latency and the values of the parameters the plan chooses or changes (those of
    # an automated parameter follow its automation).
    saved = {}
    shown = {}
    for fact in session.facts():
        if fact[0] == "state" and fact[2] == "first":
            values = dict(item.split("=") for item in fact[4].split(",")) if len(fact) > 4 else {}
            shown[fact[1]] = {int(p): float(v) for p, v in values.items()}
            saved[fact[1]] = {"latency": int(fact[3]),
                              "values": {int(p): float(v) for p, v in values.items() if int(p) in (THRESH, GAIN_IN, GAIN_OUT)}}
    # What Ardour saved of each parameter is what the effect played (an automated parameter aside): a
    # value the effect's program or state load set must have reached Ardour's own copy, which it sets
    # the effect to when the session opens.
    failures += saved_value_failures(session.saved_values(), shown, rate)
    write_plan(plan, tracks, saved)
    session.lua("again", folder, TV_PLAN=plan, TV_FRAMES=frames)

    renders = {}
    dry = read_wav(signal)[0]

    def render(program, params):
        key = (program, tuple(sorted(params.items())))
        if key not in renders:
            out = os.path.join(root, f"render-{len(renders)}.wav")
            # The warm-up lets a program that loads in the background take over before the signal.
            run([args.render, "--library", library, "--in", signal, "--out", out, "--program", program,
                 "--rate", str(rate), "--compensate", "--warmup", "2"]
                + [a for p, v in params.items() for a in ("--set", f"{p}={v!r}")], None,
                f"the render of {program} with {params}")
            renders[key] = read_wav(out)[0]
        return renders[key]

    for entry, want in tracks:
        name = entry["name"]
        program = want["program"]
        rendered = render(program, want["params"])
        first = session.bounce(f"first-{name}")
        again = session.bounce(f"again-{name}")
        tag = f"{rate} Hz {name}: latency {saved.get(name, {}).get('latency')}"
        if program in FREE_RUNNING:
            most = int(FREE_RUNNING[program] * 200)
            curve = gain_curve(rendered, dry, rate, frames)
            residual = shifted_mismatch(gain_curve(first, dry, rate, frames), curve, most)
            reopened = shifted_mismatch(gain_curve(again, dry, rate, frames), curve, most)
            print(f"{tag}, gain curve against render {residual:.2f} dB, after reopening {reopened:.2f} dB")
            if not residual < CURVE_LIMIT_DB:
                failures.append(f"{tag}: the bounce's gain curve differs from the render's by {residual:.2f} dB")
            if not reopened < CURVE_LIMIT_DB:
                failures.append(f"{tag}: after reopening the gain curve differs from the render's by {reopened:.2f} dB")
            continue
        if "ramp" in want:
            # Automated: the render at the values before the ramp up to its start, the render at the
            # values after it from its end on; the effect's smoothing of a change (AUTOMATION_SPAN)
            # left out on both sides.
            span = int(AUTOMATION_SPAN * rate)
            # The wrapper plug-in takes the values Ardour's automation gives it for a block from the
            # block's start (as VST3 plug-ins may): a ramp's start may be heard up to one of the blocks
            # Ardour bounces in before it.
            early = span + (BOUNCE_BLOCK if vst3 else 0)
            spans = [(want["ramp"][0] - early, want["ramp"][0] + span), (want["ramp"][1] - early, want["ramp"][1] + span)]
            parts = [("before the ramp ", 0, spans[0][0], rendered),
                     ("after the ramp ", spans[1][1], frames, render(program, want["after"]))]
        else:
            spans = []
            parts = [("", 0, frames, rendered)]
        for part, lo, hi, expected in parts:
            residual = peak_range_db(first, expected, lo, hi)
            print(f"{tag}, bounce {part}against render {residual:.1f} dBFS")
            if not residual < LIMIT_DB:
                failures.append(f"{tag}: the bounce {part}differs from the render by {residual:.1f} dBFS")
        # Ardour saves automation in musical time: a reopened ramp's corners may fall a few frames away
        # from the first ones, within the spans left out above.
        reopened = max(peak_range_db(again, first, lo, hi)
                       for lo, hi in zip([0] + [b for _, b in spans], [a for a, _ in spans] + [frames]))
        print(f"{tag}, reopened bounce against first {reopened:.1f} dBFS")
        if not reopened < SAME_DB:
            failures.append(f"{tag}: the bounce after reopening differs from the first by {reopened:.1f} dBFS")

    controls = session.controls()
    if not controls:
        failures.append("Ardour saved no parameter of the effect")
    for parameter, label, flags in controls:
        if "NotAutomatable" in flags:
            failures.append(f"parameter {parameter} ({label}) is not automatable")
        if label in ("", "Unknown"):
            failures.append(f"parameter {parameter} has no name")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--effect", required=True, help="the built talvoncore library")
    parser.add_argument("--demo", required=True, help="talvon-demo")
    parser.add_argument("--render", required=True, help="talvon-render")
    parser.add_argument("--build", help="a build folder whose install lays out the effect folder")
    parser.add_argument("--cmake", default="cmake", help="the cmake that installs from --build")
    parser.add_argument("--rates", default="48000,96000", help="a session at each of these rates")
    parser.add_argument("--programs", default=",".join(PROGRAMS))
    parser.add_argument("--vst3", help="the built ZUQ.vst3 bundle or its module: tested in place of the effect library")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    if shutil.which(LUA) is None or not os.path.exists(SCANNER) or not os.path.exists(SCANNER3):
        print("Ardour 7 is not installed: skipped")
        return 77
    for name in ("Impulse", "Room", "Dynamics"):
        if name not in args.programs.split(","):
            parser.error(f"--programs must name {name}: the automated and program-change tracks play it")

    root = tempfile.mkdtemp(prefix="talvon-ardour-")
    failures = []
    started = time.monotonic()
    try:
        folder = os.path.join(root, "effect")
        os.makedirs(folder)
        vst3 = None
        if args.vst3:
            bundle, module, library = bundle_copy(args, folder)
            vst3 = (bundle, module)
        else:
            library = install(args, folder)
        for rate in map(int, args.rates.split(",")):
            failures += session_at(args, os.path.join(root, str(rate)), rate, folder, library, vst3)
    except (RuntimeError, ValueError, OSError) as e:
        failures.append(str(e))
    finally:
        if args.keep:
            print(f"kept {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)
    print(f"took {time.monotonic() - started:.0f} s")
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
