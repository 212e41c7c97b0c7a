#!/usr/bin/env bash
# Sets up, builds and runs the test suite:
#   - the set-up and the checks;
#   - the optimised build and its whole suite (the tests in JUCE's hosts and
#     the wrapper plug-in's, the Ardour sessions, the golden renders);
#   - the threaded test programs (the lock-order checks among them) under
#     ThreadSanitizer, a debug build, so the lock-order check is compiled in;
#   - every fuzz target (AddressSanitizer and UndefinedBehaviorSanitizer) for
#     a bounded time;
#   - on a machine of 4 cores or more, or with --all, also the whole suite
#     built under AddressSanitizer and UndefinedBehaviorSanitizer. Two cores
#     cannot build and run that stage too inside CI's time; every test runs on
#     every machine, only that instrumentation of the whole suite differs.
#
#   bash scripts/test.sh [--all]
#
# Each stage builds only what it runs. The benchmark programs and the fuzz
# seed generator (never run here, only kept compiling) are built in the
# optimised stage; the wrapper benchmark with its gain plug-in is left to
# those who run it (bench/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."

all=0
case "${1:-}" in
  "") ;;
  --all) all=1 ;;
  *) echo "usage: bash scripts/test.sh [--all]" >&2; exit 2 ;;
esac
jobs=$(nproc)
((jobs >= 4)) && all=1

bash scripts/setup.sh --tests

# The work tree's untracked files before the suite: every test writes under
# its own temporary folder, so the suite must leave no new file behind (build
# folders aside). Without git, or where git cannot read the work tree (not a
# clone, a clone owned by another user), the check cannot be made: the script
# says so, at the start and at the end, instead of passing it.
untracked() { git status --porcelain --untracked-files=all | sed -n 's/^?? //p' | sort; }
no_file_check=""
if ! command -v git >/dev/null; then
  no_file_check="git is not installed"
elif ! git_error=$(git status --porcelain 2>&1 >/dev/null); then
  no_file_check="git cannot read the work tree: ${git_error}"
else
  untracked_before=$(untracked)
fi
[ -z "$no_file_check" ] || echo "== the work tree will NOT be checked for new files: $no_file_check"

echo "== layer check"
python3 scripts/check_layers.py

echo "== setting codes by name"
python3 scripts/check_codes.py

echo "== the lock table names every lock the code declares"
python3 scripts/check_locks.py

echo "== the audio-path guide names what exists"
python3 scripts/check_audio_path.py

echo "== file-scope names unique in each test program (its sources compile in batches)"
python3 scripts/check_test_names.py

echo "== vocabulary table and generated list agree"
python3 tools/vocabulary/generate.py --check

# The tests' environment (FFT sizes estimated, not measured) is each ctest
# test's own property (cmake/TalvonModules.cmake); the fuzz runs set it in
# scripts/fuzz.sh.

source scripts/compiler-cache.sh

build() {  # build <dir> <build type> <sanitizers> <ON: benchmarks> <ON: tests in JUCE> <ON: wrapper plug-in> [target name pattern]
  # Sanitizer builds keep line tables only (-g1): stack traces still name
  # files and lines, and full debug information would double their build time.
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE="$2" -DTALVON_SANITIZE="$3" \
        -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
        -DTALVON_BENCH="$4" -DTALVON_JUCE_TEST="$5" -DTALVON_WRAPPER="$6" "${launcher[@]}" >/dev/null
  local targets=()
  if [ -n "${7:-}" ]; then
    mapfile -t targets < <(ninja -C "$1" -t targets all | sed -n "s/^\($7\): .*/\1/p" | sort -u)
    targets=(--target "${targets[@]}")
  fi
  cmake --build "$1" -j "$jobs" "${targets[@]}"
}

# ctest starts the tests it knows to be long first, from the times of its
# last run in the build folder; a fresh clone has none, and a long test
# started last would make a long tail. So a folder without times of its own
# gets the checked-in ones of its stage (tests/costs/<stage>.txt: name, runs,
# seconds, for the tests of a second or more).
seed_costs() {  # seed_costs <dir> <stage>
  local file="$1/Testing/Temporary/CTestCostData.txt"
  [ -f "$file" ] && return 0
  mkdir -p "$(dirname "$file")"
  cp "tests/costs/$2.txt" "$file"
}

echo "== optimised build (at ${SECONDS} s)"
build build/release Release "" ON ON ON
seed_costs build/release release
ctest --test-dir build/release -j "$jobs" --output-on-failure --no-tests=error

if ((all)); then
  echo "== AddressSanitizer and UndefinedBehaviorSanitizer (at ${SECONDS} s)"
  build build/asan Debug "address,undefined" OFF ON ON
  seed_costs build/asan asan
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
    ctest --test-dir build/asan -j "$jobs" --output-on-failure --no-tests=error
fi

echo "== ThreadSanitizer (threaded tests) (at ${SECONDS} s)"
build build/tsan Debug "thread" OFF OFF OFF 'test_[A-Za-z0-9_]*_threaded'
seed_costs build/tsan tsan
TSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir build/tsan -j "$jobs" -L threaded --output-on-failure

echo "== fuzz targets (bounded time) (at ${SECONDS} s)"
bash scripts/fuzz.sh 10

skipped=""
((all)) || skipped="skipped on this ${jobs}-core machine: the AddressSanitizer/UndefinedBehaviorSanitizer build of the whole suite (run it with: bash scripts/test.sh --all)"

if [ -n "$no_file_check" ]; then
  echo "== the work tree NOT checked for new files: $no_file_check"
  echo "== all stages passed in ${SECONDS} s; the work tree was not checked for new files"
  [ "$skipped" ] && echo "== $skipped"
  exit 0
fi
echo "== the work tree holds no new files (at ${SECONDS} s)"
new_files=$(comm -13 <(echo "$untracked_before") <(untracked))
if [ -n "$new_files" ]; then
  echo "the suite left files in the work tree:" >&2
  echo "$new_files" >&2
  exit 1
fi
echo "== all stages passed in ${SECONDS} s"
[ "$skipped" ] && echo "== $skipped"
exit 0
