# Heavy headers that most files of a library include, compiled once per
# library. Every file still includes what it uses; these only save parsing.
set(CORVANE_PCH_BASE
  <algorithm> <atomic> <cmath> <exception> <functional> <memory> <mutex> <optional> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QList> <QMap> <QObject> <QPointer> <QSet> <QString> <QStringList>
  <QTimer> <QUrl> <QUuid> <qcoro/qcorotask.h>)
set(CORVANE_PCH_WIDGETS
  <QColor> <QHBoxLayout> <QLabel> <QMenu> <QPainter> <QPainterPath> <QPushButton> <QToolButton>
  <QVBoxLayout> <QWidget>)
option(CORVANE_PCH "Precompile the heavy headers of each target" ON)

# Files of a folder are compiled in batches, so the Qt, gtest and standard
# headers are parsed once per batch instead of once per file. A clean build
# costs about a third of the CPU time this way.
option(CORVANE_UNITY "Compile each target's files in batches" ON)
set(CORVANE_UNITY_BATCH 8 CACHE STRING "Files per batch of a batched build")

# Batches a target, leaving out the files that include X11's headers: those
# undefine the X macros that clash with Qt, which would break every later file
# of their batch that includes X11 again. Files without a group are compiled
# on their own.
function(corvane_batch target)
  if(NOT CORVANE_UNITY)
    return()
  endif()
  # A file joins the batch its path hashes to, so adding or removing a file
  # changes only its own batch: the others keep their files (and their cache
  # entries), and names local to a file meet only its own batch-mates.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A fixture in an anonymous namespace is used by its tests in the same file;
  # batched, GCC takes the file for a header and warns.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  get_target_property(srcs ${target} SOURCES)
  list(FILTER srcs INCLUDE REGEX "\\.cpp$")
  list(LENGTH srcs count)
  # The number of batches is the power of two nearest count / batch size, so
  # it changes only when a target doubles or halves.
  math(EXPR wanted "(${count} + ${CORVANE_UNITY_BATCH} - 1) / ${CORVANE_UNITY_BATCH}")
  set(groups 1)
  while(groups LESS wanted)
    math(EXPR groups "${groups} * 2")
  endwhile()
  if(groups GREATER 1)
    math(EXPR over "${groups} * ${groups}")
    math(EXPR limit "2 * ${wanted} * ${wanted}")
    if(over GREATER limit)
      math(EXPR groups "${groups} / 2")
    endif()
  endif()
  foreach(src IN LISTS srcs)
    file(STRINGS ${src} x11 REGEX "^#(include <X11/|undef )" LIMIT_COUNT 1)
    if(x11)
      continue()
    endif()
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    string(MD5 hash "${rel}")
    string(SUBSTRING ${hash} 0 6 hash)
    math(EXPR group "0x${hash} % ${groups}")
    set_source_files_properties(${src} TARGET_DIRECTORY ${target}
                                PROPERTIES UNITY_GROUP "b${group}")
  endforeach()
endfunction()

