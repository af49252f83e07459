# Every library comes from Debian 12's packages; scripts/setup.sh installs them.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(tl-expected REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(SQLiteCpp REQUIRED)
find_package(date REQUIRED)
find_package(GTest REQUIRED)
# The tests write compressed PDF content by hand, and the live preview its PNG page images.
find_package(ZLIB REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
# The live preview draws its pages through poppler's cairo output, as images and as SVG documents.
pkg_check_modules(POPPLER_GLIB REQUIRED IMPORTED_TARGET poppler-glib)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-svg)

# The helpers the libraries' own lists call (kestrune_library, kestrune_tests, ...), so a project that
# includes this file can add libs/core, libs/sources, libs/ai and libs/docs as they are.
include(${CMAKE_CURRENT_LIST_DIR}/Kestrune.cmake)
