# Shared build helpers: every library folder is one static library made of the .cpp files
# in that folder; every library has one GoogleTest executable under tests/<same path>.

# fm_library(NAME fm_platform_rtl [DEPS ...] [EXCLUDE file.cpp ...] [QT])
function(fm_library)
  cmake_parse_arguments(A "QT" "NAME" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(_x ${A_EXCLUDE})
    list(REMOVE_ITEM _src ${CMAKE_CURRENT_SOURCE_DIR}/${_x})
  endforeach()
  file(GLOB _hdr CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.inc)
  add_library(${A_NAME} STATIC ${_src} ${_hdr})
  target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PUBLIC ${A_DEPS})
  if(A_QT)
    set_target_properties(${A_NAME} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

# fm_test(NAME test_platform_rtl DEPS fm_platform_rtl ... [ISOLATE Suite ...])
# Sources: every .cpp under the current folder (recursively). Registered with ctest by
# fm_register_tests.
function(fm_test)
  cmake_parse_arguments(A "QT" "NAME" "DEPS;ISOLATE" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _src)
    return()
  endif()
  if(FMREADER_SANITIZE)
    list(APPEND _src ${PROJECT_SOURCE_DIR}/tests/support/LeakSuppressions.cpp)
  endif()
  add_executable(${A_NAME} ${_src})
  if(FMREADER_SANITIZE)
    target_compile_definitions(${A_NAME} PRIVATE FM_SANITIZED_BUILD=1)
  endif()
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  # GoogleTest's assertion macros are safe after a bare if; the warning is noise there.
  target_compile_options(${A_NAME} PRIVATE -Wno-dangling-else)
  target_compile_definitions(${A_NAME} PRIVATE FM_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
                                               FM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(A_QT)
    set_target_properties(${A_NAME} PROPERTIES AUTOMOC ON)
  endif()
  fm_register_tests(${A_NAME} ISOLATE ${A_ISOLATE})
endfunction()

# fm_register_tests(TARGET [ISOLATE Suite ...]): once TARGET is built, its tests are listed and
# registered with ctest, one test per suite (test_dbengine_core's suite Compression is the ctest
# dbengine_core.Compression, run as one process with --gtest_filter=Compression.*); a suite
# named in ISOLATE gets one ctest test, and one process, per test (dbengine_core.Suite.Test).
function(fm_register_tests TARGET)
  cmake_parse_arguments(A "" "" "ISOLATE" ${ARGN})
  string(REGEX REPLACE "^test_" "" _prefix ${TARGET})
  set(_file "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_tests.cmake")
  string(REPLACE ";" "," _isolate "${A_ISOLATE}")
  add_custom_command(
    TARGET ${TARGET} POST_BUILD
    BYPRODUCTS ${_file}
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${TARGET}> -D NAME_PREFIX=${_prefix}
            -D WORK_DIR=${CMAKE_CURRENT_BINARY_DIR} -D CTEST_FILE=${_file} -D TIMEOUT=60
            -D ENV=QT_QPA_PLATFORM=offscreen -D ENV_MOD=FMREADER_ANSI_CODEPAGE=set:1252
            -D ISOLATE=${_isolate} -P ${PROJECT_SOURCE_DIR}/cmake/FmTestList.cmake
    VERBATIM)
  # A changed listing script relinks the program, and so lists its tests again.
  set_property(TARGET ${TARGET} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/FmTestList.cmake)
  set(_include "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_include.cmake")
  file(WRITE ${_include}
       "if(EXISTS \"${_file}\")\n  include(\"${_file}\")\nelse()\n"
       "  add_test(${TARGET}_NOT_BUILT ${TARGET}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()

# fm_fuzzer(NAME fuzz_x SOURCE file.cpp DEPS ... [SEED file]): with FMREADER_FUZZ a libFuzzer
# program; otherwise the target with the stand-alone driver (fm_fuzz_driver), which the ctest
# fuzz_seed.x runs once on SEED.
function(fm_fuzzer)
  cmake_parse_arguments(A "" "NAME;SOURCE;SEED" "DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCE})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
  if(FMREADER_FUZZ)
    target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  target_link_libraries(${A_NAME} PRIVATE fm_fuzz_driver)
  if(A_SEED)
    string(REGEX REPLACE "^fuzz_" "" _short ${A_NAME})
    add_test(NAME fuzz_seed.${_short} COMMAND ${A_NAME} ${A_SEED})
    set_tests_properties(fuzz_seed.${_short} PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()
endfunction()

# Adds the folders that exist (and have a CMakeLists.txt); later work fills them in.
function(fm_add_optional_subdirectories)
  foreach(_d ${ARGN})
    if(EXISTS ${PROJECT_SOURCE_DIR}/${_d}/CMakeLists.txt)
      add_subdirectory(${PROJECT_SOURCE_DIR}/${_d} ${CMAKE_BINARY_DIR}/${_d})
    endif()
  endforeach()
endfunction()
