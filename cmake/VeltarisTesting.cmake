include(GoogleTest)

# The helpers that every test program may use (tests/support): temporary
# directories under $TMPDIR, the toolkit's assertion handler.
add_library(veltaris_test_support INTERFACE)
target_include_directories(veltaris_test_support INTERFACE ${CMAKE_SOURCE_DIR}/tests/support)

# veltaris_gtest(<name> LABEL unit|integration|gui SOURCES ... LIBRARIES ...
#                [ENVIRONMENT VAR=value ...])
# One GoogleTest program, registered with CTest as one test carrying its label,
# so that `ctest -L unit` (or integration, gui) runs one kind on its own.
function(veltaris_gtest name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBRARIES;ENVIRONMENT" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "veltaris_gtest(${name}): LABEL is required")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBRARIES} veltaris_test_support GTest::gtest GTest::gmock)
  if(NOT "${T_LIBRARIES}" MATCHES "gtest_main")
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(env ${T_ENVIRONMENT})
  if(VELTARIS_SANITIZE)
    list(APPEND env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
  endif()
  if(VELTARIS_SANITIZE AND T_LABEL STREQUAL "gui")
    # GTK and fontconfig keep caches for the process lifetime; they are not ours.
    list(APPEND env "ASAN_OPTIONS=detect_leaks=0")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT 600)
  if(env)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()
