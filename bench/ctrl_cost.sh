#!/usr/bin/env bash
# The controller thread's cost while one Room instance plays paced
# (bench_tools_demo's BM_RoomPaced), measured from outside the process.
#
#   bench/ctrl_cost.sh [--callgrind] [--block N] [--span S] [--library SO] <bench_tools_demo>
#
# Without --callgrind: the thread's processor time, wakes and system calls
# over S seconds (default 20) of the paced run, from
# /proc/<pid>/task/<tid>/schedstat, its voluntary switches and perf's count
# of the raw_syscalls:sys_enter tracepoint; the controller is the thread whose backtrace holds
# CoreCtrl::run (gdb, once, before the span). This machine's virtual
# processors count no instructions (perf stat shows them unsupported), so
# with --callgrind the run is made under valgrind's callgrind and the span's
# instructions are counted instead: the controller's passes (CoreCtrl::pass
# and all it calls), their number, and within them the display's tick
# (CoreDsif::update), the parameter push (CoreTvlg::rfprm) with its change
# scan through the parameter table (the demo's unselected link) and the
# instance's flag arrays (the alternate-slot scan; a selected link's change
# scan too), and the log lines. Instructions do not move with the machine's load; under valgrind
# the threads run one at a time and slower, so the passes a second are
# fewer there, and the figure per pass times 25 (the default 40 ms period)
# gives the cost per second of audio.
# --library plays another build's talvoncore.so with the same driver (the
# before side of a comparison). Run it pinned (taskset) and niced like any
# benchmark; the benchmark process is ended when the span is over.
set -euo pipefail

callgrind=0
block=1024
span=20
library=""
keep=""
while [ $# -gt 1 ]; do
  case "$1" in
    --callgrind) callgrind=1; shift ;;
    --block) block="$2"; shift 2 ;;
    --span) span="$2"; shift 2 ;;
    --library) library="$(realpath "$2")"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