function(corvane_precompile target)
  if(CORVANE_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# Each source folder is one library whose files are found by glob, so adding a
# class pair needs no CMake edit. Files named main.cpp are left to executables.
function(corvane_glob_sources out dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

function(corvane_add_library name dir)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE;PCH" ${ARGN})
  corvane_glob_sources(srcs ${dir})
  set(compiled ${srcs})
  list(FILTER compiled INCLUDE REGEX "\\.(cpp|qrc)$")
  if(compiled)
    # Headers are listed too, so automoc sees a new Q_OBJECT header at once.
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
    target_compile_definitions(${name} PUBLIC
      CORVANE_BUNDLE_IDENTIFIER="${CORVANE_BUNDLE_IDENTIFIER}"
      QT_NO_KEYWORDS)
    if(ARG_PCH)
      corvane_precompile(${name} ${ARG_PCH})
    endif()
    corvane_batch(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
  endif()
endfunction()

# One test program per folder under tests/, linked with the test support
# (and, under the sanitizers, with the undefined-behaviour checks' exceptions
# in tests/sanitizer/).
# Under AddressSanitizer the suites in WEB_ENGINE_SUITES run with
# WEB_ENGINE_ASAN_OPTIONS added to ASAN_OPTIONS: the web engine's own code
# needs them, and every other test keeps the sanitizer's full checks.
# The suites in SPEECH_SUITES run the speech engine, whose threads take up
# to SPEECH_PROCESSORS cores: ctest counts them so, or a wide -j puts a dozen
# such tests on as many cores and each takes four times as long.
#
# SUITES_IN_ONE_PROCESS: each suite is one ctest test that runs its cases in
# one process (cmake/GTestSuites.cmake), for the programs whose every suite
# passes so; a failing case is named in the suite's output. The others run
# each case in a process of its own.
function(corvane_add_test_folder name dir)
  cmake_parse_arguments(ARG "SUITES_IN_ONE_PROCESS" "SPEECH_PROCESSORS"
                        "LIBS;WEB_ENGINE_SUITES;WEB_ENGINE_ASAN_OPTIONS;SPEECH_SUITES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE corvane_test_support ${ARG_LIBS})
  target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp)
  # Measured on one core: a test file compiled on its own (those that include
  # X11 are) spends about half its time parsing these; a batch a tenth.
  corvane_precompile(${name} <gtest/gtest.h> <gmock/gmock.h> ${CORVANE_PCH_BASE} ${CORVANE_PCH_WIDGETS}
                     <QApplication> <QSignalSpy> <QTemporaryDir> <QTest>)
  corvane_batch(${name})
  if(CMAKE_BUILD_TYPE STREQUAL "Asan")
    set(ubsan_defaults ${CMAKE_SOURCE_DIR}/tests/sanitizer/UbsanDefaults.cpp)
    target_sources(${name} PRIVATE ${ubsan_defaults})
    set_source_files_properties(${ubsan_defaults} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
      COMPILE_DEFINITIONS CORVANE_UBSAN_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/tests/sanitizer/ubsan.supp")
  endif()
  if(ARG_SUITES_IN_ONE_PROCESS)
    if(ARG_WEB_ENGINE_SUITES OR ARG_SPEECH_SUITES)
      message(FATAL_ERROR "${name}: SUITES_IN_ONE_PROCESS takes no suites with their own properties")
    endif()
    set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
    set(script "${CMAKE_SOURCE_DIR}/cmake/GTestSuites.cmake")
    # Listed again when the program, this file or the script is newer than the list.
    file(GENERATE OUTPUT "${include_file}" CONTENT "\
set(SUITES_EXECUTABLE [==[$<TARGET_FILE:${name}>]==])
set(SUITES_FILE [==[${suites_file}]==])
if(EXISTS \"\${SUITES_EXECUTABLE}\")
  if(NOT EXISTS \"\${SUITES_FILE}\" OR NOT \"\${SUITES_FILE}\" IS_NEWER_THAN \"\${SUITES_EXECUTABLE}\"
     OR NOT \"\${SUITES_FILE}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\"
     OR NOT \"\${SUITES_FILE}\" IS_NEWER_THAN [==[${script}]==])
    set(SUITES_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
    set(SUITES_TIMEOUT 300)
    include([==[${script}]==])
  endif()
  include(\"\${SUITES_FILE}\")
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
    return()
  endif()
  # Each group of suites is discovered on its own, with its own properties;
  # the rest are every test of no group.
  set(rest "")
  if(CMAKE_BUILD_TYPE STREQUAL "Asan" AND ARG_WEB_ENGINE_SUITES AND ARG_WEB_ENGINE_ASAN_OPTIONS)
    list(TRANSFORM ARG_WEB_ENGINE_SUITES APPEND ".*" OUTPUT_VARIABLE web_filter)
    list(JOIN web_filter ":" web_filter)
    list(JOIN ARG_WEB_ENGINE_ASAN_OPTIONS ":" web_options)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_FILTER "${web_filter}"
      PROPERTIES TIMEOUT 120 ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::${web_options}")
    list(APPEND rest ${web_filter})
  endif()
  if(ARG_SPEECH_SUITES)
    list(TRANSFORM ARG_SPEECH_SUITES APPEND ".*" OUTPUT_VARIABLE speech_filter)
    list(JOIN speech_filter ":" speech_filter)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_FILTER "${speech_filter}"
      PROPERTIES TIMEOUT 120 PROCESSORS ${ARG_SPEECH_PROCESSORS})
    list(APPEND rest ${speech_filter})
  endif()
  if(rest)
    list(JOIN rest ":" rest)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_FILTER "-${rest}"
      PROPERTIES TIMEOUT 120)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 120)
  endif()
endfunction()
