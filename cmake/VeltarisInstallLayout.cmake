# Where the Debian package puts the program, known to the build before any
# target exists: the platform WebAuthn library looks for its prompt program
# in the package's own directory. VeltarisPackaging.cmake installs by it.
set(VELTARIS_PACKAGE_NAME veltaris-enroller)
# The installation prefix of the package.
set(VELTARIS_PACKAGE_PREFIX /usr)
# The program's own directory, relative to the installation prefix: the
# program, its platform WebAuthn library and the library's prompt program.
set(VELTARIS_INSTALL_PRIVATE_DIR lib/${VELTARIS_PACKAGE_NAME})
