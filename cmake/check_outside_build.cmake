# Builds the libraries from a project of their own, as another program would use them: a scratch folder
# whose list includes cmake/Dependencies.cmake and adds libs/core, libs/sources, libs/ai and libs/docs
# as subdirectories, unchanged. Run by CTest with -DSOURCE_DIR=<this repository> -DSCRATCH_DIR=<folder>
# and optionally -DGENERATOR, -DBUILD_TYPE and -DCCACHE; only the four libraries are built.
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

file(REMOVE_RECURSE ${SCRATCH_DIR}/project)
file(MAKE_DIRECTORY ${SCRATCH_DIR}/project)
file(WRITE ${SCRATCH_DIR}/project/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(outside_project LANGUAGES C CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
include(${SOURCE_DIR}/cmake/Dependencies.cmake)
foreach(library core sources ai docs)
  add_subdirectory(${SOURCE_DIR}/libs/\${library} libs/\${library})
endforeach()
")

set(launcher)
if(CCACHE)
  set(launcher -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE} -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SCRATCH_DIR}/project -B ${SCRATCH_DIR}/build -G ${GENERATOR}
          -DCMAKE_BUILD_TYPE=${BUILD_TYPE} ${launcher}
  RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the libraries do not configure from another project")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${SCRATCH_DIR}/build --parallel 4
          --target kestrune_core kestrune_sources kestrune_ai kestrune_docs
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the libraries do not build from another project")
endif()
