# `make package`: the installation as one Debian package, kestrune-desktop_<version>_<arch>.deb, for the
# Debian release it is built on. Its
# dependencies are read from the shared libraries the program links (dpkg-shlibdeps), so the package
# asks for exactly what the build used; the one listed by hand is the font package whose faces the
# built-in fonts link to.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KESTRUNE_PACKAGE_NAME})
# The libraries the package depends on are those of the release it is built on, so its version says
# which release that is, as Debian's own builds for a stable release do: 0.1.0~deb12u1 for Debian 12,
# 0.1.0~deb13u1 for Debian 13 (which sorts after it, so an upgrade of the release can upgrade the
# package). Elsewhere the version is the program's own.
set(KESTRUNE_PACKAGE_VERSION ${PROJECT_VERSION})
if(EXISTS /etc/os-release)
  file(STRINGS /etc/os-release os_id REGEX "^ID=")
  file(STRINGS /etc/os-release os_version REGEX "^VERSION_ID=")
  string(REGEX REPLACE "^VERSION_ID=\"?([0-9]+)\"?$" "\\1" os_version "${os_version}")
  if(os_id STREQUAL "ID=debian" AND os_version MATCHES "^[0-9]+$")
    set(KESTRUNE_PACKAGE_VERSION ${PROJECT_VERSION}~deb${os_version}u1)
  endif()
endif()
set(CPACK_PACKAGE_VERSION ${KESTRUNE_PACKAGE_VERSION})
# The package's directories are 0755 whatever the umask of whoever builds it (Debian 13 gives its login
# users 0002); its files take their modes from the install rules.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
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
