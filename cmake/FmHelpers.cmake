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

# fm_test(NAME test_platform_rtl DEPS fm_platform_rtl ...)
# Sources: every .cpp under the current folder (recursively).
function(fm_test)
  cmake_parse_arguments(A "QT" "NAME" "DEPS" ${ARGN})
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
  # One value per property: the discovered tests' properties cannot carry a list.
  gtest_discover_tests(${A_NAME}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ENVIRONMENT_MODIFICATION "FMREADER_ANSI_CODEPAGE=set:1252"
    DISCOVERY_TIMEOUT 60)
endfunction()

# fm_fuzzer(NAME fuzz_x SOURCE file.cpp DEPS ...): only with FMREADER_FUZZ.
function(fm_fuzzer)
  cmake_parse_arguments(A "" "NAME;SOURCE" "DEPS" ${ARGN})
  if(NOT FMREADER_FUZZ)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCE})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
  target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()

# Adds the folders that exist (and have a CMakeLists.txt); later work fills them in.
function(fm_add_optional_subdirectories)
  foreach(_d ${ARGN})
    if(EXISTS ${PROJECT_SOURCE_DIR}/${_d}/CMakeLists.txt)
      add_subdirectory(${PROJECT_SOURCE_DIR}/${_d} ${CMAKE_BINARY_DIR}/${_d})
    endif()
  endforeach()
endfunction()
