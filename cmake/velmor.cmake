# Helpers shared by every folder. Sources are picked up by pattern so that a
# new module needs only its files, not an edit of the build.

# velmor_library(<target> [DIRS <subfolders...>] [LIBS <libraries...>])
# Builds a static library from the *.cpp files of this folder and the given subfolders.
function(velmor_library target)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(d IN LISTS ARG_DIRS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  add_library(${target} STATIC ${sources})
  set_property(GLOBAL APPEND PROPERTY VELMOR_LIBRARIES ${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${VELMOR_WARNINGS})
  if(ARG_LIBS)
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# velmor_library_headers(): the standard headers that the libraries' sources
# use most, compiled once for every library of the build (called when all are
# defined), which takes an eighth off their compile time. Not for the
# libraries compiled as position-independent code, which a precompiled header
# must match, nor with a compiler cache (see velmor_test_headers below).
function(velmor_library_headers)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    return()
  endif()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/velmor_library_headers.cpp
       CONTENT "// The libraries' precompiled header is made with this unit.\n")
  add_library(velmor_library_headers OBJECT ${PROJECT_BINARY_DIR}/velmor_library_headers.cpp)
  target_compile_options(velmor_library_headers PRIVATE ${VELMOR_WARNINGS} -pthread)
  target_precompile_headers(velmor_library_headers PRIVATE
    <algorithm> <cmath> <cstdarg> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
    <span> <string> <utility> <vector>)
  get_property(libraries GLOBAL PROPERTY VELMOR_LIBRARIES)
  foreach(library IN LISTS libraries)
    get_target_property(pic ${library} POSITION_INDEPENDENT_CODE)
    if(NOT pic)
      target_compile_options(${library} PRIVATE -pthread)
      target_precompile_headers(${library} REUSE_FROM velmor_library_headers)
    endif()
  endforeach()
endfunction()

# velmor_test_properties(<out>): the ctest properties of the tests of this
# folder. The end-to-end tests (everything under the top folder tests/) run the
# programs or the whole engine and spend most of their time waiting, for the
# programs they started or for the clock; every other test keeps a processor
# busy and takes one unit of the resource "cpus". Given a resource file that
# counts the processors (`make check` writes one), ctest runs at most that many
# busy tests at a time and fills its other slots with waiting ones.
function(velmor_test_properties out)
  file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(where MATCHES "^tests(/|$)")
    set(${out} LABELS waiting PARENT_SCOPE)
  else()
    set(${out} LABELS busy RESOURCE_GROUPS cpus:1 PARENT_SCOPE)
  endif()
endfunction()

# velmor_check_file_local_names(<program> <sources...>): the test files of a
# program are compiled several to a unit, where a file-local function of one
# file would silently overload another file's function of the same name.
# Such a name is refused while the build is configured.
function(velmor_check_file_local_names program)
  set(names)
  set(places)
  foreach(src IN LISTS ARGN)
    file(READ ${src} text)
    # One line an element: list separators and brackets out of the way.
    string(REPLACE ";" "<semicolon>" text "${text}")
    string(REPLACE "[" "<" text "${text}")
    string(REPLACE "]" ">" text "${text}")
    string(REGEX MATCHALL "\n[A-Za-z][A-Za-z0-9_:<>,*& ]*[ *&][a-z_][A-Za-z0-9_]*\\([^\n]*" heads "\n${text}")
    foreach(head IN LISTS heads)
      string(STRIP "${head}" head)
      if(head MATCHES "^(return|using|typedef|extern|else|case|delete|new) ")
        continue()
      endif()
      # A declaration only (a definition's line opens its body or goes on).
      if(head MATCHES "<semicolon>$" AND NOT head MATCHES "{")
        continue()
      endif()
      string(REGEX REPLACE "^[^(]*[ *&]([a-z_][A-Za-z0-9_]*)\\(.*$" "\\1" name "${head}")
      list(FIND names ${name} at)
      file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR} ${src})
      if(at GREATER -1)
        list(GET places ${at} first)
        if(NOT first STREQUAL where)
          message(FATAL_ERROR "${program}: ${where} and ${first} both define a function ${name}; "
                              "give one another name, or share it through a header")
        endif()
      else()
        list(APPEND names ${name})
        list(APPEND places ${where})
      endif()
    endforeach()
  endforeach()
