# Debian's hardening flags, as dpkg-buildflags gives them with every hardening feature on: fortified
# libc calls, the stack protector, read-only relocations and immediate binding. The optimised builds
# (the package's and the one the tests run) use them, so what the tests run is what the package ships.
# Debian's optimisation, debugging and file-prefix flags are left out: the build type chooses the first
# two, and the prefix map would differ between checkouts and keep the compiler cache from sharing.
# Fortified calls need the optimiser, and the sanitizers of the fuzzing and sanitizer builds replace them.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS AND NOT KESTRUNE_FUZZ AND NOT KESTRUNE_SANITIZER AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  function(kestrune_debian_flags kind out)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
    set(${out} ${flags} PARENT_SCOPE)
  endfunction()
  kestrune_debian_flags(CPPFLAGS hardening_cppflags)
  kestrune_debian_flags(CXXFLAGS hardening_cxxflags)
  kestrune_debian_flags(LDFLAGS hardening_ldflags)
  add_compile_options(${hardening_cppflags} ${hardening_cxxflags})
  add_link_options(${hardening_ldflags})
endif()
