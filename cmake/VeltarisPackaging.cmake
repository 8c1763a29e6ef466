# Installation in the Debian layout, and the Debian package (CPack's DEB
# generator; scripts/package.sh builds it from build/ into out/package/).
#
#   /usr/lib/veltaris-enroller/      the program's own directory: the program,
#                                    its platform WebAuthn library
#                                    libwebauthn.so (FIDO2 keys) with the
#                                    library's prompt program, and links to the
#                                    resources; the administrator puts the
#                                    module's PKCS#11 library here as krym.so
#   /usr/bin/veltaris-enroller       a link to the program (which finds its
#                                    directory through /proc/self/exe)
#   /usr/share/veltaris-enroller/    the resources Copyright.txt and logo.png
#   /etc/Veltaris Device Enroller.conf  commented sample of the machine-wide
#                                    settings (a conffile, root:veltaris-admin
#                                    0640, set by the postinst)
#   desktop entry, hicolor icons, AppStream metadata, manual page, Debian
#   copyright and changelog under /usr/share.
#
# Included from the top-level CMakeLists.txt after every target exists. Only
# the files listed here are installed; tests and stand-ins never are.

if(NOT TARGET veltaris-enroller OR NOT TARGET webauthn_platform_fido2)
  return()
endif()

# The package name, its prefix and the program's own directory:
# VeltarisInstallLayout.cmake.
set(VELTARIS_APPSTREAM_ID example.veltaris.DeviceEnroller)
set(VELTARIS_INSTALL_DATA_DIR share/${VELTARIS_PACKAGE_NAME})
set(VELTARIS_INSTALL_DOC_DIR share/doc/${VELTARIS_PACKAGE_NAME})
set(packaging_src ${CMAKE_SOURCE_DIR}/packaging)
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${packaging_out})

# --- The program and its libraries ------------------------------------------
# The run path $ORIGIN lets the installed program's dlopen("libwebauthn.so")
# find the library beside it, with LD_LIBRARY_PATH still taking precedence.
# They form the component "program" (the package holds every component), which
# a test installs on its own.
set_target_properties(veltaris-enroller PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS veltaris-enroller RUNTIME DESTINATION ${VELTARIS_INSTALL_PRIVATE_DIR}
  COMPONENT program)
install(TARGETS webauthn_platform_fido2 LIBRARY DESTINATION ${VELTARIS_INSTALL_PRIVATE_DIR}
  COMPONENT program)
# Programs that the platform WebAuthn library starts lie beside it.
if(TARGET webauthn-prompt)
  install(TARGETS webauthn-prompt RUNTIME DESTINATION ${VELTARIS_INSTALL_PRIVATE_DIR}
    COMPONENT program)
endif()

# /usr/bin/veltaris-enroller and the resources seen from the program's
# directory are relative symbolic links, made here and installed as links.
function(veltaris_install_link link_name target destination)
  set(link ${packaging_out}/links/${destination}/${link_name})
  get_filename_component(link_dir ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${link_dir})
  file(CREATE_LINK ${target} ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION ${destination})
endfunction()
veltaris_install_link(veltaris-enroller ../${VELTARIS_INSTALL_PRIVATE_DIR}/veltaris-enroller bin)

# --- Resources ---------------------------------------------------------------
foreach(resource Copyright.txt logo.png)
  install(FILES ${CMAKE_SOURCE_DIR}/app/resources/${resource} DESTINATION ${VELTARIS_INSTALL_DATA_DIR})
  veltaris_install_link(${resource} ../../${VELTARIS_INSTALL_DATA_DIR}/${resource}
                        ${VELTARIS_INSTALL_PRIVATE_DIR})
endforeach()

# --- Desktop integration -------------------------------------------------------
install(FILES ${packaging_src}/${VELTARIS_APPSTREAM_ID}.desktop DESTINATION share/applications)
install(FILES ${packaging_src}/${VELTARIS_APPSTREAM_ID}.metainfo.xml DESTINATION share/metainfo)

