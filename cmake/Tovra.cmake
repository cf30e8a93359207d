# Build helpers shared by every component.

find_program(TOVRA_CCACHE ccache)
if(TOVRA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # Precompiled headers need ccache's pch sloppiness.
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${TOVRA_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

find_program(TOVRA_MOLD mold)
find_program(TOVRA_LLD ld.lld)
if(TOVRA_MOLD)
  add_link_options(-fuse-ld=mold)
elseif(TOVRA_LLD)
  add_link_options(-fuse-ld=lld)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# GCC 12's flow-based bounds and lifetime warnings misfire on inlined
# libstdc++ code once the optimiser runs; the sanitizer builds check these.
set(TOVRA_GCC12_OPTIMISED_WARNINGS
    -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict -Wno-use-after-free)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  foreach(warning IN LISTS TOVRA_GCC12_OPTIMISED_WARNINGS)
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${warning}>")
  endforeach()
endif()
if(TOVRA_WERROR)
  add_compile_options(-Werror)
endif()

# The CI's Debug build compiles the libraries, the program and the fuzz
# entries with -O1 (tests stay unoptimised): unoptimised, a capture or a
# restore spends most of its time in the byte buffers' element-by-element
# construction and destruction. Assertions stay on.
option(TOVRA_OPTIMISE_DEBUG "Compile everything but the tests with -O1 in Debug builds" OFF)

# tovra_debug_optimisation(ON|OFF): from here on in the current directory and
# those added after it, whether Debug builds optimise (with TOVRA_OPTIMISE_DEBUG).
function(tovra_debug_optimisation optimise)
  if(NOT TOVRA_OPTIMISE_DEBUG)
    return()
  endif()
  get_property(plain GLOBAL PROPERTY TOVRA_PLAIN_COMPILE_OPTIONS)
  if(NOT plain)
    get_directory_property(plain COMPILE_OPTIONS)
    set_property(GLOBAL PROPERTY TOVRA_PLAIN_COMPILE_OPTIONS "${plain}")
  endif()
  set(options ${plain})
  if(optimise)
    list(APPEND options "$<$<CONFIG:Debug>:-O1>")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      foreach(warning IN LISTS TOVRA_GCC12_OPTIMISED_WARNINGS)
        list(APPEND options "$<$<CONFIG:Debug>:${warning}>")
      endforeach()
    endif()
  endif()
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${options}")
endfunction()
if(TOVRA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Which targets use a precompiled header: "all", "tests" (only the test
# executables) or "none".
set(TOVRA_PCH all CACHE STRING "Targets with a precompiled header: all, tests or none")
set_property(CACHE TOVRA_PCH PROPERTY STRINGS all tests none)

set(TOVRA_PCH_HEADERS
  <algorithm> <atomic> <cstdint> <cstdio> <cstring> <functional> <map> <memory>
  <mutex> <ostream> <sstream> <string> <string_view> <unordered_map> <utility> <vector>)

# Unity builds (the CI's): a library's or a test's sources compiled in
# batches, one compiler run each. cmake/unity-groups.py puts files together
# only where no name one keeps to itself can meet a word of another; the
# names files commonly give their own trace constants are renamed per file
# instead. The batches are made when CMake runs, again after an edit to any
# file they were made from.
option(TOVRA_UNITY "Compile the libraries and tests in batches of sources (unity builds)" OFF)
set(TOVRA_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
set(TOVRA_UNITY_FILE_NAMES kClassName kSource kClass kSourceUnit kTraceClass)
if(TOVRA_UNITY)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
endif()

# tovra_unity(<target>): the target in unity batches, when they are on.
function(tovra_unity name)
  if(NOT TOVRA_UNITY)
    return()
  endif()
  set(before "#define TOVRA_UNITY_JOIN2(a, b) a##_##b\n#define TOVRA_UNITY_JOIN(a, b) TOVRA_UNITY_JOIN2(a, b)\n")
  set(after "")
  foreach(word IN LISTS TOVRA_UNITY_FILE_NAMES)
    string(APPEND before "#define ${word} TOVRA_UNITY_JOIN(${word}, TOVRA_UNITY_ID)\n")
    string(APPEND after "#undef ${word}\n")
  endforeach()
  get_target_property(srcs ${name} SOURCES)
  get_target_property(dirs ${name} INCLUDE_DIRECTORIES)
  set(roots ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/fuzz)
  set(groups ${CMAKE_CURRENT_BINARY_DIR}/${name}-unity-groups.cmake)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/unity-groups.py ${groups}
                          ${TOVRA_UNITY_BATCH} "${TOVRA_UNITY_FILE_NAMES}" "${roots}" "${roots};${dirs}" "${srcs}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cmake/unity-groups.py failed for ${name}")
  endif()
  include(${groups})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP UNITY_BUILD_UNIQUE_ID TOVRA_UNITY_ID
                        UNITY_BUILD_CODE_BEFORE_INCLUDE "${before}" UNITY_BUILD_CODE_AFTER_INCLUDE "${after}")
  # A test's fixture in its file's anonymous namespace is a base of the
  # test's class; in a batch GCC takes each file for a header and warns.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Poco's definitions (large files, thread safety) on every target that uses
# the shared header, so the header is valid for all of them.
function(tovra_common_definitions name)
  target_compile_definitions(${name} PRIVATE $<TARGET_PROPERTY:Poco::Foundation,INTERFACE_COMPILE_DEFINITIONS>)
endfunction()

# tovra_shared_pch(<target> <headers...>): an object library that only
# compiles the precompiled header; the libraries (and the tests) reuse it,
# so the header is built once, not once per target.
function(tovra_shared_pch name)
  if(TARGET ${name})
    return()
  endif()
  set(src ${CMAKE_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "")
  endif()
  add_library(${name} OBJECT ${src})
  tovra_common_definitions(${name})
  target_precompile_headers(${name} PRIVATE ${ARGN})
endfunction()

# tovra_optimised(<sources...>): sources of the current directory's library
# compiled with optimisation in Debug builds too, each alone (not in a unity
# batch): the loops every image byte passes through, which unoptimised make
# a Debug run's capture and check several times slower. Without the
# precompiled header, which is made unoptimised.
function(tovra_optimised)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES
                              COMPILE_OPTIONS "$<$<CONFIG:Debug>:-O2>" SKIP_UNITY_BUILD_INCLUSION ON
                              SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# A line that defines a message table (a Utilities::StringTable object).
set(TOVRA_MESSAGE_TABLE_DEFINITION "^const ([A-Za-z]+::)*StringTable [A-Za-z0-9_]+\\(")

# tovra_library(<target> [DEPENDS targets...]): every .cpp below the current
# directory is one static library; includes are relative to src/.
function(tovra_library name)
  cmake_parse_arguments(T "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # A source that defines a message table registers it from a static object,
  # which the linker drops from an archive when nothing names its file. Those
  # sources are an object library whose objects every consumer links whole.
  set(tables "")
  foreach(src IN LISTS srcs)
    file(STRINGS ${src} defines REGEX "${TOVRA_MESSAGE_TABLE_DEFINITION}")
    if(defines)
      list(APPEND tables ${src})
    endif()
  endforeach()
  if(tables)
    list(REMOVE_ITEM srcs ${tables})
  endif()
  if(NOT srcs)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp "")
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${T_DEPENDS})
  set(parts ${name})
  if(tables)
    add_library(${name}Messages OBJECT ${tables})
    target_include_directories(${name}Messages PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name}Messages PRIVATE ${T_DEPENDS})
    target_link_libraries(${name} INTERFACE $<TARGET_OBJECTS:${name}Messages>)
    list(APPEND parts ${name}Messages)
  endif()
  foreach(part IN LISTS parts)
    tovra_unity(${part})
    tovra_common_definitions(${part})
    if(TOVRA_PCH STREQUAL "all")
      tovra_shared_pch(TovraPch ${TOVRA_PCH_HEADERS})
      target_precompile_headers(${part} REUSE_FROM TovraPch)
    endif()
  endforeach()
endfunction()

# The tests' shared precompiled header: the libraries' headers and gtest.
function(tovra_test_pch)
  if(NOT TARGET TovraTestPch)
    tovra_shared_pch(TovraTestPch ${TOVRA_PCH_HEADERS} <gtest/gtest.h>)
    target_link_libraries(TovraTestPch PRIVATE GTest::gmock GTest::gtest)
  endif()
endfunction()

# tovra_test_pch_for(<target>): the tests' header on a test executable,
# unless precompiled headers are off.
function(tovra_test_pch_for name)
  if(NOT TOVRA_PCH STREQUAL "none")
    tovra_test_pch()
    target_precompile_headers(${name} REUSE_FROM TovraTestPch)
  endif()
endfunction()

# tovra_scratch_on_disk(<target>): after the target's tests are listed,
# cmake/ScratchOnDisk.cmake keeps the files of some of them on the disk.
function(tovra_scratch_on_disk name)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}-scratch.cmake)
  file(WRITE ${file} "set(tovra_listed_tests \"\${${name}_TESTS}\")\ninclude(\"${PROJECT_SOURCE_DIR}/cmake/ScratchOnDisk.cmake\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# tovra_test(<target> DEPENDS libs... [FIXTURES names...]): one test
# executable per component, from every .cpp below the current directory;
# its tests need the CTest fixtures named.
function(tovra_test name)
  cmake_parse_arguments(T "" "" "DEPENDS;FIXTURES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  tovra_unity(${name})
  target_link_libraries(${name} PRIVATE ${T_DEPENDS} GTest::gmock GTest::gtest_main)
  tovra_common_definitions(${name})
  tovra_test_pch_for(${name})
  set(fixtures)
  if(T_FIXTURES)
    set(fixtures FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  # Without the values in the names: ctest keeps no time for a name with a
  # space, and starts the longest tests first by those times. The listing
  # gets a minute, not gtest's 5 s, which a loaded machine can take.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES ENVIRONMENT "TOVRA_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${fixtures})
  tovra_scratch_on_disk(${name})
endfunction()
