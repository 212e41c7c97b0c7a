#!/usr/bin/env bash
# The main job, end to end (fresh Debian 12, as root): installs what the main
# job needs (scripts/setup.sh, no test packages), builds the engine library,
# its kernel libraries and the tools optimised, and installs the effect folder
# a host can scan: talvoncore.so, its kernel libraries in lib/, the demo
# master configuration and the demo program library. Then, with the build
# folder moved out of reach, it renders the test signal through each demo
# program from the installed folder and checks an impulse through each one:
# the measured delay must equal the latency the engine reports, both kernel
# programs (Impulse and Room) must give their kernels back, and no render may
# exceed 0 dBFS. Every render is an offline one, made twice: both runs must
# give the same bytes. Then it opens the demo effect's editor in the VST 2.4
# test host's own window on a virtual X server (xvfb-run), plays the test
# signal through it and saves the picture as results/editor.png once the
# editor's display shows the program (it fails when the display stays
# empty), and checks that its meters went dark again in silence. Prints where the results are; exits non-zero when a check fails.
#
#   bash scripts/demo.sh [output folder]     (default: build/demo)
#
# The output folder holds effect/ (the installed effect folder), bin/ (the
# render command) and results/ (rendered files and reports).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/demo}
build=build/main
away=$build.away
block=64
rate=48000

bash scripts/setup.sh

# A run stopped while the build folder was out of reach left it moved.
if [ -d "$away" ] && [ ! -e "$build" ]; then mv "$away" "$build"; fi

source scripts/compiler-cache.sh
echo "== optimised build of the engine library, its kernel libraries and the tools (at ${SECONDS} s)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVON_TESTS=OFF -DTALVON_BENCH=OFF \
  -DTALVON_JUCE_TEST=OFF -DTALVON_WRAPPER=OFF "${launcher[@]}" >/dev/null
# The target list is read whole before it is searched: a reader that stops
# early would break ninja's pipe.
targets=$(ninja -C "$build" -t targets all)
if ! grep -q '^talvoncore:' <<<"$targets"; then
  echo "demo: this tree has no talvoncore library target yet" >&2
  exit 1
fi
cmake --build "$build" -j "$(nproc)"

echo "== installing the effect folder and the render command (at ${SECONDS} s)"
mkdir -p "$out"
out=$(cd "$out" && pwd)
case "$out/" in "$(pwd)/$build/"*)
  echo "demo: the output folder must lie outside $build" >&2
  exit 2 ;;
esac
rm -rf "$out/effect" "$out/bin" "$out/results"
cmake --install "$build" --prefix "$out/effect" --component effect >/dev/null
cmake --install "$build" --prefix "$out" --component tools >/dev/null
effect=$out/effect
mkdir -p "$out/results"

# Everything below runs from the installed folders only.
mv "$build" "$away"
trap 'mv "$away" "$build"' EXIT
echo "== $build moved out of reach while the installed effect renders"

render=("$out/bin/talvon-render" --library "$effect/talvoncore.so" --block "$block" --rate "$rate")

echo "== programs the engine lists"
"${render[@]}" --list

failed=0
# check <report> <sed pattern capturing a value> <awk test of v> <label> <what>:
# reads one value from a render report and checks it.
check() {
  local v
  v=$(sed -n "s/$2/\1/p" "$1")
  if awk -v v="$v" "BEGIN { exit !(v != \"\" && ($3)) }"; then
    echo "ok   $4: $5 $v"
  else
    echo "FAIL $4: $5 '$v'"
    failed=1
  fi
}
peak='^peak: \([0-9.eE+-]*\) .*'

# again <name> <render arguments...>: renders a second time into a scratch
# file and checks that both runs gave the same bytes. The room's long kernel
# runs partitioned on several threads, which may sum its partitions in
# another order from one run to the next: its renders may differ by a few
# rounding steps (about 1e-9, -180 dBFS); up to 1e-7 is taken as the same.
again() {
  local name=$1 test='v == 0' what="the same bytes"
  shift
  case "$name" in Room*) test='v >= 0 && v < 1e-7' what="the same up to rounding (below 1e-7)" ;; esac
  "${render[@]}" "$@" --out "$out/results/.again.wav" --same-as "$out/results/$name.wav" > "$out/results/.again.txt"
  check "$out/results/.again.txt" '^difference from the earlier render: \(.*\)$' "$test" "$name" \
    "a second render gives $what, largest difference"
  rm -f "$out/results/.again.wav" "$out/results/.again.txt"
}