endfunction()

# velmor_test_code_options(<program> <sources...>): a test program's own code
# is compiled with VELMOR_TEST_CODE_FLAGS (top CMakeLists.txt), at -O0 (with
# line tables in the normal build), in under half the time that -O2 takes.
# Most of a test's time goes to the code it checks, compiled as the build
# says. The tests' independent models (cmake/test_models.ignorelist) compute
# whole pictures, so a test file that includes one keeps the build's own
# optimisation, compiled on its own.
function(velmor_test_code_options program)
  if(NOT VELMOR_TEST_CODE_FLAGS)
    return()
  endif()
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/test_models.ignorelist models REGEX "^src:")
  list(TRANSFORM models REPLACE "^src:.*/([^/]+)$" "\\1")
  list(JOIN models "|" models)
  string(REPLACE "." "\\." models "${models}")
  if(VELMOR_SANITIZE)
    set(level -O1)
  else()
    string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
    string(REGEX MATCH "-O[0-3sg]" level "${CMAKE_CXX_FLAGS_${config}}")
  endif()
  foreach(src IN LISTS ARGN)
    file(STRINGS ${src} uses REGEX "^#include \"[^\"]*/(${models})\"")
    if(uses AND level)
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS ${level} SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# velmor_test_compile_settings(<target>): how a test program's own code is
# compiled; the precompiled headers below are made the same way, which a
# program that reuses them must match.
function(velmor_test_compile_settings target)
  target_compile_options(${target} PRIVATE ${VELMOR_WARNINGS} -pthread)
  target_compile_definitions(${target} PRIVATE
    VELMOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VELMOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(${target} PRIVATE GTest::gtest Threads::Threads)
  # The sanitizer build is there to check the code under test. In a test
  # program the fuzzers' coverage counts nothing, and the tests' independent
  # models (cmake/test_models.ignorelist), which share no code with what they
  # check and work alike in the normal build, are compiled without the
  # sanitizers' checks; the test bodies and the code under test keep them.
  # VELMOR_SANITIZER_BUILD (0 or 1) lets a test leave to the normal build a
  # run where no sanitizer can find more than the sanitizer build's other
  # tests of the same code do (README, "Commands").
  if(VELMOR_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  if(VELMOR_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/cmake/test_models.ignorelist)
  endif()
  target_compile_definitions(${target} PRIVATE VELMOR_SANITIZER_BUILD=$<BOOL:${VELMOR_SANITIZE}>)
  if(VELMOR_TEST_CODE_FLAGS)
    target_compile_options(${target} PRIVATE ${VELMOR_TEST_CODE_FLAGS})
  endif()
endfunction()

# GoogleTest's header and the standard headers the tests use most, compiled
# once for every test program of the build: a unit of test files then starts
# from them instead of reading them again, a fifth of its compile time at -O0.
# Not with a compiler cache in front of the compiler (CMAKE_CXX_COMPILER_LAUNCHER),
# which then caches no object that uses them and gains little from them.
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON turns them off too.
if(VELMOR_TESTS AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/velmor_test_headers.cpp
       CONTENT "// The test programs' precompiled header is made with this unit.\n")
  add_library(velmor_test_headers OBJECT ${PROJECT_BINARY_DIR}/velmor_test_headers.cpp)
  velmor_test_compile_settings(velmor_test_headers)
  target_precompile_headers(velmor_test_headers PRIVATE
    <gtest/gtest.h> <algorithm> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <map> <memory> <set> <sstream> <string> <utility> <vector>)
endif()

# velmor_tests(<name> [DIRS <test folders...>] [PARTS <n>] [COST <seconds>] LIBS <libraries...>)
# One GoogleTest program from every *_test.cpp of the given folders (default: tests/).
# ctest runs the program whole, all its tests in one process, in the order that
# GoogleTest shuffles them from the seed tools/run-tests hands every program
# (GTEST_SHUFFLE, GTEST_RANDOM_SEED): a test that leans on what another left
# behind, or leaves something behind that another trips over, fails in some
# order, and the seed the run prints gives that order again. PARTS splits the
# program into n processes of every n-th test, which run side by side, for a
# program whose tests wait long. COST, about the seconds a process takes in the
# sanitizer build, starts the long ones first: else ctest starts them in no
# useful order until it has timed a run (Testing/Temporary/CTestCostData.txt),
# and a long program started last is the run's tail. Each process writes the
# time of every test to test-times/ in the build folder, from which
# tools/run-tests lists the slowest.
function(velmor_tests name)
  if(NOT VELMOR_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "PARTS;COST" "DIRS;LIBS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS tests)
  endif()
  set(patterns)
  foreach(d IN LISTS ARG_DIRS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*_test.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  # The test files are compiled eight to a unit: most of a test file's time
  # goes to GoogleTest's headers and code, which a unit then compiles once.
  # So no two files of one program may define file-local things of one name;
  # for functions, where a clash could go unseen, that is checked here.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  velmor_check_file_local_names(${name} ${sources})
  velmor_test_compile_settings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  if(TARGET velmor_test_headers)
    target_precompile_headers(${name} REUSE_FROM velmor_test_headers)
  endif()
  velmor_test_code_options(${name} ${sources})
  velmor_test_properties(kind)
  if(NOT ARG_PARTS)
    set(ARG_PARTS 1)
  endif()
  math(EXPR last "${ARG_PARTS} - 1")
  foreach(part RANGE ${last})
    if(ARG_PARTS EQUAL 1)
      set(test ${name})
      set(environment)
    else()
      set(test ${name}.part${part})
      set(environment GTEST_TOTAL_SHARDS=${ARG_PARTS} GTEST_SHARD_INDEX=${part})
    endif()
    list(APPEND environment SDL_VIDEO_DRIVER=offscreen
         GTEST_OUTPUT=xml:${PROJECT_BINARY_DIR}/test-times/${test}.xml)
    add_test(NAME ${test} COMMAND ${name})
    set_tests_properties(${test} PROPERTIES ${kind} TIMEOUT 1200
      ENVIRONMENT "${environment}" ENVIRONMENT_MODIFICATION SDL_AUDIO_DRIVER=set:dummy)
    if(ARG_COST)
      set_tests_properties(${test} PROPERTIES COST ${ARG_COST})
    endif()
  endforeach()
endfunction()

# velmor_benchmarks(<name> LIBS <libraries...>): every *_bench.cpp of bench/.
function(velmor_benchmarks name)
  if(NOT VELMOR_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*_bench.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  # Compiled together, as the tests are.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  velmor_check_file_local_names(${name} ${sources})
  target_compile_options(${name} PRIVATE ${VELMOR_WARNINGS})
  # Optimised as the build says; a profile of one needs no more debug
  # information than functions and lines, which compiles a quarter faster.
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${name} PRIVATE -g1)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  add_dependencies(velmor_benchmarks ${name})
endfunction()

# velmor_fuzzers(LIBS <libraries...>): one libFuzzer program per *_fuzz.cpp of fuzz/.
function(velmor_fuzzers)
  if(NOT VELMOR_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(src IN LISTS sources)
    get_filename_component(stem ${src} NAME_WE)
    add_executable(${stem} ${src})
    target_link_libraries(${stem} PRIVATE ${ARG_LIBS})
    target_link_options(${stem} PRIVATE -fsanitize=fuzzer)
    add_dependencies(velmor_fuzzers ${stem})
  endforeach()
endfunction()

add_custom_target(velmor_benchmarks)
add_custom_target(velmor_fuzzers)
