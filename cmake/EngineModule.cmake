# Unity builds: each target compiles its sources in batches, one translation
# unit per batch, which saves most of the cost of parsing the same headers
# again. Set here, before any target exists, so that every module, test and
# benchmark program gets it. A module's .cpp files must therefore not define
# the same name twice at file scope (in anonymous namespaces or as statics):
# give helpers and tables specific names (kSha256RoundConstants).
# Batch sizes as measured on core and its tests (cold, 4 jobs): batches of 16
# cut the compile time of the normal build from 385 to 187 processor seconds
# (8: 216, 32: 219); the instrumented builds spend their time in code
# generation, not in headers, so larger batches save them nothing (8: 405,
# 16: 414) and only lengthen the longest compile.
option(ENGINE_UNITY_BUILD "Compile every target's sources in batches (unity build)" ON)
if(ENGINE_SANITIZE OR ENGINE_FUZZ)
  set(ENGINE_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
else()
  set(ENGINE_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity batch")
endif()
set(CMAKE_UNITY_BUILD ${ENGINE_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${ENGINE_UNITY_BATCH_SIZE})

# engine_add_gtest(TARGET): the test program as ctest tests. Starting a
# program under the i386 emulator costs far more than most tests take, so the
# program runs whole, once natively; under the emulator in ENGINE_TEST_SHARDS
# shards (gtest's own, round robin): side by side on the cores, and each with
# a fresh 32-bit address space, which one long emulated run fragments. Where
# programs run natively, a sanitized build adds the emulated runs that
# cmake/Emulator.cmake names.
function(engine_add_gtest target)
  set(environment "ENGINE_SOURCE_DIR=${PROJECT_SOURCE_DIR};ENGINE_TESTDATA_DIR=${PROJECT_SOURCE_DIR}/../shared/testdata")
  # Tests that start the test program again use the same prefix.
  string(REPLACE ";" " " emulated_runner "${ENGINE_EMULATED_RERUN}")
  if(ENGINE_TEST_SHARDS GREATER 1)
    math(EXPR last "${ENGINE_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${target}_${shard} COMMAND ${target} --gtest_brief=1)
      set_tests_properties(${target}_${shard} PROPERTIES ENVIRONMENT
                           "${environment};ENGINE_RUNNER=${ENGINE_RUNNER};GTEST_TOTAL_SHARDS=${ENGINE_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "${environment};ENGINE_RUNNER=${ENGINE_RUNNER}")
  endif()
  if(ENGINE_EMULATED_RERUN AND target IN_LIST ENGINE_EMULATED_RERUN_PROGRAMS)
    foreach(shard RANGE 3)
      add_test(NAME ${target}_emulated_${shard}
               COMMAND ${ENGINE_EMULATED_RERUN} $<TARGET_FILE:${target}> --gtest_brief=1)
      set_tests_properties(${target}_emulated_${shard} PROPERTIES ENVIRONMENT
                           "${environment};ENGINE_RUNNER=${emulated_runner};ASAN_OPTIONS=detect_leaks=0;GTEST_TOTAL_SHARDS=4;GTEST_SHARD_INDEX=${shard}")
    endforeach()
  endif()
endfunction()

# engine_module(NAME [DEPS ...] [SYSTEM_LIBS ...] [TEST_LIBS ...]): one static
# library per folder, built from the folder's own sources and those of its
# concern folders one level down (core/text/, core/os/, ...); tests/ and bench/
# beside them. TEST_LIBS link into the test and
# benchmark programs only (reference implementations the tests compare with).
function(engine_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;SYSTEM_LIBS;TEST_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/(tests|bench|sample)/[^/]*$")
  # A folder with a CMakeLists.txt of its own is a module of its own.
  file(GLOB nested_modules CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(nested ${nested_modules})
    get_filename_component(nested_dir ${nested} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${nested_dir}/")
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM_LIBS})
  if(ENGINE_MALLOC_HEAP)
    target_compile_definitions(${name} PUBLIC ENGINE_MALLOC_HEAP=1)
  endif()

  if(ENGINE_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(test_sources)
      add_executable(${name}_tests ${test_sources} ${ENGINE_EXE_EXTRA_SOURCES})
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_LIBS} GTest::gtest GTest::gtest_main)
      engine_add_gtest(${name}_tests)
    endif()
  endif()

  if(ENGINE_BENCH AND benchmark_FOUND AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/bench)
    file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
    if(bench_sources)
      add_executable(${name}_bench ${bench_sources})
      target_link_libraries(${name}_bench PRIVATE ${name} ${ARG_TEST_LIBS} benchmark::benchmark benchmark::benchmark_main)
    endif()
  endif()
endfunction()

# A third-party library that a test or benchmark program measures itself
# against (a yardstick or an oracle, never a dependency of the engine):
# found by its header (and library, unless header-only), it is added to the
# target with the compile definition DEFINE=1; when missing, the program is
# built without it and MISSING is printed.
#   engine_reference_library(target DEFINE ENGINE_HAVE_LUA HEADER lua.h
#                            PATH_SUFFIX lua5.4 LIBRARY lua5.4 MISSING "...")
function(engine_reference_library target)
  cmake_parse_arguments(ARG "" "DEFINE;HEADER;PATH_SUFFIX;LIBRARY;MISSING" "" ${ARGN})
  if(NOT TARGET ${target})
    return()
  endif()
  string(MAKE_C_IDENTIFIER "${ARG_DEFINE}_INCLUDE" include_var)
  find_path(${include_var} ${ARG_HEADER} PATH_SUFFIXES ${ARG_PATH_SUFFIX})
  set(found ${${include_var}})
  if(ARG_LIBRARY)
    string(MAKE_C_IDENTIFIER "${ARG_DEFINE}_LIBRARY" library_var)
    find_library(${library_var} NAMES ${ARG_LIBRARY})
    if(found AND ${library_var})
      target_link_libraries(${target} PRIVATE ${${library_var}})
    else()
      set(found "")
    endif()
  endif()
  if(found)
    target_include_directories(${target} SYSTEM PRIVATE ${found})
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINE}=1)
  else()
    message(STATUS "${ARG_MISSING}")
  endif()
endfunction()
