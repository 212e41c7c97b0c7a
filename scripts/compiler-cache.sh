# Sourced by the build scripts (demo.sh, test.sh, fuzz.sh): where ccache is
# installed, `launcher` holds the CMake options that put it in front of the
# compilers, and ccache is told to ignore what would make it miss on every
# run: the precompiled headers' time stamps and predefined macros (the
# engine libraries and the test programs compile over precompiled headers;
# without these settings ccache reports "could not use precompiled header"
# and compiles them all again).
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi
