#!/usr/bin/env bash
# Builds every libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, neither recovering) and runs each for a bounded
# time from its seeds and dictionary in tests/<folder>/fuzz/.
#
#   bash scripts/fuzz.sh [seconds per target]      default: 20
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
build=build/fuzz

source scripts/compiler-cache.sh
# No precompiled headers here: clang takes them through -Xclang options whose
# absolute paths the compiler cache cannot make relative, so every compile
# over one would miss the cache in another clone of the tree.
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DTALVON_TESTS=OFF -DTALVON_BENCH=OFF \
  -DTALVON_FUZZ=ON -DTALVON_SANITIZE=address,undefined -DTALVON_PCH=OFF "${launcher[@]}" >/dev/null
targets=$(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
cmake --build "$build" -j "$(nproc)" --target $targets

# Each target runs in the background with its log in the build folder; as
# many run at once as there are cores, and the script fails when any does.
# FFT sizes are estimated there, not measured, as in the tests.
run_one() {  # run_one <executable>
  local exe=$1 name src corpus dict=()
  name=$(basename "$exe"); name=${name#fuzz_}
  src=$(dirname "$(find tests -path "*/fuzz/$name.cpp" -print -quit)")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  [ -d "$src/$name.seeds" ] && cp -n "$src/$name.seeds"/* "$corpus"/ 2>/dev/null || true
  [ -f "$src/$name.dict" ] && dict=(-dict="$src/$name.dict")
  local rc=0
  TALVON_FFT_PLANNING=estimate UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$exe" "${dict[@]}" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$build/$name-" -print_final_stats=1 "$corpus" >"$build/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$build/$name.rc"
}

mapfile -t exes < <(find "$build/tests" -maxdepth 2 -type f -name 'fuzz_*' -perm -u+x | sort)
slots=$(nproc)
names=() failed=0
for exe in "${exes[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do wait -n || true; done
  name=$(basename "$exe"); name=${name#fuzz_}
  echo "== fuzzing $name for ${seconds}s"
  rm -f "$build/$name.rc"
  run_one "$exe" &
  names+=("$name")
done
wait
for i in "${!names[@]}"; do
  if [ "$(cat "$build/${names[$i]}.rc" 2>/dev/null)" != 0 ]; then
    failed=1
    echo "== fuzz target ${names[$i]} FAILED:"
    tail -n 40 "$build/${names[$i]}.log"
  else
    echo "== ${names[$i]}: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/${names[$i]}.log" || echo done)"
  fi
done
exit "$failed"
