# Sourced by scripts/test.sh and scripts/fuzz.sh: the one sanitized build
# both use. clang with AddressSanitizer and UndefinedBehaviorSanitizer
# (neither recovering) and libFuzzer's coverage instrumentation, so one
# build folder serves the sanitized test suite and the fuzz targets: the
# engine is compiled once for both. A debug build (assertions and the
# lock-order check on) at -O1 with line tables only (-g1): stack traces
# still name files and lines, and the fuzz targets run fast enough to
# explore in their bounded time. The benchmark programs and the fuzz seed
# generator (never run by the test command, only kept compiling) and the
# tests in JUCE are built here alone (TALVON_BENCH, TALVON_JUCE_TEST).
#
#   configure_sanitized    configures $sanitized_build (the caller has
#                          sourced scripts/compiler-cache.sh)
#
# (A folder of its own: the g++ sanitizer folder of earlier versions,
# build/asan, would have its cache thrown away by the compiler change.)
sanitized_build=build/sanitized
configure_sanitized() {
  cmake -S . -B "$sanitized_build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
        -DTALVON_SANITIZE=address,undefined -DTALVON_FUZZ=ON -DTALVON_BENCH=ON \
        -DTALVON_JUCE_TEST=ON -DTALVON_WRAPPER=ON "${launcher[@]}" >/dev/null
}
