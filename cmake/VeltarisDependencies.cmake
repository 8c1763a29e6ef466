# Every dependency comes from Debian's packages (see scripts/install-deps.sh);
# the Windows build finds them in the prefix that scripts/build-windows.sh
# builds from Debian's sources (VELTARIS_WINDOWS_PREFIX, see
# cmake/windows/x86_64-w64-mingw32.cmake).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# mbed TLS 2 ships no CMake package on Debian: wrap its three libraries.
find_path(MBEDTLS_INCLUDE_DIR mbedtls/version.h REQUIRED)
foreach(part mbedtls mbedx509 mbedcrypto)
  find_library(${part}_LIBRARY NAMES ${part} REQUIRED)
  if(NOT TARGET MbedTLS::${part})
    add_library(MbedTLS::${part} UNKNOWN IMPORTED)
    set_target_properties(MbedTLS::${part} PROPERTIES
      IMPORTED_LOCATION ${${part}_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${MBEDTLS_INCLUDE_DIR})
  endif()
endforeach()
set_property(TARGET MbedTLS::mbedx509 APPEND PROPERTY INTERFACE_LINK_LIBRARIES MbedTLS::mbedcrypto)
set_property(TARGET MbedTLS::mbedtls APPEND PROPERTY INTERFACE_LINK_LIBRARIES MbedTLS::mbedx509)

# The standard PKCS#11 header as p11-kit ships it. The Windows prefix holds a
# copy of the header alone (it packs the structures on Windows itself); the
# target keeps pkg-config's name so that the layers link it the same way.
if(WIN32)
  find_path(P11KIT_INCLUDE_DIR p11-kit/pkcs11.h REQUIRED)
  add_library(PkgConfig::P11KIT INTERFACE IMPORTED)
  target_include_directories(PkgConfig::P11KIT INTERFACE ${P11KIT_INCLUDE_DIR})
else()
  pkg_check_modules(P11KIT REQUIRED IMPORTED_TARGET p11-kit-1)
endif()

if("client" IN_LIST VELTARIS_COMPONENTS OR "server" IN_LIST VELTARIS_COMPONENTS
   OR "gui" IN_LIST VELTARIS_COMPONENTS)
  find_package(cpprestsdk REQUIRED)
  find_package(Boost REQUIRED)

  # What every user of the HTTP library links: cpprestsdk with the libraries
  # its package leaves out (OpenSSL on Linux; on Windows its WinHTTP back end
  # and the system libraries of the static library, and bcrypt for Boost's
  # UUID generator).
  add_library(veltaris_cpprest INTERFACE)
  target_link_libraries(veltaris_cpprest INTERFACE cpprestsdk::cpprest Boost::headers)
  if(WIN32)
    target_link_libraries(veltaris_cpprest INTERFACE
      winhttp httpapi bcrypt crypt32 winmm ws2_32)
    # An import library for the msvcrt.dll exports the tool chain's own lacks,
    # made when the tree is configured.
    set(msvcrt_locale ${CMAKE_BINARY_DIR}/lib/libmsvcrt_locale.a)
    # dlltool does not make the directory of a fresh tree.
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
    execute_process(
      COMMAND ${VELTARIS_MINGW_TRIPLE}-dlltool -d ${CMAKE_SOURCE_DIR}/cmake/windows/msvcrt-locale.def
              -l ${msvcrt_locale}
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dlltool could not make ${msvcrt_locale}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/cmake/windows/msvcrt-locale.def)
    target_link_libraries(veltaris_cpprest INTERFACE ${msvcrt_locale})
  else()
    # cpprestsdk's package does not pass OpenSSL on to its users.
    find_package(OpenSSL REQUIRED)
    target_link_libraries(veltaris_cpprest INTERFACE OpenSSL::SSL OpenSSL::Crypto)
  endif()
  if(VELTARIS_SANITIZE)
    # cpprestsdk's stream buffers are header templates whose type information
    # UBSan's vptr check cannot match with the copy inside libcpprest, so every
    # request body trips it; the other undefined-behaviour checks stay on.
    target_compile_options(veltaris_cpprest INTERFACE -fno-sanitize=vptr)
  endif()
endif()

# veltaris_wx_target(<target> <components...>): the toolkit's headers,
# definitions, compiler options and libraries as usage requirements of one
# imported target, so that they reach only the targets that use the toolkit
# (never the C libraries).
function(veltaris_wx_target target)
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS ${ARGN})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  separate_arguments(wx_compile_options UNIX_COMMAND "${wxWidgets_CXX_FLAGS}")
  target_include_directories(${target} SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(${target} INTERFACE ${wxWidgets_DEFINITIONS}
    "$<$<CONFIG:Debug>:${wxWidgets_DEFINITIONS_DEBUG}>")
  target_compile_options(${target} INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${wx_compile_options}>")
  target_link_libraries(${target} INTERFACE ${wxWidgets_LIBRARIES})
endfunction()

if("gui" IN_LIST VELTARIS_COMPONENTS)
  veltaris_wx_target(veltaris_wx html adv core base)
endif()
if("client" IN_LIST VELTARIS_COMPONENTS AND "webauthn" IN_LIST VELTARIS_COMPONENTS)
  # The server session logs through the toolkit's base library only.
  veltaris_wx_target(veltaris_wxbase base)
endif()

if("webauthn" IN_LIST VELTARIS_COMPONENTS AND NOT WIN32)
  pkg_check_modules(FIDO2 REQUIRED IMPORTED_TARGET libfido2)
endif()

find_package(GTest REQUIRED)
