# Shared build helpers.

function(velqa_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  if(VELQA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The standard library and fmt, parsed once for the components' libraries: a source file of
# ours is a few hundred lines over about 120,000 of these headers. Precompiled with the
# libraries' own flags.
set(VELQA_CODE_PCH_HEADERS <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <expected>
  <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <span> <string> <string_view>
  <unordered_map> <unordered_set> <variant> <vector> <fmt/format.h>)

# One precompiled-header target; extra arguments are compile options of its own.
function(velqa_code_pch_target name)
  if(TARGET ${name})
    return()
  endif()
  set(stub ${PROJECT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "")
  add_library(${name} OBJECT ${stub})
  target_link_libraries(${name} PRIVATE fmt::fmt)
  velqa_warnings(${name})
  # Every user defines _REENTRANT (SDL's flags) and FMT_SHARED (fmt's), so one header fits all.
  target_compile_definitions(${name} PRIVATE _REENTRANT)
  if(ARGN)
    target_compile_options(${name} PRIVATE ${ARGN})
  endif()
  # Some users' flags carry -pthread (libsecret's, SDL's); clang refuses a header precompiled
  # without it for them, so the header and all its users are compiled with it.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${name} PRIVATE -pthread)
  endif()
  target_precompile_headers(${name} PRIVATE ${VELQA_CODE_PCH_HEADERS})
endfunction()

function(velqa_code_pch)
  velqa_code_pch_target(velqa_code_pch)
endfunction()

# The same header precompiled at -O0, for the libraries velqa_lean_code builds so (GCC refuses a
# header precompiled with optimisation in a unit without it).
function(velqa_code_pch_o0)
  velqa_code_pch_target(velqa_code_pch_o0 -O0 -g0)
endfunction()

option(VELQA_CODE_PCH "Precompile the standard and fmt headers for the components' libraries" ON)
function(velqa_use_code_pch target)
  if(NOT VELQA_CODE_PCH)
    return()
  endif()
  find_package(fmt REQUIRED)
  velqa_code_pch()
  target_precompile_headers(${target} REUSE_FROM velqa_code_pch)
  target_compile_definitions(${target} PRIVATE _REENTRANT FMT_SHARED)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -pthread)
  endif()
endfunction()

# The test binaries' shared precompiled header, made once. Its target has the test binaries'
# flags but none of their per-component definitions (GCC refuses a header precompiled with
# another VELQA_TEST_DATA; one made without it serves every binary).
function(velqa_test_pch)
  if(TARGET velqa_test_pch)
    return()
  endif()
  find_package(fmt REQUIRED)
  set(stub ${PROJECT_BINARY_DIR}/velqa_test_pch.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "")
  add_library(velqa_test_pch OBJECT ${stub})
  target_link_libraries(velqa_test_pch PRIVATE GTest::gtest GTest::gmock fmt::fmt)
  velqa_warnings(velqa_test_pch)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(velqa_test_pch PRIVATE -Og -g0)
  endif()
  # SDL's flags define _REENTRANT (nothing to glibc under g++'s _GNU_SOURCE), which GCC counts
  # against a header precompiled without it: every test binary defines it, so one header fits all.
  target_compile_definitions(velqa_test_pch PRIVATE _REENTRANT)
  target_precompile_headers(velqa_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${VELQA_CODE_PCH_HEADERS})
endfunction()

# Under VELQA_QUICK_CODE (set by ./test.sh) a library outside the engine is compiled at -O1
# without line tables: most of a unit's time goes to optimising and generating code, and the
# app's first unit builds in 60% of its -O2 -g1 time (the screens', mostly instantiation, in
# 93%). The engine keeps the build type's flags, and a sanitizer build its line tables.
function(velqa_quick_code target)
  if(NOT VELQA_QUICK_CODE OR NOT CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" OR VELQA_SANITIZE)
    return()
  endif()
  target_compile_options(${target} PRIVATE -O1 -g0)
endfunction()

# velqa_lean_code(<target>): under VELQA_QUICK_CODE, -O0 instead of -O1, for the libraries whose
# tests spend their time in the software renderer rather than in their own code: the screens and
# the shell (a screens unit compiles in 21 CPU-seconds instead of 30, a window test takes as long).
# Not the toolkit: its image loops at -O0 cost a window test's start a quarter more.
function(velqa_lean_code target)
  if(NOT VELQA_QUICK_CODE OR NOT CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" OR VELQA_SANITIZE)
    return()
  endif()
  target_compile_options(${target} PRIVATE -O0 -g0)
  if(VELQA_CODE_PCH)
    velqa_code_pch_o0()
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM velqa_code_pch_o0)
  endif()
endfunction()

# velqa_component(<name> [NO_UNITY] [FULL_OPT] [DEPS ...] [PRIVATE_DEPS ...] [TEST_DEPS ...])
# One static library from every .cpp under the folder (tests/, fuzz/, bench/ and program/ excluded),
# and, when tests/*.cpp exist, one GoogleTest binary <name>_tests registered with CTest.
# Test suites named *Slow* are labelled "slow", *Gui* "gui", the rest "fast".
# NO_UNITY keeps the library's sources one per unit (the engine, whose inlining is measured).
# FULL_OPT (and NO_UNITY) keep the build type's flags under VELQA_QUICK_CODE; LEAN builds at -O0
# there (velqa_lean_code).
function(velqa_component name)
  cmake_parse_arguments(VC "NO_UNITY;FULL_OPT;LEAN" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  # Matched below the component's folder only: a checkout may itself sit under a folder named tests.
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "(^|/)(tests|fuzz|bench|program)/")
  list(TRANSFORM srcs PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  if(NOT srcs)
    # A component that holds only headers so far still configures.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${name} PUBLIC ${VC_DEPS} PRIVATE ${VC_PRIVATE_DEPS})
  velqa_warnings(${name})
  velqa_use_code_pch(${name})
  if(NOT VC_NO_UNITY AND NOT VC_FULL_OPT)
    velqa_quick_code(${name})
  endif()
  if(VC_LEAN)
    velqa_lean_code(${name})
  endif()
  # Library sources too are compiled VELQA_UNITY_LIBS at a time, in the order of their paths;
  # files whose file-local names clash with a neighbour's are listed in unity_skip.txt.
  if(VELQA_UNITY_LIBS AND NOT VC_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELQA_UNITY_LIBS})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/unity_skip.txt)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/unity_skip.txt)
      file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/unity_skip.txt skip REGEX "^[^#]")
      list(TRANSFORM skip PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
      set_source_files_properties(${skip} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()

  file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tsrcs)
    add_executable(${name}_tests ${tsrcs})
    target_link_libraries(${name}_tests PRIVATE ${name} ${VC_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      VELQA_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      VELQA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VELQA_BINARY_DIR="${PROJECT_BINARY_DIR}")
    velqa_warnings(${name}_tests)
    # The tests are compiled VELQA_UNITY_TESTS files at a time: most of a test file's cost is its
    # headers, parsed once a batch. Files whose file-local names clash with a
    # neighbour's are listed in tests/unity_skip.txt and built on their own.
    if(VELQA_UNITY_TESTS)
      set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELQA_UNITY_TESTS})
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/unity_skip.txt)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/unity_skip.txt)
        file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/tests/unity_skip.txt skip REGEX "^[^#]")
        list(TRANSFORM skip PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/tests/)
        set_source_files_properties(${skip} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
    # GoogleTest, GoogleMock and the standard headers every test file reads, parsed once for all
    # the test binaries.
    if(VELQA_TEST_PCH)
      velqa_test_pch()
      target_precompile_headers(${name}_tests REUSE_FROM velqa_test_pch)
      target_compile_definitions(${name}_tests PRIVATE _REENTRANT)
    endif()
    # Test sources are mostly assertion macros: -Og builds them in half the time of -O2 (a third
    # less than -O1) and runs them as fast; the code under test keeps its own flags. No line
    # tables either (a failure names its file and line itself): a test unit builds 7% quicker.
    if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
      target_compile_options(${name}_tests PRIVATE -Og -g0)
    endif()
    # Tests that open a window (the *Gui* suites, and the Program*Slow* suites that start the
    # program) each get an X server of their own, so they run side by side with every other test.
    # Their full font bake is the same in every one: the first keeps it in the build tree and
    # the others read it.
    set_target_properties(${name}_tests PROPERTIES CROSSCOMPILING_EMULATOR
      "${PROJECT_SOURCE_DIR}/scripts/with_display.sh;--font-cache;${PROJECT_BINARY_DIR}/test-cache/fonts")
    # A hung test fails on time (VELQA_TEST_TIMEOUT) instead of holding CI to its limit.
    gtest_discover_tests(${name}_tests TEST_FILTER "-*Slow*.*:*Gui*.*"
      PROPERTIES LABELS fast TIMEOUT ${VELQA_TEST_TIMEOUT} DISCOVERY_TIMEOUT 120)
    gtest_discover_tests(${name}_tests TEST_FILTER "*Slow*.*-Program*.*"
      PROPERTIES LABELS slow TIMEOUT ${VELQA_TEST_TIMEOUT} DISCOVERY_TIMEOUT 120)
    # The window tests cost most: their cost starts them first, and the rest fill in beside them.
    gtest_discover_tests(${name}_tests TEST_FILTER "Program*Slow*.*"
      PROPERTIES LABELS slow ENVIRONMENT VELQA_OWN_DISPLAY=1 COST 1000 TIMEOUT ${VELQA_TEST_TIMEOUT} DISCOVERY_TIMEOUT 120)
    gtest_discover_tests(${name}_tests TEST_FILTER "*Gui*.*"
      PROPERTIES LABELS gui ENVIRONMENT VELQA_OWN_DISPLAY=1 COST 1000 TIMEOUT ${VELQA_TEST_TIMEOUT} DISCOVERY_TIMEOUT 120)
  endif()
endfunction()

# velqa_tool(<name> [UNITY] [QUICK] <sources...> DEPS ...): a developer program under tools/.
# UNITY compiles its sources in batches like a library's (the probes of many small files, whose
# headers are most of their cost: store-probe's twelve take 11 CPU-seconds instead of 27).
# QUICK: compiled as the libraries outside the engine under VELQA_QUICK_CODE (not the asset
# generators, which run in the build, nor the engine's measuring programs).
function(velqa_tool name)
  cmake_parse_arguments(VT "UNITY;QUICK" "" "DEPS" ${ARGN})
  add_executable(${name} ${VT_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${VT_DEPS})
  velqa_warnings(${name})
  if(VT_QUICK)
    velqa_quick_code(${name})
  endif()
  # The libraries' standard and fmt headers, parsed once: the tools' sources cost a quarter less.
  velqa_use_code_pch(${name})
  if(VT_UNITY AND VELQA_UNITY_LIBS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELQA_UNITY_LIBS})
  endif()
endfunction()

# velqa_fuzz_targets(<library> <prefix>): one program <prefix>_<name> per fuzz/*_fuzz.cpp of
# the component. With -DVELQA_FUZZ=ON under clang they are libFuzzer targets; otherwise each
# is linked with the replay driver and runs as a fast test over fuzz/seeds/ and seeded
# mutations of them.
function(velqa_fuzz_targets lib prefix)
  file(GLOB fuzz_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  file(GLOB seeds CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/*)
  foreach(f IN LISTS fuzz_srcs)
    get_filename_component(n ${f} NAME_WE)
    set(t ${prefix}_${n})
    if(VELQA_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      add_executable(${t} ${f})
      target_compile_options(${t} PRIVATE -fsanitize=fuzzer)
      target_link_options(${t} PRIVATE -fsanitize=fuzzer)
    else()
      # The replay driver is compiled once and linked into every target.
      if(NOT TARGET velqa_fuzz_replay)
        add_library(velqa_fuzz_replay OBJECT ${PROJECT_SOURCE_DIR}/native/velqa-base/fuzz/replay_main.cpp)
        velqa_warnings(velqa_fuzz_replay)
      endif()
      add_executable(${t} ${f})
      target_link_libraries(${t} PRIVATE velqa_fuzz_replay)
      # The libraries' standard and fmt headers, parsed once: a harness is a page over them.
      velqa_use_code_pch(${t})
      add_test(NAME fuzz.${t} COMMAND ${t} ${seeds})
      set_tests_properties(fuzz.${t} PROPERTIES LABELS fast ENVIRONMENT VELQA_FUZZ_RUNS=2000 TIMEOUT ${VELQA_TEST_TIMEOUT})
    endif()
    target_link_libraries(${t} PRIVATE ${lib})
    velqa_warnings(${t})
  endforeach()
endfunction()

# velqa_embed_glsl(<target> <folder> <ns>): every <folder>/*.glsl of the component becomes the
# header "<component>/<folder>/<name>_glsl.hpp" holding the text as velqa::<ns>::shaders::<name>,
# written again when the file changes.
function(velqa_embed_glsl target folder ns)
  file(GLOB glsl CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.glsl)
  get_filename_component(component ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(headers)
  foreach(g IN LISTS glsl)
    get_filename_component(n ${g} NAME_WE)
    set(h ${root}/${component}/${folder}/${n}_glsl.hpp)
    add_custom_command(OUTPUT ${h}
      COMMAND ${CMAKE_COMMAND} -DIN=${g} -DOUT=${h} -DNAMESPACE=velqa::${ns}::shaders -DNAME=${n}
              -P ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
      DEPENDS ${g} ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
      COMMENT "Embedding ${folder}/${n}.glsl")
    list(APPEND headers ${h})
  endforeach()
  target_sources(${target} PRIVATE ${headers})
  target_include_directories(${target} PRIVATE ${root})
endfunction()
