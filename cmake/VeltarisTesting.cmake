include(GoogleTest)

# The helpers that every test program may use (tests/support): temporary
# directories under $TMPDIR, the toolkit's assertion handler.
add_library(veltaris_test_support INTERFACE)
target_include_directories(veltaris_test_support INTERFACE ${CMAKE_SOURCE_DIR}/tests/support)

# Under a cross-compiling emulator (Wine for the Windows build): a prefix of
# the build tree's own, made once by a set-up test, set to Windows 10, without
# the Mono and Gecko installers, and quiet.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(VELTARIS_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  set(VELTARIS_WINE_ENVIRONMENT
    WINEPREFIX=${VELTARIS_WINE_PREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")
  add_test(NAME wine_prefix COMMAND ${CMAKE_COMMAND}
    -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR} -DPREFIX=${VELTARIS_WINE_PREFIX}
    -P ${CMAKE_SOURCE_DIR}/cmake/windows/WinePrefix.cmake)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix
    ENVIRONMENT "${VELTARIS_WINE_ENVIRONMENT}" TIMEOUT 300)
endif()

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
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # Every program runs under Wine in the build tree's own prefix.
    list(APPEND env ${VELTARIS_WINE_ENVIRONMENT})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT 600)
  if(env)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()
