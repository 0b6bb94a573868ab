# Helpers that give every target of ours the same language level, warnings and
# include root ("engine/...", "shell/..." from the repository top).

set(KESTREL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference
    -Wimplicit-fallthrough -Werror)

function(kestrel_apply_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${KESTREL_WARNINGS}>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Werror>)
endfunction()

# kestrel_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
function(kestrel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_target_properties(${name} PROPERTIES KESTREL_ROLE library)
  kestrel_apply_defaults(${name})
endfunction()

# kestrel_executable(NAME SOURCES ... [DEPS ...])
function(kestrel_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES KESTREL_ROLE program)
  kestrel_apply_defaults(${name})
endfunction()

# kestrel_test(NAME SOURCES ... [DEPS ...] [LABELS ...])
# One GoogleTest binary; every TEST becomes its own ctest entry.
function(kestrel_test name)
  if(NOT KESTREL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if(name IN_LIST KESTREL_THREADED_TESTS)
    list(APPEND ARG_LABELS threads)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    KESTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KESTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES KESTREL_ROLE test)
  kestrel_apply_defaults(${name})
  # An empty LABELS value would take TIMEOUT as the label and drop the time-out.
  set(properties TIMEOUT 120)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  # A cross-built suite runs under an emulator; a test that the emulator
  # cannot run skips itself naming it (engine/testing/emulation.h).
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator)
    get_filename_component(emulator ${emulator} NAME)
    list(APPEND properties ENVIRONMENT "KESTREL_TEST_EMULATOR=${emulator}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${properties})
endfunction()

# kestrel_benchmark(NAME SOURCES ... [DEPS ...])
function(kestrel_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    KESTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KESTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES KESTREL_ROLE benchmark)
  kestrel_apply_defaults(${name})
endfunction()

# kestrel_fuzzer(NAME SOURCES ... [DEPS ...] SEEDS FOLDER)
# SOURCES define LLVMFuzzerTestOneInput. In a build with KESTREL_FUZZERS on
# (the "fuzz" preset, clang) NAME is a libFuzzer binary, run by hand:
#   build/fuzz/.../NAME -max_total_time=600 FOLDER
# In every build with tests, NAME_replay runs each file of FOLDER (the seed
# inputs, checked in) through the same function as the test NAME.ReplaysSeeds.
option(KESTREL_FUZZERS "Build the libFuzzer targets (clang; the fuzz preset sets it)" OFF)
function(kestrel_fuzzer name)
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;DEPS" ${ARGN})
  if(KESTREL_FUZZERS)
    kestrel_executable(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES KESTREL_ROLE fuzzer)
  endif()
  if(KESTREL_BUILD_TESTS)
    kestrel_executable(${name}_replay
      SOURCES ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/engine/testing/fuzz_replay_main.cpp
      DEPS ${ARG_DEPS})
    set_target_properties(${name}_replay PROPERTIES KESTREL_ROLE test)
    add_test(NAME ${name}.ReplaysSeeds COMMAND ${name}_replay ${ARG_SEEDS})
  endif()
endfunction()
