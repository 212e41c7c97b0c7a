# Sourced by the build scripts (demo.sh, test.sh, fuzz.sh) from the source
# root: where ccache is installed, `launcher` holds the CMake options that put
# it in front of the compilers, and ccache is told to ignore what would make
# it miss on every run: the precompiled headers' time stamps and predefined
# macros (the engine libraries and the test programs compile over
# precompiled headers; without these settings ccache reports "could not use
# precompiled header" and compiles them all again).
#
# One cache serves every clone of the tree on the machine: CMake passes
# absolute source and include paths, so ccache is given the source root as
# its base folder (paths below it are hashed relative to the build folder)
# and leaves the working folder out of the hash. The compilers map the
# source root to "." in the debug information and in __FILE__ (the batched
# sources include their members by absolute path), so an object made in
# another clone is the same object, and stack traces name the files relative
# to the source root. Test programs name the files they load relative to
# their build folder for the same reason (tests/support/TreePath.h).
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
            "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=$PWD=." "-DCMAKE_C_FLAGS=-ffile-prefix-map=$PWD=.")
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_NOHASHDIR=1
fi
