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

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DTALVON_TESTS=OFF -DTALVON_BENCH=OFF \
  -DTALVON_FUZZ=ON -DTALVON_SANITIZE=address,undefined "${launcher[@]}" >/dev/null
targets=$(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
cmake --build "$build" -j "$(nproc)" --target $targets

for exe in $(find "$build/tests" -maxdepth 2 -type f -name 'fuzz_*' -perm -u+x | sort); do
  name=$(basename "$exe"); name=${name#fuzz_}
  src=$(dirname "$(find tests -path "*/fuzz/$name.cpp" | head -n 1)")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  [ -d "$src/$name.seeds" ] && cp -n "$src/$name.seeds"/* "$corpus"/ 2>/dev/null || true
  dict=()
  [ -f "$src/$name.dict" ] && dict=(-dict="$src/$name.dict")
  echo "== fuzzing $name for ${seconds}s"
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$exe" "${dict[@]}" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$build/$name-" -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
done
