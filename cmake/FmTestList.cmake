# Run after a test program is built (cmake -P): lists its tests and writes CTEST_FILE, which
# registers one ctest test per test suite, run as one process with --gtest_filter=Suite.*, so
# that the suite's tests share the program's start. Suites named in ISOLATE (a ;-list) get
# one ctest test, and so one process, per test instead.
#   PROGRAM    the test program      NAME_PREFIX  the ctest names' prefix (e.g. dbengine_core)
#   WORK_DIR   the tests' folder     ENV, ENV_MOD the ENVIRONMENT and ENVIRONMENT_MODIFICATION
#   TIMEOUT    seconds the listing may take
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${WORK_DIR}"
                TIMEOUT ${TIMEOUT}
                RESULT_VARIABLE rc
                OUTPUT_VARIABLE listing
                ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${rc}):\n${listing}\n${errors}")
endif()

# A suite whose tests were all skipped counts as skipped: gtest then ends its report with the
# skipped tests alone (a failure, a disabled test or a sanitizer report after them does not).
set(skipped "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)+$")

set(out "")
macro(fm_register name filter)
  string(APPEND out "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
         "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORK_DIR}]==]"
         " ENVIRONMENT [==[${ENV}]==] ENVIRONMENT_MODIFICATION [==[${ENV_MOD}]==]"
         " SKIP_REGULAR_EXPRESSION \"${skipped_escaped}\")\n")
endmacro()
# The expression as a quoted argument of the written file (its newlines as \n).
string(REPLACE "\\" "\\\\" skipped_escaped "${skipped}")
string(REPLACE "\n" "\\n" skipped_escaped "${skipped_escaped}")
string(REPLACE "\"" "\\\"" skipped_escaped "${skipped_escaped}")

# The values of parameterized tests go: what is left are names, which hold no ';' or brackets.
string(REPLACE "," ";" ISOLATE "${ISOLATE}")
string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
  # "Suite." or "Prefix/Suite/0." starts a suite; "  Test" or "  Test/0" is one of its tests.
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^.*/" "" bare "${suite}")
    if(bare MATCHES "^DISABLED_")
      set(suite "")
    elseif(NOT bare IN_LIST ISOLATE AND NOT suite IN_LIST ISOLATE)
      fm_register("${NAME_PREFIX}.${suite}" "${suite}.*")
    endif()
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    set(test "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^.*/" "" bare "${suite}")
    if((bare IN_LIST ISOLATE OR suite IN_LIST ISOLATE) AND NOT test MATCHES "^DISABLED_")
      fm_register("${NAME_PREFIX}.${suite}.${test}" "${suite}.${test}")
    endif()
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${out}")
