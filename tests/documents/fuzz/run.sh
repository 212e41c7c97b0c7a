#!/usr/bin/env bash
# Builds the document-reader fuzz target with clang (libFuzzer and
# AddressSanitizer) and runs it for a bounded time.
#
#   tests/documents/fuzz/run.sh [seconds]      default: 30
#
# Environment: BUILD_DIR (default build/fuzz-documents under the repository),
# CORPUS_DIR (default: a fresh corpus folder in the build directory, seeded
# with a few small documents).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
seconds="${1:-30}"
build="${BUILD_DIR:-$repo/build/fuzz-documents}"
corpus="${CORPUS_DIR:-$build/corpus}"

command -v clang++ >/dev/null || { echo "clang++ is needed (apt-get install clang)" >&2; exit 2; }

# The engine libraries, instrumented for the fuzzer and AddressSanitizer.
cmake -S "$repo" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTALVON_TESTS=OFF -DTALVON_BENCH=OFF -DTALVON_SANITIZE=address \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build" --target tv_documents

libs=(
  "$build/engine/documents/libtv_documents.a"
  "$build/engine/vocabulary/libtv_vocabulary.a"
  "$build/engine/runtime/libtv_runtime.a"
  "$build/engine/platform/libtv_platform.a"
)
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address -fno-omit-frame-pointer \
  -I "$repo" "$here/fuzz_documents.cpp" "${libs[@]}" -lpthread -ldl \
  -o "$build/fuzz_documents"

mkdir -p "$corpus"
if [ -z "$(ls -A "$corpus")" ]; then
  printf '\x00<MASTER><A>1</A><B><C> 2 </C></B></MASTER>' >"$corpus/xml"
  printf '\x01<?xml version="1.0"?><!-- c --><A>x<B/>y</A>' >"$corpus/comment"
  printf '\x00{"A":"1","B":{"C":["2","3"]},"D":[{"E":5}]}' >"$corpus/json"
fi

# -max_len keeps single inputs small enough to explore nesting and tags.
"$build/fuzz_documents" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 "$corpus"
