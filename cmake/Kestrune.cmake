include_guard(GLOBAL)
include(GoogleTest)

# The build options of every target the project builds, linked privately so that they never reach a
# target of a project that uses the libraries: warnings (errors with KESTRUNE_WERROR), no fused
# multiply-add anywhere, since fit scores must be exact at their band boundaries, and each function in a
# section of its own, which lets the program's link lay out its start-up code side by side
# (apps/desktop/CMakeLists.txt).
if(NOT TARGET kestrune_build_options)
  add_library(kestrune_build_options INTERFACE)
  target_compile_options(kestrune_build_options INTERFACE -Wall -Wextra -ffp-contract=off -ffunction-sections
    $<$<BOOL:${KESTRUNE_WERROR}>:-Werror>)
endif()

# kestrune_library(<target>): a static library from src/*.cpp with its public headers in include/.
function(kestrune_library target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${target} PRIVATE kestrune_build_options)
endfunction()

# kestrune_tests(<library>): one GoogleTest program from tests/*.cpp, registered with CTest.
function(kestrune_tests library)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target ${library}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${library} GTest::gmock GTest::gtest_main kestrune_build_options)
  target_compile_definitions(${target} PRIVATE
    KESTRUNE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()

# The program's identity as the desktop sees it: the product name, and the identifier that names the
# desktop entry, the icon, the metadata and the window's class.
set(KESTRUNE_PRODUCT_NAME Kestrune)
set(KESTRUNE_IDENTIFIER app.kestrune.desktop)
# The Debian package, and who answers for it.
set(KESTRUNE_PACKAGE_NAME kestrune-desktop)
set(KESTRUNE_MAINTAINER "Kestrune developers <maintainers@kestrune.example>")
# What the package managers and software centres show below the one-line description, in lines short
# enough for a package's control file.
string(CONCAT KESTRUNE_ABOUT
  "Kestrune is a personal job-search assistant. It follows companies' careers\n"
  "pages and public job searches, keeps each posting once in a local file, moves\n"
  "postings through a pipeline, has an AI model of your choice score postings,\n"
  "tailor your resume and write cover letters under fact checks, renders them to\n"
  "PDF, and reminds you to follow up.")

# Where an installation puts the files the program finds from its own folder (bin/): the pinned
# typesetter, the built-in fonts, the PDF reader and the private libraries (below), relative to the
# install prefix. The program looks for them there and nowhere else, so the build lays them out the same
# way beside the programs that use them.
set(KESTRUNE_TYPESETTER_PATH lib/kestrune/typst)
set(KESTRUNE_FONTS_PATH share/kestrune/fonts)
set(KESTRUNE_PDF_READER_PATH lib/kestrune/kestrune_pdf_reader)
# The private libraries have a folder of their own below lib/kestrune: a library directly in a folder of
# /usr/lib makes the package generator add ldconfig calls to the package, which do nothing for libraries
# that are loaded by path and outside the linker's search.
set(KESTRUNE_PRIVATE_LIBRARY_DIR lib/kestrune/private)
# Where the build writes the private libraries, which the folders of its programs link to. The folder
# is in the run path of every program the build links after this file is included (the run path of a
# build, which the installation of a program removes), so a program with no installation's folders
# beside it finds them there: a tool, a test driver, any program of a project that adds the libraries.
set(KESTRUNE_PRIVATE_LIBRARY_BUILD_DIR ${CMAKE_BINARY_DIR}/private-libraries)
list(APPEND CMAKE_BUILD_RPATH ${KESTRUNE_PRIVATE_LIBRARY_BUILD_DIR})

# kestrune_private_library(<target> <source>...): a private library that the program loads the first
# time it needs it (see kestrune_core/installation.hpp): the heavy libraries it links stay out of the
# program's own start. It exports only its entry point, and it is installed with the program.
function(kestrune_private_library target)
  add_library(${target} MODULE ${ARGN})
  target_link_libraries(${target} PRIVATE kestrune_build_options)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${KESTRUNE_PRIVATE_LIBRARY_BUILD_DIR})
  # Every symbol it needs comes from what it links; the sanitizers of the fuzzing build leave theirs to
  # the program's runtime.
  if(NOT KESTRUNE_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  # A library that calls only its dependency (libcurl) would otherwise not name the C library it runs
  # on, which the package checks count as a broken library.
  target_link_options(${target} PRIVATE -Wl,--push-state,--no-as-needed,-lc,--pop-state)
  set_property(GLOBAL APPEND PROPERTY KESTRUNE_PRIVATE_LIBRARIES ${target})
endfunction()

# The private libraries by file name, as the program loads them.
set(KESTRUNE_PRIVATE_LIBRARY_FILES libkestrune_crypto.so libkestrune_curl.so libkestrune_pdf.so)

# kestrune_installed_files_beside(<folder of programs>): links the pinned typesetter, the built-in fonts,
# the PDF reader (built by libs/docs) and the private libraries into the folder above <folder> as an
# installation lays them out, so the programs built into <folder> find them from the build tree as they
# do installed.
function(kestrune_installed_files_beside program_dir)
  cmake_path(GET program_dir PARENT_PATH prefix)
  cmake_path(GET KESTRUNE_TYPESETTER_PATH PARENT_PATH typesetter_dir)
  cmake_path(GET KESTRUNE_FONTS_PATH PARENT_PATH fonts_parent)
  file(MAKE_DIRECTORY ${prefix}/${typesetter_dir} ${prefix}/${fonts_parent} ${prefix}/${KESTRUNE_PRIVATE_LIBRARY_DIR})
  file(CREATE_LINK ${KESTRUNE_TYPST_BINARY} ${prefix}/${KESTRUNE_TYPESETTER_PATH} SYMBOLIC)
  file(CREATE_LINK ${KESTRUNE_BUILT_IN_FONTS} ${prefix}/${KESTRUNE_FONTS_PATH} SYMBOLIC)
  file(CREATE_LINK ${KESTRUNE_PDF_READER_BINARY} ${prefix}/${KESTRUNE_PDF_READER_PATH} SYMBOLIC)
  foreach(library ${KESTRUNE_PRIVATE_LIBRARY_FILES})
    file(CREATE_LINK ${KESTRUNE_PRIVATE_LIBRARY_BUILD_DIR}/${library}
      ${prefix}/${KESTRUNE_PRIVATE_LIBRARY_DIR}/${library} SYMBOLIC)
  endforeach()
endfunction()
