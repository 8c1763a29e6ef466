# The assertion layer under Wine against the software key's webauthn.dll. The
# binding loads webauthn.dll from the system directory only, so the DLL is
# installed where the real one lives: the test prefix's windows/system32.
# The prompt-driven tests stay on Linux: Windows shows its own key prompts.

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

# Set-up tests that put the system directory into the state a test needs:
# the software key installed, or no webauthn.dll at all. They share the
# directory, so they and the tests without the DLL never overlap.
add_test(NAME webauthn_system_dll_install
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:webauthn_platform_soft> ${webauthn_system_dll})
add_test(NAME webauthn_system_dll_remove
  COMMAND ${CMAKE_COMMAND} -E rm -f ${webauthn_system_dll})
set_tests_properties(webauthn_system_dll_install PROPERTIES
  FIXTURES_SETUP webauthn_system_dll FIXTURES_REQUIRED wine_prefix
  RESOURCE_LOCK wine_system_directory)
set_tests_properties(webauthn_system_dll_remove PROPERTIES
  FIXTURES_SETUP webauthn_no_system_dll FIXTURES_REQUIRED wine_prefix
  RESOURCE_LOCK wine_system_directory)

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
add_dependencies(webauthn_binding_beside_program_test webauthn_platform_soft)
set_tests_properties(webauthn_binding_beside_program_test PROPERTIES
  FIXTURES_REQUIRED "wine_prefix;webauthn_no_system_dll" RESOURCE_LOCK wine_system_directory)
# Installing the DLL waits for the test that needs the directory without it.
set_tests_properties(webauthn_system_dll_install PROPERTIES
  DEPENDS webauthn_binding_beside_program_test)

veltaris_gtest(webauthn_binding_lifecycle_test LABEL integration
  SOURCES binding_lifecycle_test.cpp
  LIBRARIES webauthn_test_support)
veltaris_gtest(webauthn_assert_test LABEL integration
  SOURCES webauthn_assert_test.cpp
  LIBRARIES webauthn_test_support)
set_tests_properties(webauthn_binding_lifecycle_test webauthn_assert_test PROPERTIES
  FIXTURES_REQUIRED "wine_prefix;webauthn_system_dll")

veltaris_gtest(webauthn_soft_dll_touch_test LABEL integration
  SOURCES soft_dll_touch_test.cpp
  LIBRARIES webauthn_test_support)
set_tests_properties(webauthn_soft_dll_touch_test PROPERTIES
  FIXTURES_REQUIRED "wine_prefix;webauthn_system_dll")
