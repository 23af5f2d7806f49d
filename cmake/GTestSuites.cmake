# Run by ctest (from the include file corvane_add_test_folder writes): lists a
# test program's cases and writes one ctest test per suite, which runs the
# suite's cases in one process (--gtest_filter=Suite.*). Each case in a
# process of its own costs the program's start (0.1-0.2 s of loading its
# libraries) every time; a suite of quick cases spends most of its time so.
# A disabled case keeps a test of its own, disabled, as gtest_discover_tests
# gives it.
#
# Variables: SUITES_EXECUTABLE, SUITES_WORKING_DIR, SUITES_TIMEOUT, SUITES_FILE.
#
# No SKIP_REGULAR_EXPRESSION: ctest takes a match for a skip even when the
# program failed, and a suite can skip one case and fail another.
execute_process(COMMAND "${SUITES_EXECUTABLE}" --gtest_list_tests
                WORKING_DIRECTORY "${SUITES_WORKING_DIR}"
                TIMEOUT 60
                OUTPUT_VARIABLE listing
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${SUITES_EXECUTABLE} failed (${result}):\n${listing}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(suite "")
set(suite_runs FALSE)
macro(corvane_suite_flush)
  if(suite_runs)
    string(APPEND script "add_test([==[${suite}.*]==] [==[${SUITES_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}.*]==] PROPERTIES TIMEOUT ${SUITES_TIMEOUT}"
      " WORKING_DIRECTORY [==[${SUITES_WORKING_DIR}]==])\n")
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^  ")
    corvane_suite_flush()
    string(REGEX REPLACE "\\.( *#.*)?$" "" suite "${line}")
    set(suite_runs FALSE)
    continue()
  endif()
  string(STRIP "${line}" case)
  string(REGEX REPLACE " +#.*" "" case "${case}")
  if(suite MATCHES "^DISABLED_" OR case MATCHES "^DISABLED_")
    string(REGEX REPLACE "^DISABLED_" "" shown_suite "${suite}")
    string(REGEX REPLACE "^DISABLED_" "" shown_case "${case}")
    set(name "${shown_suite}.${shown_case}")
    string(APPEND script "add_test([==[${name}]==] [==[${SUITES_EXECUTABLE}]==]"
      " [==[--gtest_filter=${suite}.${case}]==] --gtest_also_run_disabled_tests)\n"
      "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
  else()
    set(suite_runs TRUE)
  endif()
endforeach()
corvane_suite_flush()
file(WRITE "${SUITES_FILE}" "${script}")
