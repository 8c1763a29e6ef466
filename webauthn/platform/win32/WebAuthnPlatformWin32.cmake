# On Windows a platform library is a webauthn.dll built against the SDK's
# webauthn.h (win32/ comes first on the include path, so its headers stand in
# for the POSIX ones in this directory). Windows shows its own key prompts:
# there is no prompt program, and the request flow answers directly.

add_library(webauthn_platform_common OBJECT
  common/platform_request.c
  common/platform_assertion.c
  common/platform_entry_points.c
  win32/platform_flow_win32.c)
target_include_directories(webauthn_platform_common BEFORE PUBLIC
  ${CMAKE_CURRENT_SOURCE_DIR}/win32)
target_include_directories(webauthn_platform_common PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/common)
target_link_libraries(webauthn_platform_common PUBLIC MbedTLS::mbedcrypto)

# webauthn_platform_library(<target> <output dir> SOURCES ... LIBRARIES ...):
# <build>/lib/<output dir>/webauthn.dll (its import library beside it, as
# every such library has the same name), exporting only the entry points.
function(webauthn_platform_library target dir)
  cmake_parse_arguments(P "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${target} SHARED ${P_SOURCES})
  target_link_libraries(${target} PRIVATE webauthn_platform_common ${P_LIBRARIES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME webauthn
    PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/${dir}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/${dir}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/${dir})
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()
