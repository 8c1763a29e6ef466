# The assertion layer under Wine against the software key's webauthn.dll. The
# binding loads webauthn.dll from the system directory only, so the DLL is
# installed where the real one lives: the test prefix's windows/system32.
# The prompt-driven tests stay on Linux: Windows shows its own key prompts.

# Only ever in a Wine prefix of the build's own: on a real Windows machine the
# tests would replace the system's webauthn.dll.
if(NOT VELTARIS_WINE_PREFIX)
  return()
endif()
set(webauthn_system_dll ${VELTARIS_WINE_PREFIX}/drive_c/windows/system32/webauthn.dll)

# The credential tool as a command for the Windows command interpreter
# (backslashes; Wine maps drive Z: to the root of the build machine).
set(soft_credential_tool ${CMAKE_BINARY_DIR}/bin/soft-authenticator-credential.exe)
string(REPLACE "/" "\\\\" soft_credential_tool "Z:${soft_credential_tool}")

add_library(webauthn_test_support STATIC
  soft_key_fixture.cpp relying_party.cpp assertion_request.cpp platform_library_win32.cpp)
target_link_libraries(webauthn_test_support PUBLIC webauthn MbedTLS::mbedcrypto GTest::gtest
  veltaris_test_support)
target_include_directories(webauthn_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(webauthn_test_support PRIVATE
  SOFT_CREDENTIAL_TOOL="${soft_credential_tool}")
add_dependencies(webauthn_test_support soft-authenticator-credential webauthn_platform_soft)

# Set-up tests that put the system directory into the state a test needs: no
# webauthn.dll, one that the binding must refuse, or the software key. They
# and the tests that need them hold the directory one at a time, and run in
# this order when run together.
function(webauthn_system_dll_state state)
  if(ARGN)
    add_test(NAME webauthn_system_dll_${state}
      COMMAND ${CMAKE_COMMAND} -E copy ${ARGN} ${webauthn_system_dll})
  else()
    add_test(NAME webauthn_system_dll_${state}
      COMMAND ${CMAKE_COMMAND} -E rm -f ${webauthn_system_dll})
  endif()
  set_tests_properties(webauthn_system_dll_${state} PROPERTIES
    FIXTURES_SETUP webauthn_system_dll_${state} FIXTURES_REQUIRED wine_prefix
    RESOURCE_LOCK wine_system_directory)
endfunction()
# webauthn_system_dll_test(<test> <state> [<test before it>])
function(webauthn_system_dll_test test state)
  set_tests_properties(${test} PROPERTIES
    FIXTURES_REQUIRED "wine_prefix;webauthn_system_dll_${state}"
    RESOURCE_LOCK wine_system_directory)
  if(ARGN)
    set_tests_properties(webauthn_system_dll_${state} PROPERTIES DEPENDS ${ARGN})
  endif()
endfunction()

# Libraries that the binding must refuse, each as its own webauthn.dll.
function(webauthn_refused_library target dir)
  add_library(${target} SHARED refused_platform.c)
  target_include_directories(${target} BEFORE PRIVATE ${CMAKE_SOURCE_DIR}/webauthn/platform/win32)
  target_compile_definitions(${target} PRIVATE ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME webauthn PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/${dir}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/${dir})
endfunction()
webauthn_refused_library(webauthn_refused_version0 webauthn-refused-version0
  REFUSED_API_VERSION=0)
webauthn_refused_library(webauthn_refused_incomplete webauthn-refused-incomplete
  REFUSED_API_VERSION=4 REFUSED_WITHOUT_FREE_ASSERTION)

webauthn_system_dll_state(absent)
webauthn_system_dll_state(refused_version0 $<TARGET_FILE:webauthn_refused_version0>)
webauthn_system_dll_state(refused_incomplete $<TARGET_FILE:webauthn_refused_incomplete>)
webauthn_system_dll_state(soft_key $<TARGET_FILE:webauthn_platform_soft>)

# No webauthn.dll in the system directory, but the software key's beside the
# program: the binding must refuse to load.
veltaris_gtest(webauthn_binding_beside_program_test LABEL unit
  SOURCES binding_unavailable_test.cpp
  LIBRARIES webauthn_test_support)
set(beside_dir ${CMAKE_BINARY_DIR}/bin/webauthn-beside-program)
set_target_properties(webauthn_binding_beside_program_test PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${beside_dir})
add_custom_command(TARGET webauthn_binding_beside_program_test POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:webauthn_platform_soft> ${beside_dir}/webauthn.dll)
add_dependencies(webauthn_binding_beside_program_test webauthn_platform_soft
  webauthn_refused_version0 webauthn_refused_incomplete)
webauthn_system_dll_test(webauthn_binding_beside_program_test absent)

# The same program against the refused libraries in the system directory.
foreach(kind version0 incomplete)
  add_test(NAME webauthn_binding_refused_${kind}_test COMMAND webauthn_binding_beside_program_test)
  set_tests_properties(webauthn_binding_refused_${kind}_test PROPERTIES LABELS unit TIMEOUT 600
    ENVIRONMENT "${VELTARIS_WINE_ENVIRONMENT}")
endforeach()
webauthn_system_dll_test(webauthn_binding_refused_version0_test refused_version0
  webauthn_binding_beside_program_test)
webauthn_system_dll_test(webauthn_binding_refused_incomplete_test refused_incomplete
  webauthn_binding_refused_version0_test)

veltaris_gtest(webauthn_binding_lifecycle_test LABEL integration
  SOURCES binding_lifecycle_test.cpp
  LIBRARIES webauthn_test_support)
veltaris_gtest(webauthn_assert_test LABEL integration
  SOURCES webauthn_assert_test.cpp
  LIBRARIES webauthn_test_support)

veltaris_gtest(webauthn_soft_dll_answer_test LABEL integration
  SOURCES soft_dll_answer_test.cpp
  LIBRARIES webauthn_test_support)
foreach(test webauthn_binding_lifecycle_test webauthn_assert_test webauthn_soft_dll_answer_test)
  webauthn_system_dll_test(${test} soft_key webauthn_binding_refused_incomplete_test)
endforeach()
