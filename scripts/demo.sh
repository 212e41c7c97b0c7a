#!/usr/bin/env bash
# The main job, end to end (fresh Debian 12, as root): installs what the build
# needs, builds the engine library and the tools optimised, writes the demo
# program library, renders the test signal through each demo program and
# checks an impulse through each one: the measured delay must equal the
# latency the engine reports, and the one-kernel program must give its kernel
# back. Prints where the results are; exits non-zero when a check fails.
#
#   bash scripts/demo.sh [output folder]     (default: build/demo)
#
# The engine finds its master configuration beside its own library, named
# after it (talvoncore.so reads talvoncore.xml in its folder), so the built
# library is copied into the demo folder next to the generated configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
demo=${1:-build/demo}
block=64
rate=48000

bash scripts/setup.sh

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
echo "== optimised build of the engine library and the tools (at ${SECONDS} s)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
if ! ninja -C build/release -t targets all | grep -q '^talvoncore:'; then
  echo "demo: this tree has no talvoncore library target yet" >&2
  exit 1
fi
cmake --build build/release -j "$(nproc)" --target talvoncore talvon-render talvon-demo

echo "== demo library (at ${SECONDS} s)"
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)
build/release/tools/demo/talvon-demo "$demo"
engine=$(find build/release -name talvoncore.so -type f | head -n 1)
cp "$engine" "$demo/talvoncore.so"
render=("$root/build/release/tools/render/talvon-render" --library "$demo/talvoncore.so" --block "$block" --rate "$rate")
mkdir -p "$demo/results"

echo "== programs the engine lists"
"${render[@]}" --list

failed=0
for program in Impulse Room Dynamics Tremolo; do
  echo "== $program (at ${SECONDS} s)"
  # The warm-up gives a program that loads in the background time to take
  # over before the signal starts.
  "${render[@]}" --program "$program" --warmup 2 --tail 2 \
    --in "$demo/signal.wav" --out "$demo/results/$program.wav" | tee "$demo/results/$program.txt"

  extra=()
  # The two kernel programs give their kernels back, the room's tail included.
  case "$program" in Impulse | Room) extra=(--expect-kernel "$demo/data/Vectors/$program.wav") ;; esac
  "${render[@]}" --program "$program" --warmup 2 --impulse-at 1000 "${extra[@]}" \
    --in "$demo/impulse.wav" --out "$demo/results/$program-impulse.wav" > "$demo/results/$program-impulse.txt"
  latency=$(sed -n 's/^latency: \([0-9-]*\) samples.*/\1/p' "$demo/results/$program-impulse.txt")
  delay=$(sed -n 's/^measured delay: \([0-9-]*\) samples.*/\1/p' "$demo/results/$program-impulse.txt")
  chosen=$(sed -n 's/^program: [0-9-]* \(.*\)$/\1/p' "$demo/results/$program-impulse.txt")
  if [ "$chosen" != "$program" ]; then
    echo "FAIL $program: the engine selected '$chosen'"
    failed=1
  fi
  if [ "$latency" = "$delay" ]; then
    echo "ok   $program: measured delay $delay = reported latency $latency"
  else
    echo "FAIL $program: measured delay $delay, reported latency $latency"
    failed=1
  fi
  if [ "${#extra[@]}" -gt 0 ]; then
    diff=$(sed -n 's/^kernel difference: \(.*\)$/\1/p' "$demo/results/$program-impulse.txt")
    if awk -v d="$diff" 'BEGIN { exit !(d >= 0 && d < 1e-4) }'; then
      echo "ok   $program: the kernel comes back (largest difference $diff)"
    else
      echo "FAIL $program: the kernel does not come back (largest difference $diff)"
      failed=1
    fi
  fi
done

echo
echo "Rendered files and reports: $demo/results/"
ls -1 "$demo/results"
exit $failed
