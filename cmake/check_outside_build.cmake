# Builds the libraries from projects of their own, as another program would use them, in a scratch
# folder; each project's list includes cmake/Dependencies.cmake and adds libraries as subdirectories,
# unchanged:
# - all four (libs/core, libs/sources, libs/ai and libs/docs), of which only the libraries are built;
# - the core library and the AI library alone, which configure without anything only the others need
#   (poppler, cairo: the project's cache names neither) and build the AI library's tests without the
#   job sources', and a program of that project (outside_program.cpp) that runs a digest and a
#   request from its build folder, where no installation's folders are.
# Run by CTest with -DSOURCE_DIR=<this repository> -DSCRATCH_DIR=<folder> and optionally -DGENERATOR,
# -DBUILD_TYPE and -DCCACHE.
foreach(required SOURCE_DIR SCRATCH_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_outside_build: ${required} is not set")
  endif()
endforeach()
if(NOT GENERATOR)
  set(GENERATOR Ninja)
endif()
if(NOT BUILD_TYPE)
  set(BUILD_TYPE RelWithDebInfo)
endif()
set(launcher)
if(CCACHE)
  set(launcher -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE} -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE})
endif()

# outside_project(<folder> <what it is> <libraries> <more of its list> <targets>): writes the project in
# <folder>/project, configures it afresh in <folder>/build (the objects of an earlier run are kept) and
# builds <targets>.
function(outside_project folder what libraries more targets)
  file(REMOVE_RECURSE ${folder}/project ${folder}/build/CMakeCache.txt)
  file(MAKE_DIRECTORY ${folder}/project)
  file(WRITE ${folder}/project/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(outside_project LANGUAGES C CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
include(${SOURCE_DIR}/cmake/Dependencies.cmake)
foreach(library ${libraries})
  add_subdirectory(${SOURCE_DIR}/libs/\${library} libs/\${library})
endforeach()
${more}
")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${folder}/project -B ${folder}/build -G ${GENERATOR}
            -DCMAKE_BUILD_TYPE=${BUILD_TYPE} ${launcher}
    RESULT_VARIABLE configured)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "${what} do not configure from another project")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${folder}/build --parallel 4 --target ${targets}
    RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "${what} do not build from another project")
  endif()
endfunction()

outside_project(${SCRATCH_DIR} "the libraries" "core;sources;ai;docs" ""
  "kestrune_core;kestrune_sources;kestrune_ai;kestrune_docs")

set(alone ${SCRATCH_DIR}/core-and-ai)
outside_project(${alone} "the core and AI libraries alone" "core;ai" "
add_executable(outside_program ${SOURCE_DIR}/cmake/outside_program.cpp)
target_link_libraries(outside_program PRIVATE kestrune_core kestrune_ai_testing)
" "kestrune_ai_tests;outside_program")
file(STRINGS ${alone}/build/CMakeCache.txt looked_up REGEX "[Pp][Oo][Pp][Pp][Ll][Ee][Rr]|[Cc][Aa][Ii][Rr][Oo]")
if(looked_up)
  list(JOIN looked_up "\n  " looked_up)
  message(FATAL_ERROR "the core and AI libraries alone look up what only the documents need:\n  ${looked_up}")
endif()
# The program's own folder has no lib/kestrune beside it; it finds what it loads where its build wrote it.
if(EXISTS ${alone}/lib/kestrune)
  message(FATAL_ERROR "${alone}/lib/kestrune is there, so the program would not be run as one without an installation")
endif()
execute_process(COMMAND ${alone}/build/outside_program
  RESULT_VARIABLE ran OUTPUT_VARIABLE said ERROR_VARIABLE complained)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "a program built from another project failed its digest or its request (${ran}):\n${said}${complained}")
endif()
message(STATUS "a program built from another project: ${said}")
