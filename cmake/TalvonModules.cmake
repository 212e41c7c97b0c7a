# Helpers shared by every subsystem folder.

# Warnings for our own code.
set(TALVON_WARNINGS -Wall -Wextra)
# Tests build std::string texts with operator+; g++ 12 at -O3 reports false
# -Wrestrict, -Wstringop-overflow and -Warray-bounds warnings inside
# libstdc++'s string copy for that (GCC bug 105651 and its relatives), in
# test code only.
# In a batched test program each source is an included file, where g++
# reports a test class deriving from a fixture with internal linkage
# (-Wsubobject-linkage); the test class is local to its program either way.
# (g++'s own warnings: clang has no -Wsubobject-linkage and reports the
# unknown option.)
set(TALVON_TEST_WARNINGS ${TALVON_WARNINGS} -Wno-array-bounds
    "$<$<CXX_COMPILER_ID:GNU>:-Wno-restrict;-Wno-stringop-overflow;-Wno-subobject-linkage>")
# Test code is compiled at -O1 in optimised builds: the engine libraries it
# links stay fully optimised, and the test files, mostly assertion macros,
# compile in about half the time.
set(TALVON_TEST_OPT $<$<CONFIG:Release,RelWithDebInfo>:-O1>)

# Engine libraries compile their sources in batches: each batch is one
# translation unit, so the headers every source includes are parsed once a
# batch instead of once a source, which is most of a source's compile time.
# Names with internal linkage must therefore be unique in each folder.
option(TALVON_UNITY "Compile engine libraries and test programs in batches of sources" ON)
set(TALVON_UNITY_BATCH 8 CACHE STRING "Sources per batch of an engine library")
# The standard headers most sources include, precompiled once (with the
# first engine library) and reused by every engine library: all of them
# compile with the same flags.
option(TALVON_PCH "Precompile the common standard headers" ON)
set(TALVON_STD_HEADERS <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <filesystem>
    <fstream> <functional> <limits> <map> <memory> <mutex> <optional> <random> <set> <sstream>
    <stdexcept> <string> <thread> <unordered_map> <utility> <vector>)

# Test programs compile their sources in batches too (names with internal
# linkage must be unique in each test program): every test source would
# otherwise load the precompiled GoogleTest header and parse the engine
# headers on its own, which is most of its compile time.
set(TALVON_TEST_UNITY_BATCH 8 CACHE STRING "Sources per batch of a test program")

# talvon_module(<target> [DEPS <targets>...] [PUBLIC_LIBS <libs>...])
# One static, position-independent library per subsystem folder, made of every
# .cpp in that folder. Headers are included as "engine/<folder>/<Name>.h".
function(talvon_module target)
  cmake_parse_arguments(M "" "" "DEPS;PUBLIC_LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${TALVON_WARNINGS})
    target_link_libraries(${target} PUBLIC ${M_DEPS} ${M_PUBLIC_LIBS})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${TALVON_UNITY}
                          UNITY_BUILD_BATCH_SIZE ${TALVON_UNITY_BATCH})
    if(TALVON_PCH)
      get_property(pch_owner GLOBAL PROPERTY TALVON_PCH_OWNER)
      if(pch_owner)
        target_precompile_headers(${target} REUSE_FROM ${pch_owner})
      else()
        target_precompile_headers(${target} PRIVATE ${TALVON_STD_HEADERS})
        set_property(GLOBAL PROPERTY TALVON_PCH_OWNER ${target})
      endif()
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${M_DEPS} ${M_PUBLIC_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY TALVON_MODULES ${target})
endfunction()

# The environment of every test ctest runs (set as each test's ENVIRONMENT
# property, so a ctest run outside scripts/test.sh has it too). Every test is
# a process of its own: FFT sizes are estimated there (the library's default
# too, named here so that no test depends on it), never measured (measuring
# costs up to seconds per process); the FFT tests switch measuring on where
# they check it, and the cases of the planning a host gets clear it. The host
# sessions pass it on to the effect they load.
set(TALVON_TEST_ENVIRONMENT "TALVON_FFT_PLANNING=estimate")