for program in Impulse Room Dynamics Tremolo; do
  echo "== $program (at ${SECONDS} s)"
  # Rendered as an offline host does: the effect starts each render once
  # its program has loaded, so a render is the same every time, and no
  # frame is dropped for speed.
  args=(--program "$program" --offline --warmup 2 --tail 2 --in "$effect/signal.wav")
  "${render[@]}" "${args[@]}" --out "$out/results/$program.wav" | tee "$out/results/$program.txt"
  check "$out/results/$program.txt" "$peak" 'v <= 1.0' "$program" "test signal peak (at most 1.0, 0 dBFS):"
  again "$program" "${args[@]}"

  extra=()
  # Both kernel programs give their kernels back, the room's tail included.
  case "$program" in Impulse | Room) extra=(--expect-kernel "$effect/data/Vectors/$program.wav" --paced-warmup) ;; esac
  args=(--program "$program" --offline --warmup 2 --impulse-at 1000 "${extra[@]}" --in "$effect/impulse.wav")
  "${render[@]}" "${args[@]}" --out "$out/results/$program-impulse.wav" > "$out/results/$program-impulse.txt"
  check "$out/results/$program-impulse.txt" "$peak" 'v <= 1.0' "$program" "impulse peak (at most 1.0, 0 dBFS):"
  again "$program-impulse" "${args[@]}"
  latency=$(sed -n 's/^latency: \([0-9-]*\) samples.*/\1/p' "$out/results/$program-impulse.txt")
  delay=$(sed -n 's/^measured delay: \([0-9-]*\) samples.*/\1/p' "$out/results/$program-impulse.txt")
  chosen=$(sed -n 's/^program: [0-9-]* \(.*\)$/\1/p' "$out/results/$program-impulse.txt")
  if [ "$chosen" != "$program" ]; then
    echo "FAIL $program: the engine selected '$chosen'"
    failed=1
  fi
  if [ -n "$latency" ] && [ "$latency" = "$delay" ]; then
    echo "ok   $program: measured delay $delay = reported latency $latency"
  else
    echo "FAIL $program: measured delay $delay, reported latency $latency"
    failed=1
  fi
  if [ "${#extra[@]}" -gt 0 ]; then
    check "$out/results/$program-impulse.txt" '^kernel difference: \(.*\)$' 'v >= 0 && v < 1e-4' "$program" \
      "the kernel comes back, largest difference"
  fi
done

echo "== the editor (at ${SECONDS} s)"
# The screen is larger than the editor's window and deep enough for its
# colours (xvfb-run's default screen has 8 bits). The first program is
# chosen and the test signal plays through the effect, so the meters show
# it; the picture is taken once the effect plays the program and the
# editor's display (the demo skin's display cells, 348 x 168 at (28, 50))
# shows it, and the run fails when the display stays empty. The meters (34 x
# 140 at (652, 74)) must show the signal and, once the picture is taken, go
# back in silence to the picture they had before it (dark), saved as
# results/editor-silence.png.
if xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
  "$out/bin/talvon-editor-shot" --library "$effect/talvoncore.so" --program Impulse --in "$effect/signal.wav" \
  --area 28,50,348,168 --rest-area 652,74,34,140 --rest-out "$out/results/editor-silence.png" \
  --out "$out/results/editor.png"; then
  echo "ok   editor: saved to $out/results/editor.png; the meters showed the signal and went dark in silence" \
    "(editor-silence.png)"
else
  echo "FAIL editor: no picture of the demo effect's editor"
  failed=1
fi

echo
echo "Installed effect folder (a host can scan it): $effect/"
echo "Rendered files, reports and the editor's picture (editor.png): $out/results/"
ls -1 "$out/results"
exit $failed