bench="$(realpath "${1:?usage: ctrl_cost.sh [--callgrind] [--block N] [--span S] [--library SO] bench_tools_demo}")"
work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The paced run lasts long enough for the span after the take-over (under
# valgrind the take-over itself is slow; the FFT plans are estimated there).
export TALVON_PACED_LIBRARY="$library"
if [ "$callgrind" = 1 ]; then
  TALVON_FFT_PLANNING=estimate valgrind --tool=callgrind --instr-atstart=no --fair-sched=yes \
    --callgrind-out-file="$work/cg.%p" "$bench" --benchmark_filter="BM_RoomPaced/${block}/" \
    >"$work/out" 2>"$work/err" &
else
  "$bench" --benchmark_filter="BM_RoomPaced/${block}/" >"$work/out" 2>"$work/err" &
fi
pid=$!

for _ in $(seq 1 600); do
  grep -q "playing paced" "$work/err" && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/err" >&2; exit 1; }
  sleep 1
done
grep -q "playing paced" "$work/err" || { echo "the instance never played" >&2; exit 1; }

if [ "$callgrind" = 1 ]; then
  callgrind_control -i on "$pid" >/dev/null 2>&1
  sleep "$span"
  callgrind_control -d "$pid" >/dev/null 2>&1
  callgrind_control -i off "$pid" >/dev/null 2>&1
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
  [ -z "$keep" ] || cp "$work"/cg.* "$keep"/
  python3 - "$work" "$span" <<'EOF'
import glob, re, sys
work, span = sys.argv[1], float(sys.argv[2])
# The dump made at the span's end holds the span's costs (collection was on
# only during it): the biggest numbered dump file.
files = sorted(glob.glob(work + "/cg.*"), key=lambda f: (len(f), f))
dumps = [f for f in files if re.search(r"\.\d+\.\d+$", f)] or files
text = open(dumps[-1]).read().splitlines()
names = {}
def name(field):
    m = re.match(r"\((\d+)\)(?: (.*))?", field)
    if not m:
        return field
    if m.group(2):
        names[m.group(1)] = m.group(2)
    return names.get(m.group(1), field)
# Inclusive cost of each callee summed over its call sites, and its calls.
calls, incl = {}, {}
fn, cfn, pending = None, None, 0
for line in text:
    if line.startswith("fn="):
        fn = name(line[3:])
    elif line.startswith("cfn="):
        cfn = name(line[4:])
    elif line.startswith(("cfi=", "cfl=", "fi=", "fe=", "fl=", "ob=", "cob=")):
        if line.startswith(("fi=", "fe=", "fl=")):
            pass
    elif line.startswith("calls="):
        pending = int(line[6:].split()[0])
    elif pending and line and (line[0].isdigit() or line[0] in "+-*"):
        cost = int(line.split()[1]) if len(line.split()) > 1 else 0
        # Recursion-free view: a callee called by itself is not added again.
        if fn != cfn:
            calls[cfn] = calls.get(cfn, 0) + pending
            incl[cfn] = incl.get(cfn, 0) + cost
        pending = 0
def pick(pat):
    keys = [k for k in incl if re.search(pat, k)]
    return sum(incl[k] for k in keys), sum(calls[k] for k in keys)
passes_ir, passes = pick(r"^CoreCtrl::pass\(\)$")
if passes == 0:
    sys.exit("no controller pass in the span")
rows = [("controller pass", r"^CoreCtrl::pass\(\)$"),
        ("display tick (CoreDsif::update)", r"^CoreDsif::update\("),
        ("parameter push (CoreTvlg::rfprm)", r"^CoreTvlg::rfprm\(\)$"),
        ("log lines (logmsg)", r"^logmsg\(CoreStrg,"),
        ("change scan, parameter table", r"^CorePtbl::getab\("),
        ("instance flag arrays (alternate slots)", r"^CorePrcs::getab\(")]
print(f"span {span:.0f} s under callgrind: {passes} passes ({passes / span:.1f} a second)")
print(f"{'part':36s} {'calls':>7s} {'Ir per pass':>12s} {'Ir/s at 25 passes':>18s}")
for label, pat in rows:
    ir, n = pick(pat)
    print(f"{label:36s} {n:7d} {ir / passes:12.0f} {25 * ir / passes:18.0f}")
EOF
  exit 0
fi

# The controller: the thread whose backtrace holds CoreCtrl::run.
tid=$(gdb -p "$pid" -batch -ex "thread apply all bt" 2>/dev/null |
      awk '/^Thread [0-9]+ \(Thread .*LWP [0-9]+/ { match($0, /LWP [0-9]+/); lwp = substr($0, RSTART + 4, RLENGTH - 4) }
           /CoreCtrl::run/ { print lwp; exit }')
[ -n "$tid" ] || { echo "no controller thread found" >&2; exit 1; }
sleep 1
read_stat() {  # processor ns and voluntary switches of the thread
  local ns
  ns=$(cut -d' ' -f1 "/proc/$pid/task/$tid/schedstat")
  echo "$ns $(awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$pid/task/$tid/status")"
}
# Its system calls over the same span (a tracepoint, counted where the
# processor's own counters are missing).
read -r ns0 sw0 < <(read_stat)
calls=$(perf stat -x, -e raw_syscalls:sys_enter -t "$tid" -- sleep "$span" 2>&1 >/dev/null | awk -F, '/sys_enter/ { print $1 }')
read -r ns1 sw1 < <(read_stat)
awk -v a="$ns0" -v b="$ns1" -v c="$sw0" -v d="$sw1" -v s="$span" -v t="$tid" -v n="$calls" \
  'BEGIN { printf "controller thread %s over %d s: %.5f s/s processor time, %.1f wakes and %.1f system calls a second\n", t, s, (b - a) / 1e9 / s, (d - c) / s, n / s }'
