# `make package`: the installation as one Debian package, kestrune-desktop_<version>_<arch>.deb. Its
# dependencies are read from the shared libraries the program links (dpkg-shlibdeps), so the package
# asks for exactly what the build used; the one listed by hand is the font package whose faces the
# built-in fonts link to.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KESTRUNE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION ${KESTRUNE_ABOUT})
set(CPACK_PACKAGE_CONTACT ${KESTRUNE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KESTRUNE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KESTRUNE_PROJECT_PAGE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The binaries ship without their debugging sections, which also hold the paths of the build machine.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-inter)
# The private libraries are loaded by path, never through the linker's search: the package records no
# shared libraries of its own, and has no maintainer scripts (see KESTRUNE_PRIVATE_LIBRARY_DIR).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# The compression of Debian's own packages: about a third smaller than gzip for the typesetter.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Only the binary package: no source archive target.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