# hicolor icons, scaled from the logo at build time. Debian's ImageMagick 6 is
# looked for under its own name first; -strip and the excluded time chunks
# keep the files the same from build to build.
find_program(VELTARIS_IMAGEMAGICK_CONVERT NAMES convert-im6.q16 convert)
set(icon_sizes 16 22 24 32 48 64 128)
if(VELTARIS_IMAGEMAGICK_CONVERT)
  set(icons)
  foreach(size ${icon_sizes})
    set(icon ${packaging_out}/icons/${size}x${size}/${VELTARIS_PACKAGE_NAME}.png)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}/icons/${size}x${size}
      COMMAND ${VELTARIS_IMAGEMAGICK_CONVERT} ${CMAKE_SOURCE_DIR}/app/resources/logo.png
              -resize ${size}x${size} -strip -define png:exclude-chunks=date,time ${icon}
      DEPENDS ${CMAKE_SOURCE_DIR}/app/resources/logo.png
      COMMENT "Scaling the logo to a ${size}x${size} icon")
    list(APPEND icons ${icon})
    install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(veltaris_icons ALL DEPENDS ${icons})
else()
  message(WARNING "ImageMagick (convert) not found: the installation has no icons "
                  "(scripts/install-deps.sh installs it)")
endif()

# --- Manual page, Debian copyright and changelog -------------------------------
foreach(doc veltaris-enroller.1 changelog)
  add_custom_command(OUTPUT ${packaging_out}/${doc}.gz
    COMMAND gzip -9nc ${packaging_src}/${doc} > ${packaging_out}/${doc}.gz
    DEPENDS ${packaging_src}/${doc}
    COMMENT "Compressing ${doc}")
  list(APPEND compressed_docs ${packaging_out}/${doc}.gz)
endforeach()
add_custom_target(veltaris_docs ALL DEPENDS ${compressed_docs})
install(FILES ${packaging_out}/veltaris-enroller.1.gz DESTINATION share/man/man1)
install(FILES ${packaging_out}/changelog.gz DESTINATION ${VELTARIS_INSTALL_DOC_DIR})

# The licence paragraph of debian/copyright is the program's own Copyright.txt:
# each line indented by one blank, empty lines as " .".
file(READ ${CMAKE_SOURCE_DIR}/app/resources/Copyright.txt license_text)
string(REGEX REPLACE "\n$" "" license_text "${license_text}")
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
set(VELTARIS_LICENSE_TEXT " ${license_text}")
configure_file(${packaging_src}/copyright.in ${packaging_out}/copyright @ONLY)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/app/resources/Copyright.txt)
install(FILES ${packaging_out}/copyright DESTINATION ${VELTARIS_INSTALL_DOC_DIR})
install(FILES ${packaging_src}/debian/lintian-overrides
  DESTINATION share/lintian/overrides RENAME ${VELTARIS_PACKAGE_NAME})

# --- Machine-wide settings sample ------------------------------------------------
# The program reads exactly this path, whatever the installation prefix.
install(FILES ${packaging_src}/machine-settings.conf
  DESTINATION /etc RENAME "Veltaris Device Enroller.conf"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)

# --- Debian package ------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VELTARIS_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Veltaris Ltd")
set(CPACK_PACKAGE_CONTACT "Veltaris Ltd <support@veltaris.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "issue signing credentials on users' USB security modules")
set(CPACK_PACKAGE_DESCRIPTION [=[
An organisation's administrator logs in to the Veltaris signing server with
a FIDO2 security key, then enrolls each user's USB security module (a PKCS#11
token): the Veltaris Device Enroller initialises the module, sets the user
PIN, generates an EC P-256 key on it, has the module sign a certificate
request, has the server sign the certificate and stores it on the module.

The module maker's PKCS#11 library is not part of this package: install it
as /usr/lib/veltaris-enroller/krym.so. The security-officer PIN for new
modules is set in /etc/Veltaris Device Enroller.conf, which only root and
the group veltaris-admin may read.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Library dependencies come from the binaries (dpkg-shlibdeps); adduser is
# what the postinst uses to create the administrators' group.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
# The own postrm also keeps CPack from adding an ldconfig call for the library
# in the private directory.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging_src}/debian/postinst
  ${packaging_src}/debian/postrm ${packaging_src}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# /usr as prefix, and /etc where it is written absolute.
set(CPACK_PACKAGING_INSTALL_PREFIX ${VELTARIS_PACKAGE_PREFIX})
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${VELTARIS_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_SOURCE_DIR}/out/package)
include(CPack)
