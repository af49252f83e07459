# `make package`: the installation as one Debian package, kestrune-desktop_<version>_<arch>.deb. Its
# dependencies are read from the shared libraries the program links (dpkg-shlibdeps), so the package
# asks for exactly what the build used and nothing is listed by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrune-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION ${KESTRUNE_ABOUT})
set(CPACK_PACKAGE_CONTACT ${KESTRUNE_PRODUCT_NAME})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The binaries ship without their debugging sections, which also hold the paths of the build machine.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The compression of Debian's own packages: about a third smaller than gzip for the typesetter.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Only the binary package: no source archive target.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
