# What every library uses: every library comes from Debian 12's packages, which scripts/setup.sh
# installs. What only one library needs, that library's own list finds (libs/core: ICU, PCRE2, SQLite,
# libcurl and OpenSSL; libs/docs: poppler, cairo and zlib), so a project that adds some of the libraries
# needs only what those link.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(tl-expected REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(GTest REQUIRED)

# The helpers the libraries' own lists call (kestrune_library, kestrune_tests, ...), so a project that
# includes this file can add libs/core, libs/sources, libs/ai and libs/docs as they are.
include(${CMAKE_CURRENT_LIST_DIR}/Kestrune.cmake)