# talvon_tests(<label> DEPS <targets>...)
# One GoogleTest executable per test folder, made of every .cpp in it; each test
# case becomes a ctest test labelled with the subsystem. Files named
# *ThreadedTest.cpp form a second executable labelled "<label>-threaded", so
# both `ctest -L <label>` and the ThreadSanitizer pass (`ctest -L threaded`)
# pick them out.
function(talvon_tests label)
  if(NOT TALVON_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB threaded CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*ThreadedTest.cpp)
  if(threaded)
    list(REMOVE_ITEM srcs ${threaded})
  endif()
  foreach(kind plain threaded)
    if(kind STREQUAL "plain")
      set(files ${srcs})
      set(exe test_${label})
      set(labels ${label})
    else()
      set(files ${threaded})
      set(exe test_${label}_threaded)
      set(labels "${label}-threaded")
    endif()
    if(files)
      add_executable(${exe} ${files})
      target_compile_options(${exe} PRIVATE ${TALVON_TEST_WARNINGS} ${TALVON_TEST_OPT})
      set_target_properties(${exe} PROPERTIES UNITY_BUILD ${TALVON_UNITY}
                            UNITY_BUILD_BATCH_SIZE ${TALVON_TEST_UNITY_BATCH})
      target_link_libraries(${exe} PRIVATE ${T_DEPS} tv_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
      # Linked at a fixed address: ctest starts a program once per test, and
      # a position-independent program has every pointer in its data
      # relocated at each start (about 1.5 million of them in a sanitizer
      # build of a large test program, a third of its start-up time).
      target_link_options(${exe} PRIVATE -no-pie)
      # The precompiled GoogleTest and standard headers of the test support.
      get_target_property(support_type tv_testsupport TYPE)
      if(support_type STREQUAL "OBJECT_LIBRARY")
        target_precompile_headers(${exe} REUSE_FROM tv_testsupport)
      endif()
      # A parameterised case is named by its suite's name generator alone
      # (NO_PRETTY_VALUES): by default CMake appends the printed parameter,
      # for a struct a dump of its bytes, pointers included, so the name
      # would change from build to build and the checked-in test times
      # (tests/costs/) could not name it.
      gtest_discover_tests(${exe} PROPERTIES LABELS "${labels}" ENVIRONMENT "${TALVON_TEST_ENVIRONMENT}"
                           DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
    endif()
  endforeach()
endfunction()

# talvon_fuzz(<name> DEPS <targets>...)
# A libFuzzer target fuzz/<name>.cpp of the calling test folder, built only
# with TALVON_FUZZ; scripts/fuzz.sh runs every such target for a bounded time.
function(talvon_fuzz name)
  cmake_parse_arguments(F "" "" "DEPS" ${ARGN})
  if(TALVON_FUZZ)
    add_executable(fuzz_${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}.cpp)
    target_compile_options(fuzz_${name} PRIVATE ${TALVON_WARNINGS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${F_DEPS})
    set_property(GLOBAL APPEND PROPERTY TALVON_FUZZ_TARGETS fuzz_${name})
  endif()
endfunction()

# talvon_tree_path(<var> <path>)
# Sets <var> to a C++ expression for <path>, a file or folder of the build or
# source tree (generator expressions allowed): the path relative to the build
# folder, resolved at run time by tests/support/TreePath.h. Compile commands
# then hold no absolute path of the clone, and the compiler cache serves
# every clone of the tree (scripts/compiler-cache.sh).
function(talvon_tree_path var path)
  set(${var} "tvtest::treePath(\"$<PATH:RELATIVE_PATH,${path},${CMAKE_BINARY_DIR}>\")" PARENT_SCOPE)
endfunction()

# talvon_tree_paths(<target> <NAME> <path> [<NAME> <path>]...)
# Private compile definitions NAME = talvon_tree_path(<path>).
function(talvon_tree_paths target)
  set(args ${ARGN})
  set(defs "")
  while(args)
    list(POP_FRONT args name path)
    talvon_tree_path(expr "${path}")
    list(APPEND defs "${name}=${expr}")
  endwhile()
  target_compile_definitions(${target} PRIVATE ${defs})
endfunction()
